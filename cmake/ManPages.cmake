# The manual pages, made at build time from the option tables that parse the command lines,
# and compressed as Debian installs them.
add_executable(quorvane-manpage ${PROJECT_SOURCE_DIR}/tools/manpage/ManPageMain.cpp)
target_link_libraries(quorvane-manpage PRIVATE quorvane_cli quorvane_sim quorvane_warnings)

set(QUORVANE_MAN_PROGRAMS quorvane-cli quorvane-devsim)
if(TARGET quorvane)
    list(APPEND QUORVANE_MAN_PROGRAMS quorvane)
endif()
set(man_pages)
foreach(program ${QUORVANE_MAN_PROGRAMS})
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND quorvane-manpage ${program} ${page}
        COMMAND gzip -9 -n -f -k ${page}
        DEPENDS quorvane-manpage
        COMMENT "Manual page ${program}(1)"
        VERBATIM)
    list(APPEND man_pages ${page}.gz)
endforeach()
add_custom_target(quorvane-man-pages ALL DEPENDS ${man_pages})
