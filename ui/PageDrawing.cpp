/*
 * Paints the editor's page in the fixed 1080 x 780 design space, which drawPage stretches to the
 * window. It goes from background to header, buttons, knobs, rolls and status lines, later shapes
 * covering earlier ones. A roll is copied from a ready image when a valid one is given and
 * otherwise drawn note by note. The playhead is drawn apart, over either form, so moving it
 * doesn't make the image stale. The model is read and not changed.
 */
#include "ui/PageDrawing.hpp"

#include "engine/Scale.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace korvane {

using DGL_NAMESPACE::Color;
using DGL_NAMESPACE::NanoVG;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kKnobStartAngle = 0.75f * kPi; // a 270 degree ring open at the bottom
// Angles grow clockwise because y points down: the ring runs from 135 to 405 degrees, leaving the
// 90 degrees around the bottom free.
constexpr float kKnobSweep = 1.5f * kPi;
constexpr float kNoteRadius = 2.0f;

// Colour channels run from 0 to 255, but alpha from 0 to 1.
Color colorOf(Rgb rgb, float alpha = 1.0f)
{
    return Color(rgb.red, rgb.green, rgb.blue, alpha);
}

// The font face isn't set here: drawPage chooses it beforehand, and whoever draws a button or knob
// outside drawPage has to do the same.
void drawText(NanoVG& context, float x, float y, int align, float size, Rgb rgb, const char* text)
{
    context.fontSize(size);
    context.textAlign(align);
    context.fillColor(colorOf(rgb));
    context.text(x, y, text, nullptr);
}

constexpr int kLeftMiddle = NanoVG::ALIGN_LEFT | NanoVG::ALIGN_MIDDLE;
constexpr int kCentreMiddle = NanoVG::ALIGN_CENTER | NanoVG::ALIGN_MIDDLE;
constexpr int kRightMiddle = NanoVG::ALIGN_RIGHT | NanoVG::ALIGN_MIDDLE;

// Two polygons in a 140 x 220 frame: a K whose stem and upper arm are the body, and a detached lower leg in
// the accent colour, like a note being lifted out of the phrase.
constexpr float kLogoBody[][2] = {{0, 0},    {36, 0},   {36, 96},  {98, 0}, {140, 0},
                                  {66, 110}, {36, 146}, {36, 220}, {0, 220}};
constexpr float kLogoAccent[][2] = {{74, 118}, {140, 220}, {100, 220}, {52, 146}};

template <size_t N> void fillPolygon(NanoVG& context, const float (&points)[N][2], Rgb rgb)
{
    context.beginPath();
    context.moveTo(points[0][0], points[0][1]);
    for (size_t i = 1; i < N; ++i)
        context.lineTo(points[i][0], points[i][1]);
    context.closePath();
    context.fillColor(colorOf(rgb));
    context.fill();
}

} // namespace

// The label is centred and neither clipped nor wrapped, so one wider than the button runs over its
// edges.
void drawButton(NanoVG& context, const char* label, bool active, float x, float y, float width)
{
    context.beginPath();
    context.roundedRect(x, y, width, kButtonHeight, kButtonRadius);
    context.fillColor(colorOf(active ? kActiveButtonFaceColor : kButtonFaceColor));
    context.fill();
    drawText(context, x + width / 2.0f, y + kButtonHeight / 2.0f, kCentreMiddle, kSmallSize,
             active ? kAccentColor : kTextColor, label);
}

void drawKnob(NanoVG& context, const EditorModel& model, const KnobSpec& knob)
{
    const ParameterSpec& spec = kParameters[knob.parameter];
    const float value = model.paramValues[knob.parameter];
    // Where the value lies in its parameter's range, which must not be empty: halfway gives 0.5
    // and an arc of 135 degrees. The text below prints the value itself, not this fraction.
    const float fraction = (value - spec.minimum) / (spec.maximum - spec.minimum);

    context.beginPath();
    context.arc(knob.centreX, kKnobCentreY, kKnobRadius, kKnobStartAngle, kKnobStartAngle + kKnobSweep, NanoVG::CW);
    context.strokeWidth(kKnobStroke);
    context.strokeColor(colorOf(kKnobTrackColor));
    context.stroke();
    // At the minimum no arc is drawn. Otherwise it lies over the track and keeps the stroke width
    // set for it.
    if (fraction > 0.0f) {
        context.beginPath();
        context.arc(knob.centreX, kKnobCentreY, kKnobRadius, kKnobStartAngle, kKnobStartAngle + fraction * kKnobSweep,
                    NanoVG::CW);
        context.strokeColor(colorOf(kAccentColor));
        context.stroke();
    }

    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(value));
    drawText(context, knob.centreX, kKnobCentreY, kCentreMiddle, kKnobValueSize, kTextColor, text);
    drawText(context, knob.centreX, kKnobLabelY, kCentreMiddle, kTinySize, kMutedColor, knob.label);
}

