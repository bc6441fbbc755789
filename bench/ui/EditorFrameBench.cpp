// One frame of the editor's page, drawn the way the window draws it: from a repaint request until the
// framework has drawn the page and swapped the buffers. Needs a display; under Xvfb with
// LIBGL_ALWAYS_SOFTWARE=1 this is Mesa's software renderer:
//
//   xvfb-run -s "-screen 0 1600x1200x24" env LIBGL_ALWAYS_SOFTWARE=1 bench/ui_bench

#include "Application.hpp"
#include "NanoVG.hpp"

#include "plugin/DistrhoPluginInfo.h"
#include "protocol/ParameterTable.hpp"
#include "ui/EditorModel.hpp"
#include "ui/RollImages.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace korvane;

// A phrase as chord completion leaves it: melody over 240 beats, every third note a chord note when asked.
Phrase busyPhrase(size_t count, bool withChords, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> start(0.0, 236.0);
    std::uniform_real_distribution<double> length(0.1, 4.0);
    std::uniform_int_distribution<int32_t> pitch(36, 96);
    Phrase phrase;
    phrase.notes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t chord = withChords && i % 3 == 2 ? 1 : 0;
        phrase.notes.push_back({start(random), length(random), pitch(random), 90, 0, static_cast<uint32_t>(i), chord});
    }
    return phrase;
}

EditorModel pageWith(size_t sourceNotes, size_t resultNotes)
{
    EditorModel model;
    model.sourcePhrase = busyPhrase(sourceNotes, false, 1);
    model.resultPhrase = busyPhrase(resultNotes, true, 2);
    for (uint32_t id = 0; id < sourceNotes; id += 10)
        model.lockedIds.insert(id);
    model.paramValues[kParamPosition] = 37.0f;
    model.paramValues[kParamVariation] = 2.0f;
    return model;
}

// One window for every case: the framework's application is made once per process.
class PageWindow : public DGL::NanoStandaloneWindow {
public:
    explicit PageWindow(DGL::Application& app) : NanoStandaloneWindow(app) { loadSharedResources(); }

    EditorModel* model = nullptr;
    bool useImages = true;
    unsigned frames = 0;
    korvane::RollImages rollImages;

protected:
    void onDisplay() override
    {
        drawEditorFrame(*this, *model, useImages ? &rollImages : nullptr, getWidth(), getHeight());
        ++frames;
    }
    void onNanoDisplay() override {}
};

void drawOneFrame(DGL::Application& app, PageWindow& window)
{
    const unsigned before = window.frames;
    window.repaint();
    while (window.frames == before)
        app.idle();
}

enum class Change { nothing, playhead, rebuild };

void drawFrames(benchmark::State& state, DGL::Application& app, PageWindow& window, EditorModel& model, uint width,
                uint height, bool useImages, Change change)
{
    window.model = &model;
    window.useImages = useImages;
    window.rollImages.invalidate();
    window.setSize(width, height);
    // The first frames after a change of size set up buffers.
    for (int i = 0; i < 3; ++i)
        drawOneFrame(app, window);
    float position = 0.0f;
    for (auto _ : state) {
        if (change == Change::playhead) {
            position = position >= 100.0f ? 0.0f : position + 0.5f;
            model.paramValues[kParamPosition] = position;
        } else if (change == Change::rebuild) {
            window.rollImages.invalidate();
        }
        drawOneFrame(app, window);
    }
    state.counters["notes"] = static_cast<double>(model.sourcePhrase.notes.size() + model.resultPhrase.notes.size());
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "ui_bench draws in a window: run it under Xvfb\n");
        return 1;
    }
    DGL::Application app;
    PageWindow window(app);
    EditorModel empty = pageWith(0, 0);
    // The most either roll can hold: 8192 notes restored in the source, 9000 from chord completion.
    EditorModel full = pageWith(8192, 9000);
    window.model = &empty;
    window.setSize(DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT);
    window.show();

    struct Size {
        uint width;
        uint height;
    };
    // emptyRolls: nothing changes between frames. playheadOnly: full rolls from their images, the playhead moving
    // as in playback. rebuild: both images drawn again every frame. noteByNote: full rolls drawn without images.
    struct Case {
        const char* name;
        EditorModel* model;
        bool useImages;
        Change change;
    };
    const Case cases[] = {
        {"emptyRolls", &empty, true, Change::nothing},
        {"playheadOnly", &full, true, Change::playhead},
        {"rebuild", &full, true, Change::rebuild},
        {"noteByNote", &full, false, Change::playhead},
    };
    for (const Size size : {Size{DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT}, Size{1440, 1040}}) {
        const std::string suffix = "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
        for (const Case& c : cases) {
            benchmark::RegisterBenchmark((c.name + suffix).c_str(),
                                         [&, c, size](benchmark::State& state) {
                                             drawFrames(state, app, window, *c.model, size.width, size.height,
                                                        c.useImages, c.change);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    window.close();
    app.quit();
    benchmark::Shutdown();
    return 0;
}
