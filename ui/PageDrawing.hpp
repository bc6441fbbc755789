#pragma once

// The editor's page, drawn from scratch from the editor's fields on every repaint.

#include "NanoVG.hpp"

#include "ui/EditorModel.hpp"

namespace korvane {

// One frame: the context is scaled from the 1080 x 780 design space to width x height.
void drawPage(DGL_NAMESPACE::NanoVG& context, const EditorModel& model, float width, float height);

void drawButton(DGL_NAMESPACE::NanoVG& context, const char* label, bool active, float x, float y, float width);
void drawKnob(DGL_NAMESPACE::NanoVG& context, const EditorModel& model, const KnobSpec& knob);
void drawRoll(DGL_NAMESPACE::NanoVG& context, const EditorModel& model, const Phrase& phrase, bool isSource, float y);
void drawLogo(DGL_NAMESPACE::NanoVG& context);

} // namespace korvane
