# The decoder library for publishers' setup programs, installed as its own component
# (`cmake --install BUILD --component library`): a setup program finds everything it needs to
# expand the containers under the prefix, and links with nothing else.
#
#   include/brimvale/hzl.h, hzl_config.h    the C API (its calling convention made by the build)
#   include/brimvale/decompress/, platform/ the C++ API: the library's own headers
#   lib/libbrimvale-decoder.a               the C and C++ APIs in one static library
#   lib/cmake/BrimvaleDecoder/              find_package(BrimvaleDecoder CONFIG): Brimvale::decoder
#                                           (and on Windows Brimvale::hzl_dll)
#   lib/pkgconfig/brimvale-decoder.pc       pkg-config (on Windows also brimvale-hzl.pc)
#   bin/brimvale-hzl.dll, lib/libbrimvale-hzl.dll.a, lib/brimvale-hzl.lib   Windows: the DLL
#   share/doc/brimvale-setup/library.md     how to use it
# Not part of a full installation (nor of the Debian package of the tools): only of this component.
set(library_component COMPONENT library EXCLUDE_FROM_ALL)
set(library_include ${CMAKE_INSTALL_INCLUDEDIR}/brimvale)

install(FILES ${PROJECT_SOURCE_DIR}/library/brimvale/hzl.h
              ${PROJECT_BINARY_DIR}/library/include/brimvale/hzl_config.h
        DESTINATION ${library_include} ${library_component})
install(FILES ${PROJECT_SOURCE_DIR}/decompress/byte_stream.h ${PROJECT_SOURCE_DIR}/decompress/compress.h
              ${PROJECT_SOURCE_DIR}/decompress/container.h
              ${PROJECT_SOURCE_DIR}/decompress/lzh.h ${PROJECT_SOURCE_DIR}/decompress/model.h
        DESTINATION ${library_include}/decompress ${library_component})
install(FILES ${PROJECT_SOURCE_DIR}/platform/files.h
        DESTINATION ${library_include}/platform ${library_component})
install(TARGETS brimvale_decoder ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} ${library_component})
install(FILES ${PROJECT_SOURCE_DIR}/docs/library.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package_name} ${library_component})

set(BRIMVALE_DECODER_FILE
    ${CMAKE_STATIC_LIBRARY_PREFIX}brimvale-decoder${CMAKE_STATIC_LIBRARY_SUFFIX})
set(BRIMVALE_HZL_DLL OFF)
if(TARGET brimvale_hzl)
  set(BRIMVALE_HZL_DLL ON)
  install(PROGRAMS $<TARGET_FILE:brimvale_hzl> DESTINATION ${CMAKE_INSTALL_BINDIR}
          ${library_component})
  install(FILES ${HZL_IMPORT_LIBRARIES} DESTINATION ${CMAKE_INSTALL_LIBDIR} ${library_component})
endif()

# The package files name the prefix by where they lie, so that the installation may move: the
# way up from their folder to the prefix.
set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/BrimvaleDecoder)
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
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
