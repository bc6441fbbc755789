/*
 * Covers the text that carries the notes view from plugin to editor: the source phrase, a LOCKS
 * line with a count and ids, a VIEW line, then the shown phrase if there is one. Reading has three
 * outcomes, and the tests keep them apart. A text without the markers gives an empty optional, a
 * view with an unreadable phrase throws UserError, and a damaged lock list just yields fewer ids.
 */
#include "protocol/ViewText.hpp"

#include "engine/ProposalGenerator.hpp"
#include "engine/UserError.hpp"
#include "protocol/ParameterTable.hpp"
#include "protocol/PhraseText.hpp"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

const char* const kViewFailure = "No se pudo leer la vista de notas.";

Phrase twoNotes()
{
    Phrase phrase;
    phrase.notes = {{0.0, 1.0, 60, 90, 0, 0, 0}, {1.0, 0.5, 62, 90, 0, 1, 0}};
    return phrase;
}

// The tempo differs from the default 100 in twoNotes, so a reader that mixed up source and result
// would be noticed.
Phrase withChords()
{
    Phrase phrase = twoNotes();
    phrase.tempo = 120.0;
    phrase.notes.push_back({0.0, 2.0, 64, 70, 1, 10000, 1});
    return phrase;
}

// Gives "(read)" whenever nothing is thrown, which includes texts that are not views and return an
// empty optional.
std::string failureOf(std::string_view text)
{
    try {
        readNotesView(text);
    } catch (const UserError& error) {
        return error.what();
    }
    return "(read)";
}

} // namespace

TEST(ViewText, SourceLocksMarkerThenTheShownPhrase)
{
    const Phrase source = twoNotes();
    const std::string sourceText = formatPhraseText(source);
    EXPECT_EQ(formatViewText(source, {}, nullptr), sourceText + "LOCKS 0 \nVIEW\n");

    const Phrase shown = withChords();
    // The ids are written in ascending order, so {1, 0} comes out as "0 1".
    EXPECT_EQ(formatViewText(source, {1, 0}, &shown), sourceText + "LOCKS 2 0 1 \nVIEW\n" + formatPhraseText(shown));
}

TEST(ViewText, EditorReadsWhatThePluginWrites)
{
    const Phrase source = twoNotes();
    const Phrase shown = withChords();

    // Id 4000 belongs to no note in either phrase: locks are carried as they are, not matched
    // against the notes.
    const auto view = readNotesView(formatViewText(source, {1, 4000}, &shown));
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->source.notes, source.notes);
    EXPECT_EQ(view->lockedIds, (std::set<uint32_t>{1, 4000}));
    EXPECT_EQ(view->result.notes, shown.notes);
    EXPECT_EQ(view->result.tempo, 120.0);

    // With nothing after the marker the result is a default phrase, tempo 100 and no notes, not an
    // error.
    const auto nothingShown = readNotesView(formatViewText(source, {}, nullptr));
    ASSERT_TRUE(nothingShown.has_value());
    EXPECT_TRUE(nothingShown->lockedIds.empty());
    EXPECT_TRUE(nothingShown->result.notes.empty());
    EXPECT_EQ(nothingShown->result.tempo, 100.0);
}

TEST(ViewText, TextsThatAreNotViewsAreIgnored)
{
    // The last text has both words, but VIEW does not start a line of its own, so it is no marker.
    for (const char* text : {"", "LOCK", "100 4 4 0\nLOCKS 0 \n", "100 4 4 0\n\nVIEW\n", "100 4 4 0\nLOCKS 0 VIEW\n"})
        EXPECT_FALSE(readNotesView(text).has_value()) << text;
}

TEST(ViewText, LockCountBoundsTheIdsRead)
{
    // A bad lock list does not fail the view. With "3 1 x 5" the id 1 is kept and reading ends at
    // "x", so 5 is never reached. A count above 8192 or one that cannot be read gives no ids at
    // all.
    struct Case {
        const char* locks;
        std::set<uint32_t> ids;
    } cases[] = {
        {"3 1 2 5 ", {1, 2, 5}},
        {"2 1 2 5 ", {1, 2}}, // the count says how many
        {"3 1 2 ", {1, 2}},   // fewer follow
        {"3 1 x 5 ", {1}},    // reading stops at the first failed read
        {"8193 1 2 ", {}},    // too many to be a lock set
        {"x 1 2 ", {}},
        {"", {}},
        {"2 65535 40000 ", {40000, 65535}},
        {"8192 4 ", {4}}, // 8192 itself is allowed
        {"-1 3 ", {}},    // no unsigned count
        {"1 4294967295 ", {4294967295u}},
    };
    for (const Case& c : cases) {
        const auto view = readNotesView(std::string("100 4 4 0\nLOCKS ") + c.locks + "\nVIEW\n");
        ASSERT_TRUE(view.has_value()) << c.locks;
        EXPECT_EQ(view->lockedIds, c.ids) << c.locks;
    }
}

TEST(ViewText, UnreadablePhrasesFailTheView)
{
    const std::string source = formatPhraseText(twoNotes());
    // Both markers are there, so this counts as a view, but the source phrase before LOCKS is
    // empty and cannot be parsed.
    EXPECT_EQ(failureOf("LOCKS 0 \nVIEW\n"), kViewFailure);
    EXPECT_EQ(failureOf("100 4 3 0\nLOCKS 0 \nVIEW\n"), kViewFailure);
    EXPECT_EQ(failureOf(source + "LOCKS 0 \nVIEW\n100 4 4 2\n0 1 60 90 0 0 0\n"), kViewFailure);
    // A single blank line after the marker is enough to be parsed as a phrase; just an entirely
    // empty rest means that nothing is shown.
    EXPECT_EQ(failureOf(source + "LOCKS 0 \nVIEW\n \n"), kViewFailure);

    // More notes than any proposal can hold.
    Phrase tooLarge = withChords();
    // One note more than the view accepts; assign replaces the notes from withChords.
    tooLarge.notes.assign(kMaxProposalNotes + 1, {0.0, 1.0, 60, 90, 0, 0, 0});
    EXPECT_EQ(failureOf(formatViewText(twoNotes(), {}, &tooLarge)), kViewFailure);
}

TEST(ViewText, CarriesEveryProposalTheEngineBuilds)
{
    // A dense idea over the whole range with chord completion: the proposal passes the restore limit of 8192
    // notes, its chord notes carry ids from 10000, and the view still gives back every note.
    Phrase idea;
    // Notes of 1/32 beat follow each other without gaps, 8192 of them filling 256 beats.
    for (uint32_t i = 0; i < 8192; ++i)
        idea.notes.push_back({i / 32.0, 1.0 / 32.0, 60 + static_cast<int32_t>(i % 5), 90, 0, i, 0});
    ParameterValues values = defaultParameterValues();
    // Notes neither moved nor lengthened, so no bar already sounds three at once.
    values[kParamQuantize] = 0.0f;
    values[kParamLength] = 100.0f;
    values[kParamPreserve] = 100.0f;
    values[kParamChords] = 1.0f;
    const GenerationSettings settings = generationSettings(values);
    const Phrase proposal = generateProposal(idea, settings, 1);
    // Without more notes than the phrase limit the test would not show that views have a higher
    // limit of their own.
    ASSERT_GT(proposal.notes.size(), kMaxStateNotes);
    ASSERT_LE(proposal.notes.size(), kMaxProposalNotes);

    const std::optional<NotesView> view = readNotesView(formatViewText(idea, {}, &proposal));
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->result.notes, proposal.notes);
    EXPECT_EQ(view->source.notes, idea.notes);
}
