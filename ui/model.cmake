# What the editor knows and decides, without a window, so tests reach it without a display.
add_library(korvane_ui_model STATIC ${CMAKE_CURRENT_LIST_DIR}/EditorModel.cpp ${CMAKE_CURRENT_LIST_DIR}/DragFile.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/FileDialogs.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/XdndSession.cpp)
target_include_directories(korvane_ui_model PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(korvane_ui_model PUBLIC korvane_protocol korvane_midi korvane_engine)
korvane_warnings(korvane_ui_model)
