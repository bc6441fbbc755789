// The page with its rolls drawn from images against the page drawn note by note, pixel by pixel, under a real
// display: the two may differ only where the direct drawing has an anti-aliased edge (a pixel whose neighbours
// are not all of its colour), and there by a few levels. Both pictures and the differences are kept as PPM
// files in the output folder.
//
//   roll_images_check <output folder>        (under Xvfb; LIBGL_ALWAYS_SOFTWARE=1 for Mesa's renderer)

#include "Application.hpp"
#include "NanoVG.hpp"

#include "protocol/ParameterTable.hpp"
#include "ui/EditorModel.hpp"
#include "ui/RollImages.hpp"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace korvane;

// A busy page: overlapping notes over 64 beats, chord notes, locks and a range band being dragged.
EditorModel busyPage()
{
    EditorModel model;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> start(0.0, 62.0);
    std::uniform_real_distribution<double> length(0.05, 2.0);
    std::uniform_int_distribution<int32_t> pitch(40, 90);
    for (uint32_t i = 0; i < 600; ++i) {
        model.sourcePhrase.notes.push_back({start(random), length(random), pitch(random), 90, 0, i, 0});
        model.resultPhrase.notes.push_back(
            {start(random), length(random), pitch(random), 90, 0, i, i % 3 == 2 ? 1u : 0u});
    }
    for (uint32_t id = 0; id < 600; id += 7)
        model.lockedIds.insert(id);
    model.rangeDragging = true;
    model.rangeStartX = 300.0f;
    model.rangeEndX = 520.0f;
    model.paramValues[kParamPosition] = 41.0f;
    return model;
}

class PageWindow : public DGL::NanoStandaloneWindow {
public:
    explicit PageWindow(DGL::Application& app) : NanoStandaloneWindow(app) { loadSharedResources(); }

    const EditorModel* model = nullptr;
    bool useImages = false;
    unsigned frames = 0;
    std::vector<uint8_t> pixels;
    RollImages rollImages;

protected:
    void onDisplay() override
    {
        drawEditorFrame(*this, *model, useImages ? &rollImages : nullptr, getWidth(), getHeight());
        pixels.resize(static_cast<size_t>(getWidth()) * getHeight() * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, static_cast<GLsizei>(getWidth()), static_cast<GLsizei>(getHeight()), GL_RGB,
                     GL_UNSIGNED_BYTE, pixels.data());
        ++frames;
    }
    void onNanoDisplay() override {}
};

std::vector<uint8_t> frame(DGL::Application& app, PageWindow& window, bool useImages)
{
    window.useImages = useImages;
    // Two frames: the first after a change may still be setting up buffers.
    for (int i = 0; i < 2; ++i) {
        const unsigned before = window.frames;
        window.repaint();
        while (window.frames == before)
            app.idle();
    }
    return window.pixels;
}

void writePpm(const std::string& path, const std::vector<uint8_t>& rgb, unsigned width, unsigned height)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    // GL rows run bottom-up.
    for (unsigned row = height; row-- > 0;)
        out.write(reinterpret_cast<const char*>(&rgb[static_cast<size_t>(row) * width * 3]), width * 3);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "usage: roll_images_check <output folder>, under a display\n");
        return 2;
    }
    const std::string out = argv[1];
    constexpr int kTolerance = 3;      // levels per channel anywhere
    constexpr int kEdgeTolerance = 48; // and on anti-aliased edges

    DGL::Application app;
    PageWindow window(app);
    const EditorModel model = busyPage();
    window.model = &model;
    window.setSize(900, 650);
    window.show();

    int failures = 0;
    for (const auto& [width, height] : {std::pair<unsigned, unsigned>{900, 650}, {1440, 1040}, {1080, 780}}) {
        window.setSize(width, height);
        const std::vector<uint8_t> direct = frame(app, window, false);
        const std::vector<uint8_t> cached = frame(app, window, true);
        if (window.rollImages.image(true) == nullptr || window.rollImages.image(false) == nullptr) {
            std::printf("%ux%u: the rolls have no images to compare\n", width, height);
            return 1;
        }
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        writePpm(out + "/direct-" + size + ".ppm", direct, width, height);
        writePpm(out + "/images-" + size + ".ppm", cached, width, height);

        std::vector<uint8_t> difference(direct.size(), 0);
        size_t differing = 0, edges = 0, wrong = 0;
        const auto at = [&](const std::vector<uint8_t>& p, unsigned x, unsigned y, int c) {
            return static_cast<int>(p[(static_cast<size_t>(y) * width + x) * 3 + c]);
        };
        for (unsigned y = 1; y + 1 < height; ++y) {
            for (unsigned x = 1; x + 1 < width; ++x) {
                int largest = 0;
                for (int c = 0; c < 3; ++c)
                    largest = std::max(largest, std::abs(at(direct, x, y, c) - at(cached, x, y, c)));
                if (largest <= kTolerance)
                    continue;
                ++differing;
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy)
                    for (int dx = -1; dx <= 1 && !edge; ++dx)
                        for (int c = 0; c < 3; ++c)
                            edge = edge || at(direct, x + dx, y + dy, c) != at(direct, x, y, c);
                edges += edge ? 1 : 0;
                if (!edge || largest > kEdgeTolerance)
                    ++wrong;
                for (int c = 0; c < 3; ++c)
                    difference[(static_cast<size_t>(y) * width + x) * 3 + c] = edge ? 128 : 255;
            }
        }
        writePpm(out + "/difference-" + size + ".ppm", difference, width, height);
        std::printf("%s: %zu pixels differ by more than %d, %zu of them on edges, %zu beyond the rule\n", size.c_str(),
                    differing, kTolerance, edges, wrong);
        if (wrong != 0)
            ++failures;
    }
    window.close();
    app.quit();
    return failures == 0 ? 0 : 1;
}
