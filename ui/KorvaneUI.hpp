#pragma once

#include "DistrhoUI.hpp"

#include "protocol/ParameterTable.hpp"

START_NAMESPACE_DISTRHO

class KorvaneUI : public UI {
public:
    KorvaneUI();
    ~KorvaneUI() override;

protected:
    void onNanoDisplay() override;
    void parameterChanged(uint32_t index, float value) override;
    void programLoaded(uint32_t index) override;
    // Everything shown comes from parameters and the pulled texts; pushed states are ignored.
    void stateChanged(const char*, const char*) override {}

private:
    float paramValues[korvane::kParamCount];

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaneUI)
};

END_NAMESPACE_DISTRHO
