// The exported entry point of a VST 2.4 deliverable. Compiled into each deliverable (not into
// qfb_plugin), so that the shared object exports exactly this symbol; the deliverable's link adds
// the legacy name "main" as an alias of it.

#include "platform/vst/Vst24Abi.h"
#include "plugin/Effect.h"

/**
 * Asks the host for its interface version; a zero answer (or no callback) means no effect is
 * made. Otherwise creates one effect and hands its record to the host, which owns it from now on
 * and releases it with effClose. Answers null when the construction fails; nothing is thrown.
 */
extern "C" __attribute__((visibility("default"))) AEffect*
VSTPluginMain(audioMasterCallback audioMaster)
{
    if (audioMaster == nullptr)
    {
        return nullptr;
    }
    try
    {
        if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        {
            return nullptr;
        }
        AudioEffect* effect = createEffectInstance(audioMaster);
        return effect != nullptr ? effect->getAeffect() : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}
