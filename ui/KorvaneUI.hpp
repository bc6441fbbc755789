#pragma once

#include "DistrhoUI.hpp"

#include "ui/EditorModel.hpp"
#include "ui/RollImages.hpp"
#include "ui/XdndDragSource.hpp"

START_NAMESPACE_DISTRHO

// The plugin's window: a thin framework layer over EditorModel, which holds the editor's fields and decides
// what every event sends; this class draws the page and carries the effects out through the framework.
class KorvaneUI : public UI {
public:
    KorvaneUI();
    ~KorvaneUI() override;

protected:
    bool onMouse(const MouseEvent& event) override;
    bool onMotion(const MotionEvent& event) override;
    bool onScroll(const ScrollEvent& event) override;
    void onDisplay() override;
    void onNanoDisplay() override;
    void parameterChanged(uint32_t index, float value) override;
    void programLoaded(uint32_t index) override;
    void uiIdle() override;
    void uiFileBrowserSelected(const char* filename) override;
    // Everything shown comes from parameters and the plugin's snapshots; states pushed by the host are ignored.
    void stateChanged(const char*, const char*) override {}

private:
    bool carryOut(const korvane::EditorResponse& response);
    void startDrag(const korvane::EditorEffect& effect);
    float pointerX(double x) const;
    float pointerY(double y) const;

    korvane::EditorModel model;
    // A dialog asked for while the framework still holds the one that just closed opens at the next idle call.
    korvane::EditorResponse deferredResponse;
    korvane::XdndDragSource dragSource;
    korvane::RollImages rollImages;
    double pointerWindowX = 0.0; // where the pointer last was, in window pixels
    double pointerWindowY = 0.0;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaneUI)
};

END_NAMESPACE_DISTRHO
