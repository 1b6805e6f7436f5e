// A module with one Component Manager entry, for the bundle registration tests: it opens, closes
// and answers the version selector with 42.

#include "platform/mac/AudioUnitApi.h"

extern "C" __attribute__((visibility("default"))) ComponentResult
QfbRegistrationEntry(ComponentParameters* params, Handle /*storage*/)
{
    switch (params->what)
    {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
        return noErr;
    case kComponentVersionSelect:
        return 42;
    default:
        return badComponentSelector;
    }
}
