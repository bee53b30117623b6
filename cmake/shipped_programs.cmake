# What sets the programs that leave the build apart from the tests.
#
# preinst_shipped_program(target...) marks programs that are shipped (the pre-installer, hzl, the
# demo payload's programs). For Windows they are
#   - compiled and linked by the win32-thread-model compiler, like every library they link: the
#     posix model's C++ library needs winpthread (its TLS callback, GetTickCount64 and thread
#     suspension imports) even in a program without threads, while the tests keep that model,
#     since GoogleTest and the tests' own threads need std::mutex and std::thread. The two
#     models' headers differ in the layout of types such as std::filebuf, so nothing compiled
#     for one is linked with the other's library: each shipped program links copies of its
#     libraries (name_w32threads) built from the same sources, properties and link graph;
#   - linked with section garbage collection and stripped, so that they carry only what they
#     call; without a time stamp, so that a build of the same sources gives the same file (the
#     linker's checksum then comes out the same too); their header names the oldest Windows they
#     are written for (PREINST_WIN32_SUBSYSTEM_VERSION), which older ones then refuse to start;
#   - marked aware of the terminal server (--tsaware): on a Remote Desktop server Windows then
#     gives them no per-session copies of the Windows folder's INI files and no fake registry
#     views, which none of them reads anyway.
# preinst_win32_tool(target FILE_DESCRIPTION text) gives a command-line tool (hzl, preinst) its
# manifest and version resource (tools/win32/tool.rc.in) and marks it shipped; the text goes into
# the resource script as it is (no quotes or backslashes in it).
# Elsewhere nothing changes: the native build has one thread model.

set(PREINST_WIN32_SUBSYSTEM_VERSION 6.0)  # Windows Vista; see README, "Windows (32-bit)"

# The compile and link commands of a shipped Windows program and its libraries: CMake's command
# run by the win32-model compiler in place of CMake's compiler (the launcher drops that one).
set(preinst_win32_threads_launcher sh ${CMAKE_CURRENT_LIST_DIR}/with-compiler.sh
                                   ${PREINST_WIN32_THREADS_CXX_COMPILER})
# Each function in a section of its own, for the linker's garbage collection. It gains little on
# i686 Windows (about 2.5 KB of the pre-installer): the default linker script keeps every
# function's unwind information (KEEP(*(.eh_frame*))), and with it the function. Not
# -fdata-sections: GCC then puts zero-initialised variables into sections with contents (.data$),
# which cost the pre-installer 6.6 KB of zeros (the decoder's tables) for nothing gained.
set(preinst_shipped_compile_options -ffunction-sections)

function(_preinst_use_win32_threads target)
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${preinst_win32_threads_launcher}"
                                             CXX_LINKER_LAUNCHER "${preinst_win32_threads_launcher}")
  target_compile_options(${target} PRIVATE ${preinst_shipped_compile_options})
endfunction()

# The name to link in place of item for a shipped program: for a static library of ours, its copy
# (made on first use); anything else (an interface library such as preinst_warnings, a system
# library) as it is.
function(_preinst_win32_threads_item item out_var)
  if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
    _preinst_win32_threads_item("${CMAKE_MATCH_1}" inner)
    set(${out_var} "$<LINK_ONLY:${inner}>" PARENT_SCOPE)
    return()
  endif()
  if(item MATCHES "\\$<")
    message(FATAL_ERROR "preinst_shipped_program: cannot map the link item ${item}")
  endif()
  set(mapped ${item})
  if(TARGET ${item})
    get_target_property(type ${item} TYPE)
    get_target_property(imported ${item} IMPORTED)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT imported)
      set(mapped ${item}_w32threads)
      if(NOT TARGET ${mapped})
        _preinst_copy_library(${item} ${mapped})
      endif()
    endif()
  endif()
  set(${out_var} ${mapped} PARENT_SCOPE)
endfunction()

function(_preinst_map_link_libraries target)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${target} ${property})
    if(NOT items)
      continue()
    endif()
    set(mapped)
    foreach(item IN LISTS items)
      _preinst_win32_threads_item("${item}" new)
      list(APPEND mapped "${new}")
    endforeach()
    set_property(TARGET ${target} PROPERTY ${property} "${mapped}")
  endforeach()
