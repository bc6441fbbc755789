// Reader throughput against libsmf on the same bytes, and the export writer on the largest proposal.

#include "midi/MidiReader.hpp"
#include "midi/MidiWriter.hpp"

#include <benchmark/benchmark.h>
#include <glib.h> // before smf.h, which includes it inside extern "C"
#include <smf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

using namespace korvane;

namespace {

using Bytes = std::vector<uint8_t>;

void appendVariableLength(Bytes& out, uint32_t value)
{
    uint8_t groups[4];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(0x80 | groups[--count]);
    out.push_back(groups[0]);
}

void appendBigEndian(Bytes& out, uint32_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// A file at the reader's 4 MiB limit, shaped like a recorded performance with heavy controller automation: 16
// tracks, one per channel (channel 10 drums included), each with 500 notes inside 250 beats and, between them,
// dense modulation, expression, pitch bend and aftertouch data, mostly in running status. The reader must walk
// every event, so the figure measures real parsing rather than an early refusal, while the notes stay within its
// limits (8000 notes, 7500 of them melodic, all before beat 256).
Bytes recordedPerformance()
{
    constexpr uint32_t kDivision = 960;
    constexpr int kTracks = 16;
    constexpr int kNotesPerTrack = 500;
    constexpr std::size_t kTrackBytes = (kMaxMidiFileBytes - 14) / kTracks - 8;
    constexpr std::size_t kLeftOver = (kMaxMidiFileBytes - 14) % kTracks;
    std::mt19937 random(5);

    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks};
    appendBigEndian(file, kDivision, 2);
    for (int track = 0; track < kTracks; ++track) {
        const uint8_t channel = static_cast<uint8_t>(track);
        const std::size_t lengthAt = file.size() + 4;
        file.insert(file.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
        const std::size_t start = file.size();
        if (track == 0) {
            file.insert(file.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
            file.insert(file.end(), {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
        }
        // Each note is followed by its share of controller data; the budget leaves room for the end of track.
        const std::size_t budget = kTrackBytes - 4 + (track == kTracks - 1 ? kLeftOver : 0);
        const std::size_t perNote = budget / kNotesPerTrack;
        for (int note = 0; note < kNotesPerTrack; ++note) {
            const uint8_t pitch = static_cast<uint8_t>(48 + random() % 36);
            const std::size_t noteEnd = start + perNote * (note + 1);
            file.insert(file.end(), {0x00, uint8_t(0x90 | channel), pitch, uint8_t(1 + random() % 127)});
            // 480 ticks per note: controller events one tick apart until the note's share of bytes is used.
            uint32_t ticksLeft = 479;
            uint8_t runningType = 0;
            while (file.size() + 16 < noteEnd) {
                const uint32_t delta = ticksLeft > 0 ? 1 : 0;
                ticksLeft -= delta;
                const unsigned kind = random() % 8;
                const uint8_t type = kind < 5 ? 0xB0 : kind < 7 ? 0xE0 : 0xD0;
                appendVariableLength(file, delta);
                if (type != runningType)
                    file.push_back(type | channel);
                runningType = type;
                if (type == 0xB0)
                    file.insert(file.end(), {uint8_t(kind < 3 ? 1 : 11), uint8_t(random() % 128)});
                else if (type == 0xE0)
                    file.insert(file.end(), {uint8_t(random() % 128), uint8_t(random() % 128)});
                else
                    file.push_back(uint8_t(random() % 128));
            }
            appendVariableLength(file, ticksLeft + 1);
            file.insert(file.end(), {uint8_t(0x80 | channel), pitch, 0x40});
        }
        // Pad with text events so the track, and the file, reach their exact size. Each stays below 128 bytes,
        // because libsmf cannot read a meta event whose length takes two bytes.
        std::size_t padding = start + budget - file.size();
        while (padding > 0) {
            std::size_t take = std::min<std::size_t>(padding, 131);
            if (padding - take < 4 && padding != take)
                take = padding - 4;
            file.insert(file.end(), {0x00, 0xFF, 0x01, uint8_t(take - 4)});
            file.insert(file.end(), take - 4, 'x');
            padding -= take;
        }
        file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
        const std::size_t length = file.size() - start;
        for (int i = 0; i < 4; ++i)
            file[lengthAt + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    }
    return file;
}

// The largest proposal the generator makes: 9000 notes within 256 beats, ordered by start then pitch, with chord
// notes among them.
Phrase largestProposal()
{
    std::mt19937 random(9);
    Phrase phrase;
    phrase.tempo = 123.0;
    for (int i = 0; i < 9000; ++i) {
        PhraseNote note;
        note.start = (i * 255.0 / 9000.0) + (random() % 8) / 960.0;
        note.length = (1 + random() % 16) / 8.0;
        note.pitch = 36 + int(random() % 60);
        note.velocity = 1 + int(random() % 127);
        note.channel = i % 10 == 0 ? 1 : 0;
        note.chord = i % 10 == 0 ? 1 : 0;
        note.id = i % 10 == 0 ? 10000 + i : i;
        phrase.notes.push_back(note);
    }
    return phrase;
}

// The export writer's file for 8192 notes: all notes, no other data.
Bytes notesOnly()
{
    Phrase phrase = largestProposal();
    phrase.notes.resize(8192);
    return buildMidiFile(phrase, kExportEverything);
}

const Bytes& performanceFile()
{
    static const Bytes file = [] {
        Bytes bytes = recordedPerformance();
        if (bytes.size() != kMaxMidiFileBytes)
            throw std::logic_error("benchmark file is " + std::to_string(bytes.size()) + " bytes, not 4 MiB");
        parseMidiFile(bytes); // it must be accepted
        return bytes;
    }();
    return file;
}

const Bytes& notesFile()
{
    static const Bytes file = notesOnly();
    return file;
}

void parseWithKorvane(benchmark::State& state, const Bytes& file)
{
    for (auto _ : state) {
        Phrase phrase = parseMidiFile(file);
        benchmark::DoNotOptimize(phrase.notes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// libsmf releases a track by removing its events one by one from the front of an array, which takes seconds for a
// track of 60,000 events. Only loading is compared, so the events are freed directly, outside the timing.
void releaseLibsmf(smf_t* smf)
{
    for (int number = 1; number <= smf->number_of_tracks; ++number) {
        smf_track_t* track = smf_get_track_by_number(smf, number);
        for (guint i = 0; i < track->events_array->len; ++i) {
            auto* event = static_cast<smf_event_t*>(g_ptr_array_index(track->events_array, i));
            free(event->midi_buffer);
            free(event);
        }
        g_ptr_array_set_size(track->events_array, 0);
        track->number_of_events = 0;
    }
    smf_delete(smf);
}

void loadWithLibsmf(benchmark::State& state, const Bytes& file)
{
    for (auto _ : state) {
        smf_t* smf = smf_load_from_memory(file.data(), int(file.size()));
        state.PauseTiming();
        if (smf == nullptr) {
            state.SkipWithError("libsmf refused the file");
            break;
        }
        int events = 0;
        for (int number = 1; number <= smf->number_of_tracks; ++number)
            events += smf_get_track_by_number(smf, number)->number_of_events;
        state.counters["events"] = events;
        releaseLibsmf(smf);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_ParseMidiFile_4MiBPerformance(benchmark::State& state)
{
    parseWithKorvane(state, performanceFile());
}
void BM_LibsmfLoad_4MiBPerformance(benchmark::State& state)
{
    loadWithLibsmf(state, performanceFile());
}
void BM_ParseMidiFile_8192Notes(benchmark::State& state)
{
    parseWithKorvane(state, notesFile());
}
void BM_LibsmfLoad_8192Notes(benchmark::State& state)
{
    loadWithLibsmf(state, notesFile());
}

void BM_BuildMidiFile_9000Notes(benchmark::State& state)
{
    const Phrase proposal = largestProposal();
    for (auto _ : state) {
        std::vector<uint8_t> bytes = buildMidiFile(proposal, kExportEverything);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(proposal.notes.size()));
}

} // namespace

BENCHMARK(BM_ParseMidiFile_4MiBPerformance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsmfLoad_4MiBPerformance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMidiFile_8192Notes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibsmfLoad_8192Notes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildMidiFile_9000Notes)->Unit(benchmark::kMicrosecond);
