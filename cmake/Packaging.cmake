# Installing like a Linux desktop program, and the Debian packages built by CPack: quorvane
# (the windows), quorvane-cli (no Qt at all, for servers and factory lines) and
# quorvane-devsim.

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc)
set(QUORVANE_PACKAGES cli devsim)

install(TARGETS quorvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(FILES ${PROJECT_BINARY_DIR}/man/quorvane-cli.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/res/completion/quorvane-cli
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT cli)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/res/samples/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane/samples COMPONENT cli)

install(TARGETS quorvane-devsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT devsim)
install(FILES ${PROJECT_BINARY_DIR}/man/quorvane-devsim.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT devsim)

if(TARGET quorvane)
    list(APPEND QUORVANE_PACKAGES gui)
    install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)
    install(FILES ${PROJECT_BINARY_DIR}/man/quorvane.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT gui)
    install(FILES ${PROJECT_SOURCE_DIR}/res/quorvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)
    install(FILES ${PROJECT_SOURCE_DIR}/res/quorvane-worksheet.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT gui)
    install(FILES ${PROJECT_SOURCE_DIR}/res/icons/quorvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT gui)
    install(FILES ${PROJECT_SOURCE_DIR}/res/icons/quorvane.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT gui)
    # The menu entry starts in the home directory: this file is what it finds there.
    install(FILES ${PROJECT_SOURCE_DIR}/res/Quorvane.ini
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/quorvane COMPONENT gui)
    # Help files and other data looked for beside the program are also found here.
    install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane COMPONENT gui)
endif()

# Every package has its copyright, changelog and README in its own documentation folder.
set(component_package_cli quorvane-cli)
set(component_package_devsim quorvane-devsim)
set(component_package_gui quorvane)
foreach(component ${QUORVANE_PACKAGES})
    set(PACKAGE ${component_package_${component}})
    set(changelog ${PROJECT_BINARY_DIR}/debian/${PACKAGE}/changelog.Debian)
    set(DEBIAN_VERSION ${PROJECT_VERSION}-1)
    configure_file(${PROJECT_SOURCE_DIR}/res/debian/changelog.in ${changelog} @ONLY)
    add_custom_command(OUTPUT ${changelog}.gz
        COMMAND gzip -9 -n -f -k ${changelog}
        DEPENDS ${changelog}
        VERBATIM)
    list(APPEND changelogs ${changelog}.gz)
    set(overrides ${PROJECT_BINARY_DIR}/debian/${PACKAGE}/lintian-overrides)
    configure_file(${PROJECT_SOURCE_DIR}/res/debian/lintian-overrides.in ${overrides} @ONLY)
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${PACKAGE} COMPONENT ${component})
    install(FILES ${PROJECT_SOURCE_DIR}/res/debian/copyright ${changelog}.gz
        ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${doc_dir}/${PACKAGE} COMPONENT ${component})
endforeach()
add_custom_target(quorvane-changelogs ALL DEPENDS ${changelogs})

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_CONTACT "The Quorvane developers <quorvane@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A Debian revision of our own: the packages are not native ones.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The compiled-in data and configuration folders come from the install prefix, so the
# packages are made with the prefix they are built for (tools/package.sh: /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${QUORVANE_PACKAGES})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvane.example.org/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Each package depends on exactly the libraries its programs link, as dpkg-shlibdeps finds
# them; the Qt platform plugins are loaded at run time, so no scan finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME quorvane-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_CLI_DESCRIPTION "firmware upgrade utility for serial and network devices (command line)
Quorvane finds devices on a serial port or the local Ethernet, tests
upgrade files, pairs them with the devices' modules and writes the new
firmware. This package holds quorvane-cli, the utility without windows,
for terminals, scripts and factory lines.")
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "bash-completion")

set(CPACK_DEBIAN_DEVSIM_PACKAGE_NAME quorvane-devsim)
set(CPACK_DEBIAN_DEVSIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_DEVSIM_DESCRIPTION "simulated device for the Quorvane firmware upgrade utility
quorvane-devsim plays a device of the upgrade protocol on a pseudo-terminal
or on UDP, and writes matching upgrade files, so that the utility can be
tried and tested without hardware.")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME quorvane)
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_GUI_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/res/debian/conffiles)
set(CPACK_DEBIAN_GUI_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_GUI_DESCRIPTION "firmware upgrade utility for serial and network devices
Quorvane finds devices on a serial port or the local Ethernet, tests
upgrade files, pairs them with the devices' modules and writes the new
firmware. This package holds the graphical program quorvane: the upgrade
wizard for a worksheet opened from the file manager, and the launcher with
the Standard and Advanced upgrade dialogs.")

include(CPack)
