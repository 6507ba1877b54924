# gtest_discover_tests cannot pass list values (labels, fixtures, environment) through
# PROPERTIES, so a script that CTest runs after discovery sets them on every test that
# discovery left in <target>_TESTS (or in TEST_LIST, for a second discovery of the same
# target). Call it after gtest_discover_tests(<target> ...).
function(nativeaudio_discovered_test_properties target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;RESOURCE_LOCK;TEST_LIST" "LABELS;FIXTURES_REQUIRED;ENVIRONMENT")
  if(NOT arg_TEST_LIST)
    set(arg_TEST_LIST ${target}_TESTS)
  endif()
  set(properties "")
  foreach(name LABELS TIMEOUT RESOURCE_LOCK FIXTURES_REQUIRED ENVIRONMENT)
    if(DEFINED arg_${name})
      string(APPEND properties " ${name} \"${arg_${name}}\"")
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${arg_TEST_LIST}_properties.cmake)
  file(WRITE ${script}
    "foreach(test IN LISTS ${arg_TEST_LIST})\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES${properties})\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
