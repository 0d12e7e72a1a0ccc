# What `cmake --install` puts beside the programs on Linux, and the Debian package that cpack -G DEB
# makes of it: the udev rule, the desktop entry and its icons, the AppStream metainfo, the
# documentation and copyright, man pages and shell completions made from the programs' own help.
set(dorvel_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(dorvel_made ${CMAKE_BINARY_DIR}/packaging)
set(dorvel_doc ${CMAKE_INSTALL_DATADIR}/doc/dorvel-isp)
set(dorvel_debian_revision 1)
set(dorvel_maintainer "dorvel-isp developers <maintainers@dorvel-isp.org>")

install(FILES ${dorvel_packaging}/udev/70-dorvel-isp.rules DESTINATION lib/udev/rules.d)
install(FILES ${dorvel_packaging}/dorvel-isp.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${dorvel_packaging}/icons/dorvel-isp.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${dorvel_packaging}/icons/dorvel-isp.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
install(FILES README.md ${dorvel_packaging}/debian/copyright DESTINATION ${dorvel_doc})
install(FILES ${dorvel_packaging}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME dorvel-isp)

# The metainfo names every USB ID that the udev rule opens, so that software centres offer the
# package for an attached boot loader or product; the rule itself is checked against the chip
# table by the hid tests.
file(STRINGS ${dorvel_packaging}/udev/70-dorvel-isp.rules dorvel_rule_lines REGEX "^SUBSYSTEM==")
set(DORVEL_MODALIASES "")
foreach(line IN LISTS dorvel_rule_lines)
    string(REGEX MATCH "idVendor}==\"([0-9a-fA-F]+)\".*idProduct}==\"([0-9a-fA-F]+)\"" found "${line}")
    if(found)
        string(TOUPPER "${CMAKE_MATCH_1}" vid)
        string(TOUPPER "${CMAKE_MATCH_2}" pid)
        string(APPEND DORVEL_MODALIASES "    <modalias>usb:v${vid}p${pid}d*</modalias>\n")
    endif()
endforeach()
string(STRIP "${DORVEL_MODALIASES}" DORVEL_MODALIASES)
set(DORVEL_MODALIASES "    ${DORVEL_MODALIASES}")
configure_file(${dorvel_packaging}/appstream/org.dorvel_isp.dorvel_isp.metainfo.xml.in
               ${dorvel_made}/org.dorvel_isp.dorvel_isp.metainfo.xml @ONLY)
install(FILES ${dorvel_made}/org.dorvel_isp.dorvel_isp.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The changelog's newest entry names the package's version: a release that forgets its entry
# stops here instead of shipping a package whose changelog disagrees with it.
file(STRINGS ${dorvel_packaging}/debian/changelog dorvel_changelog_top LIMIT_COUNT 1)
set(dorvel_package_version ${PROJECT_VERSION}-${dorvel_debian_revision})
if(NOT dorvel_changelog_top MATCHES "^dorvel-isp \\(${dorvel_package_version}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog starts with \"${dorvel_changelog_top}\"; "
                        "its newest entry must be for ${dorvel_package_version}")
endif()
add_custom_command(OUTPUT ${dorvel_made}/changelog.Debian.gz
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${dorvel_packaging}/debian/changelog
            ${dorvel_made}/changelog.Debian.gz
    DEPENDS ${dorvel_packaging}/debian/changelog VERBATIM)
set(dorvel_made_files ${dorvel_made}/changelog.Debian.gz)
install(FILES ${dorvel_made}/changelog.Debian.gz DESTINATION ${dorvel_doc})

# Man pages and completions are made from the programs' --help by help2man and
# packaging/completions/make-completions.py; a sanitizer build, which makes no package, skips them.
find_program(DORVEL_HELP2MAN help2man)
find_package(Python3 COMPONENTS Interpreter)
set(dorvel_runs_help OFF)
if(NOT DORVEL_SANITIZE AND NOT DORVEL_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    set(dorvel_runs_help ON)
endif()
if(dorvel_runs_help AND TARGET dorvel-isp-cli AND Python3_FOUND)
    set(completions ${dorvel_made}/completions)
    add_custom_command(
        OUTPUT ${completions}/dorvel-isp-cli ${completions}/_dorvel-isp-cli
               ${completions}/dorvel-isp-cli.fish ${completions}/dorvel-isp-cli-commands.h2m
        COMMAND Python3::Interpreter ${dorvel_packaging}/completions/make-completions.py
                $<TARGET_FILE:dorvel-isp-cli> ${completions}
        DEPENDS dorvel-isp-cli ${dorvel_packaging}/completions/make-completions.py VERBATIM)
    list(APPEND dorvel_made_files ${completions}/dorvel-isp-cli)
    install(FILES ${completions}/dorvel-isp-cli
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    install(FILES ${completions}/_dorvel-isp-cli
            DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
    install(FILES ${completions}/dorvel-isp-cli.fish
            DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()

# dorvel_man_page(PROGRAM HELP_EXECUTABLE SUMMARY DEPENDS... INCLUDES...): PROGRAM.1.gz.
function(dorvel_man_page program executable summary)
    cmake_parse_arguments(PARSE_ARGV 3 page "" "" "DEPENDS;INCLUDES")
    set(page ${dorvel_made}/man/${program}.1)
    set(include_options "")
    foreach(file IN LISTS page_INCLUDES)
        list(APPEND include_options --include=${file})
    endforeach()
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${DORVEL_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
                --name=${summary} --source=dorvel-isp --manual=dorvel-isp ${include_options}
                --output=${page} ${executable}
        COMMAND gzip -9nf ${page}
        DEPENDS ${page_DEPENDS} ${page_INCLUDES} VERBATIM)
    set(dorvel_made_files ${dorvel_made_files} ${page}.gz PARENT_SCOPE)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

if(dorvel_runs_help AND DORVEL_HELP2MAN AND TARGET dorvel-isp-cli AND Python3_FOUND)
    dorvel_man_page(dorvel-isp-cli $<TARGET_FILE:dorvel-isp-cli>
        "program Dorvel microcontrollers over USB HID from the command line"
        DEPENDS dorvel-isp-cli
        INCLUDES ${completions}/dorvel-isp-cli-commands.h2m ${dorvel_packaging}/man/dorvel-isp-cli.h2m)
endif()
if(dorvel_runs_help AND DORVEL_HELP2MAN AND TARGET dorvel-isp)
    # help2man names the page after the program it runs: a script of the same name answers for
    # the desktop program, from its own --help or from the text kept beside this file.
    set(answer ${dorvel_made}/man/bin/dorvel-isp)
    file(GENERATE OUTPUT ${answer}
        CONTENT "#!/bin/sh\nexec '${dorvel_packaging}/man/help-or-text' '$<TARGET_FILE:dorvel-isp>' \
'${dorvel_packaging}/man/dorvel-isp.help' \"$1\" '${PROJECT_VERSION}'\n"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                         WORLD_EXECUTE)
    dorvel_man_page(dorvel-isp ${answer}
        "program Dorvel microcontrollers over USB HID from a window"
        DEPENDS dorvel-isp ${dorvel_packaging}/man/dorvel-isp.help ${dorvel_packaging}/man/help-or-text
        INCLUDES ${dorvel_packaging}/man/dorvel-isp.h2m)
endif()
if(NOT DORVEL_HELP2MAN)
    message(STATUS "help2man not found (Debian package help2man): no man pages")
endif()
add_custom_target(dorvel-package-files ALL DEPENDS ${dorvel_made_files})

set(CPACK_PACKAGE_NAME dorvel-isp)
set(CPACK_PACKAGE_VENDOR "dorvel-isp developers")
set(CPACK_PACKAGE_CONTACT "${dorvel_maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${dorvel_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
file(READ ${dorvel_packaging}/debian/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
# CPack puts the summary above it as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://dorvel-isp.org/)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${dorvel_debian_revision})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A line's PostgreSQL records database is reached through libpq, which is loaded only when one is
# configured.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libpq5)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${dorvel_packaging}/debian/postinst ${dorvel_packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
