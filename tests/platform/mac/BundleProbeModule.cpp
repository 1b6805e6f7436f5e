// A module that looks for its own bundle while it loads, as a plug-in finds the bundle it was
// loaded from.

#include "platform/mac/CfApi.h"

namespace
{

bool findsItsBundle()
{
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR("com.quillfen.test.probe"));
    return bundle != nullptr && CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle)) > 0;
}

const bool foundAtLoad = findsItsBundle();

} // namespace

extern "C" __attribute__((visibility("default"))) int qfbBundleProbe()
{
    return foundAtLoad ? 1 : 0;
}
