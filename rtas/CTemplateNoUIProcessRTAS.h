#pragma once

#include "rtas/CTemplateNoUIProcess.h"

/**
 * One instance of the plug-in on a host track: the effect-owning half joined to the library's
 * host-native process. Renders each block through the effect, or copies input to output while the
 * master bypass is on; declares no meters.
 */
class CTemplateNoUIProcessRTAS : public CTemplateNoUIProcess, public CEffectProcessRTAS
{
public:
    CTemplateNoUIProcessRTAS() = default;
    ~CTemplateNoUIProcessRTAS() override;

    void GetMetersFromDSPorRTAS(std::int32_t* meterValues, bool* clipped) override;
    /** Audio thread; allocates nothing and takes no lock. */
    void RenderAudio(float** inputs, float** outputs, std::int32_t numSamples) override;
};

/** The process creator of both effect types. */
CEffectProcess* NewTemplateProcessRTAS();
