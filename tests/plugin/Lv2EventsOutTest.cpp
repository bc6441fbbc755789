// The plugin behind the framework's LV2 wrapper, driven the way an LV2 host does: what the wrapper writes to the
// events output port must be an atom sequence a host can read.

#include "protocol/EditorLink.hpp"
#include "protocol/ParameterTable.hpp"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

struct UridMap {
    std::vector<std::string> uris;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        for (size_t i = 0; i < uris.size(); ++i) {
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        }
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
};

// The wrapper's extension that hands its editor the plugin instance.
struct DirectAccess {
    void* (*get_instance_pointer)(LV2_Handle instance);
};

LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle, uint32_t, const void*)
{
    return LV2_WORKER_SUCCESS;
}

// An atom sequence buffer: the header, then room for events.
struct Sequence {
    alignas(8) std::array<uint8_t, 4096> bytes{};
    LV2_Atom_Sequence* atom() { return reinterpret_cast<LV2_Atom_Sequence*>(bytes.data()); }
};

// The plugin behind the wrapper with its ports connected, every parameter at its default.
struct Lv2Plugin {
    static constexpr int32_t kBlockLength = 256;

    Lv2Plugin()
    {
        const LV2_URID intType = UridMap::map(&urids, LV2_ATOM__Int);
        const LV2_URID maxLength = UridMap::map(&urids, LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID nominalLength = UridMap::map(&urids, LV2_BUF_SIZE__nominalBlockLength);
        options[0] = {LV2_OPTIONS_INSTANCE, 0, maxLength, sizeof(int32_t), intType, &kBlockLength};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, nominalLength, sizeof(int32_t), intType, &kBlockLength};
        options[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        descriptor = lv2_descriptor(0);
        instance = descriptor->instantiate(descriptor, 48000.0, "/nonexistent", features);
        for (uint32_t i = 0; i < korvane::kParamCount; ++i)
            parameters[i] = korvane::kParameters[i].defaultValue;
        descriptor->connect_port(instance, 0, audio[0].data());
        descriptor->connect_port(instance, 1, audio[1].data());
        descriptor->connect_port(instance, 2, in.atom());
        descriptor->connect_port(instance, 3, out.atom());
        for (uint32_t i = 0; i < korvane::kParamCount; ++i)
            descriptor->connect_port(instance, 4 + i, &parameters[i]);
        emptyInput();
        descriptor->activate(instance);
        const auto* access = static_cast<const DirectAccess*>(descriptor->extension_data("urn:distrho:direct-access"));
        editor = korvane::editorLinkOf(access->get_instance_pointer(instance));
    }
    ~Lv2Plugin()
    {
        descriptor->deactivate(instance);
        descriptor->cleanup(instance);
    }

    // One block with the events put into `in` since the last one; `out` then holds what the wrapper wrote.
    void run()
    {
        out.atom()->atom.type = UridMap::map(&urids, LV2_ATOM__Chunk);
        out.atom()->atom.size = sizeof out.bytes - sizeof(LV2_Atom);
        descriptor->run(instance, kBlockLength);
        emptyInput();
    }
    void emptyInput()
    {
        in.atom()->atom.type = UridMap::map(&urids, LV2_ATOM__Sequence);
        in.atom()->atom.size = sizeof(LV2_Atom_Sequence_Body);
    }
    korvane::PageStatus shown() const { return editor->snapshot(std::nullopt).status; }

    UridMap urids;
    LV2_URID_Map map{&urids, UridMap::map};
    LV2_Options_Option options[3]{};
    LV2_Worker_Schedule worker{nullptr, scheduleWork};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature workerFeature{LV2_WORKER__schedule, &worker};
    const LV2_Feature* features[4] = {&mapFeature, &optionsFeature, &workerFeature, nullptr};
    std::array<std::vector<float>, 2> audio{std::vector<float>(kBlockLength), std::vector<float>(kBlockLength)};
    Sequence in, out;
    std::array<float, 64> parameters{}; // the host's control ports
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
    korvane::EditorLink* editor = nullptr;
};

} // namespace

