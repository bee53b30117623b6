# GoogleTest for the tests: the host's package natively, built from source for a cross build.
# preinst_gtest(target) registers a suite: one CTest test per case natively; under wine, where
# every start of a program costs, the whole suite as one test in the run's wine prefix.
if(CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/googletest-cross.cmake)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

function(preinst_gtest target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine_prefix)
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
