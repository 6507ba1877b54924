# gtest_discover_tests cannot pass list values (labels, fixtures, environment) through
# PROPERTIES, so a script that CTest runs after discovery sets them on every test that
# discovery left in <target>_TESTS. Call it after gtest_discover_tests(<target> ...).
function(nativeaudio_discovered_test_properties target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;RESOURCE_LOCK" "LABELS;FIXTURES_REQUIRED;ENVIRONMENT")
  set(properties "")
  foreach(name LABELS TIMEOUT RESOURCE_LOCK FIXTURES_REQUIRED ENVIRONMENT)
    if(DEFINED arg_${name})
      string(APPEND properties " ${name} \"${arg_${name}}\"")
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${script}
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES${properties})\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