// Works in design units, so the caller must have set the page's scale. An image made from this
// shows the notes, locks and range band as they were at that moment, and has to be made again when
// they change.
void drawRollContent(NanoVG& context, const EditorModel& model, bool isSource)
{
    const Phrase& phrase = isSource ? model.sourcePhrase : model.resultPhrase;
    const float y = isSource ? kSourceRollY : kResultRollY;
    context.beginPath();
    context.roundedRect(kRollLeft, y, kRollWidth, kRollHeight, kRollRadius);
    context.fillColor(colorOf(kRollBackgroundColor));
    context.fill();

    context.strokeWidth(1.0f);
    context.strokeColor(colorOf(kRollGridColor));
    // Both edges get a line, hence 17 lines for 16 parts, 62.25 units apart.
    for (int i = 0; i <= kRollGridParts; ++i) {
        const float x = kRollLeft + kRollWidth / kRollGridParts * static_cast<float>(i);
        context.beginPath();
        context.moveTo(x, y);
        context.lineTo(x, y + kRollHeight);
        context.stroke();
    }

    // Pitch range and length come from both phrases whichever roll is drawn, so a note sits at the
    // same place in both and they can be compared by eye.
    const PitchRange range = rollPitchRange(model.sourcePhrase, model.resultPhrase);
    const double beats = rollBeats(model.sourcePhrase, model.resultPhrase);
    // Both end pitches have a row, hence the + 1: 48 to 72 makes 25 rows of 4 units, with notes 3
    // high to leave a gap. Where rows get thinner than 3 units, notes stay 2 high and may overlap.
    const double rowHeight = kRollHeight / static_cast<double>(range.high - range.low + 1);
    const float noteHeight = static_cast<float>(std::max(rowHeight - 1.0, 2.0));
    // Notes paint in stored order, so later ones cover earlier ones.
    for (const PhraseNote& note : phrase.notes) {
        const double x = kRollLeft + note.start / beats * kRollWidth;
        // With 8 beats, a note at beat 2 lasting 1 starts at x 291 and is 124.5 wide. Very short
        // notes are widened to 2 units, but the cap at the roll's right edge comes last, so one
        // right at the end may be narrower.
        const double width = std::min(std::max(note.length / beats * kRollWidth, 2.0), kRollRight - x);
        // The highest pitch sits at the top: with rows of 4 units and 72 the highest, pitch 70
        // starts 8 units down.
        const double top = y + (range.high - note.pitch) * rowHeight;
        Rgb rgb;
        if (isSource)
            rgb = model.lockedIds.count(note.id) != 0 ? kLockColor : kSourceNoteColor;
        else
            rgb = note.chord != 0 ? kChordNoteColor : kAccentColor;
        context.beginPath();
        context.roundedRect(static_cast<float>(x), static_cast<float>(top), static_cast<float>(width), noteHeight,
                            kNoteRadius);
        context.fillColor(colorOf(rgb));
        context.fill();
    }

    if (isSource && model.rangeDragging) {
        // Over the notes, which stay visible through it.
        context.beginPath();
        // The drag may run leftwards, so the smaller x is the left edge. The minimum of 1 unit
        // keeps the band visible before the pointer has moved.
        context.rect(std::min(model.rangeStartX, model.rangeEndX), y,
                     std::max(std::fabs(model.rangeEndX - model.rangeStartX), 1.0f), kRollHeight);
        context.fillColor(colorOf(kRangeBandColor, kRangeBandAlpha));
        context.fill();
    }
}

void drawPlayhead(NanoVG& context, const EditorModel& model)
{
    const float y = kResultRollY;
    // The position is a percentage: 50 puts the line at 42 + 498 = 540, the middle of the roll.
    const float x = kRollLeft + model.paramValues[kParamPosition] * kRollWidth * 0.01f;
    context.beginPath();
    context.moveTo(x, y);
    context.lineTo(x, y + kRollHeight);
    context.strokeWidth(1.0f);
    context.strokeColor(colorOf(kTextColor));
    context.stroke();
}

