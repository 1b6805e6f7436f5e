#include "platform/vstgui/KitTypes.h"

#include <cstdio>

namespace
{
long liveObjects = 0;

const CFontDesc systemFont("Helvetica", 12);
const CFontDesc veryBigFont("Helvetica", 18);
const CFontDesc bigFont("Helvetica", 14);
const CFontDesc normalFont("Helvetica", 12);
const CFontDesc smallFont("Helvetica", 11);
const CFontDesc verySmallFont("Helvetica", 9);
} // namespace

const CFontRef kSystemFont = &systemFont;
const CFontRef kNormalFontVeryBig = &veryBigFont;
const CFontRef kNormalFontBig = &bigFont;
const CFontRef kNormalFont = &normalFont;
const CFontRef kNormalFontSmall = &smallFont;
const CFontRef kNormalFontVerySmall = &verySmallFont;

void CResourceDescription::fileName(char* name, std::size_t capacity) const
{
    if (capacity == 0)
        return;
    std::snprintf(name, capacity, "bmp%05ld.png", id);
}

CReferenceCounter::CReferenceCounter()
{
    ++liveObjects;
}

CReferenceCounter::~CReferenceCounter()
{
    --liveObjects;
}

void CReferenceCounter::forget()
{
    if (--nbReference <= 0)
        delete this;
}

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, behind cairo's text drawing, keeps its configuration and caches for the life of the
// process; the leak checker of sanitizer builds is told so here.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif

namespace platform::gui
{

long liveObjectCount()
{
    return liveObjects;
}

} // namespace platform::gui
