# State commands on a live plugin. The whole build is instrumented (see scripts/fuzz.sh), so the
# plugin's own code carries the coverage and sanitizer instrumentation.
if(KORVANE_PLUGIN)
  korvane_fuzzer(state_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/plugin/StateFuzzer.cpp)
  target_link_libraries(state_fuzzer PRIVATE korvane_test_host)
endif()
