# The Windows tools package: one zip that CPack makes of everything the win32 build installs
# (`cpack -G ZIP` in build/win32, or `cpack --preset win32`), laid out as a Windows user expects
# it:
#
#   brimvale-setup-VERSION-win32/bin/    hzl.exe, preinst.exe
#   brimvale-setup-VERSION-win32/stubs/  Setup_Brimvale_stub.exe (this build's) and
#                                        Setup_Brimvale_stub (the POSIX one, PREINST_POSIX_STUB)
#   brimvale-setup-VERSION-win32/doc/    README.md, CHANGELOG.md, LICENSE.txt, container.md and
#                                        the manual pages as text (hzl.txt, preinst.txt), every
#                                        one with Windows line ends
#
# Whatever else an install rule of this build adds (a library, its headers) keeps its place under
# the top folder. Included by packaging/CMakeLists.txt for the cross build only, after its install
# rules.

# The POSIX stub comes from the native build, as the Windows stub comes to the Debian package.
set(PREINST_POSIX_STUB "" CACHE FILEPATH
    "The release preset's Setup_Brimvale_stub, installed beside the Windows stub (empty: none)")
if(PREINST_POSIX_STUB)
  # Checked when installing: the stub is built after this build is configured.
  install(CODE "
    file(READ [[${PREINST_POSIX_STUB}]] head LIMIT 4 HEX)
    if(NOT head STREQUAL \"7f454c46\")
      message(FATAL_ERROR [[PREINST_POSIX_STUB: ${PREINST_POSIX_STUB} is no ELF program]])
    endif()")
  install(PROGRAMS ${PREINST_POSIX_STUB} DESTINATION ${stub_dir} RENAME Setup_Brimvale_stub)
else()
  message(STATUS "No POSIX stub to install (PREINST_POSIX_STUB: the release preset's "
                 "bin/Setup_Brimvale_stub)")
endif()

# The manual pages rendered as plain text (groff, Debian: groff-base): Windows has no man.
find_program(PREINST_GROFF groff)
if(PREINST_GROFF)
  set(manual_texts)
  foreach(page IN LISTS man_sources)
    get_filename_component(name ${page} NAME_WE)
    set(text ${CMAKE_CURRENT_BINARY_DIR}/${name}.txt)
    # -k: the page is UTF-8; -rHY=0: no word hyphenated; -P-cbou: characters only, no overstriking
    # for bold or underline.
    add_custom_command(
      OUTPUT ${text}
      COMMAND sh -c "\"$0\" -k -man -rHY=0 -Tutf8 -P-cbou \"$1\" > \"$2\"" ${PREINST_GROFF} ${page} ${text}
      DEPENDS ${page}
      COMMENT "Rendering ${name}(1) as text"
      VERBATIM)
    list(APPEND manual_texts ${text})
  endforeach()
  add_custom_target(manual_texts ALL DEPENDS ${manual_texts})
  install(FILES ${manual_texts} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package_name})
else()
  message(STATUS "No groff: the manual pages are not rendered for the Windows package")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Brimvale pre-installer authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Brimvale pre-installer tools for Windows: preinst, hzl and the stubs")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME "${package_name}-${PROJECT_VERSION}-win32")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)  # the zip unpacks into one folder of that name
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)  # one zip of every install component
# A full installation, and the decoder library for setup programs, which only its own component
# installs.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
                                 "${CMAKE_BINARY_DIR};${PROJECT_NAME};library;/")
# The programs are stripped when linked (cmake/shipped_programs.cmake); a strip here would only
# rewrite their headers (the checksum) and cannot read the POSIX stub.
set(CPACK_STRIP_FILES OFF)
# The Unix layout of the install rules becomes the Windows one above, on the staged files.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/windows_zip_layout.cmake)
# The same zip from the same sources: every time stamp in it is the release's date, 00:00 UTC,
# as the Debian package's. A zip's entries keep their times as local ones (MS-DOS times) too,
# which CPack writes in the time zone of its environment: UTC, so that the zip is the same
# wherever it is made.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cpack_project.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/cpack_project.cmake @ONLY)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/cpack_windows_zip.cmake
     CONTENT "include([[${CMAKE_CURRENT_BINARY_DIR}/cpack_project.cmake]])\nset(ENV{TZ} UTC)\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_windows_zip.cmake)
include(CPack)
