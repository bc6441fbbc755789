// Everything the framework is told about Korvane Assistant at compile time.
#ifndef DISTRHO_PLUGIN_INFO_H_INCLUDED
#define DISTRHO_PLUGIN_INFO_H_INCLUDED

#define DISTRHO_PLUGIN_BRAND "Korvane"
#define DISTRHO_PLUGIN_NAME "Korvane Assistant"
#define DISTRHO_PLUGIN_URI "urn:korvane:assistant"
#define DISTRHO_PLUGIN_CLAP_ID "net.korvane.assistant"

// "Krvn": newer framework versions derive the VST3 class ids from brand and unique id; this one uses the unique id.
#define DISTRHO_PLUGIN_BRAND_ID Krvn
#define DISTRHO_PLUGIN_UNIQUE_ID Krva

#define DISTRHO_PLUGIN_HAS_UI 1
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_IS_SYNTH 1
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_MIDI_OUTPUT 1
// Read when a recording starts, to take the host's tempo.
#define DISTRHO_PLUGIN_WANT_TIMEPOS 1
// Key, scale and tempo after an import, `play` at the end of a phrase and `record` at its limit are changed
// by the plugin itself and reported to the host.
#define DISTRHO_PLUGIN_WANT_PARAMETER_VALUE_CHANGE_REQUEST 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 1
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
// The editor pulls the info and view texts from the live plugin instance.
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 1
#define DISTRHO_PLUGIN_WANT_LATENCY 0

#define DISTRHO_PLUGIN_VST3_CATEGORIES "Instrument|Synth"
#define DISTRHO_PLUGIN_LV2_CATEGORY "lv2:InstrumentPlugin"

#define DISTRHO_UI_USE_NANOVG 1
#define DISTRHO_UI_FILE_BROWSER 1
#define DISTRHO_UI_USER_RESIZABLE 1
#define DISTRHO_UI_DEFAULT_WIDTH 900
#define DISTRHO_UI_DEFAULT_HEIGHT 650

#endif
