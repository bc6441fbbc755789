/*
 * Drives AudioEngine directly, with no plugin host around it. Each test builds a proposal set,
 * points an EngineBlock at it, hands the block to startBlock and then pulls samples one by one.
 * The first test reads the player's position to tell a fresh start from a continuation, the second
 * reads peaks and voice flags to see what bypass does. The block carries a pointer to the set, so
 * the sets are locals that outlive the blocks.
 */
#include "plugin/AudioEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace korvane;

namespace {

constexpr double kRate = 48000.0;
// One beat lasts 60 / 120 = 0.5 s, which is 0.5 × 48000 = 24000 samples. It has to change together
// with kRate and the tempo set in blockOf.
constexpr uint32_t kOneBeat = 24000; // at 120 BPM

// Two tabs of one held note each, four beats long.
ProposalSet twoTabSet()
{
    ProposalSet set;
    for (size_t tab = 0; tab < 2; ++tab) {
        set.events[tab] = {{0.0, 60 + static_cast<int32_t>(tab), 100, 0, 1}, {3.0, 60, 0, 0, 0}};
        set.lengthBeats[tab] = 4.0;
    }
    return set;
}

EngineBlock blockOf(const ProposalSet* set, uint64_t sequence, int32_t variation, bool bypass = false)
{
    EngineBlock block;
    block.set = set;
    block.sequence = sequence;
    block.variation = variation;
    block.clock.playing = true;
    block.clock.tempo = 120.0f;
    block.clock.sampleRate = kRate;
    block.bypass = bypass;
    return block;
}

// Returns the block's loudest sample.
float play(AudioEngine& engine, const EngineBlock& block, uint32_t frames)
{
    // The block's settings go in before its first sample is drawn, so they hold for all the frames
    // measured.
    engine.startBlock(block);
    float peak = 0.0f;
    for (uint32_t i = 0; i < frames; ++i)
        peak = std::max(peak, std::fabs(engine.renderSample()));
    return peak;
}

} // namespace

TEST(AudioEngine, PlaysFromTheStartOnlyForANewPublicationATabOrARestart)
{
    // A set rebuilt into retired memory comes back at the same address: only its publication count tells.
    ProposalSet first = twoTabSet();
    ProposalSet other = twoTabSet();
    struct Case {
        const char* name;
        const ProposalSet* set;
        uint64_t sequence;
        int32_t variation;
        bool restartRequested;
        bool restarts;
    } cases[] = {
        {"same publication", &first, 1, 0, false, false}, {"same address, next publication", &first, 2, 0, false, true},
        {"other set", &other, 2, 0, false, true},         {"other tab", &first, 1, 1, false, true},
        {"restart asked", &first, 1, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioEngine engine;
        engine.setSampleRate(kRate);
        engine.reset();
        play(engine, blockOf(&first, 1, 0), kOneBeat);
        // One beat has been played, so the position is near 1.0; without that lead a restart and a
        // continuation would look alike.
        ASSERT_GT(engine.player().position(), 0.9);
        if (c.restartRequested)
            engine.requestRestart();
        EngineBlock block = blockOf(c.set, c.sequence, c.variation);
        // A restart request reaches the engine's next block by way of this flag: it is taken from
        // the engine and passed back in.
        block.restart = engine.takeRestartRequest();
        // No sample is rendered after this, so the position checked below shows what startBlock
        // did by itself.
        engine.startBlock(block);
        if (c.restarts)
            EXPECT_LT(engine.player().position(), 0.01);
        else
            EXPECT_GT(engine.player().position(), 0.9);
    }
}

TEST(AudioEngine, BypassSilencesThePhraseAndTheLiveInput)
{
    const ProposalSet set = twoTabSet();
    AudioEngine engine;
    engine.setSampleRate(kRate);
    engine.reset();
    // A live note sounds beside the phrase, so the silence under bypass has to cover both synths.
    engine.liveNoteOn(64, 0, 100);
    ASSERT_GT(play(engine, blockOf(&set, 1, 0), kOneBeat / 4), 0.01f);
    EXPECT_EQ(play(engine, blockOf(&set, 1, 0, true), kOneBeat / 4), 0.0f);
    // Every held voice is let go, so nothing comes back when the bypass ends.
    for (const GuideSynth* synth : {&engine.live(), &engine.player().synth()})
        for (const GuideVoice& voice : synth->voices())
            EXPECT_TRUE(!voice.active || voice.released);
}
