/*
 * Gives a component instance its default lifecycle hooks and answers the Component Manager's
 * close, version and can-do calls, next to the lock shared by all instances while one is being
 * opened.
 */
#include "platform/ausdk/ComponentCore.h"

// Recursive, so a constructor that opens another component on the same thread does not deadlock on
// its own lock.
std::recursive_mutex ComponentInitLocker::sComponentOpenMutex;

ComponentBase::ComponentBase(ComponentInstance inInstance) : mComponentInstance(inInstance) {}

ComponentBase::~ComponentBase() = default;

void ComponentBase::PostConstructor() {}

void ComponentBase::PreDestructor() {}

OSStatus ComponentBase::Version()
{
    return 0;
}

ComponentDescription ComponentBase::GetComponentDescription() const
{
    ComponentDescription desc{};
    if (GetComponentInfo(reinterpret_cast<Component>(mComponentInstance), &desc, nullptr, nullptr,
                         nullptr) != noErr)
    {
        // A failed lookup may have written some fields, so they are zeroed again.
        desc = ComponentDescription{};
    }
    return desc;
}

bool ComponentBase::HandlesSelector(SInt16 selector)
{
    return selector == kComponentOpenSelect || selector == kComponentCloseSelect ||
           selector == kComponentCanDoSelect || selector == kComponentVersionSelect;
}

OSStatus ComponentBase::ComponentEntryDispatch(ComponentParameters* params, ComponentBase* This)
{
    return platform::ausdk::guardedDispatch(
        params, This,
        [&]() -> OSStatus
        {
            switch (params->what)
            {
            case kComponentCloseSelect:
                // Must come before the delete, while virtual calls still reach the derived class;
                // nothing may touch This afterwards.
                This->PreDestructor();
                delete This;
                return noErr;
            case kComponentVersionSelect:
                return This->Version();
            case kComponentCanDoSelect:
                return HandlesSelector(static_cast<SInt16>(params->params[0])) ? 1 : 0;
            default:
                return badComponentSelector;
            }
        });
}
