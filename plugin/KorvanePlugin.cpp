#include "KorvanePlugin.hpp"

#include "engine/Messages.hpp"
#include "engine/UserError.hpp"
#include "protocol/InfoText.hpp"
#include "protocol/LocksText.hpp"
#include "protocol/PhraseText.hpp"
#include "protocol/ViewText.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

START_NAMESPACE_DISTRHO

using namespace korvane;

namespace {

struct StateSpec {
    const char* key;
    uint32_t hints;
};

// "source" names a file the host may rewrite on restore; "info" and "view" travel to the editor only.
const StateSpec kStates[kStateCount] = {
    {"source", kStateIsFilenamePath},
    {"notes", 0},
    {"locks", 0},
    {"generate", 0},
    {"export", 0},
    {"action", 0},
    {"info", kStateIsHostReadable | kStateIsOnlyForUI},
    {"view", kStateIsHostReadable | kStateIsOnlyForUI},
};

} // namespace

KorvanePlugin::KorvanePlugin()
    : Plugin(kParamCount, kProgramCount, kStateCount), parameterStore(defaultParameterValues())
{
}

KorvanePlugin::~KorvanePlugin() = default;

void KorvanePlugin::initParameter(uint32_t index, Parameter& parameter)
{
    if (index >= kParamCount)
        return;
    const ParameterSpec& spec = kParameters[index];
    parameter.hints = spec.hints;
    parameter.name = spec.name;
    parameter.symbol = spec.symbol;
    parameter.unit = spec.unit;
    parameter.ranges.def = spec.defaultValue;
    parameter.ranges.min = spec.minimum;
    parameter.ranges.max = spec.maximum;
}

void KorvanePlugin::initProgramName(uint32_t index, String& programName)
{
    if (index < kProgramCount)
        programName = kProgramNames[index];
}

void KorvanePlugin::initState(uint32_t index, State& state)
{
    if (index >= kStateCount)
        return;
    state.hints = kStates[index].hints;
    state.key = kStates[index].key;
    state.label = kStates[index].key;
    state.defaultValue = "";
}

float KorvanePlugin::getParameterValue(uint32_t index) const
{
    if (index == kParamStatus)
        return static_cast<float>(worker.status());
    if (index == kParamDirty)
        return worker.pending() ? 1.0f : 0.0f;
    if (index < kParamCount)
        return parameterStore.value(index);
    return 0.0f;
}

void KorvanePlugin::setParameterValue(uint32_t index, float value)
{
    if (index >= kParamCount || isOutputParameter(index) || !std::isfinite(value))
        return;
    parameterStore.noteHostValue(index, value);
    value = normalizeParameterValue(index, value);
    // A new setting or tab stops the phrase; so does arming the recorder, even when it was armed already. The
    // phrase stops before the value is stored: a block that read the new tab with "play" still on would sound
    // its first notes and leave it past its start.
    const bool stops = index <= kParamSeed || index == kParamVariation;
    if ((stops && value != parameterStore.value(index)) || (index == kParamRecord && value > 0.5f))
        stopPlayback();
    const float previous = parameterStore.set(index, value);
    const bool changed = value != previous;
    if (changed && index <= kParamSeed)
        worker.settingsChanged();
    // Another thread may have stored a value in between.
    if (changed && stops)
        stopPlayback();
}

void KorvanePlugin::loadProgram(uint32_t index)
{
    if (index < kProgramCount)
        setParameterValue(kParamStyle, static_cast<float>(index));
}

void KorvanePlugin::stopPlayback() noexcept
{
    parameterStore.setAndReport(kParamPlay, 0.0f);
}

void KorvanePlugin::setParameterFromPlugin(uint32_t index, float value) noexcept
{
    parameterStore.setAndReport(index, value);
}

Phrase KorvanePlugin::takeRecording()
{
    return recorder.takePhrase();
}

void KorvanePlugin::savedStateChanged() noexcept
{
    // The editor's commands reach the plugin directly, not as states that the host sets, so the host learns
    // of the change only from this.
    notifyStateChanged();
}

// The real-time side. Nothing here allocates, locks or waits: it talks to the other threads through atomics only,
// and reads the published proposal set through the in-use handshake.

