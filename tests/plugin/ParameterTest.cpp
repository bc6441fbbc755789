/*
 * Loads the plugin through the framework's exporter and checks what a host sees of it and what a
 * change of parameter or program sets off. The first tests compare names, ranges, programs and
 * states with fixed expectations. The following ones write through PluginHost and read back the
 * stored value, the pending job and its revision, the playback state and, through a probe, the
 * mask of changes to report. The last test creates and destroys many instances to exercise the
 * worker thread.
 */
#include "ParameterGolden.hpp"
#include "PluginHost.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korvane;
using korvane::test::PluginHost;
using Probe = DISTRHO::KorvanePluginProbe;

namespace {

// Serves both as a bad value sent to the plugin and, in the case table's before field, as the sign
// that no preparation is wanted.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace

TEST(PluginIdentity, FrameworkSeesTheDeclaredPlugin)
{
    PluginHost host;
    DISTRHO::PluginExporter& p = host.exporter();
    // Expected values are written out as literals, so a change to the declared identity fails here
    // instead of moving along with its definition.
    EXPECT_STREQ(p.getName(), "Korvane Assistant");
    EXPECT_STREQ(p.getLabel(), "KorvaneAssistant");
    EXPECT_STREQ(p.getDescription(), "Korvane Assistant: local MIDI composition, note correction, rhythm, locked "
                                     "notes, chord suggestions and three variations.");
    EXPECT_STREQ(p.getMaker(), "Korvane");
    EXPECT_EQ(p.getVersion(), 258u);
    EXPECT_EQ(p.getUniqueId(), 1265792609);
    EXPECT_EQ(p.getParameterCount(), 24u);
    EXPECT_EQ(p.getProgramCount(), 4u);
    EXPECT_EQ(p.getStateCount(), 8u);
    EXPECT_EQ(DISTRHO_PLUGIN_NUM_INPUTS, 0);
    EXPECT_EQ(DISTRHO_PLUGIN_NUM_OUTPUTS, 2);
    EXPECT_EQ(DISTRHO_PLUGIN_WANT_MIDI_OUTPUT, 1);
    EXPECT_STREQ(DISTRHO_PLUGIN_VST3_CATEGORIES, "Instrument|Synth");
}

TEST(PluginIdentity, ParametersComeFromTheTable)
{
    const std::vector<korvane::testing::GoldenParameter> rows = korvane::testing::goldenParameters();
    // Ends the test on a wrong length, because the loop below indexes rows up to a fixed 24.
    ASSERT_EQ(rows.size(), 24u);
    PluginHost host;
    DISTRHO::PluginExporter& p = host.exporter();
    for (uint32_t i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(p.getParameterName(i).buffer(), rows[i].name.c_str());
        EXPECT_STREQ(p.getParameterSymbol(i).buffer(), rows[i].symbol.c_str());
        EXPECT_STREQ(p.getParameterUnit(i).buffer(), rows[i].unit.c_str());
        EXPECT_STREQ(p.getParameterShortName(i).buffer(), "");
        EXPECT_EQ(p.getParameterRanges(i).min, rows[i].minimum);
        EXPECT_EQ(p.getParameterRanges(i).max, rows[i].maximum);
        EXPECT_EQ(p.getParameterRanges(i).def, rows[i].defaultValue);
        EXPECT_EQ(p.getParameterHints(i), rows[i].hints());
        EXPECT_EQ(p.getParameterDesignation(i), DISTRHO::kParameterDesignationNull);
        // A fresh instance holds every default.
        EXPECT_EQ(host.parameter(i), rows[i].defaultValue);
    }
    // An index beyond the 24 parameters reads as 0.
    EXPECT_EQ(host.parameter(30), 0.0f);
}

TEST(PluginIdentity, ProgramsAndStates)
{
    PluginHost host;
    DISTRHO::PluginExporter& p = host.exporter();
    const char* programs[] = {"Sencilla", "Ritmica", "Suave", "Tensa"};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(p.getProgramName(i).buffer(), programs[i]);

    struct StateRow {
        const char* key;
        uint32_t hints;
    } states[] = {{"source", 7}, {"notes", 0},  {"locks", 0}, {"generate", 0},
                  {"export", 0}, {"action", 0}, {"info", 33}, {"view", 33}};
    // Order counts as well as content: a state moved to another index fails. The label is expected
    // to equal the key.
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(p.getStateKey(i).buffer(), states[i].key);
        EXPECT_STREQ(p.getStateLabel(i).buffer(), states[i].key);
        EXPECT_EQ(p.getStateHints(i), states[i].hints);
        EXPECT_STREQ(p.getStateDefaultValue(i).buffer(), "");
    }
}

