/*
 * Checks which phrase of a proposal set a tab exports, when the export is refused, and how the
 * file is named. An accepted export must equal, byte for byte, what buildMidiFile writes for the
 * expected phrase at the requested tempo, so a change in the writer moves both sides together.
 * Only the final delta check pins a written value. Refusals arrive as UserError and are matched by
 * their text.
 */
#include "actions/TabExport.hpp"
#include "actions/TabFileName.hpp"

#include "engine/UserError.hpp"
#include "midi/MidiWriter.hpp"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

// Notes as {start, length, pitch, velocity, channel, id, chord}.
Phrase phraseOf(std::vector<PhraseNote> notes, double tempo)
{
    Phrase phrase;
    phrase.notes = std::move(notes);
    phrase.tempo = tempo;
    return phrase;
}

} // namespace

TEST(TabExport, ATabsExportComesFromThePublishedSet)
{
    // The idea on half ticks of 960 (imported from 384 ticks per quarter), a proposal, and a chord-only tab.
    ProposalSet set;
    // Each length fills up to the next beat: 5 + 379 = 384, so the first note ends at beat 1 and
    // the second at beat 2.
    set.phrases[0] = phraseOf(
        {{5.0 / 384.0, 379.0 / 384.0, 60, 100, 0, 0, 0}, {389.0 / 384.0, 379.0 / 384.0, 62, 100, 0, 0, 0}}, 90.0);
    set.phrases[1] = phraseOf({{0.0, 1.0, 64, 100, 0, 0, 0}}, 90.0);
    set.phrases[3] = phraseOf({{0.0, 1.0, 67, 100, 0, 0, 1}}, 90.0);
    struct Case {
        const char* what;
        bool noSet;
        bool stale;
        int32_t tab;
        ExportSelection selection;
        int expectedPhrase; // -1: refused with the sentence below
        const char* refusal;
    };
    const Case cases[] = {
        {"the idea's copy", false, false, 0, kExportEverything, 0, nullptr},
        {"the idea's copy never goes stale", false, true, 0, kExportEverything, 0, nullptr},
        {"a fresh proposal", false, false, 1, kExportEverything, 1, nullptr},
        {"a stale proposal", false, true, 1, kExportEverything, -1, kExportNeedsFreshProposals},
        {"no set yet", true, false, 0, kExportEverything, -1, kExportNeedsFreshProposals},
        {"a tab past the last is the last", false, false, 9, kExportChordsOnly, 3, nullptr},
        {"nothing in the selection", false, false, 1, kExportChordsOnly, -1, kExportSelectionEmpty},
    };
    for (const Case& c : cases) {
        try {
            const std::vector<uint8_t> bytes =
                tabExportBytes(c.noSet ? nullptr : &set, c.stale, c.tab, 132.0, c.selection);
            // Stops a case that should have been refused before its -1 becomes a huge array index.
            ASSERT_GE(c.expectedPhrase, 0) << c.what;
            // The tempo is the parameter's, not the one the set was built with.
            Phrase expected = set.phrases[static_cast<size_t>(c.expectedPhrase)];
            // Changes a copy; the set itself must stay as it is for the later cases.
            expected.tempo = 132.0;
            EXPECT_EQ(bytes, buildMidiFile(expected, c.selection)) << c.what;
        } catch (const UserError& error) {
            EXPECT_EQ(c.expectedPhrase, -1) << c.what << ": " << error.what();
            EXPECT_STREQ(error.what(), c.refusal) << c.what;
        }
    }
    // 5/384 of a beat is 12.5 ticks, written at 13.
    const std::vector<uint8_t> idea = tabExportBytes(&set, false, 0, 120.0, kExportEverything);
    // A delta below 128 takes a single byte. The index depends on everything written ahead of the
    // first note, so another leading event in the writer shifts it.
    EXPECT_EQ(idea[37], 13) << "the first note's delta";
}

TEST(TabExport, ATabsFileNameInEachForm)
{
    // Letters are lowered, each run of other characters becomes one hyphen, and none is left at
    // either end. Only the dragged form uses the tempo, rounded to a whole number: 96.4 gives 96
    // and 239.6 gives 240.
    struct Case {
        const char* tabName;
        TabFileNameForm form;
        float tempo;
        const char* expected;
    };
    const Case cases[] = {
        {"ORIGINAL", TabFileNameForm::inFolder, 0.0f, "original.mid"},
        {"1 / CERCANA", TabFileNameForm::inFolder, 0.0f, "1-cercana.mid"},
        {"3 / EXPLORAR", TabFileNameForm::inFolder, 120.0f, "3-explorar.mid"},
        {"1 / CERCANA", TabFileNameForm::dragged, 96.4f, "korvane-1-cercana-96bpm.mid"},
        {"2 / ALTERNATIVA", TabFileNameForm::dragged, 239.6f, "korvane-2-alternativa-240bpm.mid"},
        {"idea", TabFileNameForm::dragged, 100.0f, "korvane-idea-100bpm.mid"},
        {" -- A\\b..9 ", TabFileNameForm::inFolder, 0.0f, "a-b-9.mid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tabFileName(c.tabName, c.form, c.tempo), c.expected) << c.tabName;
}
