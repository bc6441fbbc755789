# The protocol's readers are compiled into the fuzzer itself so that they carry the coverage and sanitizer
# instrumentation; the plain library is built without it.
set(KORVANE_PROTOCOL_TEXT_SOURCES
  ${PROJECT_SOURCE_DIR}/protocol/NumberFormat.cpp
  ${PROJECT_SOURCE_DIR}/protocol/NumberReader.cpp
  ${PROJECT_SOURCE_DIR}/protocol/PhraseText.cpp
  ${PROJECT_SOURCE_DIR}/protocol/LocksText.cpp
  ${PROJECT_SOURCE_DIR}/protocol/InfoText.cpp
  ${PROJECT_SOURCE_DIR}/protocol/ViewText.cpp)

korvane_fuzzer(protocol_text_fuzzer
  ${CMAKE_CURRENT_SOURCE_DIR}/protocol/ProtocolTextFuzzer.cpp
  ${KORVANE_PROTOCOL_TEXT_SOURCES})
target_include_directories(protocol_text_fuzzer PRIVATE ${PROJECT_SOURCE_DIR})
