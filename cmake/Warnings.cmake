# Applied to every target of this project through quorvane_warnings.
add_library(quorvane_warnings INTERFACE)
target_compile_options(quorvane_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion)
if(QUORVANE_WERROR)
    target_compile_options(quorvane_warnings INTERFACE -Werror)
endif()
