// Libraries that brs-host must refuse with a clear error. BAD_PLUGIN_KIND selects the fault:
// 1 exports no entry point, 2 returns no effect, 3 returns a record without the VST magic.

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
#endif
