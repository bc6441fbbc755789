korvane_bench(synth_bench ${CMAKE_CURRENT_LIST_DIR}/synth/GuideSynthBench.cpp)
target_link_libraries(synth_bench PRIVATE korvane_plugin_components)
