# Warnings for the project's own targets.
add_library(streamutils_warnings INTERFACE)
target_compile_options(streamutils_warnings INTERFACE -Wall -Wextra -Wshadow -Wformat=2
                       $<$<BOOL:${STREAMUTILS_WERROR}>:-Werror>)
