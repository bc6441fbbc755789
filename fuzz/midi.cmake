# The whole build is instrumented (see scripts/fuzz.sh), so the reader and writer carry the fuzzer's coverage.
korvane_fuzzer(midi_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/midi/MidiFileFuzzer.cpp)
target_link_libraries(midi_fuzzer PRIVATE korvane_midi)

# Writes the seed corpus: files made by the export writer.
add_executable(midi_fuzz_seeds ${CMAKE_CURRENT_SOURCE_DIR}/midi/MidiFuzzSeeds.cpp)
target_link_libraries(midi_fuzz_seeds PRIVATE korvane_midi)
korvane_warnings(midi_fuzz_seeds)
