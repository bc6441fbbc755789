/*
 * Checks GuideSynth in two ways: against a plain model of the same formulas, sample by sample, and
 * against values worked out by hand. For the first, a scene lists timed actions, and each action
 * goes to both synths before the sample it falls on is rendered and compared. The other tests set
 * up voices directly, render a known number of samples and read the public voice data, so they
 * depend on slot order and on rendering being the step that advances phase and envelope.
 */
#include "plugin/GuideSynth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace korvane;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr GuideSound kPiano = GuideSound::piano;
constexpr GuideSound kPluck = GuideSound::pluck;
constexpr GuideSound kSine = GuideSound::sine;

// The synthesiser written plainly from its formulas: three libm sines per voice, no oscillator cache, the voice
// data in the declared types. GuideSynth must follow it sample by sample.
class ReferenceSynth {
public:
    // Has to run before the first voice starts: the coefficients are 0 until then, and a voice
    // would be freed after one sample. Sounding voices are dropped because their phase steps were
    // worked out for the old rate.
    void setSampleRate(double rate)
    {
        sampleRate = rate;
        // A factor applied once a sample that brings the envelope to 1/e after 1.8 s. At 48 kHz it
        // is exp(-1 / 86400), about 0.999988; the release factor below does the same in 0.045 s,
        // about 0.999537.
        decayCoefficient = static_cast<float>(std::exp(-1.0 / (1.8 * rate)));
        releaseCoefficient = static_cast<float>(std::exp(-1.0 / (0.045 * rate)));
        silenceAll();
    }

    // Takes the lowest free slot. With all 64 busy it takes the voice with the smallest envelope,
    // whatever its velocity, since the gain is kept apart from the envelope.
    void startVoice(int pitch, int channel, int velocity)
    {
        int chosen = -1;
        for (int i = 0; i < 64 && chosen < 0; ++i) {
            if (!voices[i].active) {
                chosen = i;
            }
        }
        if (chosen < 0) {
            chosen = 0;
            for (int i = 1; i < 64; ++i) {
                // The strict comparison leaves a tie with the lower index.
                if (voices[i].envelope < voices[chosen].envelope) {
                    chosen = i;
                }
            }
        }
        Voice& voice = voices[chosen];
        // Clears what the slot's last note left behind, above all the released flag, which
        // releaseAll sets on idle slots too.
        voice = Voice{};
        voice.active = true;
        voice.pitch = pitch;
        voice.channel = channel;
        voice.gain = static_cast<float>(velocity) / 127.0f;
        voice.envelope = 1.0f;
        // Serials grow with each start, so the lower of two belongs to the older note. Slot order
        // can't tell that, because freed slots are used again.
        voice.serial = ++allocationCounter;
        // Radians per sample. Pitch 69 is 440 Hz and 12 steps double it; at 48 kHz pitch 69 gives
        // 2π × 440 / 48000, about 0.0576.
        voice.phaseStep = std::pow(2.0, (pitch - 69) / 12.0) * 2.0 * kPi * 440.0 / sampleRate;
    }

    // Ends one voice per call, the oldest one still held with this pitch and channel. The voice
    // keeps sounding and merely changes to the faster release decay; with no match the call does
    // nothing.
    void releaseVoice(int pitch, int channel)
    {
        Voice* oldest = nullptr;
        for (Voice& voice : voices) {
            if (voice.active && !voice.released && voice.pitch == pitch && voice.channel == channel &&
                (!oldest || voice.serial < oldest->serial)) {
                oldest = &voice;
            }
        }
        if (oldest) {
            oldest->released = true;
        }
    }

    void releaseAll()
    {
        for (Voice& voice : voices) {
            voice.released = true;
        }
    }

    // Cuts the sound at once, without a tail. Phase and envelope keep their old values, which does
    // no harm because rendering skips inactive voices and startVoice resets them.
    void silenceAll()
    {
        for (Voice& voice : voices) {
            voice.active = false;
        }
    }

