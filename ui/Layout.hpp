#pragma once

// The editor's one page: the fixed design space, where everything sits, the theme and the name tables.
// Drawing and pointer handling read the same numbers, so what is hit is what is drawn.

#include "Version.hpp"
#include "engine/ExportSelection.hpp"
#include "protocol/ParameterTable.hpp"

#include <cstdint>

namespace korvane {

constexpr float kDesignWidth = 1080.0f;
constexpr float kDesignHeight = 780.0f;

// The smallest window, in pixels at scale factor 1; the initial one is DistrhoPluginInfo.h's default size.
constexpr unsigned kMinimumWindowWidth = 720;
constexpr unsigned kMinimumWindowHeight = 520;

constexpr float kButtonHeight = 32.0f;
constexpr float kButtonRadius = 7.0f;

// Header.
constexpr float kLogoX = 47.0f;
constexpr float kLogoY = 27.0f;
constexpr float kLogoScale = 0.28f;
constexpr float kSeparatorY = 95.0f;
constexpr float kSeparatorLeft = 35.0f;
constexpr float kSeparatorRight = 1045.0f;
constexpr float kTitleX = 100.0f;
constexpr float kTitleY = 47.0f;
constexpr float kSubtitleX = 101.0f;
constexpr float kSubtitleY = 73.0f;
constexpr float kVersionRight = 1040.0f;
constexpr float kVersionY = 80.0f;

// Rows of buttons: top edge, then each button's left edge and width. A press anywhere in a row belongs to the
// first button whose right edge lies beyond it, or to the last one.
constexpr float kFirstRowY = 110.0f;
constexpr float kSecondRowY = 300.0f;
constexpr float kTabRowY = 610.0f;
constexpr float kTransportRowY = 660.0f;

struct ButtonSlot {
    float x;
    float width;
};

// The switches that tie the plugin to the host's song sit in the header, level with the title and in the columns
// of the second row's last two buttons; the version moved below them. Unlike the rows below, a press counts only
// on a button or in the gap between them: left of them lies the title.
enum HeaderButton { kMidiOutButton, kFollowButton };
constexpr float kHeaderRowY = 31.0f;
constexpr int kHeaderRowCount = 2;
constexpr ButtonSlot kHeaderRow[kHeaderRowCount] = {{735, 150}, {895, 150}};

enum FirstRowButton { kImportButton, kRecordButton, kKeyButton, kScaleButton, kChordsButton, kGenerateButton };
constexpr int kFirstRowCount = 6;
constexpr ButtonSlot kFirstRow[kFirstRowCount] = {{35, 145},  {190, 150}, {350, 110},
                                                  {470, 180}, {660, 165}, {835, 210}};

enum SecondRowButton { kStyleButton, kTempoButton, kSoundButton, kVariantButton, kRangeButton, kUnlockButton };
constexpr int kSecondRowCount = 6;
constexpr ButtonSlot kSecondRow[kSecondRowCount] = {{35, 175},  {220, 150}, {380, 190},
                                                    {580, 145}, {735, 150}, {895, 150}};

enum TransportButton {
    kListenButton,
    kStartButton,
    kLoopButton,
    kSelectionButton,
    kSaveButton,
    kLevelButton,
    kSoundSwitchButton
};
constexpr int kTransportRowCount = 7;
constexpr ButtonSlot kTransportRow[kTransportRowCount] = {{35, 145},  {190, 100}, {300, 120}, {430, 180},
                                                          {620, 160}, {790, 150}, {950, 95}};

// Tabs: one every 255 units from x 35, each 245 wide, so the fourth ends at the content's right edge (x 1045)
// like every row of buttons.
constexpr float kTabLeft = 35.0f;
constexpr float kTabPitch = 255.0f;
constexpr float kTabWidth = 245.0f;

// Knobs.
constexpr float kKnobCentreY = 220.0f;
constexpr float kKnobRadius = 38.0f;
constexpr float kKnobStroke = 5.0f;
constexpr float kKnobLabelY = 275.0f;
constexpr float kKnobHitRadiusSquared = 2500.0f;

struct KnobSpec {
    int32_t parameter;
    float centreX;
    const char* label;
};

constexpr int kKnobCount = 5;
constexpr KnobSpec kKnobTable[kKnobCount] = {
    {2, 120.0f, "CORREGIR NOTAS"}, {3, 330.0f, "AJUSTAR RITMO"},  {4, 540.0f, "SWING"},
    {5, 750.0f, "DURACION"},       {6, 960.0f, "CONSERVAR IDEA"},
};

// Piano rolls: both share x and height.
constexpr float kRollLeft = 42.0f;
constexpr float kRollWidth = 996.0f;
constexpr float kRollRight = kRollLeft + kRollWidth;
constexpr float kRollHeight = 100.0f;
constexpr float kRollRadius = 7.0f;
constexpr int kRollGridParts = 16;
constexpr float kSourceCaptionY = 345.0f;
constexpr float kSourceRollY = 360.0f;
constexpr float kResultCaptionY = 480.0f;
constexpr float kResultRollY = 495.0f;

// Status and hint lines.
constexpr float kStatusLeft = 35.0f;
constexpr float kStatusTop = 707.0f;
constexpr float kStatusWidth = 1010.0f;
constexpr float kStatusHeight = 25.0f;
constexpr float kStatusTextY = 719.0f;
constexpr float kHintY = 752.0f;

// Font sizes in design units.
constexpr float kTitleSize = 27.0f;
constexpr float kKnobValueSize = 19.0f;
constexpr float kSmallSize = 11.0f; // buttons, version, roll captions, status line
constexpr float kTinySize = 10.0f;  // subtitle, knob labels, hint line

constexpr const char* kFontName = "__dpf_dejavusans_ttf__";

struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

constexpr Rgb kBackgroundColor = {11, 17, 24};
constexpr Rgb kTextColor = {236, 239, 242};
constexpr Rgb kMutedColor = {154, 166, 176};
constexpr Rgb kAccentColor = {138, 218, 237};
constexpr Rgb kLockColor = {181, 231, 142};
constexpr Rgb kButtonFaceColor = {31, 40, 49};
constexpr Rgb kActiveButtonFaceColor = {38, 70, 79};
constexpr Rgb kSeparatorColor = {43, 55, 67};
constexpr Rgb kKnobTrackColor = {46, 57, 67};
constexpr Rgb kRollBackgroundColor = {15, 23, 30};
constexpr Rgb kRollGridColor = {31, 44, 55};
constexpr Rgb kSourceNoteColor = {94, 122, 144};
constexpr Rgb kChordNoteColor = {137, 140, 213};
constexpr Rgb kRangeBandColor = {88, 144, 160};
constexpr float kRangeBandAlpha = 60.0f / 255.0f;

// Texts of the page.
constexpr const char* kTitle = "Korvane Assistant";
constexpr const char* kSubtitle = "TU IDEA / NOTAS Y ACORDES / MIDI";
constexpr const char* kVersionLabel = KORVANE_VERSION " BETA";
constexpr const char* kInitialStatus = "Importa .mid o graba tu teclado MIDI. No importa WAV.";
constexpr const char* kPendingHint = "Ajustes pendientes: pulsa GENERAR para actualizar las propuestas.";
constexpr const char* kInstrumentHint =
    "Instrumento MIDI: no se inserta como reverb. Usa un sonido guia y exporta las notas a tu instrumento favorito.";

constexpr const char* const kExportSelectionNames[kExportSelectionCount] = {"TODO", "SOLO MELODIA", "SOLO ACORDES"};

// File dialogs.
constexpr const char* kImportDialogTitle = "Importar MIDI (.mid)";
constexpr const char* kExportDialogTitle = "Exportar MIDI (.mid)";

} // namespace korvane
