# Drawing one frame of the editor's page: needs the framework's drawing layer and a display (Xvfb will do).
if(KORVANE_PLUGIN)
  korvane_bench(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui/EditorFrameBench.cpp ${PROJECT_SOURCE_DIR}/ui/PageDrawing.cpp
                ${PROJECT_SOURCE_DIR}/ui/RollImages.cpp)
  target_link_libraries(ui_bench PRIVATE korvane_ui_model dgl-opengl dgl-opengl-definitions)
endif()
