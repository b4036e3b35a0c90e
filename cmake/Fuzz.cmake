# The fuzz build: every layer and the simulator instrumented for libFuzzer with ASan+UBSan, so
# that the fuzz targets in fuzz/ see coverage of the code they feed. Only clang has libFuzzer;
# configure a tree of its own with CC=clang CXX=clang++ (tools/fuzz.sh does).
if(QUORVANE_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QUORVANE_BUILD_FUZZ needs clang (configure with CXX=clang++)")
    endif()
    if(NOT QUORVANE_SANITIZE STREQUAL "")
        message(FATAL_ERROR "QUORVANE_BUILD_FUZZ brings ASan+UBSan itself; leave QUORVANE_SANITIZE empty")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
