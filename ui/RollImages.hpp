#pragma once

// The two piano rolls kept as images between frames, so that a frame that only moves the playhead, a knob or the
// status line costs the same however many notes the rolls hold. Each image is redrawn, in a frame of its own
// before the page's, only when what it shows changes (see RollsShown). Where the window system offers no
// framebuffer objects the images stay invalid and the page draws the rolls note by note.

#include "NanoVG.hpp"

#include "ui/EditorModel.hpp"

#include <memory>

namespace korvane {

class RollImages {
public:
    RollImages() = default;
    ~RollImages();
    RollImages(const RollImages&) = delete;
    RollImages& operator=(const RollImages&) = delete;

    // Call with the GL context current and before the page's frame begins. Returns whether the images were drawn.
    bool update(DGL_NAMESPACE::NanoVG& context, const EditorModel& model, unsigned width, unsigned height);
    // Null when there is no image of that roll.
    const DGL_NAMESPACE::NanoImage* image(bool isSource) const;
    // The next update draws both images again.
    void invalidate() { shown.valid = false; }

private:
    struct Target {
        unsigned framebuffer = 0;
        unsigned texture = 0;
        unsigned stencil = 0;
        int width = 0;
        int height = 0;
        std::unique_ptr<DGL_NAMESPACE::NanoImage> image;
    };
    bool prepareTarget(DGL_NAMESPACE::NanoVG& context, Target& target, int width, int height);
    void release(Target& target);

    Target targets[2]; // source, result
    RollsShown shown;
};

// One frame as the editor draws it: the rolls' images brought up to date in frames of their own (they cannot nest
// inside the page's), then the page. Without images (null) the rolls are drawn note by note.
void drawEditorFrame(DGL_NAMESPACE::NanoVG& context, const EditorModel& model, RollImages* images, unsigned width,
                     unsigned height);

} // namespace korvane
