# Turning a capture into a phrase needs no framework; the command-line tool and tests use it directly.
add_library(korvane_recorder STATIC ${CMAKE_CURRENT_LIST_DIR}/Recorder.cpp)
target_include_directories(korvane_recorder PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(korvane_recorder PUBLIC korvane_engine)
korvane_warnings(korvane_recorder)
