# The plugin's components that need no framework: the guide synthesiser, the playback of a phrase, the audio
# engine that mixes them, the recorder and the job worker. The command-line tool, tests and benchmarks link them without DPF.
add_library(korvane_plugin_components STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AudioEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GuideSynth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PhrasePlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProposalExchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Recorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RestoreTiming.cpp)
target_include_directories(korvane_plugin_components PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(korvane_plugin_components PUBLIC korvane_engine korvane_midi korvane_protocol korvane_actions)
find_package(Threads REQUIRED)
target_link_libraries(korvane_plugin_components PUBLIC Threads::Threads)
korvane_warnings(korvane_plugin_components)
