# Drawing one frame of the editor's page: needs the framework's drawing layer and a display (Xvfb will do).
if(KORVANE_PLUGIN)
  korvane_bench(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui/EditorFrameBench.cpp)
  target_link_libraries(ui_bench PRIVATE korvane_ui)
endif()
