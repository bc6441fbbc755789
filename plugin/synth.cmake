# The guide synthesiser needs no framework, so tests, benchmarks and tools link it on its own.
add_library(korvane_synth STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GuideSynth.cpp)
target_include_directories(korvane_synth PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
korvane_warnings(korvane_synth)