void KorvanePlugin::activate()
{
    stopPlayback();
    parameterStore.setAndReport(kParamRecord, 0.0f);
    // A capture running now is handed to the worker, so the notes played are kept and the worker's
    // conversion re-enables recording.
    if (recorder.isCapturing())
        finishCapture();
    engine.setSampleRate(getSampleRate());
    engine.reset();
}

void KorvanePlugin::sampleRateChanged(double newSampleRate)
{
    engine.setSampleRate(newSampleRate);
}

void KorvanePlugin::reportChangedParameters() noexcept
{
    parameterStore.drainReports([this](uint32_t index, float value) { requestParameterValueChange(index, value); });
}

void KorvanePlugin::handleMidiEvent(const MidiEvent& event, uint32_t frame) noexcept
{
    const uint8_t* data = event.size > MidiEvent::kDataSize ? event.dataExt : event.data;
    if (data == nullptr || event.size == 0)
        return;
    engine.passThrough(frame, data, event.size);
    if (event.size < 3)
        return;
    const uint8_t status = data[0];
    const uint8_t kind = status & 0xF0;
    if (kind == 0xB0) {
        if (data[1] == 123 || data[1] == 120) // all notes off, all sound off
            engine.liveAllNotesOff();
        return;
    }
    bool noteOn;
    if (kind == 0x90)
        noteOn = data[2] != 0;
    else if (kind == 0x80)
        noteOn = false;
    else
        return;
    if (data[1] >= 128 || data[2] >= 128)
        return;
    const int32_t pitch = data[1];
    const int32_t velocity = data[2];
    const int32_t channel = status & 0x0F;
    if (parameterStore.value(kParamBypass) < 0.5f) {
        if (noteOn)
            engine.liveNoteOn(pitch, channel, velocity);
        else
            engine.liveNoteOff(pitch, channel);
    }
    if (recorder.isCapturing())
        recorder.captureEvent(pitch, velocity, channel, noteOn);
}

HostTransport KorvanePlugin::hostTransport() const noexcept
{
    const TimePosition& time = getTimePosition();
    HostTransport transport;
    transport.rolling = time.playing;
    transport.hasPosition = time.bbt.valid && time.bbt.beatsPerBar > 0.0f;
    if (transport.hasPosition) {
        transport.beatsPerBar = time.bbt.beatsPerBar * quarterNotesPerBeat(time.bbt.beatType);
        transport.beatsPerMinute = time.bbt.beatsPerMinute;
        transport.beats = hostBeatsSinceStart(time.bbt.bar, time.bbt.beat, time.bbt.tick, time.bbt.ticksPerBeat,
                                              time.bbt.beatsPerBar, time.bbt.beatType);
    }
    return transport;
}

void KorvanePlugin::followHostTempo(double beatsPerMinute) noexcept
{
    // Playing on the host's transport, the phrase is at the song's tempo; an export or a drag then writes it
    // too. A ESCUCHAR pressed meanwhile is let go: when the song stops, the phrase stops with it.
    const float tempo = static_cast<float>(clampTempo(beatsPerMinute));
    parameterStore.setAndReport(kParamTempo, tempo);
    stopPlayback();
}

void KorvanePlugin::sendMidi() noexcept
{
    MidiOutput& midi = engine.midiOutput();
    for (uint32_t i = 0; i < midi.size(); ++i) {
        const MidiOutEvent& out = midi[i];
        MidiEvent event{};
        event.frame = out.frame;
        event.size = out.size;
        std::memcpy(event.data, out.data, sizeof(out.data));
        // A host that takes no more this block gets the rest with the next one.
        if (!writeMidiEvent(event)) {
            midi.keepUnsent(i);
            return;
        }
    }
    midi.clearEvents();
}

void KorvanePlugin::updateRecording() noexcept
{
    if (parameterStore.value(kParamRecord) > 0.5f && parameterStore.value(kParamBypass) < 0.5f) {
        if (recorder.isCapturing())
            return;
        if (recorder.conversionPending()) {
            // The previous capture is still being converted and its buffer must not be rewritten.
            parameterStore.setAndReport(kParamRecord, 0.0f);
            return;
        }
        const TimePosition& time = getTimePosition();
        // A host tempo that is not a number would carry into the recorded idea and its saved notes.
        if (time.bbt.valid && std::isfinite(time.bbt.beatsPerMinute)) {
            const float tempo = static_cast<float>(clampTempo(time.bbt.beatsPerMinute));
            parameterStore.setAndReport(kParamTempo, tempo);
        }
        recorder.begin(parameterStore.value(kParamTempo));
    } else if (recorder.isCapturing()) {
        finishCapture();
    }
}