endfunction()

function(_preinst_copy_library library copy)
  get_target_property(sources ${library} SOURCES)
  get_target_property(folder ${library} SOURCE_DIR)
  set(absolute)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
    list(APPEND absolute ${source})
  endforeach()
  add_library(${copy} STATIC ${absolute})
  # A source's own compile options belong to the library's folder: set again here, for the copy.
  foreach(source IN LISTS absolute)
    get_source_file_property(options ${source} DIRECTORY ${folder} COMPILE_OPTIONS)
    if(options)
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
  endforeach()
  # What the libraries of this project set on themselves.
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
                   INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS
                   COMPILE_FEATURES INTERFACE_COMPILE_FEATURES LINK_OPTIONS INTERFACE_LINK_OPTIONS
                   LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${library} ${property})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  _preinst_map_link_libraries(${copy})
  _preinst_use_win32_threads(${copy})
endfunction()

function(preinst_shipped_program)
  if(NOT WIN32)
    return()
  endif()
  if(NOT PREINST_WIN32_THREADS_CXX_COMPILER)
    message(FATAL_ERROR "PREINST_WIN32_THREADS_CXX_COMPILER is not set: a Windows build needs "
                        "cmake/toolchain-mingw-i686.cmake (the win32 preset)")
  endif()
  foreach(target IN LISTS ARGN)
    _preinst_map_link_libraries(${target})
    _preinst_use_win32_threads(${target})
    string(REPLACE "." ";" version ${PREINST_WIN32_SUBSYSTEM_VERSION})
    list(GET version 0 major)
    list(GET version 1 minor)
    target_link_options(${target} PRIVATE -s -Wl,--gc-sections -Wl,--no-insert-timestamp
                        -Wl,--tsaware
                        -Wl,--major-subsystem-version,${major},--minor-subsystem-version,${minor}
                        -Wl,--major-os-version,${major},--minor-os-version,${minor})
  endforeach()
endfunction()

# VERSION (1 to 4 numbers, A.B.C.D) as the four numbers of a Windows version resource or
# manifest, the missing ones 0, as a list in OUT; each must fit the resource's 16 bits.
function(preinst_version_quad version out)
  string(REPLACE "." ";" numbers ${version})
  foreach(number IN LISTS numbers)
    if(number GREATER 65535)
      message(FATAL_ERROR "version \"${version}\": ${number} is over 65535")
    endif()
  endforeach()
  list(LENGTH numbers count)
  while(count LESS 4)
    list(APPEND numbers 0)
    math(EXPR count "${count} + 1")
  endwhile()
  set(${out} ${numbers} PARENT_SCOPE)
endfunction()

function(preinst_win32_tool target)
  cmake_parse_arguments(arg "" "FILE_DESCRIPTION" "" ${ARGN})
  preinst_shipped_program(${target})
  if(NOT WIN32)
    return()
  endif()
  # The tools map and hold whole pre-installers of up to the 1536 MiB a Windows pre-installer may
  # be: more than the 2 GB address space of a 32-bit program has free in one piece. Aware of
  # large addresses, they get 4 GB on 64-bit Windows. (The pre-installer itself is not: its
  # limit is the one every 32-bit Windows has.)
  target_link_options(${target} PRIVATE -Wl,--large-address-aware)
  set(tool_name ${target})
  set(tool_description "${arg_FILE_DESCRIPTION}")
  set(tool_version ${PROJECT_VERSION})
  preinst_version_quad(${PROJECT_VERSION} numbers)
  list(JOIN numbers "," tool_version_numbers)
  list(JOIN numbers "." tool_version_dotted4)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_win32)
  set(tool_manifest ${folder}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/tools/win32/tool.manifest.in ${tool_manifest} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/tools/win32/tool.rc.in ${folder}/${target}.rc @ONLY)
  # The resource compiler reads the manifest: a new manifest makes a new program.
  set_source_files_properties(${folder}/${target}.rc PROPERTIES OBJECT_DEPENDS ${tool_manifest})
  target_sources(${target} PRIVATE ${folder}/${target}.rc)
endfunction()
