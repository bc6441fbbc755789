#pragma once

// The editor's page, drawn from the editor's fields on every repaint. The rolls' background, grid, notes and
// range band can come from images kept between frames (RollImages); the playhead is always drawn over them.

#include "NanoVG.hpp"

#include "ui/EditorModel.hpp"

namespace korvane {

// A roll as an image of whole window pixels: the smallest pixel rectangle that holds the roll at that window size.
struct RollPixels {
    int x;
    int y;
    int width;
    int height;
};
RollPixels rollPixels(bool isSource, float width, float height);

// One frame: the context is scaled from the 1080 x 780 design space to width x height. A roll whose image is
// given (valid, made for this size) is drawn from it; otherwise it is drawn note by note.
void drawPage(DGL_NAMESPACE::NanoVG& context, const EditorModel& model, float width, float height,
              const DGL_NAMESPACE::NanoImage* sourceImage = nullptr,
              const DGL_NAMESPACE::NanoImage* resultImage = nullptr);

void drawButton(DGL_NAMESPACE::NanoVG& context, const char* label, bool active, float x, float y, float width);
void drawKnob(DGL_NAMESPACE::NanoVG& context, const EditorModel& model, const KnobSpec& knob);
// What a roll's image holds: background, grid, notes and, on the source roll, the range band.
void drawRollContent(DGL_NAMESPACE::NanoVG& context, const EditorModel& model, bool isSource);
void drawPlayhead(DGL_NAMESPACE::NanoVG& context, const EditorModel& model);
void drawLogo(DGL_NAMESPACE::NanoVG& context);

} // namespace korvane
