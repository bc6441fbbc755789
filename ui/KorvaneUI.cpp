#include "KorvaneUI.hpp"

START_NAMESPACE_DISTRHO

using namespace korvane;

namespace {
constexpr float kDesignWidth = 1080.0f;
constexpr float kDesignHeight = 780.0f;
} // namespace

KorvaneUI::KorvaneUI() : UI(900, 650, false)
{
    for (uint32_t i = 0; i < kParamCount; ++i)
        paramValues[i] = kParameters[i].defaultValue;
    loadSharedResources();
    const double scale = getScaleFactor();
    setGeometryConstraints(static_cast<uint>(720 * scale), static_cast<uint>(520 * scale), true, false, false);
}

KorvaneUI::~KorvaneUI() {}

void KorvaneUI::onNanoDisplay()
{
    scale(getWidth() / kDesignWidth, getHeight() / kDesignHeight);

    beginPath();
    rect(0, 0, kDesignWidth, kDesignHeight);
    fillColor(Color(11, 17, 24));
    fill();

    fontFace("__dpf_dejavusans_ttf__");
    fontSize(27);
    textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
    fillColor(Color(236, 239, 242));
    text(100, 47, "Korvane Assistant", nullptr);
}

void KorvaneUI::parameterChanged(uint32_t index, float value)
{
    if (index >= kParamCount)
        return;
    paramValues[index] = value;
    repaint();
}

void KorvaneUI::programLoaded(uint32_t index)
{
    if (index >= kProgramCount)
        return;
    paramValues[kParamStyle] = static_cast<float>(index);
    repaint();
}

UI* createUI()
{
    return new KorvaneUI();
}

END_NAMESPACE_DISTRHO
