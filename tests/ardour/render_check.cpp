// Checks audio that Ardour rendered through Korvane Assistant against the clip that was played.
//   render_check EXPECTATIONS
// The expectations file, written by session.lua, holds "rate R", "level DB", one "note START END VELOCITY
// PITCH..." line per clip note (samples; END is where the note is released), "notes LEFT RIGHT" (the render of
// the clip) and "silent LEFT RIGHT" (the same clip rendered with "Silenciar" on). The clip plays the guide
// synthesiser's pure sine ("Seno suave"), so every sounding stretch has known pitches, onset and level, and
// everything else is exactly zero. Failures are printed as FAIL lines; the exit status is 1 when any occurred.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Several pitches make a chord, for which checkNotes leaves out the frequency and level checks
// that need a single sine.
struct ClipNote {
    long start = 0;
    long end = 0;
    int velocity = 0;
    std::vector<int> pitches;
};

// A field keeps its default when its line is absent. main stops if there are no notes or a
// left-channel path is empty.
struct Expectations {
    double rate = 48000.0;
    double levelDb = 0.0;
    std::vector<ClipNote> notes;
    std::string notesLeft, notesRight, silentLeft, silentRight;
};

// Counts failures and carries on, so one run can list several mismatches; main turns the count
// into the exit status.
struct Report {
    int failures = 0;

    void check(bool ok, const std::string& message)
    {
        if (!ok) {
            ++failures;
            std::cout << "FAIL " << message << "\n";
        }
    }
};

// Lines of an unknown kind are skipped. A file that cannot be opened gives the defaults with no
// notes, which main reports as incomplete.
Expectations readExpectations(const std::string& path)
{
    std::ifstream file(path);
    Expectations expected;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "rate") {
            words >> expected.rate;
        } else if (kind == "level") {
            words >> expected.levelDb;
        } else if (kind == "note") {
            ClipNote note;
            words >> note.start >> note.end >> note.velocity;
            // Takes numbers until the line runs out, so a chord may have any number of pitches.
            for (int pitch; words >> pitch;)
                note.pitches.push_back(pitch);
            expected.notes.push_back(note);
        } else if (kind == "notes") {
            words >> expected.notesLeft >> expected.notesRight;
        } else if (kind == "silent") {
            words >> expected.silentLeft >> expected.silentRight;
        }
    }
    // checkNotes carries its silence marker forward from note to note, and main takes the last
    // element as the end of the clip; both need the order by start.
    std::sort(expected.notes.begin(), expected.notes.end(),
              [](const ClipNote& a, const ClipNote& b) { return a.start < b.start; });
    return expected;
}

// Returns an empty vector when the file cannot be opened. Other mismatches are reported but the
// samples are still returned.
std::vector<float> readMono(const std::string& path, double rate, Report& report)
{
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        report.check(false, "cannot read " + path + ": " + sf_strerror(nullptr));
        return {};
    }
    // sf_readf_float counts frames but writes one float per channel, so the buffer needs frames ×
    // channels even though a file with several channels fails the check below.
    std::vector<float> samples(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    report.check(read == info.frames, path + ": short read");
    report.check(info.channels == 1, path + ": expected one channel per file");
    report.check(info.samplerate == static_cast<int>(rate), path + ": sample rate " + std::to_string(info.samplerate));
    return samples;
}

double midiFrequency(int pitch)
{
    // Equal temperament from A4 = 69 = 440 Hz: pitch 81 gives 880 Hz, pitch 60 about 261.6 Hz.
    return 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
}

// Power at one frequency over a Hann-windowed stretch.
double goertzelPower(const std::vector<float>& samples, long from, long to, double frequency, double rate)
{
    // Goertzel's recurrence: two running values stand in for a whole transform when one frequency
    // is wanted. The result is not divided by the length, so compare powers only over the same
    // stretch. The range is not clamped here; the caller must keep it inside the samples.
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    const double length = static_cast<double>(to - from);
    double previous = 0.0, beforePrevious = 0.0;
    for (long i = from; i < to; ++i) {
        // The window fades both ends to zero, so a stretch that cuts a cycle short spills less
        // power into the neighbouring semitones.
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i - from) / length);
        const double current = samples[static_cast<size_t>(i)] * window + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// The MIDI pitches (21..108) with the most power, strongest first.