    // Adds up the active voices in slot order and then saturates the sum. Each voice sounds at its
    // present phase and envelope before both move on, so a new voice's first sample is sin(0) = 0.
    float renderSample(GuideSound sound)
    {
        float sum = 0.0f;
        for (Voice& voice : voices) {
            if (!voice.active) {
                continue;
            }
            float s = static_cast<float>(std::sin(voice.phase));
            if (sound != kSine) {
                // A harmonic sounds while its own step stays under 2.8 rad a sample, a little
                // below the π where it would alias. At 48 kHz pitch 115 steps about 0.82 and keeps
                // both harmonics, pitch 120 steps about 1.10 and keeps just the second, and pitch
                // 127 steps about 1.64 and loses both.
                if (2.0 * voice.phaseStep < 2.8) {
                    s = static_cast<float>(s + std::sin(2.0 * voice.phase) * static_cast<double>(0.28f));
                }
                if (3.0 * voice.phaseStep < 2.8) {
                    s = static_cast<float>(s + std::sin(3.0 * voice.phase) * static_cast<double>(0.12f));
                }
            }
            const double contribution = static_cast<double>(s) * voice.envelope * voice.gain * 0.14;
            voice.phase += voice.phaseStep;
            // One subtraction is enough as long as a step is no longer than a full turn.
            if (voice.phase > 2.0 * kPi) {
                voice.phase -= 2.0 * kPi;
            }
            float factor = decayCoefficient;
            // Release goes before the timbre's own decay, so a released pluck fades at the same
            // rate as the other sounds. Held, its cubed factor makes the time constant 1.8 / 3 =
            // 0.6 s.
            if (voice.released) {
                factor = releaseCoefficient;
            } else if (sound == kPluck) {
                factor = decayCoefficient * decayCoefficient * decayCoefficient;
            }
            voice.envelope *= factor;
            // The check comes after the contribution was computed, so the sample on which a voice
            // is freed still contains it.
            if (voice.envelope < 0.00003) {
                voice.active = false;
            }
            sum = static_cast<float>(sum + contribution);
        }
        // Soft saturation that keeps the sign and stays below 4 in size: a sum of 1 gives 0.8, a
        // sum of 8.96 gives about 2.77, and 0 stays exactly 0.
        return static_cast<float>(sum / (1.0 + 0.25 * std::fabs(sum)));
    }

    struct Voice {
        bool active = false;
        bool released = false;
        int pitch = 0;
        int channel = 0;
        uint32_t serial = 0;
        double phase = 0.0;
        double phaseStep = 0.0;
        float envelope = 0.0f;
        float gain = 0.0f;
    };
    Voice voices[64]{};
    double sampleRate = 48000.0;
    float decayCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    uint32_t allocationCounter = 0;
};

enum class Kind { noteOn, noteOff, releaseAll, silenceAll };

// One event of a scene. The time is in seconds so that a scene fits any sample rate; releaseAll
// and silenceAll ignore pitch, channel and velocity, and a note-off ignores velocity.
struct Action {
    double second;
    Kind kind;
    int pitch = 0;
    int channel = 0;
    int velocity = 0;
};

struct Scene {
    std::string name;
    // The order matters: the playing loop stops at the first action that is not yet due, so one
    // out of place would hold up those behind it.
    std::vector<Action> actions; // in time order
    double seconds;
};

// Works on both synths because they share these method names, so a scene can't drive them
// differently.
template <typename Synth> void apply(Synth& synth, const Action& action)
{
    switch (action.kind) {
    case Kind::noteOn:
        synth.startVoice(action.pitch, action.channel, action.velocity);
        break;
    case Kind::noteOff:
        synth.releaseVoice(action.pitch, action.channel);
        break;
    case Kind::releaseAll:
        synth.releaseAll();
        break;
    case Kind::silenceAll:
        synth.silenceAll();
        break;
    }
}

