# hzl's own tests: the command line as a user runs it. Its checked decode is the container
# module's, tested in tests/decompress (container_tests).

# The command line. hzl_cli and hzl_compress are registered beside the other tools' tests (and
# under wine by tests/win32); the damage and spellings tests run on both, the file rules and the
# inputs only on POSIX.
set(hzl_tools_dir ${CMAKE_CURRENT_LIST_DIR})
set(hzl_interop_set "${PROJECT_SOURCE_DIR}/../shared/interop")
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME hzl_damage COMMAND bash ${hzl_tools_dir}/hzl_damage_test.sh $<TARGET_FILE:hzl>
                                        ${hzl_interop_set})
  set_tests_properties(hzl_damage PROPERTIES TIMEOUT 300)
  # What `cmake --install` puts under a prefix, run from there: a POSIX pre-installer made by
  # the installed tools runs the demo setup. (scripts/test.sh does the same with the Debian
  # package, and makes and runs the Windows pre-installer too.)
  add_test(NAME hzl_install COMMAND bash ${hzl_tools_dir}/hzl_package_test.sh install
                                         ${CMAKE_BINARY_DIR} $<TARGET_FILE:demo_setup>)
  set_tests_properties(hzl_install PROPERTIES TIMEOUT 120)
  # The inputs and standard output: shared readers and locks, a file that changes while it is
  # read, what is not a regular file, a closed or full standard output.
  foreach(case IN ITEMS readers kinds changed stdout)
    add_test(NAME hzl_inputs.${case}
             COMMAND bash ${hzl_tools_dir}/hzl_inputs_test.sh ${case} $<TARGET_FILE:hzl>)
    set_tests_properties(hzl_inputs.${case} PROPERTIES TIMEOUT 180)
  endforeach()
  add_test(NAME hzl_spellings COMMAND bash ${hzl_tools_dir}/hzl_spellings_test.sh $<TARGET_FILE:hzl>)
  set_tests_properties(hzl_spellings PROPERTIES TIMEOUT 120)
  foreach(case IN ITEMS kinds same_file stamps readability race permissions terminal sync signals)
    add_test(NAME hzl_files.${case}
             COMMAND bash ${hzl_tools_dir}/hzl_files_test.sh ${case} $<TARGET_FILE:hzl>)
    set_tests_properties(hzl_files.${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
  endforeach()
else()
  # hzl.exe under wine, used like a program of this machine, in the run's wine prefix.
  set(program_name hzl.exe)
  set(program $<TARGET_FILE:hzl>)
  set(wine_run ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)
  set(wine_prefix ${CMAKE_BINARY_DIR}/wineprefix)
  configure_file(${PROJECT_SOURCE_DIR}/tests/win32/wine_command.sh.in hzl_damage_wine.sh.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/hzl_damage_wine.sh
       INPUT ${CMAKE_CURRENT_BINARY_DIR}/hzl_damage_wine.sh.in
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  add_test(NAME hzl_damage_wine COMMAND bash ${hzl_tools_dir}/hzl_damage_test.sh
                                        ${CMAKE_CURRENT_BINARY_DIR}/hzl_damage_wine.sh
                                        ${hzl_interop_set})
  set_tests_properties(hzl_damage_wine PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 900)
  # gzip's spellings, list and shortened options, and the container never replaced, on the
  # Win32 file calls (the same wrapper: hzl.exe used like a program of this machine).
  add_test(NAME hzl_spellings_wine COMMAND bash ${hzl_tools_dir}/hzl_spellings_test.sh
                                           ${CMAKE_CURRENT_BINARY_DIR}/hzl_damage_wine.sh)
  set_tests_properties(hzl_spellings_wine PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 300)
endif()
