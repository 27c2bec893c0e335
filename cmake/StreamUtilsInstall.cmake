# Installs both shared libraries, the public headers, a CMake package
# (find_package(StreamUtils CONFIG) -> StreamUtils::StreamUtils) and a
# pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(STREAMUTILS_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/StreamUtils")

install(TARGETS TavikPlatform StreamUtils EXPORT StreamUtilsTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY "${PROJECT_SOURCE_DIR}/platform/inc/"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/tavik" FILES_MATCHING PATTERN "*.h")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/StreamUtils/inc/"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/StreamUtils" FILES_MATCHING PATTERN "*.h")

install(EXPORT StreamUtilsTargets NAMESPACE StreamUtils:: DESTINATION "${STREAMUTILS_CMAKE_DIR}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/StreamUtilsConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/StreamUtilsConfig.cmake"
                              INSTALL_DESTINATION "${STREAMUTILS_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/StreamUtilsConfigVersion.cmake"
                                 COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/StreamUtilsConfig.cmake"
              "${PROJECT_BINARY_DIR}/StreamUtilsConfigVersion.cmake"
        DESTINATION "${STREAMUTILS_CMAKE_DIR}")

# Relative to the .pc file, so that an install moved to another prefix works.
file(RELATIVE_PATH STREAMUTILS_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig"
     "${CMAKE_INSTALL_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/streamutils.pc.in"
               "${PROJECT_BINARY_DIR}/streamutils.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/streamutils.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
