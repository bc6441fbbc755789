// Random sequences of restored states, editor commands, parameter changes and audio blocks on a live plugin.
// Paths are kept inside a scratch folder: "source" and the import read fuzzed bytes written there, the export
// writes there only.

#include "PluginHost.hpp"

#include "engine/UserError.hpp"
#include "protocol/InfoText.hpp"
#include "protocol/ViewText.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

using namespace korvane;
using namespace korvane::test;

namespace {

// Operations 0..7 index this table directly, and the fuzz loop treats index 0 (source) and index 4
// (export) specially, so reordering the keys means changing those numbers too.
const char* const kKeys[] = {"source", "notes", "locks", "generate", "export", "action", "info", "view"};

// The folder is made once per process and shared by every input, so an idea.mid from an earlier
// input stays until a later step overwrites it.
const std::string& scratchFolder()
{
    static const std::string folder = [] {
        // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-state-fuzz-XXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    return folder;
}

// Runs after every step, so a broken text is caught right at the operation that caused it.
void checkTexts(DISTRHO::KorvanePlugin& plugin)
{
    const std::string info = plugin.infoText();
    InfoTextFields fields;
    if (!readInfoText(info, fields))
        std::abort(); // the nine numbers must always read
    const std::string view = plugin.viewText();
    if (view.find("LOCKS ") == std::string::npos || view.find("\nVIEW\n") == std::string::npos)
        std::abort();
    try {
        if (!readNotesView(view))
            std::abort();
    } catch (const UserError&) {
        // Only a shown proposal longer than the editor reads may be refused.
        const size_t marker = view.find("\nVIEW\n");
        // The marker "\nVIEW\n" is six characters long, so the shown part begins on the line after
        // it. Its fourth word is the note count: 8193 excuses the refusal, while 8192 or an
        // unreadable count aborts.
        const std::string shown = view.substr(marker + 6);
        unsigned long long count = 0;
        if (std::sscanf(shown.c_str(), "%*s %*s %*s %llu", &count) != 1 || count <= 8192)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    PluginHost host(48000.0, 64);
    DISTRHO::KorvanePlugin& plugin = host.instance();
    host.activate();
    const std::string folder = scratchFolder();

    // The step limit bounds the time one input can take. A step that runs out of bytes midway
    // still finishes, because the provider then returns fallback values.
    for (int step = 0; step < 24 && input.remaining_bytes() > 0; ++step) {
        const int operation = input.ConsumeIntegralInRange(0, 19);
        if (operation < 8) {
            const char* key = kKeys[operation];
            std::string value = input.ConsumeRandomLengthString(4096);
            if (operation == 0 && !value.empty()) {
                // The temporary stream closes at the end of this statement, so the bytes are on
                // disk before setState passes the path on. An empty value skips this and goes
                // through as it is.
                std::ofstream(folder + "/idea.mid", std::ios::binary) << value;
                value = folder + "/idea.mid";
            } else if (operation == 4 && value.size() >= 2) {
                // Only the first two characters of the fuzzed value survive; the rest becomes the
                // scratch path, so an export cannot name a file elsewhere. Shorter values are
                // passed unchanged.
                value = value.substr(0, 2) + folder + "/out.mid";
            }
            host.setState(key, value.c_str());
        } else if (operation < 16) {
            EditorLink& editor = host.editor();
            switch (operation) {
            case 8: {
                const std::string bytes = input.ConsumeRandomLengthString(4096);
                std::ofstream(folder + "/idea.mid", std::ios::binary) << bytes;
                // Half of the choices import an empty path instead of the file just written.
                editor.importIdea(input.ConsumeBool() ? folder + "/idea.mid" : std::string());
                break;
            }
            case 9:
                editor.generate();
                break;
            case 10:
                editor.exportPhrase(static_cast<ExportSelection>(input.ConsumeIntegralInRange(0, 3)),
                                    folder + "/out.mid");
                break;
            case 11: {
                std::set<uint32_t> ids;
                // Up to 16 draws, with repeats merged by the set. The narrow range makes hits on
                // existing note ids likely, whereas toggleLock below takes any 32-bit id.
                for (int count = input.ConsumeIntegralInRange(0, 16); count > 0; --count)
                    ids.insert(input.ConsumeIntegralInRange<uint32_t>(0, 9000));
                editor.setLocks(ids);
                break;
            }
            case 12:
                editor.toggleLock(input.ConsumeIntegral<uint32_t>());
                break;
            case 13:
                editor.lockAll();
                break;
            case 14:
                editor.unlockAll();
                break;
            default:
                editor.restart();
                break;
            }
        } else if (operation == 16) {
            // A null value needs its own operation, since c_str() above never returns null.
            host.setState(kKeys[input.ConsumeIntegralInRange(0, 7)], nullptr);
        } else if (operation == 17) {
            // The index can run past the kParamCount parameters, and the value can be any finite
            // float, far outside a parameter's range.
            host.setParameter(input.ConsumeIntegralInRange<uint32_t>(0, kParamCount + 2),
                              input.ConsumeFloatingPoint<float>());
        } else if (operation == 18) {
            std::vector<DISTRHO::MidiEvent> events;
            const int count = input.ConsumeIntegralInRange(0, 8);
            for (int i = 0; i < count; ++i) {
                DISTRHO::MidiEvent event{};
                // The block is 64 frames long, so frames 64..70 lie beyond its end.
                event.frame = input.ConsumeIntegralInRange<uint32_t>(0, 70);
                event.size = input.ConsumeIntegralInRange<uint32_t>(0, 4);
                for (uint8_t& byte : event.data)
                    byte = input.ConsumeIntegral<uint8_t>();
                events.push_back(event);
            }
            // Frames are drawn in random order, but a block's events are handed over in time
            // order.
            std::sort(events.begin(), events.end(),
                      [](const DISTRHO::MidiEvent& a, const DISTRHO::MidiEvent& b) { return a.frame < b.frame; });
            host.run(64, events);
        } else {
            host.settle(std::chrono::milliseconds(300));
        }
        checkTexts(plugin);
    }
    return 0;
}
