# Run by CPack on the staged files of the Windows zip (CPACK_PRE_BUILD_SCRIPTS of
# windows_zip.cmake), before it packs them: the Unix layout of the install rules becomes the one a
# Windows user expects. The stubs go to stubs/, wherever the install rules put them; the
# documents to doc/, with Windows line ends (Notepad's), the licence as LICENSE.txt; the manual
# pages' roff sources and the bash completions, of no use on Windows, are left out (the pages are
# in doc/ as text). Everything else stays where it was installed.
set(root "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "windows_zip_layout: no bin/ in the staged files at ${root}")
endif()
set(package_name "${CPACK_PACKAGE_NAME}")

file(GLOB_RECURSE stubs LIST_DIRECTORIES false "${root}/*/Setup_Brimvale_stub*")
file(MAKE_DIRECTORY "${root}/stubs")
foreach(stub IN LISTS stubs)
  get_filename_component(name "${stub}" NAME)
  file(RENAME "${stub}" "${root}/stubs/${name}")
endforeach()

file(GLOB documents LIST_DIRECTORIES false "${root}/share/doc/${package_name}/*")
file(MAKE_DIRECTORY "${root}/doc")
foreach(document IN LISTS documents)
  get_filename_component(name "${document}" NAME)
  if(name STREQUAL "LICENSE")
    set(name LICENSE.txt)
  endif()
  file(READ "${document}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${root}/doc/${name}" "${text}")
  file(CHMOD "${root}/doc/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(REMOVE "${document}")
endforeach()

file(REMOVE_RECURSE "${root}/share/man" "${root}/share/bash-completion"
     "${root}/share/doc/${package_name}" "${root}/share/${package_name}")
# The folders left empty go too.
foreach(folder "${root}/share/doc" "${root}/share" "${root}/lib/${package_name}" "${root}/lib")
  file(GLOB left "${folder}/*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
# The folders' modes are the same whatever the umask of the one who packs.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
list(APPEND entries "${root}")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
