korvane_bench(engine_bench ${CMAKE_CURRENT_SOURCE_DIR}/engine/EngineBench.cpp)
target_link_libraries(engine_bench PRIVATE korvane_engine)
