# STREAMUTILS_SANITIZE=address builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, halting on the first report; =thread with
# ThreadSanitizer; =fuzzer (clang) instruments everything for libFuzzer, with
# AddressSanitizer and UndefinedBehaviorSanitizer.
if(STREAMUTILS_SANITIZE STREQUAL "fuzzer")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(STREAMUTILS_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(STREAMUTILS_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT STREAMUTILS_SANITIZE STREQUAL "")
  message(FATAL_ERROR "STREAMUTILS_SANITIZE must be address, thread, fuzzer or empty, not "
                      "'${STREAMUTILS_SANITIZE}'")
endif()