std::vector<int> strongestPitches(const std::vector<float>& samples, long from, long to, double rate, size_t count)
{
    std::vector<std::pair<double, int>> powers;
    for (int pitch = 21; pitch <= 108; ++pitch)
        powers.emplace_back(goertzelPower(samples, from, to, midiFrequency(pitch), rate), pitch);
    // Reverse iterators turn the ascending order of pairs into strongest first.
    std::sort(powers.rbegin(), powers.rend());
    std::vector<int> pitches;
    for (size_t i = 0; i < count && i < powers.size(); ++i)
        pitches.push_back(powers[i].second);
    return pitches;
}

// Half the sign changes per second, which is the pitch only for a single sine. At 48000 Hz, 422
// changes over 23040 samples give 422 × 48000 / 46080, about 439.6 Hz. The range must lie inside
// the samples.
double zeroCrossingFrequency(const std::vector<float>& samples, long from, long to, double rate)
{
    long crossings = 0;
    for (long i = from + 1; i < to; ++i)
        if ((samples[static_cast<size_t>(i - 1)] < 0.0f) != (samples[static_cast<size_t>(i)] < 0.0f))
            ++crossings;
    return static_cast<double>(crossings) * rate / (2.0 * static_cast<double>(to - from));
}

// Clamps the range to the samples, so a stretch wholly past the end counts as silence and gives 0.
float peak(const std::vector<float>& samples, long from, long to)
{
    float result = 0.0f;
    for (long i = std::max(from, 0L); i < std::min(to, static_cast<long>(samples.size())); ++i)
        result = std::max(result, std::fabs(samples[static_cast<size_t>(i)]));
    return result;
}

// The first sample in [from, to) that is not exactly zero, or `to`.
long firstSound(const std::vector<float>& samples, long from, long to)
{
    // After this clamp "nothing found" may be the end of the audio rather than the caller's bound.
    // An empty range also returns `to`.
    to = std::min(to, static_cast<long>(samples.size()));
    for (long i = std::max(from, 0L); i < to; ++i)
        if (samples[static_cast<size_t>(i)] != 0.0f)
            return i;
    return to;
}

std::string seconds(long sample, double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(sample) / rate);
    return text;
}

// One voice of "Seno suave" at full envelope: 0.14 × velocity/127, the synthesiser's soft saturation, the
// monitoring level and the output's tanh.
double onsetPeak(int velocity, double levelDb)
{
    // At velocity 127 and 0 dB the voice is 0.14, the saturation makes it about 0.1353 and the
    // tanh about 0.134.
    const double voice = 0.14 * velocity / 127.0;
    return std::tanh(std::pow(10.0, levelDb / 20.0) * voice / (1.0 + 0.25 * voice));
}

