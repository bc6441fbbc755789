# The reader and writer are compiled into the fuzzer itself, so that they carry its coverage instrumentation.
korvane_fuzzer(midi_fuzzer
  ${CMAKE_CURRENT_SOURCE_DIR}/midi/MidiFileFuzzer.cpp
  ${PROJECT_SOURCE_DIR}/midi/MidiReader.cpp
  ${PROJECT_SOURCE_DIR}/midi/MidiWriter.cpp
  ${PROJECT_SOURCE_DIR}/midi/FileSystem.cpp
  ${PROJECT_SOURCE_DIR}/engine/Phrase.cpp)
target_include_directories(midi_fuzzer PRIVATE ${PROJECT_SOURCE_DIR})

# Writes the seed corpus: files made by the export writer.
add_executable(midi_fuzz_seeds ${CMAKE_CURRENT_SOURCE_DIR}/midi/MidiFuzzSeeds.cpp)
target_link_libraries(midi_fuzz_seeds PRIVATE korvane_midi)
korvane_warnings(midi_fuzz_seeds)
