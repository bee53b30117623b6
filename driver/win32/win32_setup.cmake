# The Windows pre-installer: the driver as a GUI program (no console window) that carries its
# payload as resources of kind FILE, language German (1031), plus its manifest, its icon and its
# version resource; with the lean stand-ins for two pieces of the C++ library (lean_runtime.cpp).
#
# preinst_win32_setup(TARGET OUTPUT_DIRECTORY dir PAYLOAD_DIR dir ROWS NAME=file... [DEPENDS t...]
#                     [PRODUCT_NAME text] [COMPANY text] [FILE_DESCRIPTION text] [VERSION n.n.n.n]
#                     [COPYRIGHT text] [ICON file])
# ROWS are the payload table's rows: the resource name (stored upper case, as the resource
# compiler stores names) and the entry's file in PAYLOAD_DIR. The identity's fields default to the
# PREINST_* options below.

# The pre-installer's identity, as Windows shows it in the file's properties: companions of
# PAYLOAD_DIR for a publisher's own pre-installer.
set(PREINST_PRODUCT_NAME "Brimvale" CACHE STRING
    "Product name in the pre-installer's version resource")
set(PREINST_COMPANY "Brimvale" CACHE STRING
    "Company name in the pre-installer's version resource")
set(PREINST_FILE_DESCRIPTION "Brimvale Setup" CACHE STRING
    "File description in the pre-installer's version resource (shown as the program's name)")
set(PREINST_VERSION "${PROJECT_VERSION}" CACHE STRING
    "File and product version of the pre-installer: up to four numbers 0 to 65535, with dots")
set(PREINST_COPYRIGHT "© Brimvale" CACHE STRING
    "Legal copyright in the pre-installer's version resource")
set(PREINST_ICON "${CMAKE_CURRENT_LIST_DIR}/brimvale.ico" CACHE FILEPATH
    "The pre-installer's icon (.ico); the default is drawn by scripts/make-icon.py")

# The script of target's icon and version resource, from the identity's fields (the PREINST_*
# options' names without PREINST_).
function(_preinst_win32_identity target out_var)
  cmake_parse_arguments(arg "" "PRODUCT_NAME;COMPANY;FILE_DESCRIPTION;VERSION;COPYRIGHT;ICON" ""
                        ${ARGN})
  if(NOT arg_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "version \"${arg_VERSION}\" of ${target}: not up to four numbers with dots")
  endif()
  preinst_version_quad(${arg_VERSION} numbers)
  list(JOIN numbers "," rc_version_numbers)
  set(rc_version ${arg_VERSION})
  # Texts go into the script's strings: a backslash escapes there, a quote is doubled.
  foreach(field PRODUCT_NAME COMPANY FILE_DESCRIPTION COPYRIGHT ICON)
    string(REPLACE "\\" "\\\\" text "${arg_${field}}")
    string(REPLACE "\"" "\"\"" text "${text}")
    string(TOLOWER ${field} name)
    set(rc_${name} "${text}")
  endforeach()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/driver/win32/version.rc.in ${rc} @ONLY)
  # The resource compiler reads the icon: a new icon makes a new program.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${arg_ICON}")
  set(${out_var} ${rc} PARENT_SCOPE)
endfunction()

function(preinst_win32_setup target)
  set(identity PRODUCT_NAME COMPANY FILE_DESCRIPTION VERSION COPYRIGHT ICON)
  cmake_parse_arguments(arg "" "OUTPUT_DIRECTORY;PAYLOAD_DIR;${identity}" "ROWS;DEPENDS" ${ARGN})
  set(identity_args)
  foreach(field IN LISTS identity)
    if(NOT DEFINED arg_${field})
      set(arg_${field} "${PREINST_${field}}")
    endif()
    list(APPEND identity_args ${field} "${arg_${field}}")
  endforeach()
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

  _preinst_win32_identity(${target} identity_rc ${identity_args})
  # The resource compiler reads the manifest: a new manifest makes a new program.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/driver/win32/manifest.rc PROPERTIES
                              OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/driver/win32/Setup_Brimvale.manifest)
  add_executable(${target} WIN32 ${PROJECT_SOURCE_DIR}/driver/main.cpp ${rc} ${identity_rc}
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
