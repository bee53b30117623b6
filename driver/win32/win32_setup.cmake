# The Windows pre-installer: the driver as a GUI program (no console window) that carries its
# payload as resources of kind FILE, language German (1031), plus its manifest; with the lean
# stand-ins for two parts of the C++ library (lean_runtime.cpp).
#
# preinst_win32_setup(TARGET OUTPUT_DIRECTORY dir PAYLOAD_DIR dir ROWS NAME=file... [DEPENDS t...])
# ROWS are the payload table's rows: the resource name (stored upper case, as the resource
# compiler stores names) and the entry's file in PAYLOAD_DIR.

function(preinst_win32_setup target)
  cmake_parse_arguments(arg "" "OUTPUT_DIRECTORY;PAYLOAD_DIR" "ROWS;DEPENDS" ${ARGN})
  set(script "// The payload of ${target}, generated from the payload table.\n")
  string(APPEND script "#include <winresrc.h>\n\nLANGUAGE LANG_GERMAN, SUBLANG_GERMAN\n")
  set(files)
  foreach(row IN LISTS arg_ROWS)
    string(REPLACE "=" ";" parts ${row})
    list(GET parts 0 name)
    list(GET parts 1 file)
    string(TOUPPER ${name} name)
    set(path ${arg_PAYLOAD_DIR}/${file})
    string(APPEND script "${name} FILE \"${path}\"\n")
    list(APPEND files ${path})
  endforeach()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_payload.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "${script}" @ONLY)
  # The resource compiler reads the entries: a new payload file makes a new program.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${files}")

  add_executable(${target} WIN32 ${PROJECT_SOURCE_DIR}/driver/main.cpp ${rc}
                                 ${PROJECT_SOURCE_DIR}/driver/win32/manifest.rc
                                 ${PROJECT_SOURCE_DIR}/driver/win32/lean_runtime.cpp)
  target_link_libraries(${target} PRIVATE setup_brimvale_unit preinst_warnings)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME Setup_Brimvale
                                             RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  # For builds of the same program from another table or payload (the tests make some).
  set_target_properties(${target} PROPERTIES PREINST_PAYLOAD_ROWS "${arg_ROWS}"
                                             PREINST_PAYLOAD_DIR ${arg_PAYLOAD_DIR})
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
  preinst_shipped_program(${target})
endfunction()