// Several pitches (with and without harmonics at each rate), velocities and channels; the same key struck
// twice; note-offs, a releaseAll, a note after it, and a tail that runs out to silence.
Scene phraseScene()
{
    // The last note-off is at 0.55 s and a release tail takes at most about 0.47 s, so everything
    // is over by about 1.02 s, inside the 1.1 s.
    Scene scene{"phrase", {}, 1.1};
    // Velocity comes before channel here, while Action stores channel first.
    auto on = [&](double t, int pitch, int velocity, int channel = 0) {
        scene.actions.push_back({t, Kind::noteOn, pitch, channel, velocity});
    };
    auto off = [&](double t, int pitch, int channel = 0) {
        scene.actions.push_back({t, Kind::noteOff, pitch, channel});
    };
    on(0.0, 60, 100);
    on(0.01, 64, 80);
    on(0.02, 67, 127, 1);
    on(0.05, 21, 40);
    on(0.1, 100, 1, 2);
    on(0.12, 115, 90);
    on(0.125, 120, 70);
    on(0.13, 127, 64);
    on(0.14, 60, 50); // same key again: the first note-off ends the older voice
    off(0.15, 100, 2);
    off(0.2, 67, 1);
    off(0.25, 60);
    off(0.28, 60);
    off(0.3, 64);
    off(0.3, 127);
    off(0.35, 115);
    off(0.4, 21);
    scene.actions.push_back({0.45, Kind::releaseAll});
    on(0.5, 72, 100);
    off(0.55, 72);
    return scene;
}

// Every voice loud, so the sum runs deep into the saturation; steals of held and of released voices.
Scene fullHouseScene()
{
    Scene scene{"full house", {}, 0.9};
    // One note a millisecond fills slots 0 to 63 in order, so a lower slot has decayed a little
    // further than a higher one.
    for (int i = 0; i < 64; ++i) {
        scene.actions.push_back({i * 0.001, Kind::noteOn, 36 + i, 0, 127});
    }
    // The 65th note finds no free slot and takes slot 0, held but decayed the most.
    scene.actions.push_back({0.08, Kind::noteOn, 30, 3, 110});
    scene.actions.push_back({0.1, Kind::noteOff, 50, 0});
    scene.actions.push_back({0.1, Kind::noteOff, 70, 0});
    // Slots 14 and 34 (pitches 50 and 70) have been in release for 20 ms and are the two quietest,
    // so these two notes take them.
    scene.actions.push_back({0.12, Kind::noteOn, 31, 3, 127});
    scene.actions.push_back({0.12, Kind::noteOn, 32, 3, 127});
    scene.actions.push_back({0.2, Kind::releaseAll});
    // The tails from the releaseAll 50 ms earlier still fill all the slots, so this note has to
    // steal as well.
    scene.actions.push_back({0.25, Kind::noteOn, 62, 0, 90});
    scene.actions.push_back({0.3, Kind::silenceAll});
    scene.actions.push_back({0.31, Kind::noteOn, 64, 0, 90});
    scene.actions.push_back({0.33, Kind::noteOff, 64, 0});
    return scene;
}

// Held until the decay frees the voices, over many periods of the lowest note.
Scene longHeldScene(double seconds)
{
    // The duration must outlast the decay to 0.00003, about 18.7 s for a held piano or sine voice
    // and 6.2 s for a held pluck. Pitch 0 is about 8.2 Hz, so it passes through some 150 periods
    // in the longer case.
    Scene scene{"long held", {}, seconds};
    for (int pitch : {0, 45, 60, 127}) {
        scene.actions.push_back({0.0, Kind::noteOn, pitch, 0, 100});
    }
    return scene;
}

