// Feeds one input to every reader of the protocol texts. Beyond crashes and undefined behaviour it checks
// that whatever a reader accepts survives being written and read again, which is what saving and
// restoring a project does.
#include "engine/UserError.hpp"
#include "protocol/InfoText.hpp"
#include "protocol/LocksText.hpp"
#include "protocol/NumberFormat.hpp"
#include "protocol/PhraseText.hpp"
#include "protocol/ViewText.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace korvane;

namespace {

// Aborting, not throwing, makes the fuzzer keep the input and stops the UserError handlers around
// the callers from swallowing the failure.
[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "protocol_text_fuzzer: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// Twelve significant digits through the C library, in the C locale that a fuzzer runs in.
std::string printfTwelveDigits(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.12g", value);
    return buffer;
}

// The double left after one save: 0.1234567890123456 comes back as 0.123456789012. Restored values
// are compared with this, not with the original, because the text drops the later digits.
double savedValue(double value)
{
    return std::strtod(printfTwelveDigits(value).c_str(), nullptr);
}

// Compares the texts themselves, so a different spelling of the same number also fails.
void checkDouble(double value)
{
    if (formatDouble(value) != printfTwelveDigits(value))
        fail("formatDouble differs from %.12g", formatDouble(value) + " vs " + printfTwelveDigits(value));
}

// Doubles are compared with == on purpose: once a value has been cut to twelve digits, writing and
// reading it again must give the identical double. The notice is not compared.
bool sameExactly(const Phrase& a, const Phrase& b)
{
    return a.tempo == b.tempo && a.timeSigNumerator == b.timeSigNumerator &&
           a.timeSigDenominator == b.timeSigDenominator && a.notes == b.notes;
}

// Expects a phrase that parsePhraseText has already accepted, so a refusal of its saved form is a
// failure here, unlike a refusal of the raw input.
void checkPhraseSurvivesSaving(const Phrase& phrase)
{
    const std::string text = formatPhraseText(phrase);
    Phrase restored;
    try {
        restored = parsePhraseText(text);
    } catch (const UserError& error) {
        fail("a saved phrase is refused", std::string(error.what()) + "\n" + text);
    }
    checkDouble(phrase.tempo);
    bool same = restored.notes.size() == phrase.notes.size() && restored.tempo == savedValue(phrase.tempo) &&
                restored.timeSigNumerator == phrase.timeSigNumerator &&
                restored.timeSigDenominator == phrase.timeSigDenominator && restored.notice.empty();
    // Testing same first ends the loop at the first difference and also keeps restored.notes[i] in
    // bounds, since same is already false when the note counts differ.
    for (size_t i = 0; same && i < phrase.notes.size(); ++i) {
        const PhraseNote& before = phrase.notes[i];
        const PhraseNote& after = restored.notes[i];
        checkDouble(before.start);
        checkDouble(before.length);
        same = after.start == savedValue(before.start) && after.length == savedValue(before.length) &&
               after.pitch == before.pitch && after.velocity == before.velocity && after.channel == before.channel &&
               after.id == before.id && after.chord == before.chord;
    }
    if (!same)
        fail("a saved phrase comes back different", text);
    // One save settles the digits: saving again changes nothing.
    if (!sameExactly(parsePhraseText(formatPhraseText(restored)), restored))
        fail("a second save changes the phrase", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Each reader has its own try block, so a text refused by one still reaches the next.
    // UserError is the accepted way to refuse; any other exception escapes and stops the fuzzer.
    try {
        checkPhraseSurvivesSaving(parsePhraseText(text));
    } catch (const UserError&) {
    }

    try {
        const std::set<uint32_t> lockedIds = parseLocksText(text);
        // Sets are compared, so the order and repetition of ids in the input text do not matter.
        if (parseLocksText(formatLocksText(lockedIds)) != lockedIds)
            fail("saved locks come back different", formatLocksText(lockedIds));
    } catch (const UserError&) {
    }

    try {
        // An empty result means the text holds no view and is not a failure. For an accepted view,
        // the locked ids and both note counts must survive rewriting; the note values are not
        // compared here.
        if (const auto view = readNotesView(text)) {
            const auto again = readNotesView(formatViewText(view->source, view->lockedIds, &view->result));
            if (!again || again->lockedIds != view->lockedIds ||
                again->source.notes.size() != view->source.notes.size() ||
                again->result.notes.size() != view->result.notes.size())
                fail("a rewritten view reads differently", std::string(text));
        }
    } catch (const UserError&) {
    }

    InfoTextFields fields;
    // The fields are examined only when the reader reports success.
    if (readInfoText(text, fields) && fields.statusLine.find('\n') != std::string::npos)
        fail("the status line holds a line feed", fields.statusLine);
    return 0;
}