// Walks the notes in start order and also proves the gaps silent: quietFrom is the sample from
// which nothing may sound until the next onset. Notes must therefore start at least 600 ms after
// the previous release, or the earlier tail is taken for an early onset.
void checkNotes(const Expectations& expected, const std::vector<float>& audio, Report& report)
{
    const double rate = expected.rate;
    const auto ms = [rate](double milliseconds) { return static_cast<long>(milliseconds * rate / 1000.0); };
    // A released voice falls with a 45 ms time constant and is freed below 0.00003: within 0.47 s.
    const long releaseTail = ms(600);
    const long total = static_cast<long>(audio.size());
    long quietFrom = 0;
    for (const ClipNote& note : expected.notes) {
        const std::string name = "note at " + seconds(note.start, rate);
        // The pitch and frequency measurements below index the audio without clamping, so the walk
        // ends at the first note that the render does not hold completely.
        report.check(note.end <= total, name + " lies past the end of the render");
        if (note.end > total)
            return;
        // Searching from quietFrom instead of the note's start exposes any sound in the gap. If
        // nothing sounds, the result is the 5 ms bound, 240 samples at 48000 Hz, which fails the
        // limit of 16.
        const long onset = firstSound(audio, quietFrom, note.start + ms(5));
        report.check(onset >= note.start && onset <= note.start + 16,
                     name + ": sound begins at " + seconds(onset, rate) + " after silence from " +
                         seconds(quietFrom, rate));

        // Leaves out 20 ms at each end, away from the attack and the release, and measures 480 ms
        // at most. The note must last more than 40 ms for anything to remain.
        const long from = note.start + ms(20), to = std::min(note.end - ms(20), note.start + ms(500));
        std::vector<int> heard = strongestPitches(audio, from, to, rate, note.pitches.size());
        std::vector<int> played = note.pitches;
        // The heard pitches come by power and the played ones in file order; sorting both compares
        // them regardless of order.
        std::sort(heard.begin(), heard.end());
        std::sort(played.begin(), played.end());
        std::string heardText;
        for (int pitch : heard)
            heardText += " " + std::to_string(pitch);
        report.check(heard == played, name + ": strongest pitches" + heardText);

        const float atEnd = peak(audio, note.end - ms(10), note.end);
        if (note.pitches.size() == 1) {
            const double frequency = zeroCrossingFrequency(audio, from, to, rate);
            const double wanted = midiFrequency(note.pitches[0]);
            report.check(std::fabs(frequency / wanted - 1.0) < 0.01,
                         name + ": " + std::to_string(frequency) + " Hz instead of " + std::to_string(wanted));
            // The decay takes only about 0.6 % off the level in these 10 ms, well inside the 3 %
            // allowed.
            const double start = peak(audio, note.start, note.start + ms(10));
            const double level = onsetPeak(note.velocity, expected.levelDb);
            report.check(std::fabs(start / level - 1.0) < 0.03,
                         name + ": onset peak " + std::to_string(start) + " instead of " + std::to_string(level));
            // Held notes decay with a 1.8 s time constant; they must still sound at their release.
            const double held = level * std::exp(-static_cast<double>(note.end - note.start) / rate / 1.8);
            // A note of one second should be down to exp(-1 / 1.8), about 0.57 of its onset level,
            // and passes above 0.8 of that, about 0.46.
            report.check(atEnd > 0.8 * held, name + ": only " + std::to_string(atEnd) + " left at its release");
        } else {
            // The peak of several sines depends on how their phases meet, so a chord is only
            // required to sound at all.
            report.check(atEnd > 0.0f, name + ": silent before its release");
        }
        // With a 45 ms time constant, exp(-60 / 45) leaves about 0.26 after 60 ms, so 0.4 passes a
        // normal release and catches a voice that is still held.
        const float afterRelease = peak(audio, note.end + ms(60), note.end + ms(70));
        report.check(afterRelease < 0.4f * atEnd, name + ": still at " + std::to_string(afterRelease) +
                                                      " 60 ms after its release (" + std::to_string(atEnd) +
                                                      " before)");
        quietFrom = note.end + releaseTail;
    }
    // After the last tail the rest must be silent too. If the render ends before that, the range
    // is empty and the check passes.
    const long stray = firstSound(audio, quietFrom, total);
    report.check(stray == total, "sound at " + seconds(stray, rate) + " where no note sounds");
}

} // namespace

// Exits with 0 when all checks pass, 1 when any failed and 2 for a wrong command line.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: render_check EXPECTATIONS\n";
        return 2;
    }
    Report report;
    const Expectations expected = readExpectations(argv[1]);
    report.check(!expected.notes.empty() && !expected.notesLeft.empty() && !expected.silentLeft.empty(),
                 std::string("incomplete expectations in ") + argv[1]);
    // Without notes, notes.back() below would be undefined, so the run ends here rather than
    // collecting more failures.
    if (report.failures != 0)
        return 1;

    const std::vector<float> left = readMono(expected.notesLeft, expected.rate, report);
    const std::vector<float> right = readMono(expected.notesRight, expected.rate, report);
    // Compares every sample exactly; from here on the left channel stands for both.
    report.check(left == right, "the two channels of the render differ");
    report.check(static_cast<double>(left.size()) >= static_cast<double>(expected.notes.back().end),
                 "the render is shorter than the clip");
    checkNotes(expected, left, report);

    const std::vector<float> silentLeft = readMono(expected.silentLeft, expected.rate, report);
    const std::vector<float> silentRight = readMono(expected.silentRight, expected.rate, report);
    report.check(silentLeft.size() == left.size() && silentRight.size() == left.size(),
                 "the silenced render has another length");
    // For a channel of zeros firstSound returns its size, which is what the check compares with.
    // One stray non-zero sample is enough to fail.
    const long leftSound = firstSound(silentLeft, 0, static_cast<long>(silentLeft.size()));
    const long rightSound = firstSound(silentRight, 0, static_cast<long>(silentRight.size()));
    report.check(leftSound == static_cast<long>(silentLeft.size()) &&
                     rightSound == static_cast<long>(silentRight.size()),
                 "sound at " + seconds(std::min(leftSound, rightSound), expected.rate) + " with Silenciar on");

    std::cout << (report.failures == 0 ? "render ok\n" : "render failed\n");
    return report.failures == 0 ? 0 : 1;
}
