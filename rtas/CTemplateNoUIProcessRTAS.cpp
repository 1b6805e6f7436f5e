/*
 * Runs the effect over each audio block for one mono or stereo instance, or copies input to output
 * while bypassed, and reports silent, unclipped meters.
 */
#include "rtas/CTemplateNoUIProcessRTAS.h"

#include "platform/vst/EffectBase.h"

CTemplateNoUIProcessRTAS::~CTemplateNoUIProcessRTAS() = default;

void CTemplateNoUIProcessRTAS::GetMetersFromDSPorRTAS(std::int32_t* meterValues, bool* clipped)
{
    const std::int32_t count = GetNumMeters();
    for (std::int32_t i = 0; i < count; ++i)
    {
        meterValues[i] = 0;
        clipped[i] = false;
    }
}

void CTemplateNoUIProcessRTAS::RenderAudio(float** inputs, float** outputs, std::int32_t numSamples)
{
    // The second entries stay null for mono, where reading inputs[1] or outputs[1] could run past
    // the caller's arrays.
    float* effectInputs[2] = {inputs[0], nullptr};
    float* effectOutputs[2] = {outputs[0], nullptr};
    const std::int32_t numOutputs = GetNumOutputs();
    if (numOutputs == 2)
    {
        effectInputs[1] = inputs[1];
        effectOutputs[1] = outputs[1];
    }
    // The effect does not see bypassed blocks, so its internal state stands still meanwhile.
    if (IsBypassed())
    {
        for (std::int32_t c = 0; c < numOutputs; ++c)
        {
            for (std::int32_t i = 0; i < numSamples; ++i)
            {
                outputs[c][i] = inputs[c][i];
            }
        }
        return;
    }
    GetEffect()->processReplacing(effectInputs, effectOutputs, numSamples);
}

CEffectProcess* NewTemplateProcessRTAS()
{
    return new CTemplateNoUIProcessRTAS;
}