void KorvanePlugin::finishCapture() noexcept
{
    recorder.finishCapture();
    worker.finishRecording();
}

void KorvanePlugin::advanceCaptureClock() noexcept
{
    if (recorder.advanceCaptureClock(getSampleRate())) {
        parameterStore.setAndReport(kParamRecord, 0.0f);
        worker.finishRecording();
    }
}

void KorvanePlugin::run(const float**, float** outputs, uint32_t frames, const MidiEvent* midiEvents,
                        uint32_t midiEventCount)
{
    reportChangedParameters();
    EngineBlock block;
    block.restart = engine.takeRestartRequest();
    block.set = worker.acquireProposals(block.sequence);
    block.variation = std::clamp(static_cast<int32_t>(parameterStore.value(kParamVariation)), 0, 3);
    // Proposals never sound while the settings are pending; the source phrase does.
    block.playable = block.set != nullptr && parameterStore.value(kParamBypass) < 0.5f &&
                     (block.variation == 0 || !worker.pending());
    BlockClock& clock = block.clock;
    clock.playing = parameterStore.value(kParamPlay) > 0.5f && block.playable;
    updateRecording();
    clock.looping = parameterStore.value(kParamLoop) > 0.5f;
    clock.tempo = parameterStore.value(kParamTempo);
    clock.sampleRate = getSampleRate();
    block.levelDb = parameterStore.value(kParamLevel);
    block.sound = guideSoundFromParameter(parameterStore.value(kParamSound));
    block.bypass = parameterStore.value(kParamBypass) > 0.5f;
    block.midiOut = parameterStore.value(kParamMidiOut) > 0.5f;
    clock.follow = parameterStore.value(kParamFollow) > 0.5f;
    if (clock.follow)
        clock.transport = hostTransport();
    engine.startBlock(block);
    if (engine.following())
        followHostTempo(clock.transport.beatsPerMinute);

    float peak = 0.0f;
    uint32_t midiIndex = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        while (midiIndex < midiEventCount && midiEvents[midiIndex].frame <= i)
            handleMidiEvent(midiEvents[midiIndex++], i);
        if (recorder.isCapturing())
            advanceCaptureClock();
        const float out = engine.renderSample();
        outputs[0][i] = out;
        outputs[1][i] = out;
        peak = std::max(peak, std::fabs(out));
    }
    // A phrase played once has stopped at its end.
    if (engine.ended())
        stopPlayback();
    sendMidi();

    parameterStore.set(kParamPosition, engine.positionPercent());
    parameterStore.set(kParamOutpeak, 20.0f * std::log10(std::max(peak, kSilenceFloor)));
    worker.releaseProposals();
    reportChangedParameters();
}

// The eight text states: what the host saves and restores with a project, and what it may read.

namespace {
String toString(const std::string& text)
{
    return String(text.c_str());
}
} // namespace

String KorvanePlugin::getState(const char* key) const
{
    if (std::strcmp(key, "info") == 0)
        return toString(infoText());
    if (std::strcmp(key, "view") == 0)
        return toString(viewText());
    if (std::strcmp(key, "source") == 0)
        return toString(worker.source());
    if (std::strcmp(key, "notes") == 0)
        return toString(worker.notesText());
    if (std::strcmp(key, "locks") == 0)
        return toString(worker.locksText());
    return String();
}

void KorvanePlugin::setState(const char* key, const char* value)
{
    restoreState(key, value);
}

void KorvanePlugin::restoreState(const char* key, const char* value)
{
    if (key == nullptr || value == nullptr)
        return;
    constexpr StateOrigin origin = StateOrigin::hostRestore;
    const std::string_view text(value);
    // "notes", "info" and "view" do not end a restore that began with notes.
    const bool keepsRestoredNotes =
        std::strcmp(key, "notes") == 0 || std::strcmp(key, "info") == 0 || std::strcmp(key, "view") == 0;
    try {
        if (std::strcmp(key, "source") == 0) {
            if (worker.requestImport(value, origin))
                stopPlayback();
        } else if (std::strcmp(key, "notes") == 0 && !text.empty()) {
            worker.restoreNotes(parsePhraseText(text));
        } else if (std::strcmp(key, "locks") == 0) {
            worker.setLocks(parseLocksText(text), origin);
        } else {
            // "generate", "export" and "action" are commands: restored, they are ignored whatever they hold.
            worker.noteState(origin, keepsRestoredNotes);
        }
    } catch (const UserError& error) {
        worker.fail(error.what(), origin);
    } catch (const std::exception&) {
        worker.fail(kUnexpectedFailure, origin);
    }
}

