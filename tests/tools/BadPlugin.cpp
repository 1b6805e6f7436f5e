// Libraries that brs-host must refuse with a clear error. BAD_PLUGIN_KIND selects the fault:
// 1 exports no entry point, 2 returns no effect, 3 returns a record without the VST magic, 4 a
// record without a dispatcher, 5 a record that reports a billion inputs and outputs.

#include "platform/vst/Vst24Abi.h"

#if BAD_PLUGIN_KIND == 1
extern "C" __attribute__((visibility("default"))) int notAnEntryPoint()
{
    return 0;
}
#elif BAD_PLUGIN_KIND == 2
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    return nullptr;
}
#elif BAD_PLUGIN_KIND == 3
namespace
{
AEffect record{};
}
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    record.magic = 0x12345678;
    return &record;
}
#elif BAD_PLUGIN_KIND == 4
namespace
{
AEffect record{};
}
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    record.magic = kEffectMagic;
    return &record;
}
#elif BAD_PLUGIN_KIND == 5
namespace
{
AEffect record{};

VstIntPtr answerNothing(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

void processNothing(AEffect*, float**, float**, VstInt32) {}
} // namespace
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    record.magic = kEffectMagic;
    record.dispatcher = answerNothing;
    record.processReplacing = processNothing;
    record.flags = effFlagsCanReplacing;
    record.numInputs = 1000000000;
    record.numOutputs = 1000000000;
    return &record;
}
#endif