// One bit per slot, so two synths can be compared by which voices sound and not just by how many.
// 64 slots fill the 64 bits exactly.
uint64_t activeMask(const GuideSynth& synth)
{
    uint64_t mask = 0;
    for (int i = 0; i < kGuideVoiceCount; ++i) {
        // The flag is widened before the shift; shifting a 32-bit value by 32 or more would be
        // undefined.
        mask |= static_cast<uint64_t>(synth.voices()[i].active != 0) << i;
    }
    return mask;
}

uint64_t activeMask(const ReferenceSynth& synth)
{
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) {
        mask |= static_cast<uint64_t>(synth.voices[i].active) << i;
    }
    return mask;
}

int activeCount(const GuideSynth& synth)
{
    return static_cast<int>(std::count_if(synth.voices().begin(), synth.voices().end(),
                                          [](const GuideVoice& voice) { return voice.active != 0; }));
}

GuideSynth synthAt(double rate)
{
    GuideSynth synth;
    synth.setSampleRate(rate);
    return synth;
}

// Renders until the voice at index is free; returns the seconds it took, or -1 if it never ends.
double secondsUntilFree(GuideSynth& synth, int index, GuideSound sound)
{
    // Thirty seconds is well past the slowest decay of about 18.7 s, so a voice that doesn't end
    // yields -1 and not an endless loop.
    const long limit = static_cast<long>(30.0 * synth.sampleRate());
    for (long n = 1; n <= limit; ++n) {
        synth.renderSample(sound);
        if (!synth.voices()[index].active) {
            // n counts the sample that freed the voice. A voice that was free beforehand gives the
            // time of one sample, not 0.
            return n / synth.sampleRate();
        }
    }
    return -1.0;
}

} // namespace

TEST(GuideSynth, FollowsTheFormulasSampleBySample)
{
    // Two scenes at three rates with three sounds make 18 cases, and three special ones are added
    // after the loops.
    struct Case {
        Scene scene;
        double rate;
        GuideSound sound;
    };
    std::vector<Case> cases;
    for (const Scene& scene : {phraseScene(), fullHouseScene()}) {
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            for (GuideSound sound : {kPiano, kPluck, kSine}) {
                cases.push_back({scene, rate, sound});
            }
        }
    }
    // Below 12.5 kHz a step of pitch 127 exceeds a whole turn and the phase leaves 0..2pi.
    cases.push_back({phraseScene(), 8000.0, kPiano});
    cases.push_back({longHeldScene(19.5), 96000.0, kPiano});
    cases.push_back({longHeldScene(6.6), 44100.0, kPluck});

    double worst = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene.name + " at " + std::to_string(c.rate) + " Hz, sound " +
                     std::to_string(static_cast<int>(c.sound)));
        GuideSynth synth = synthAt(c.rate);
        ReferenceSynth reference;
        reference.setSampleRate(c.rate);

        const long frames = std::lround(c.scene.seconds * c.rate);
        size_t next = 0;
        bool sounded = false;
        for (long n = 0; n < frames; ++n) {
            // Applies all actions due by this sample before either synth renders it. Times round
            // to the nearest sample: 0.125 s at 44.1 kHz is 5512.5, which becomes sample 5513.
            while (next < c.scene.actions.size() && std::lround(c.scene.actions[next].second * c.rate) <= n) {
                apply(synth, c.scene.actions[next]);
                apply(reference, c.scene.actions[next]);
                ++next;
            }
            const float expected = reference.renderSample(c.sound);
            const float actual = synth.renderSample(c.sound);
            const double error = std::fabs(static_cast<double>(actual) - expected);
            worst = std::max(worst, error);
            // Two silent synths would agree perfectly, so the case also has to show that something
            // was heard.
            sounded = sounded || expected != 0.0f;
            // An assertion ends the test at the first sample that differs; after a first
            // divergence the following samples would mostly repeat the same failure.
            ASSERT_LE(error, 1e-6) << "sample " << n << ": " << actual << " against " << expected;
            // A voice at the end of its tail is almost inaudible, so freeing it a sample early
            // could slip under the tolerance. It would still change which slot the next note gets,
            // and the mask shows it.
            ASSERT_EQ(activeMask(synth), activeMask(reference)) << "sample " << n;
        }
        EXPECT_TRUE(sounded);
        // Every scene ends after its last tail has run out.
        EXPECT_EQ(activeCount(synth), 0);
        EXPECT_EQ(synth.renderSample(c.sound), 0.0f);
    }
    std::ostringstream worstText;
    // A stream writes small values with an exponent; std::to_string has six decimals and would
    // turn an error under 0.0000005 into 0.000000.
    worstText << worst;
    RecordProperty("worstError", worstText.str());
}

