# Public-suffix refusal of cookie Domain attributes, on every build.
#
# Where libpsl is found (Debian: libpsl-dev) its built-in list answers; an
# Android build has none unless it is supplied (STREAMUTILS_WITH_PSL=ON with
# PSL_INCLUDE_DIR and PSL_LIBRARY pointing at a build for the target).
# Everywhere else, and with STREAMUTILS_PSL_BUILTIN=ON, the library carries a
# table generated at build time from StreamUtils/data/public_suffix_list.dat
# (Mozilla Public License 2.0, licence text beside it), which needs Python 3
# on the build machine.
#
# Defines the imported target Psl::psl when libpsl is used, and
# streamutils_psl_table(<target>) that adds the generated table to a target.
find_path(PSL_INCLUDE_DIR libpsl.h)
find_library(PSL_LIBRARY NAMES psl)

set(_streamutils_psl_default OFF)
if(PSL_INCLUDE_DIR AND PSL_LIBRARY AND NOT ANDROID)
  set(_streamutils_psl_default ON)
endif()
option(STREAMUTILS_WITH_PSL "Answer public-suffix checks with libpsl's built-in list"
       ${_streamutils_psl_default})
option(STREAMUTILS_PSL_BUILTIN "Use the compiled-in public suffix list even where libpsl is found"
       OFF)
unset(_streamutils_psl_default)
if(STREAMUTILS_PSL_BUILTIN)
  set(STREAMUTILS_WITH_PSL OFF CACHE BOOL "" FORCE)
endif()

if(STREAMUTILS_WITH_PSL)
  if(NOT PSL_INCLUDE_DIR OR NOT PSL_LIBRARY)
    message(FATAL_ERROR
            "STREAMUTILS_WITH_PSL is ON but libpsl (<libpsl.h> and libpsl) was not found.\n"
            "On Debian install it with:  apt-get install libpsl-dev\n"
            "or configure with -DSTREAMUTILS_WITH_PSL=OFF for the compiled-in list.")
  endif()
  if(NOT TARGET Psl::psl)
    add_library(Psl::psl UNKNOWN IMPORTED)
    set_target_properties(Psl::psl PROPERTIES
                          IMPORTED_LOCATION "${PSL_LIBRARY}"
                          INTERFACE_INCLUDE_DIRECTORIES "${PSL_INCLUDE_DIR}")
  endif()
  message(STATUS "Public-suffix check of cookie domains: libpsl")
else()
  message(STATUS "Public-suffix check of cookie domains: compiled-in list")
endif()

find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(STREAMUTILS_PSL_LIST "${PROJECT_SOURCE_DIR}/StreamUtils/data/public_suffix_list.dat")
set(STREAMUTILS_PSL_GENERATOR "${CMAKE_CURRENT_LIST_DIR}/StreamUtilsPslTable.py")
set(STREAMUTILS_PSL_TABLE_DIR "${PROJECT_BINARY_DIR}/generated")
add_custom_command(
  OUTPUT "${STREAMUTILS_PSL_TABLE_DIR}/PublicSuffixTable.inc"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${STREAMUTILS_PSL_TABLE_DIR}"
  COMMAND Python3::Interpreter "${STREAMUTILS_PSL_GENERATOR}" "${STREAMUTILS_PSL_LIST}"
          "${STREAMUTILS_PSL_TABLE_DIR}/PublicSuffixTable.inc"
  DEPENDS "${STREAMUTILS_PSL_GENERATOR}" "${STREAMUTILS_PSL_LIST}"
  COMMENT "Generating the public suffix table"
  VERBATIM)
add_custom_target(streamutils_psl_table_inc
                  DEPENDS "${STREAMUTILS_PSL_TABLE_DIR}/PublicSuffixTable.inc")

# Compiles the table's lookup into `target` (the library, or a test that
# checks the table directly whichever list the library uses).
function(streamutils_psl_table target)
  target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/StreamUtils/src/PublicSuffixTable.cpp")
  target_include_directories(${target} PRIVATE "${STREAMUTILS_PSL_TABLE_DIR}")
  add_dependencies(${target} streamutils_psl_table_inc)
endfunction()
