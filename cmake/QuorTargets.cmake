# quor_module(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]) -> static library quor_NAME
# quor_test(NAME LABEL area SOURCES ... [DEPS ...])            -> gtest executable test_NAME
# quor_test_command(NAME LABEL area COMMAND ...)               -> any other test process
#
# The whole test run happens inside tests/harness/desktop-run, so every test
# sees Xvfb, a private session bus, an unlocked keyring and the other services.
set(QUOR_SRC_ROOT ${CMAKE_SOURCE_DIR}/src)

function(quor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(quor_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(quor_${name} STATIC ${M_SOURCES})
  target_include_directories(quor_${name} PUBLIC ${QUOR_SRC_ROOT})
  target_compile_definitions(quor_${name} PUBLIC BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED)
  target_link_libraries(quor_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  quor_warnings(quor_${name})
endfunction()

function(quor_test name)
  # RESOURCE_LOCK names a shared service (e.g. the keyring) whose tests must not overlap.
  cmake_parse_arguments(T "" "LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(_lock_property "")
  if(T_RESOURCE_LOCK)
    set(_lock_property RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  add_executable(test_${name} ${T_SOURCES})
  target_include_directories(test_${name} PRIVATE ${QUOR_SRC_ROOT} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
  quor_warnings(test_${name})
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${T_LABEL}."
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${_lock_property})
endfunction()

function(quor_test_command name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT;WORKING_DIRECTORY;RESOURCE_LOCK" "COMMAND" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  add_test(NAME ${T_LABEL}.${name} COMMAND ${T_COMMAND} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  set_tests_properties(${T_LABEL}.${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_LABEL}.${name} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
endfunction()
