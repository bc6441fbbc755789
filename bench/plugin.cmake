if(KORVANE_PLUGIN)
  korvane_bench(plugin_bench ${CMAKE_CURRENT_SOURCE_DIR}/plugin/PluginBench.cpp
                ${PROJECT_SOURCE_DIR}/tests/plugin/PluginHost.cpp)
  target_include_directories(plugin_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/plugin)
  target_link_libraries(plugin_bench PRIVATE korvane_plugin_host)
endif()
