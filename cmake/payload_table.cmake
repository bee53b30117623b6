# The payload table, read from the one place it is written: payload/payload_table.h. Each row is
# one line there, {"Test1", "brimvale.ex_", EntryForm::Container}, and the array's size says
# how many there are, so that a row written another way stops the configure step instead of
# going missing here.
#
# Gives, in the order of the table:
#   PAYLOAD_TABLE_RESOURCES  the resource names, as the driver asks for them (Test1 ...)
#   PAYLOAD_TABLE_FILES      the file names in the work folder
#   PAYLOAD_TABLE_FORMS      the forms (Container, SetupContainer, Plain)
#   PAYLOAD_TABLE_ROWS       NAME=file, the names upper case: preinst's and the resource script's
#   PAYLOAD_TABLE_SETUP_CONTAINER  the file name of the setup program's container
#   PAYLOAD_TABLE_FILE       ${CMAKE_BINARY_DIR}/payload_table.txt: one row a line, "name file
#                            form", for the scripts (tests/support/payload_table.sh reads it)
# and payload_table_for_tests(), which hands PAYLOAD_TABLE_FILE to every test registered so far in
# the calling folder, as the environment variable PAYLOAD_TABLE (call it after the last add_test).
set(PAYLOAD_TABLE_HEADER ${PROJECT_SOURCE_DIR}/payload/payload_table.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                            ${PAYLOAD_TABLE_HEADER})

set(_row_re "^ *\\{\"([^\"]+)\", \"([^\"]+)\", EntryForm::([A-Za-z]+)\\},")
file(STRINGS ${PAYLOAD_TABLE_HEADER} _rows REGEX "${_row_re}")
file(STRINGS ${PAYLOAD_TABLE_HEADER} _size REGEX "std::array<TPayloadRow, [0-9]+> PayloadTable")
if(NOT _size MATCHES "<TPayloadRow, ([0-9]+)>")
  message(FATAL_ERROR "${PAYLOAD_TABLE_HEADER}: no \"std::array<TPayloadRow, N> PayloadTable\"")
endif()
set(_count ${CMAKE_MATCH_1})

set(PAYLOAD_TABLE_RESOURCES)
set(PAYLOAD_TABLE_FILES)
set(PAYLOAD_TABLE_FORMS)
set(PAYLOAD_TABLE_ROWS)
set(_text "")
foreach(_row IN LISTS _rows)
  string(REGEX MATCH "${_row_re}" _ "${_row}")
  list(APPEND PAYLOAD_TABLE_RESOURCES ${CMAKE_MATCH_1})
  list(APPEND PAYLOAD_TABLE_FILES ${CMAKE_MATCH_2})
  list(APPEND PAYLOAD_TABLE_FORMS ${CMAKE_MATCH_3})
  string(TOUPPER ${CMAKE_MATCH_1} _name)
  list(APPEND PAYLOAD_TABLE_ROWS ${_name}=${CMAKE_MATCH_2})
  string(APPEND _text "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}\n")
endforeach()
list(LENGTH PAYLOAD_TABLE_FILES _found)
if(NOT _found EQUAL _count)
  message(FATAL_ERROR "${PAYLOAD_TABLE_HEADER}: the table has ${_count} rows, ${_found} of them "
                      "read; write each row on a line of its own, as the others are")
endif()

list(FIND PAYLOAD_TABLE_FORMS SetupContainer _setup)
if(_setup EQUAL -1)
  message(FATAL_ERROR "${PAYLOAD_TABLE_HEADER}: no row of the form EntryForm::SetupContainer")
endif()
list(GET PAYLOAD_TABLE_FILES ${_setup} PAYLOAD_TABLE_SETUP_CONTAINER)

set(PAYLOAD_TABLE_FILE ${CMAKE_BINARY_DIR}/payload_table.txt)
file(CONFIGURE OUTPUT ${PAYLOAD_TABLE_FILE} CONTENT "${_text}")

function(payload_table_for_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT PAYLOAD_TABLE=${PAYLOAD_TABLE_FILE})
  endif()
endfunction()