template <typename Command> void KorvanePlugin::editorCommand(Command command)
{
    try {
        command();
    } catch (const UserError& error) {
        worker.fail(error.what(), StateOrigin::editor);
    } catch (const std::exception&) {
        worker.fail(kUnexpectedFailure, StateOrigin::editor);
    }
}

void KorvanePlugin::importIdea(const std::string& path)
{
    editorCommand([&] {
        if (worker.requestImport(path, StateOrigin::editor))
            stopPlayback();
        // The saved "source" is new at once; the idea follows when the worker has read the file.
        savedStateChanged();
    });
}

void KorvanePlugin::generate()
{
    editorCommand([&] {
        worker.requestGenerate();
        stopPlayback();
    });
}

void KorvanePlugin::exportPhrase(ExportSelection selection, const std::string& path)
{
    editorCommand([&] {
        if (path.empty())
            worker.noteState(StateOrigin::editor, false);
        else
            worker.requestExport(selection, path);
    });
}

void KorvanePlugin::setLocks(const std::set<uint32_t>& lockedIds)
{
    editorCommand([&] {
        // The editor's locks obey the limits of the saved ones, so the project can be opened again.
        if (lockedIds.size() > kMaxLockCount || (!lockedIds.empty() && *lockedIds.rbegin() > kMaxLockId))
            throw UserError(kLocksInvalid);
        worker.setLocks(lockedIds, StateOrigin::editor);
        savedStateChanged();
    });
}

void KorvanePlugin::toggleLock(uint32_t noteId)
{
    editorCommand([&] {
        // A restored note may carry an id above what the saved locks hold; its lock would not reopen.
        if (noteId > kMaxLockId)
            throw UserError(kLocksInvalid);
        if (worker.toggleLock(noteId)) {
            stopPlayback();
            savedStateChanged();
        }
    });
}

void KorvanePlugin::lockAll()
{
    editorCommand([&] {
        if (!worker.lockAll())
            throw UserError(kLocksInvalid);
        stopPlayback();
        savedStateChanged();
    });
}

void KorvanePlugin::unlockAll()
{
    editorCommand([&] {
        worker.unlockAll();
        stopPlayback();
        savedStateChanged();
    });
}

void KorvanePlugin::restart()
{
    editorCommand([&] {
        // Stopped first: a block that took the rewind with "play" still on would sound the first notes.
        stopPlayback();
        engine.requestRestart();
        worker.noteState(StateOrigin::editor, false);
    });
}

void KorvanePlugin::setParameterFromEditor(uint32_t index, float value)
{
    // Only an edit back to the value the host holds: the host drops its copy of that one as no change. Any other
    // edit is the host's to pass on or refuse, as it does while an automation lane plays the parameter.
    if (index < kParamCount && value == parameterStore.hostValue(index))
        setParameterValue(index, value);
}

EditorSnapshot KorvanePlugin::snapshot(const std::optional<PhraseRevisions>& held) const
{
    return worker.editorSnapshot(held);
}

std::vector<uint8_t> KorvanePlugin::exportBytes(int32_t tab, ExportSelection selection) const
{
    return worker.exportBytes(tab, selection);
}

std::string KorvanePlugin::infoText() const
{
    return formatInfoText(worker.pageStatus());
}

std::string KorvanePlugin::viewText() const
{
    return formatViewText(worker.editorSnapshot(std::nullopt));
}

Plugin* createPlugin()
{
    return new KorvanePlugin();
}

END_NAMESPACE_DISTRHO

// The framework hands the editor the instance as the Plugin it created.
korvane::EditorLink* korvane::editorLinkOf(void* pluginInstance)
{
    if (pluginInstance == nullptr)
        return nullptr;
    return static_cast<DISTRHO::KorvanePlugin*>(static_cast<DISTRHO::Plugin*>(pluginInstance));
}
