# hzl's own tests: the checked decode as a unit, and the command line as a user runs it.

# The checked decode over memory, against the library's decoder, the interop set and the encoder.
add_executable(hzl_check_tests ${CMAKE_CURRENT_LIST_DIR}/hzl_check_test.cpp)
target_link_libraries(hzl_check_tests PRIVATE hzl_check encode test_support GTest::gtest_main
                                              preinst_warnings)
# The interop set is read through the C++ library, which under wine does not reach host paths.
if(CMAKE_CROSSCOMPILING)
  set(hzl_interop_dir "")
else()
  set(hzl_interop_dir "${PROJECT_SOURCE_DIR}/../shared/interop")
endif()
target_compile_definitions(hzl_check_tests PRIVATE PREINST_INTEROP_DIR="${hzl_interop_dir}")
preinst_gtest(hzl_check_tests)
