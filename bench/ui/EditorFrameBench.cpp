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
#include "ui/PageDrawing.hpp"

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

    const EditorModel* model = nullptr;
    unsigned frames = 0;

protected:
    void onNanoDisplay() override
    {
        drawPage(*this, *model, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
        ++frames;
    }
};

void drawOneFrame(DGL::Application& app, PageWindow& window)
{
    const unsigned before = window.frames;
    window.repaint();
    while (window.frames == before)
        app.idle();
}

void drawFrames(benchmark::State& state, DGL::Application& app, PageWindow& window, const EditorModel& model,
                uint width, uint height)
{
    window.model = &model;
    window.setSize(width, height);
    // The first frames after a change of size set up buffers.
    for (int i = 0; i < 3; ++i)
        drawOneFrame(app, window);
    for (auto _ : state)
        drawOneFrame(app, window);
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
    const EditorModel empty = pageWith(0, 0);
    // The most either roll can hold: 8192 notes restored in the source, 9000 from chord completion.
    const EditorModel full = pageWith(8192, 9000);
    window.model = &empty;
    window.setSize(DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT);
    window.show();

    struct Size {
        uint width;
        uint height;
    };
    for (const Size size : {Size{DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT}, Size{1440, 1040}}) {
        const std::string suffix = "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
        benchmark::RegisterBenchmark(
            ("emptyRolls" + suffix).c_str(),
            [&, size](benchmark::State& state) { drawFrames(state, app, window, empty, size.width, size.height); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(
            ("fullRolls" + suffix).c_str(),
            [&, size](benchmark::State& state) { drawFrames(state, app, window, full, size.width, size.height); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    window.close();
    app.quit();
    benchmark::Shutdown();
    return 0;
}
