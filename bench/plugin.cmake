if(KORVANE_PLUGIN)
  korvane_bench(plugin_bench ${CMAKE_CURRENT_SOURCE_DIR}/plugin/PluginBench.cpp)
  target_link_libraries(plugin_bench PRIVATE korvane_test_host)
endif()
