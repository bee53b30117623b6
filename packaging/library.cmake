# The decoder library for publishers' setup programs, installed as its own component
# (`cmake --install BUILD --component library`): a setup program finds everything it needs to
# expand the containers under the prefix, and links with nothing else.
#
#   include/brimvale/hzl.h, hzl_config.h    the C API (its calling convention made by the build)
#   include/brimvale/decompress/, platform/ the C++ API: the library's own headers
#   LIB/libbrimvale-decoder.a               the C and C++ APIs in one static library
#   LIB/cmake/BrimvaleDecoder/              find_package(BrimvaleDecoder CONFIG): Brimvale::decoder
#                                           (and on Windows Brimvale::hzl_dll)
#   LIB/pkgconfig/brimvale-decoder.pc       pkg-config (on Windows also brimvale-hzl.pc)
#   bin/brimvale-hzl.dll, LIB/libbrimvale-hzl.dll.a, LIB/brimvale-hzl.lib   Windows: the DLL
#   share/doc/libbrimvale-decoder-dev/      library.md, how to use it (and Debian's copyright and
#                                           changelog.gz; in the Windows zip beside the tools'),
#                                           examples/ expand.c and expand_w.c (in the zip at the top)
# LIB is lib/, on a multiarch system lib/ARCH (Debian: lib/x86_64-linux-gnu).
# Not part of a full installation (nor of the Debian package of the tools): only of this component.
set(library_component COMPONENT library EXCLUDE_FROM_ALL)
# On a multiarch system (Debian: CMake knows its architecture's folder) the library, its CMake
# package and its pkg-config file go to lib/ARCH, where that architecture's compilers, CMake and
# pkg-config look (a cross build's pkg-config too) and so a Debian package must put them.
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  set(BRIMVALE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(BRIMVALE_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(library_include ${CMAKE_INSTALL_INCLUDEDIR}/brimvale)

install(FILES ${PROJECT_SOURCE_DIR}/library/brimvale/hzl.h
              ${PROJECT_BINARY_DIR}/library/include/brimvale/hzl_config.h
        DESTINATION ${library_include} ${library_component})
install(FILES ${PROJECT_SOURCE_DIR}/decompress/compress.h ${PROJECT_SOURCE_DIR}/decompress/container.h
              ${PROJECT_SOURCE_DIR}/decompress/lzh.h ${PROJECT_SOURCE_DIR}/decompress/model.h
        DESTINATION ${library_include}/decompress ${library_component})
install(FILES ${PROJECT_SOURCE_DIR}/platform/files.h
        DESTINATION ${library_include}/platform ${library_component})
set(BRIMVALE_DECODER_FILE
    ${CMAKE_STATIC_LIBRARY_PREFIX}brimvale-decoder${CMAKE_STATIC_LIBRARY_SUFFIX})
install(TARGETS brimvale_decoder ARCHIVE DESTINATION ${BRIMVALE_LIBDIR} ${library_component})
# Stripped (cpack, cmake --install --strip) as Debian strips its static libraries: of debugging
# data, the compilers' names (.comment) and the .note section; deterministic, so the same bytes.
if(NOT WIN32)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND [[${CMAKE_STRIP}]] --strip-debug --remove-section=.comment
                              --remove-section=.note --enable-deterministic-archives
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${BRIMVALE_LIBDIR}/${BRIMVALE_DECODER_FILE}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()" ${library_component})
endif()
# Its documents: where the tools' are in the Windows zip, which carries both; natively in those
# of its own Debian package, with the copyright file and changelog that Debian asks of each.
if(CMAKE_CROSSCOMPILING)
  set(library_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${package_name})
else()
  set(library_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${library_package_name})
  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz
          DESTINATION ${library_doc_dir} ${library_component})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/library.md DESTINATION ${library_doc_dir}
        ${library_component})
# The examples, a setup program's calls: beside the documents in the Debian package, at the top
# of the Windows zip (whose documents are texts of one folder).
if(CMAKE_CROSSCOMPILING)
  set(library_examples_dir examples)
else()
  set(library_examples_dir ${library_doc_dir}/examples)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/examples/library/expand.c
              ${PROJECT_SOURCE_DIR}/examples/library/expand_w.c
        DESTINATION ${library_examples_dir} ${library_component})

set(BRIMVALE_HZL_DLL OFF)
if(TARGET brimvale_hzl)
  set(BRIMVALE_HZL_DLL ON)
  install(PROGRAMS $<TARGET_FILE:brimvale_hzl> DESTINATION ${CMAKE_INSTALL_BINDIR}
          ${library_component})
  install(FILES ${HZL_IMPORT_LIBRARIES} DESTINATION ${BRIMVALE_LIBDIR} ${library_component})
endif()

# The package files name the prefix by where they lie, so that the installation may move: the
# way up from their folder to the prefix.
set(config_dir ${BRIMVALE_LIBDIR}/cmake/BrimvaleDecoder)
set(pkgconfig_dir ${BRIMVALE_LIBDIR}/pkgconfig)
string(REGEX REPLACE "[^/]+" ".." BRIMVALE_CONFIG_UP ${config_dir})
string(REGEX REPLACE "[^/]+" ".." BRIMVALE_PKGCONFIG_UP ${pkgconfig_dir})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/library/BrimvaleDecoderConfig.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/BrimvaleDecoderConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/BrimvaleDecoderConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/BrimvaleDecoderConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/BrimvaleDecoderConfigVersion.cmake
        DESTINATION ${config_dir} ${library_component})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/library/brimvale-decoder.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/brimvale-decoder.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/brimvale-decoder.pc
        DESTINATION ${pkgconfig_dir} ${library_component})
if(BRIMVALE_HZL_DLL)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/library/brimvale-hzl.pc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/brimvale-hzl.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/brimvale-hzl.pc
          DESTINATION ${pkgconfig_dir} ${library_component})
endif()
