/*
 * Measures a phrase in beats: where its last sound ends and how long its bars are.
 */
#include "Phrase.hpp"

#include <algorithm>

namespace korvane {

double phraseEnd(const Phrase& phrase)
{
    double end = 0.0;
    for (const PhraseNote& note : phrase.notes)
        end = std::max(end, note.start + note.length);
    return end;
}

double barLength(const Phrase& phrase)
{
    // The double 4.0 keeps fractions: 7/8 gives 3.5 beats.
    const double bar = phrase.timeSigNumerator * 4.0 / phrase.timeSigDenominator;
    return std::max(bar, 1.0);
}

} // namespace korvane
