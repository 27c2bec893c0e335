# The Android log: the NDK's liblog on Android, Debian's android-liblog-dev
# elsewhere. Defines the imported target AndroidLog::log.
find_path(ANDROID_LOG_INCLUDE_DIR android/log.h PATH_SUFFIXES android)
find_library(ANDROID_LOG_LIBRARY NAMES log PATH_SUFFIXES android
             PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android)

if(NOT ANDROID_LOG_INCLUDE_DIR OR NOT ANDROID_LOG_LIBRARY)
  message(FATAL_ERROR
          "The Android log library (<android/log.h> and liblog) was not found.\n"
          "On Debian install it with:  apt-get install android-liblog-dev\n"
          "(or run scripts/install-deps, which installs every build dependency).")
endif()

if(NOT TARGET AndroidLog::log)
  add_library(AndroidLog::log UNKNOWN IMPORTED)
  set_target_properties(AndroidLog::log PROPERTIES
                        IMPORTED_LOCATION "${ANDROID_LOG_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${ANDROID_LOG_INCLUDE_DIR}")
endif()
