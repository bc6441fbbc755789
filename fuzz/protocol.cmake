# The whole build is instrumented (see scripts/fuzz.sh), so the protocol's readers carry the fuzzer's coverage.
korvane_fuzzer(protocol_text_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/protocol/ProtocolTextFuzzer.cpp)
target_link_libraries(protocol_text_fuzzer PRIVATE korvane_protocol)