TEST(GuideSynth, StealsTheQuietestVoiceWhenAllAreBusy)
{
    // Every setup leaves all 64 voices active.
    auto fillTogether = [](GuideSynth& synth) {
        // In an empty synth pitch 40 + i lands in slot i, which lets the setups below pick a slot
        // by its pitch.
        for (int i = 0; i < kGuideVoiceCount; ++i) {
            synth.startVoice(40 + i, 0, 100);
        }
    };
    struct Case {
        const char* name;
        std::function<void(GuideSynth&)> setup;
        int expected;
    } cases[] = {
        {"equal envelopes: voice 0", fillTogether, 0},
        {"one started per sample: the oldest has decayed most",
         [](GuideSynth& synth) {
             // Slot 0 has decayed 64 times by the end and slot 63 once. Pitches fall as slots
             // rise, so a steal that went by lowest pitch would hit slot 63 and fail.
             for (int i = 0; i < kGuideVoiceCount; ++i) {
                 synth.startVoice(100 - i, 0, 100);
                 synth.renderSample(kPiano);
             }
         },
         0},
        {"a released voice",
         [&](GuideSynth& synth) {
             fillTogether(synth);
             synth.releaseVoice(40 + 20, 0);
             // Ten samples of release bring the envelope to about 0.9954, against 0.9999 for the
             // held voices.
             for (int n = 0; n < 10; ++n) {
                 synth.renderSample(kPiano);
             }
         },
         20},
        {"two released together: the lower index",
         [&](GuideSynth& synth) {
             fillTogether(synth);
             // The higher slot is released first, so the expected 7 comes from the index and not
             // from the order of the releases.
             synth.releaseVoice(40 + 40, 0);
             synth.releaseVoice(40 + 7, 0);
             synth.renderSample(kPiano);
         },
         7},
        {"a stolen voice starts over: the next steal takes the next quietest",
         [&](GuideSynth& synth) {
             fillTogether(synth);
             // All envelopes fall to about 0.988. The start after this takes slot 0 and puts it
             // back to 1, which leaves slot 1 as the first of the equal quietest.
             for (int n = 0; n < 1000; ++n) {
                 synth.renderSample(kPiano);
             }
             synth.startVoice(20, 0, 100);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuideSynth synth = synthAt(48000.0);
        c.setup(synth);
        ASSERT_EQ(activeCount(synth), kGuideVoiceCount);
        const uint32_t serial = synth.allocationCounter() + 1;
        const auto before = synth.voices();

        // No setup uses this pitch or channel, so the stolen slot can be recognised, and velocity
        // 127 makes the gain exactly 1.
        synth.startVoice(10, 9, 127);

        for (int i = 0; i < kGuideVoiceCount; ++i) {
            const GuideVoice& voice = synth.voices()[i];
            if (i != c.expected) {
                EXPECT_EQ(voice.serial, before[i].serial) << "voice " << i;
                // Exact equality is right here, as no sample was rendered since the copy was
                // taken.
                EXPECT_EQ(voice.envelope, before[i].envelope) << "voice " << i;
                continue;
            }
            EXPECT_EQ(voice.active, 1);
            EXPECT_EQ(voice.released, 0);
            EXPECT_EQ(voice.pitch, 10);
            EXPECT_EQ(voice.channel, 9);
            EXPECT_EQ(voice.serial, serial);
            EXPECT_EQ(voice.phase, 0.0);
            EXPECT_EQ(voice.envelope, 1.0f);
            EXPECT_EQ(voice.gain, 1.0f);
        }
    }
}

TEST(GuideSynth, EachNoteOffEndsTheOldestHeldNoteOfItsKey)
{
    GuideSynth synth = synthAt(48000.0);
    synth.startVoice(60, 0, 100); // voice 0
    synth.startVoice(60, 1, 100); // voice 1: same pitch, other channel
    synth.startVoice(60, 0, 90);  // voice 2: the key struck again
    synth.renderSample(kPiano);

    auto releasedFlags = [&] {
        return std::vector<int>{synth.voices()[0].released, synth.voices()[1].released, synth.voices()[2].released};
    };
    EXPECT_EQ(activeCount(synth), 3);

    // Keys that are not held change nothing.
    const auto before = synth.voices();
    // Pitch 61 was not started, and pitch 60 was not started on channel 5: a key is the pitch and
    // the channel together.
    synth.releaseVoice(61, 0);
    synth.releaseVoice(60, 5);
    for (int i = 0; i < kGuideVoiceCount; ++i) {
        EXPECT_EQ(synth.voices()[i].released, before[i].released);
        EXPECT_EQ(synth.voices()[i].active, before[i].active);
    }

    synth.releaseVoice(60, 0);
    EXPECT_EQ(releasedFlags(), (std::vector<int>{1, 0, 0}));
    synth.releaseVoice(60, 0);
    EXPECT_EQ(releasedFlags(), (std::vector<int>{1, 0, 1}));
    // Both voices of this key are already released, so a surplus note-off must not fall through to
    // the same pitch on channel 1.
    synth.releaseVoice(60, 0);
    EXPECT_EQ(releasedFlags(), (std::vector<int>{1, 0, 1}));
    synth.releaseVoice(60, 1);
    EXPECT_EQ(releasedFlags(), (std::vector<int>{1, 1, 1}));

    // releaseAll leaves no trace on a voice started afterwards.
    synth.releaseAll();
    synth.silenceAll();
    synth.startVoice(62, 0, 100);
    EXPECT_EQ(synth.voices()[0].released, 0);
}

TEST(GuideSynth, VoicesFreeThemselvesWhenTheirEnvelopeRunsOut)
{
    // Time to fall below 0.00003 from 1: time constant × ln(1 / 0.00003).
    const double toSilence = std::log(1.0 / 0.00003);
    // The logarithm is about 10.41, so the expected times are about 18.7 s, 6.2 s and 0.47 s.
    struct Case {
        const char* name;
        GuideSound sound;
        bool released;
        double seconds;
    } cases[] = {
        {"Piano guia held", kPiano, false, 1.8 * toSilence}, {"Seno suave held", kSine, false, 1.8 * toSilence},
        {"Pluck held", kPluck, false, 0.6 * toSilence},      {"Piano guia released", kPiano, true, 0.045 * toSilence},
        {"Pluck released", kPluck, true, 0.045 * toSilence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuideSynth synth = synthAt(48000.0);
        synth.startVoice(57, 0, 100);
        // This second voice is not released, so in the released cases slot 1 is still busy when
        // slot 0 comes free.
        synth.startVoice(64, 0, 100);
        if (c.released) {
            synth.releaseVoice(57, 0);
        }
        // The 32-bit coefficients shift the time constants by up to about 0.3 %.
        EXPECT_NEAR(secondsUntilFree(synth, 0, c.sound), c.seconds, 0.01 * c.seconds);

        // The freed voice is the first free one again.
        synth.startVoice(70, 0, 100);
        EXPECT_EQ(synth.voices()[0].pitch, 70);
        EXPECT_EQ(synth.voices()[0].active, 1);
    }
}

// Counts periods over one second. Decay and saturation change the size of a sample but not its
// sign, so they leave the count alone.
TEST(GuideSynth, PitchGivesItsFrequencyAtEveryRate)
{
    struct Case {
        double rate;
        int pitch;
        double hertz;
    } cases[] = {
        {48000.0, 69, 440.0},
        {44100.0, 57, 220.0},
        {96000.0, 81, 880.0},
        {48000.0, 60, 261.6256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, pitch " + std::to_string(c.pitch));
        GuideSynth synth = synthAt(c.rate);
        synth.startVoice(c.pitch, 0, 100);
        // One second of a pure sine crosses zero upwards once per period.
        int upwardCrossings = 0;
        float previous = synth.renderSample(kSine);
        for (long n = 1; n < std::lround(c.rate); ++n) {
            const float sample = synth.renderSample(kSine);
            // The first sample is 0 and the next is positive, so the start of the note counts as a
            // crossing. That and a period cut off at the end are why the result may be off by one.
            upwardCrossings += previous <= 0.0f && sample > 0.0f;
            previous = sample;
        }
        EXPECT_NEAR(upwardCrossings, c.hertz, 1.0);
    }
}

TEST(GuideSynth, HarmonicsAreLeftOutWhereTheyWouldAlias)
{
    // At 48 kHz pitch 127 steps 1.64 rad: both harmonics would be at or past 2.8 rad.
    GuideSynth synth = synthAt(48000.0);
    synth.startVoice(69, 0, 127);
    synth.startVoice(127, 0, 127);
    EXPECT_NEAR(synth.voices()[0].phaseStep, 2.0 * kPi * 440.0 / 48000.0, 1e-15);
    EXPECT_NEAR(synth.voices()[1].phaseStep, 1.64, 0.005);

    for (GuideSound sound : {kPiano, kSine}) {
        GuideSynth high = synthAt(48000.0);
        high.startVoice(127, 0, 127);
        for (int n = 0; n < 5; ++n) {
            // Phase and envelope are read before rendering because renderSample uses these values
            // and then advances them.
            const double phase = high.voices()[0].phase;
            // The gain is left out as velocity 127 makes it 1. Piano and sine are held to the same
            // plain sine, since no harmonic remains at this pitch.
            const double linear = std::sin(phase) * high.voices()[0].envelope * 0.14;
            const float sample = high.renderSample(sound);
            EXPECT_NEAR(sample, linear / (1.0 + 0.25 * std::fabs(linear)), 1e-6) << "sound " << static_cast<int>(sound);
        }
    }
}

TEST(GuideSynth, SaturatesSoftlyAtHighLevels)
{
    // 64 equal voices in phase, a pure sine: a quarter period in, the linear sum is near 64 × 0.14 = 8.96.
    GuideSynth synth = synthAt(48000.0);
    for (int i = 0; i < kGuideVoiceCount; ++i) {
        synth.startVoice(69, 0, 127);
    }
    const double step = 2.0 * kPi * 440.0 / 48000.0;
    // A period is 48000 / 440 = 109.1 samples, so a quarter rounds to 27. After 27 samples the
    // next one is taken at phase 27 × step, about 1.555 rad, where the sine is 0.9999.
    const int quarter = static_cast<int>(std::lround(kPi / 2.0 / step));
    for (int n = 0; n < quarter; ++n) {
        synth.renderSample(kSine);
    }
    const float sample = synth.renderSample(kSine);
    const double linear = 64.0 * std::sin(quarter * step) * std::pow(std::exp(-1.0 / (1.8 * 48000.0)), quarter) * 0.14;
    EXPECT_GT(linear, 8.9);
    // The linear sum of about 8.96 comes out near 8.96 / 3.24 = 2.77.
    EXPECT_NEAR(sample, linear / (1.0 + 0.25 * linear), 1e-5);
}

TEST(GuideSynth, SilenceIsExactlyZero)
{
    struct Case {
        const char* name;
        std::function<void(GuideSynth&, GuideSound)> setup;
    } cases[] = {
        {"fresh", [](GuideSynth&, GuideSound) {}},
        {"silenceAll while notes sound",
         [](GuideSynth& synth, GuideSound sound) {
             synth.startVoice(60, 0, 127);
             synth.startVoice(67, 0, 127);
             for (int n = 0; n < 100; ++n) {
                 synth.renderSample(sound);
             }
             synth.silenceAll();
         }},
        {"setSampleRate while notes sound",
         [](GuideSynth& synth, GuideSound sound) {
             synth.startVoice(60, 0, 127);
             synth.renderSample(sound);
             synth.renderSample(sound);
             synth.setSampleRate(44100.0);
         }},
        {"release tails ended",
         [](GuideSynth& synth, GuideSound sound) {
             synth.startVoice(60, 0, 127);
             synth.startVoice(72, 3, 127);
             synth.renderSample(sound);
             synth.releaseAll();
             // Both voices were released together at the same envelope and end on the same sample,
             // so the second call returns after a single one.
             secondsUntilFree(synth, 0, sound);
             secondsUntilFree(synth, 1, sound);
         }},
    };
    for (const Case& c : cases) {
        for (GuideSound sound : {kPiano, kPluck, kSine}) {
            SCOPED_TRACE(std::string(c.name) + ", sound " + std::to_string(static_cast<int>(sound)));
            GuideSynth synth = synthAt(48000.0);
            c.setup(synth, sound);
            for (int n = 0; n < 256; ++n) {
                ASSERT_EQ(synth.renderSample(sound), 0.0f) << "sample " << n;
            }
            // A voice starts at phase 0, so its first sample adds nothing either.
            synth.startVoice(64, 0, 127);
            EXPECT_EQ(synth.renderSample(sound), 0.0f);
            // The second sample has to be heard, which shows that the voice really runs after the
            // silence and that the zeros before it weren't a dead synth.
            EXPECT_NE(synth.renderSample(sound), 0.0f);
        }
    }
}

TEST(GuideSynth, IgnoresARateThatIsNotAPositiveNumber)
{
    // Zero, a negative rate, not-a-number and infinity.
    for (double rate : {0.0, -44100.0, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(rate);
        GuideSynth synth = synthAt(44100.0);
        const float decay = synth.decayCoefficient();
        synth.startVoice(60, 0, 100);
        synth.setSampleRate(rate);
        // A refused rate still silences the voices; what it leaves as it was is the old rate and
        // its coefficients.
        EXPECT_EQ(activeCount(synth), 0);
        EXPECT_EQ(synth.sampleRate(), 44100.0);
        EXPECT_EQ(synth.decayCoefficient(), decay);

        synth.startVoice(60, 0, 100);
        for (int n = 0; n < 1000; ++n) {
            // A bad rate that got through would make the phase step infinite or not-a-number, and
            // the samples with it.
            ASSERT_TRUE(std::isfinite(synth.renderSample(kPiano)));
        }
    }
}

TEST(GuideSynth, SoundParameterNamesItsTimbre)
{
    // The parameter's values in the order of its names: "Piano guia", "Pluck", "Seno suave".
    const struct {
        float value;
        // Fractions are cut off and not rounded, so 2.9 is still the third sound. Values outside
        // the range, on either side, fall back to the piano.
        GuideSound sound;
    } cases[] = {{0.0f, kPiano}, {1.0f, kPluck}, {2.0f, kSine}, {2.9f, kSine}, {3.0f, kPiano}, {-1.0f, kPiano}};
    for (const auto& c : cases)
        EXPECT_EQ(guideSoundFromParameter(c.value), c.sound) << c.value;
}
