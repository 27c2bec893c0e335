# Public-suffix refusal of cookie Domain attributes, with libpsl's built-in
# list (Debian: libpsl-dev). On by default where libpsl is found; an Android
# build has none unless it is supplied (STREAMUTILS_WITH_PSL=ON with
# PSL_INCLUDE_DIR and PSL_LIBRARY pointing at a build for the target).
# Defines the imported target Psl::psl when on.
find_path(PSL_INCLUDE_DIR libpsl.h)
find_library(PSL_LIBRARY NAMES psl)

set(_streamutils_psl_default OFF)
if(PSL_INCLUDE_DIR AND PSL_LIBRARY AND NOT ANDROID)
  set(_streamutils_psl_default ON)
endif()
option(STREAMUTILS_WITH_PSL "Refuse cookie domains that are public suffixes (needs libpsl)"
       ${_streamutils_psl_default})
unset(_streamutils_psl_default)

if(STREAMUTILS_WITH_PSL)
  if(NOT PSL_INCLUDE_DIR OR NOT PSL_LIBRARY)
    message(FATAL_ERROR
            "STREAMUTILS_WITH_PSL is ON but libpsl (<libpsl.h> and libpsl) was not found.\n"
            "On Debian install it with:  apt-get install libpsl-dev\n"
            "or configure with -DSTREAMUTILS_WITH_PSL=OFF.")
  endif()
  if(NOT TARGET Psl::psl)
    add_library(Psl::psl UNKNOWN IMPORTED)
    set_target_properties(Psl::psl PROPERTIES
                          IMPORTED_LOCATION "${PSL_LIBRARY}"
                          INTERFACE_INCLUDE_DIRECTORIES "${PSL_INCLUDE_DIR}")
  endif()
endif()
message(STATUS "Public-suffix check of cookie domains (libpsl): ${STREAMUTILS_WITH_PSL}")
