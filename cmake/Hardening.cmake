# The hardening a Debian package is expected to have: position-independent executables, the
# checked libc functions, a read-only relocation table bound at start, and stack canaries.
# Sanitizer and fuzz builds keep their own instrumentation instead.
option(QUORVANE_HARDEN "Build with PIE, _FORTIFY_SOURCE=2, full RELRO and stack protection" ON)
if(QUORVANE_HARDEN AND QUORVANE_SANITIZE STREQUAL "" AND NOT QUORVANE_BUILD_FUZZ)
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-protector-strong)
    # The checks need the optimiser; the compiler's own default is replaced, not redefined.
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro,-z,now)
endif()
