/*
 * Implements shared ownership and the default identity behaviour of Core Foundation objects. The C
 * calls turn a reference into a CfObject with asObject, deal with null themselves and leave the
 * rest to the object's members, some of which derived classes override. An atomic count that
 * starts at one decides the lifetime, and the release that takes it to zero deletes the object.
 * Immortal objects skip the count.
 */
#include "platform/mac/CfObject.h"

#include <cstdio>
#include <limits>
#include <mutex>
#include <typeinfo>

namespace platform::mac
{

namespace
{
// What CFGetRetainCount answers for a constant: large enough that no caller mistakes it for a
// count it could bring to zero.
constexpr CFIndex kImmortalRetainCount = std::numeric_limits<CFIndex>::max() / 2;

std::atomic<CFTypeID> nextTypeId{kFirstRegisteredTypeId};
} // namespace

// The first call answers 64 and each later call the next number; relaxed order is enough because
// only uniqueness matters.
CFTypeID registerType(const char* /*name*/)
{
    return nextTypeId.fetch_add(1, std::memory_order_relaxed);
}

CfObject::~CfObject() = default;

void CfObject::retain() const
{
    if (!mImmortal)
    {
        mRefs.fetch_add(1, std::memory_order_relaxed);
    }
}

bool CfObject::tryRetain() const
{
    if (mImmortal)
    {
        return true;
    }
    CFIndex refs = mRefs.load(std::memory_order_relaxed);
    // A plain increment could raise 0 back to 1 while another thread is already deleting the
    // object, so the count changes only if it still has the positive value read. A failed exchange
    // reloads refs.
    while (refs > 0)
    {
        if (mRefs.compare_exchange_weak(refs, refs + 1, std::memory_order_relaxed))
        {
            return true;
        }
    }
    return false;
}

void CfObject::release() const
{
    if (mImmortal)
    {
        return;
    }
    // acq_rel: the destroying thread sees every change made before the other releases.
    if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        delete this;
    }
}

CFIndex CfObject::retainCount() const
{
    return mImmortal ? kImmortalRetainCount : mRefs.load(std::memory_order_relaxed);
}

bool CfObject::equals(const CfObject& other) const
{
    return this == &other;
}

CFHashCode CfObject::hash() const
{
    return reinterpret_cast<CFHashCode>(this);
}

std::string CfObject::describe() const
{
    char text[64];
    std::snprintf(text, sizeof text, "<object %p of type %lu>", static_cast<const void*>(this),
                  mTypeId);
    return text;
}

} // namespace platform::mac

using platform::mac::asObject;

extern "C"
{
    const CFAllocatorRef kCFAllocatorDefault = nullptr;

    CFTypeRef CFRetain(CFTypeRef cf)
    {
        if (const auto* object = asObject(cf))
        {
            object->retain();
        }
        return cf;
    }

    void CFRelease(CFTypeRef cf)
    {
        if (const auto* object = asObject(cf))
        {
            object->release();
        }
    }

    CFIndex CFGetRetainCount(CFTypeRef cf)
    {
        const auto* object = asObject(cf);
        return object != nullptr ? object->retainCount() : 0;
    }

    CFTypeID CFGetTypeID(CFTypeRef cf)
    {
        const auto* object = asObject(cf);
        return object != nullptr ? object->typeId() : 0;
    }

    // Null equals nothing, not even null. Type numbers are compared before equals runs because
    // overrides such as CfString's cast other to their own class without checking it.
    Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2)
    {
        const auto* a = asObject(cf1);
        const auto* b = asObject(cf2);
        if (a == nullptr || b == nullptr)
        {
            return false;
        }
        if (a == b)
        {
            return true;
        }
        return a->typeId() == b->typeId() && a->equals(*b);
    }

    CFHashCode CFHash(CFTypeRef cf)
    {
        const auto* object = asObject(cf);
        return object != nullptr ? object->hash() : 0;
    }

    CFStringRef CFCopyDescription(CFTypeRef cf)
    {
        const auto* object = asObject(cf);
        return platform::mac::makeString(object != nullptr ? object->describe() : "(null)");
    }
}
