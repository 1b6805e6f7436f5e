#pragma once

// The component layer of an Audio Unit: ComponentBase (the object the Component Manager's calls
// reach), the process-wide open lock, the entry template that makes and dispatches an
// implementation, and the one place where exceptions become statuses.

#include "platform/mac/AudioUnitApi.h"

#include <memory>
#include <mutex>
#include <new>

namespace platform::ausdk
{

/**
 * Runs call and answers its status; an exception becomes the status: std::bad_alloc -108
 * (memFullErr), a thrown 32-bit status itself, a thrown 16-bit status widened with its sign,
 * anything else -1. Every entry of the base classes goes through here.
 */
template <typename Call> OSStatus guardedCall(Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (const std::bad_alloc&)
    {
        return memFullErr;
    }
    catch (OSStatus status)
    {
        return status;
    }
    catch (SInt16 status)
    {
        return status;
    }
    catch (...)
    {
        return -1;
    }
}

/**
 * One selector dispatch through guardedCall: null params answer paramErr and a null object
 * badComponentInstance, before `call` runs. The base classes' ComponentEntryDispatch go through
 * here.
 */
template <typename Object, typename Call>
OSStatus guardedDispatch(const ComponentParameters* params, const Object* object,
                         Call&& call) noexcept
{
    return guardedCall(
        [&]() -> OSStatus
        {
            if (params == nullptr)
            {
                return paramErr;
            }
            if (object == nullptr)
            {
                return badComponentInstance;
            }
            return call();
        });
}

} // namespace platform::ausdk

/** The object behind one open component instance. Made by ComponentEntryPoint on the open
    selector, destroyed by the close selector. */
class ComponentBase
{
public:
    explicit ComponentBase(ComponentInstance inInstance);
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;
    virtual ~ComponentBase();

    /** Runs once after construction, before the instance answers any call. */
    virtual void PostConstructor();
    /** Runs once before destruction (the close selector). */
    virtual void PreDestructor();
    /** The component version (the Version selector). */
    virtual OSStatus Version();

    ComponentInstance GetComponentInstance() const { return mComponentInstance; }
    /** Type, subtype and manufacturer as the Component Manager reports them for this instance;
        zeros when it does not know the instance. */
    ComponentDescription GetComponentDescription() const;

    /** The Component Manager selectors: close (PreDestructor, then delete), can-do, version;
        badComponentSelector for any other. */
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, ComponentBase* This);
    /** Whether ComponentEntryDispatch handles the selector. */
    static bool HandlesSelector(SInt16 selector);

private:
    ComponentInstance mComponentInstance;
};

/** The process-wide lock held while a component instance is constructed. */
class ComponentInitLocker
{
public:
    ComponentInitLocker() { sComponentOpenMutex.lock(); }
    ~ComponentInitLocker() { sComponentOpenMutex.unlock(); }
    ComponentInitLocker(const ComponentInitLocker&) = delete;
    ComponentInitLocker& operator=(const ComponentInitLocker&) = delete;

    static std::recursive_mutex sComponentOpenMutex;
};

/**
 * The entry of a component whose instances are Implementor objects:
 * - open (params[0] the new instance): under the open lock, constructs an Implementor on the
 *   instance, runs its PostConstructor, records it with SetComponentInstanceStorage; 0. A failure
 *   frees what was made and releases the lock on every path;
 * - any other selector: Implementor::ComponentEntryDispatch(params, obj); a null obj answers
 *   badComponentInstance, null params paramErr;
 * - exceptions become statuses (platform::ausdk::guardedCall).
 */
template <class Implementor> class ComponentEntryPoint
{
public:
    static ComponentResult Dispatch(ComponentParameters* params, Implementor* obj) noexcept
    {
        return platform::ausdk::guardedCall(
            [&]() -> OSStatus
            {
                if (params == nullptr)
                {
                    return paramErr;
                }
                if (params->what == kComponentOpenSelect)
                {
                    ComponentInitLocker lock;
                    // The open selector carries the new instance in its first parameter word,
                    // an integer of pointer width, as the Component Manager defines it.
                    // NOLINTNEXTLINE(performance-no-int-to-ptr)
                    auto* instance = reinterpret_cast<ComponentInstance>(params->params[0]);
                    // A failed allocation is answered by guardedCall.
                    std::unique_ptr<Implementor> object(
                        new Implementor(instance)); // NOLINT(bugprone-unhandled-exception-at-new)
                    object->PostConstructor();
                    SetComponentInstanceStorage(instance, reinterpret_cast<Handle>(object.get()));
                    (void)object.release(); // owned by the instance's storage from now on
                    return noErr;
                }
                if (obj == nullptr)
                {
                    return badComponentInstance;
                }
                return Implementor::ComponentEntryDispatch(params, obj);
            });
    }
};