// The roll's rectangle in window pixels, rounded outwards so that no edge is lost: in a window
// 1000 wide, 38.9 and 961.1 become 38 and 962, a width of 924. An image for blitRoll needs this
// very size, or its texels no longer match the pixels.
RollPixels rollPixels(bool isSource, float width, float height)
{
    const float scaleX = width / kDesignWidth;
    const float scaleY = height / kDesignHeight;
    const float top = isSource ? kSourceRollY : kResultRollY;
    const int x0 = static_cast<int>(std::floor(kRollLeft * scaleX));
    const int y0 = static_cast<int>(std::floor(top * scaleY));
    const int x1 = static_cast<int>(std::ceil(kRollRight * scaleX));
    const int y1 = static_cast<int>(std::ceil((top + kRollHeight) * scaleY));
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// The roll from its image, placed on whole pixels so that every texel lands on one pixel.
void blitRoll(NanoVG& context, const DGL_NAMESPACE::NanoImage& image, bool isSource, float width, float height)
{
    const RollPixels pixels = rollPixels(isSource, width, height);
    const auto x = static_cast<float>(pixels.x);
    const auto y = static_cast<float>(pixels.y);
    const auto w = static_cast<float>(pixels.width);
    const auto h = static_cast<float>(pixels.height);
    context.save();
    // The rectangle is already in window pixels, so the page's scale must not apply again. The
    // restore below brings it back for the playhead, which is in design units.
    context.resetTransform();
    context.beginPath();
    context.rect(x, y, w, h);
    context.fillPaint(context.imagePattern(x, y, w, h, 0.0f, image, 1.0f));
    context.fill();
    context.restore();
}

void drawRoll(NanoVG& context, const EditorModel& model, bool isSource, float width, float height,
              const DGL_NAMESPACE::NanoImage* image)
{
    if (image != nullptr && image->isValid())
        blitRoll(context, *image, isSource, width, height);
    else
        drawRollContent(context, model, isSource);
    if (!isSource)
        drawPlayhead(context, model);
}

} // namespace

// Scaled by 0.28, the 140 x 220 frame takes up about 39 x 62 units, left of the title and above
// the separator line.
void drawLogo(NanoVG& context)
{
    context.save();
    context.translate(kLogoX, kLogoY);
    context.scale(kLogoScale, kLogoScale);
    fillPolygon(context, kLogoBody, kTextColor);
    fillPolygon(context, kLogoAccent, kAccentColor);
    context.restore();
}

void drawPage(NanoVG& context, const EditorModel& model, float width, float height,
              const DGL_NAMESPACE::NanoImage* sourceImage, const DGL_NAMESPACE::NanoImage* resultImage)
{
    const auto& values = model.paramValues;
    context.save();
    // The axes scale separately, so a window of other proportions stretches the page instead of
    // leaving margins. The rolls still need the window size itself, to place their images on whole
    // pixels.
    context.scale(width / kDesignWidth, height / kDesignHeight);
    context.fontFace(kFontName);

    context.beginPath();
    context.rect(0.0f, 0.0f, kDesignWidth, kDesignHeight);
    context.fillColor(colorOf(kBackgroundColor));
    context.fill();

    drawLogo(context);
    drawText(context, kTitleX, kTitleY, kLeftMiddle, kTitleSize, kTextColor, kTitle);
    drawText(context, kSubtitleX, kSubtitleY, kLeftMiddle, kTinySize, kMutedColor, kSubtitle);
    drawText(context, kVersionRight, kVersionY, kRightMiddle, kSmallSize, kMutedColor, kVersionLabel);

    context.beginPath();
    context.moveTo(kSeparatorLeft, kSeparatorY);
    context.lineTo(kSeparatorRight, kSeparatorY);
    context.strokeWidth(1.0f);
    context.strokeColor(colorOf(kSeparatorColor));
    context.stroke();

    // Buttons first: none of them overlaps a knob or a roll.
    for (const PageButton& button : pageButtons(model))
        drawButton(context, button.label.c_str(), button.active, button.x, button.y, button.width);

    for (const KnobSpec& knob : kKnobTable)
        drawKnob(context, model, knob);

    const std::string sourceCaption = "TU ORIGINAL / clic en una nota para bloquearla / verde = protegida (" +
                                      std::to_string(model.lockedIds.size()) + ")";
    drawText(context, kRollLeft, kSourceCaptionY, kLeftMiddle, kSmallSize, kMutedColor, sourceCaption.c_str());
    drawRoll(context, model, true, width, height, sourceImage);
    char resultCaption[120];
    std::snprintf(resultCaption, sizeof resultCaption, "RESULTADO / azul: melodia / violeta: acordes nuevos / %.0f%%",
                  static_cast<double>(values[kParamPosition]));
    drawText(context, kRollLeft, kResultCaptionY, kLeftMiddle, kSmallSize, kMutedColor, resultCaption);
    drawRoll(context, model, false, width, height, resultImage);

    // The hint takes the place of the status text. Changes pending while the variation is 0 keep
    // the text and just turn it to the lock colour.
    const bool showHint = model.pendingChanges && values[kParamVariation] > 0.0f;
    // Cuts off a status text that is too long for its line. It has to be reset before the
    // instrument hint, which lies below this strip and would otherwise vanish.
    context.scissor(kStatusLeft, kStatusTop, kStatusWidth, kStatusHeight);
    drawText(context, kStatusLeft, kStatusTextY, kLeftMiddle, kSmallSize,
             model.pendingChanges ? kLockColor : kMutedColor, showHint ? kPendingHint : model.statusText.c_str());
    context.resetScissor();

    drawText(context, kStatusLeft, kHintY, kLeftMiddle, kTinySize, kMutedColor, kInstrumentHint);
    context.restore();
}

} // namespace korvane