// What one parameter change does: the stored value and which side effects follow.
TEST(PluginParameters, ClampRoundAndSideEffects)
{
    // Seed 4.5 becomes 5, key 40 becomes 11, and length 10 becomes 25 while 33.3 keeps its
    // fraction. NaN and the infinities are dropped, not clamped to an end of the range, and so are
    // writes to outputs. Key 0.49 rounds to the 0 already stored and has no effects. Record
    // differs from variation here: setting it to 1 again still stops playback, although the value
    // stays the same.
    struct Case {
        const char* what;
        uint32_t index;
        float before; // set first (with effects cleared afterwards); NaN: leave the default
        bool playing; // play is 1 before the change
        float value;
        float stored;
        bool dirty;   // settingsDirty set and revision bumped
        bool stopped; // playback stopped
    } cases[] = {
        {"seed rounds half away from zero", kParamSeed, kNaN, true, 4.5f, 5.0f, true, true},
        {"seed clamps then rounds", kParamSeed, kNaN, true, -0.4f, 0.0f, true, true},
        {"key rounds up", kParamKey, kNaN, false, 11.6f, 11.0f, true, false},
        {"key clamps above", kParamKey, kNaN, false, 40.0f, 11.0f, true, false},
        {"key below one half stays", kParamKey, kNaN, false, 0.49f, 0.0f, false, false},
        {"length clamps without rounding", kParamLength, kNaN, true, 10.0f, 25.0f, true, true},
        {"length keeps fractions", kParamLength, kNaN, false, 33.3f, 33.3f, true, false},
        {"correct unchanged has no effect", kParamCorrect, kNaN, true, 100.0f, 100.0f, false, false},
        {"correct NaN ignored", kParamCorrect, kNaN, true, kNaN, 100.0f, false, false},
        {"swing infinity ignored", kParamSwing, kNaN, true, kInf, 0.0f, false, false},
        {"swing minus infinity ignored", kParamSwing, kNaN, true, -kInf, 0.0f, false, false},
        {"position is an output", kParamPosition, kNaN, true, 50.0f, 0.0f, false, false},
        {"outpeak is an output", kParamOutpeak, kNaN, true, 3.0f, -90.0f, false, false},
        {"tempo does not mark dirty", kParamTempo, kNaN, true, 120.0f, 120.0f, false, false},
        {"level keeps playing", kParamLevel, kNaN, true, -3.0f, -3.0f, false, false},
        {"sound keeps playing", kParamSound, kNaN, true, 2.0f, 2.0f, false, false},
        {"loop keeps playing", kParamLoop, kNaN, true, 0.0f, 0.0f, false, false},
        {"bypass keeps playing", kParamBypass, kNaN, true, 1.0f, 1.0f, false, false},
        {"variation stops playback", kParamVariation, kNaN, true, 2.0f, 2.0f, false, true},
        {"variation unchanged keeps playing", kParamVariation, kNaN, true, 0.0f, 0.0f, false, false},
        {"record on stops playback", kParamRecord, kNaN, true, 1.0f, 1.0f, false, true},
        {"record already on still stops", kParamRecord, 1.0f, true, 1.0f, 1.0f, false, true},
        {"record off keeps playing", kParamRecord, 1.0f, true, 0.0f, 0.0f, false, false},
        {"chords is boolean", kParamChords, kNaN, true, 0.7f, 1.0f, true, true},
        {"style rounds", kParamStyle, kNaN, true, 2.5f, 3.0f, true, true},
        {"play rounds to on", kParamPlay, kNaN, false, 0.6f, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginHost host;
        DISTRHO::KorvanePlugin& plugin = host.instance();
        if (!std::isnan(c.before))
            host.setParameter(c.index, c.before);
        // Play comes after the preparation, because setting record to 1 would stop it again.
        if (c.playing)
            host.setParameter(kParamPlay, 1.0f);
        // A new instance starts out dirty, so the mark is cleared first. Revision and mask are
        // noted after the preparation, so that a difference later on comes from the one change
        // below.
        Probe::setSettingsDirty(plugin, 0);
        const uint32_t revision = plugin.jobs().revision();
        const uint64_t changed = Probe::changedParameters(plugin);

        host.setParameter(c.index, c.value);

        EXPECT_EQ(host.parameter(c.index), c.stored);
        EXPECT_EQ(plugin.jobs().pending(), c.dirty);
        EXPECT_EQ(plugin.jobs().revision(), revision + (c.dirty ? 1u : 0u));
        // The play row changes play itself, so the check for a stop as a side effect leaves it
        // out.
        if (c.index != kParamPlay) {
            EXPECT_EQ(host.parameter(kParamPlay), c.playing && !c.stopped ? 1.0f : 0.0f);
            // A stop is flagged for reporting only when something was playing.
            const bool flagged = (Probe::changedParameters(plugin) & ~changed) & (uint64_t{1} << kParamPlay);
            // Masking out the earlier bits leaves those added by the change. Variation going to 2
            // during playback adds the bit of play; with play already at 0 there is no change to
            // report.
            EXPECT_EQ(flagged, c.playing && c.stopped);
        }
    }
}

TEST(PluginParameters, OutputsAreReadFromTheirMembers)
{
    PluginHost host;
    DISTRHO::KorvanePlugin& plugin = host.instance();
    EXPECT_EQ(host.parameter(kParamDirty), 1.0f);
    EXPECT_EQ(host.parameter(kParamStatus), 0.0f);
    // Both members are written directly, without setParameter(), and the host has to read the new
    // values at once.
    Probe::setStatusCode(plugin, 5);
    Probe::setSettingsDirty(plugin, 0);
    EXPECT_EQ(host.parameter(kParamStatus), 5.0f);
    EXPECT_EQ(host.parameter(kParamDirty), 0.0f);
}

TEST(PluginParameters, StopPlaybackWithNothingPlayingReportsNothing)
{
    PluginHost host;
    DISTRHO::KorvanePlugin& plugin = host.instance();
    plugin.stopPlayback();
    EXPECT_EQ(Probe::changedParameters(plugin), 0u);
    host.setParameter(kParamPlay, 1.0f);
    plugin.stopPlayback();
    EXPECT_EQ(host.parameter(kParamPlay), 0.0f);
    // The equality also shows that the host's own setting of play to 1 left no mark; the plugin's
    // stop is the one change to report.
    EXPECT_EQ(Probe::changedParameters(plugin), uint64_t{1} << kParamPlay);
}

TEST(PluginPrograms, ProgramIsTheUserChoosingAnIntention)
{
    PluginHost host;
    DISTRHO::KorvanePlugin& plugin = host.instance();
    host.setParameter(kParamPlay, 1.0f);
    Probe::setSettingsDirty(plugin, 0);
    const uint32_t revision = plugin.jobs().revision();

    // Program 2 sets the style to 2 with the effects of a style change by hand: a pending job, one
    // step of the revision and a stop.
    host.loadProgram(2);
    EXPECT_EQ(host.parameter(kParamStyle), 2.0f);
    EXPECT_TRUE(plugin.jobs().pending());
    EXPECT_EQ(plugin.jobs().revision(), revision + 1);
    EXPECT_EQ(host.parameter(kParamPlay), 0.0f);

    // The same program again changes nothing.
    host.setParameter(kParamPlay, 1.0f);
    // The first load left the settings dirty, so the mark is cleared again; otherwise the check
    // below would see the old one.
    Probe::setSettingsDirty(plugin, 0);
    host.loadProgram(2);
    EXPECT_FALSE(plugin.jobs().pending());
    EXPECT_EQ(plugin.jobs().revision(), revision + 1);
    EXPECT_EQ(host.parameter(kParamPlay), 1.0f);

    // Out of range: nothing at all, and no other parameter is touched.
    // The framework filters such indexes itself, so ask the plugin directly.
    Probe::loadProgram(plugin, 7);
    EXPECT_EQ(host.parameter(kParamStyle), 2.0f);
    for (uint32_t i = 0; i < kParamCount; ++i) {
        // Style, play and dirty were changed on purpose above; the others have to hold their
        // defaults from the table.
        if (i != kParamStyle && i != kParamPlay && i != kParamDirty) {
            EXPECT_EQ(host.parameter(i), kParameters[i].defaultValue) << i;
        }
    }
}

TEST(PluginLifecycle, WorkerStartsAndStopsPromptly)
{
    // Many short-lived instances: destruction must wake and join the worker without waiting for its poll.
    for (int i = 0; i < 50; ++i) {
        // The host is destroyed at the end of each pass, so the loop covers fifty starts and joins
        // of the worker, with a request answered in between.
        PluginHost host;
        // A request answered shows the thread running.
        host.editor().generate();
        ASSERT_TRUE(host.settle());
        EXPECT_EQ(host.instance().jobs().status(), korvane::kStatusFailed);
    }
}
