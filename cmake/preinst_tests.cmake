# GoogleTest for the tests: the host's package natively, built from source for a cross build.
# preinst_gtest(target ...) registers a suite: one CTest test per case natively; under wine, where
# every start of a program costs, the whole suite as one test in the run's wine prefix.
if(CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/googletest-cross.cmake)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Every test carries labels by what it needs, so that a maintainer runs the part at hand
# (ctest -L unit: the suites, seconds in all):
#   unit     a GoogleTest suite or a program of the tests alone, no tool run as a user runs it
#   cli      the tools or the pre-installer run from a script as a user runs them
#   robust   damage, faults, attacks, signals and races
#   wine     runs under wine (the win32 preset)
#   package  what an installation, a package or a library user gets, installed and used
# and a time-out of about four times its run as measured here (15 processors shared with other
# builds, ctest -j4): the optimised build's, the sanitizer and debug builds' (several times
# slower), the Windows build's under wine. None is below a floor that a slower machine
# tolerates: 30 s natively; 90 s under wine, where the first programs started in a fresh prefix
# wait for wine's own start (up to 32 s measured), whichever tests they are.

# preinst_test_timeout(VAR [OPTIMISED [SLOW [WINE]]]): the time-out in seconds for this build
# from the figures for each kind of build (a figure left out is the one before it; none: the
# floor), never below the floor.
function(preinst_test_timeout var)
  if(CMAKE_CROSSCOMPILING)
    set(floor 90)
  else()
    set(floor 30)
  endif()
  set(figures ${ARGN} ${floor})
  list(GET figures 0 seconds)
  list(LENGTH ARGN given)
  if(CMAKE_CROSSCOMPILING AND given GREATER 2)
    list(GET ARGN 2 seconds)
  elseif(CMAKE_CROSSCOMPILING AND given GREATER 1)
    list(GET ARGN 1 seconds)
  elseif(given GREATER 1 AND (CMAKE_CXX_FLAGS MATCHES "sanitize"
                              OR NOT CMAKE_BUILD_TYPE STREQUAL "Release"))
    list(GET ARGN 1 seconds)
  endif()
  if(seconds LESS floor)
    set(seconds ${floor})
  endif()
  set(${var} ${seconds} PARENT_SCOPE)
endfunction()

# preinst_test_properties(TESTS test... LABELS label... [TIMEOUT OPTIMISED [SLOW [WINE]]]
#                         [PROPERTIES name value...]): labels, time-out and any other properties.
function(preinst_test_properties)
  cmake_parse_arguments(arg "" "" "TESTS;LABELS;TIMEOUT;PROPERTIES" ${ARGN})
  if(NOT arg_TESTS OR NOT arg_LABELS)
    message(FATAL_ERROR "preinst_test_properties: TESTS and LABELS are needed")
  endif()
  preinst_test_timeout(seconds ${arg_TIMEOUT})
  set_tests_properties(${arg_TESTS} PROPERTIES LABELS "${arg_LABELS}" TIMEOUT ${seconds}
                                               ${arg_PROPERTIES})
  set_property(GLOBAL APPEND PROPERTY PREINST_TESTS_WITH_PROPERTIES ${arg_TESTS})
endfunction()

# preinst_gtest(target [LABELS label...] [TIMEOUT OPTIMISED [SLOW [WINE]]]): the suite's tests,
# labelled unit (and wine under wine) and any LABELS given; the time-out holds for each case
# natively, for the whole suite under wine.
function(preinst_gtest target)
  cmake_parse_arguments(arg "" "" "LABELS;TIMEOUT" ${ARGN})
  preinst_test_timeout(seconds ${arg_TIMEOUT})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set(labels unit wine ${arg_LABELS})
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine_prefix LABELS "${labels}"
                                              TIMEOUT ${seconds})
    set_property(GLOBAL APPEND PROPERTY PREINST_TESTS_WITH_PROPERTIES ${target})
  else()
    # The cases are discovered when ctest starts (their list in ${target}_TESTS); a script run
    # after the discovery gives each its labels and time-out.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_LIST ${target}_TESTS)
    set(labels unit ${arg_LABELS})
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    file(WRITE ${script}
         "foreach(test IN LISTS ${target}_TESTS)\n"
         "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\" TIMEOUT ${seconds})\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# Fails the configuration when a test of the tree was not given its labels and time-out here (the
# suites' discovered cases get theirs from preinst_gtest). Run at the end of the top folder.
function(preinst_check_test_properties dir)
  get_property(done GLOBAL PROPERTY PREINST_TESTS_WITH_PROPERTIES)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  foreach(test IN LISTS tests)
    if(NOT test IN_LIST done)
      message(FATAL_ERROR "test ${test} (${dir}) has no labels and no time-out: "
                          "give them with preinst_test_properties")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    preinst_check_test_properties(${subdir})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL preinst_check_test_properties
               ${PROJECT_SOURCE_DIR})