// The project marked modified from the editor while MIDI leaves the plugin later in the same block: the
// notification is one more event of the output sequence, whose events a host reads in time order.
TEST(Lv2EventsOut, TheStateChangedEventKeepsTheSequenceInTimeOrder)
{
    Lv2Plugin lv2;
    ASSERT_NE(lv2.editor, nullptr);
    const LV2_URID midiType = UridMap::map(&lv2.urids, LV2_MIDI__MidiEvent);
    const LV2_URID stateChanged = UridMap::map(&lv2.urids, LV2_STATE__StateChanged);
    const LV2_URID objectType = UridMap::map(&lv2.urids, LV2_ATOM__Object);
    // The live input passed on to the MIDI output.
    lv2.parameters[korvane::kParamMidiOut] = 1.0f;

    // The editor locks all notes, then a block brings a note that the plugin passes on late in the block.
    lv2.editor->lockAll();
    struct {
        LV2_Atom_Event event;
        uint8_t data[8];
    } note{};
    note.event.time.frames = Lv2Plugin::kBlockLength - 40;
    note.event.body.type = midiType;
    note.event.body.size = 3;
    note.data[0] = 0x90;
    note.data[1] = 60;
    note.data[2] = 100;
    ASSERT_NE(lv2_atom_sequence_append_event(lv2.in.atom(), sizeof lv2.in.bytes - sizeof(LV2_Atom), &note.event),
              nullptr);
    lv2.run();

    int64_t last = -1;
    bool sawMidi = false, sawStateChanged = false;
    LV2_ATOM_SEQUENCE_FOREACH(lv2.out.atom(), event)
    {
        EXPECT_GE(event->time.frames, last) << "an event before the one written ahead of it";
        last = event->time.frames;
        sawMidi = sawMidi || event->body.type == midiType;
        if (event->body.type == objectType &&
            reinterpret_cast<const LV2_Atom_Object*>(&event->body)->body.otype == stateChanged)
            sawStateChanged = true;
    }
    EXPECT_TRUE(sawMidi) << "the note was not passed on";
    EXPECT_TRUE(sawStateChanged);
}

// The editor's edits reach the plugin through the host's control ports and through the editor link. The host
// holds a stale "play" after the plugin stopped the phrase itself and passes on no write of that value; an
// automation lane that plays a parameter makes the host refuse the editor's writes, and its value holds.
TEST(Lv2EditorEdits, AnEditTheHostDropsStillActsAndOneItRefusesDoesNot)
{
    Lv2Plugin lv2;
    ASSERT_NE(lv2.editor, nullptr);
    korvane::EditorLink& editor = *lv2.editor;
    using korvane::kParamKey;
    using korvane::kParamPlay;

    // ESCUCHAR: the host writes its port, the editor sets the plugin too.
    lv2.parameters[kParamPlay] = 1.0f;
    editor.setParameterFromEditor(kParamPlay, 1.0f);
    lv2.run();
    EXPECT_EQ(lv2.shown().play, 1.0f);

    // INICIO stops the phrase; the host's port still says 1, so the next ESCUCHAR reaches the plugin only
    // through the link.
    editor.restart();
    lv2.run();
    EXPECT_EQ(lv2.shown().play, 0.0f);
    editor.setParameterFromEditor(kParamPlay, 1.0f);
    lv2.run();
    EXPECT_EQ(lv2.shown().play, 1.0f) << "ESCUCHAR after INICIO took a second click";

    // The key's lane plays 0: the host keeps its port there whatever the editor asks.
    editor.setParameterFromEditor(kParamKey, 4.0f);
    lv2.run();
    EXPECT_EQ(lv2.shown().key, 0.0f) << "the editor's edit overrode the host's automation";
    // Where the lane moves, the plugin follows it.
    lv2.parameters[kParamKey] = 7.0f;
    lv2.run();
    EXPECT_EQ(lv2.shown().key, 7.0f);
}
