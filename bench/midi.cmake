# Reader and writer speed; the reader is measured against Debian's libsmf loading the same bytes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SMF REQUIRED IMPORTED_TARGET smf)
korvane_bench(midi_bench ${CMAKE_CURRENT_LIST_DIR}/midi/MidiBench.cpp)
target_link_libraries(midi_bench PRIVATE korvane_midi PkgConfig::SMF)
