// AudioToolbox's event listeners. Notifications are delivered at once on the notifying thread.
// The registry lock is never held while a listener runs: the interested listeners are collected
// first, and each is checked to be still alive just before it is called, so a listener may add,
// remove or dispose listeners (itself included) from inside its callback.

#include "platform/mac/AudioUnitApi.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

/** One property-change interest, heard through the unit's own property listeners. The unit is
    given the hook's serial, never an address, so a call that arrives after the hook is gone finds
    nothing. */
struct PropertyHook
{
    // Drawn from the same counter as listener serials, so it names one hook and is never 0.
    std::uint64_t serial;
    AudioUnitEvent event;
};

struct AUListenerBase
{
    std::uint64_t serial = 0;
    AUEventListenerProc proc = nullptr;
    void* userData = nullptr;
    // What notify matches against. A property interest is entered here and in hooks as well: this
    // entry hears AUEventListenerNotify, the hook hears the unit's own calls.
    std::vector<AudioUnitEvent> interests;
    std::vector<PropertyHook> hooks;
};

namespace
{

struct ListenerRegistry
{
    // Guards the list, the serial counter and the interests and hooks of the listeners in it. It
    // is not recursive, so isAlive must not be called while it is held.
    std::mutex mutex;
    // Owns its listeners: AUEventListenerCreate releases them into it and AUListenerDispose takes
    // them back to destroy them.
    std::vector<AUListenerBase*> alive;
    // Starts at 1 so that 0 can mean "no hook" in AUEventListenerAddEventType.
    std::uint64_t nextSerial = 1;
};

ListenerRegistry& listeners()
{
    // Made on first use and never destroyed, so calls made while the process exits still find it.
    static ListenerRegistry* const instance = new ListenerRegistry;
    return *instance;
}

// A copy of all that one call needs. Once the lock is released the listener may be disposed of, so
// delivery works from the serial and never follows a pointer to the listener.
struct Delivery
{
    std::uint64_t serial;
    AUEventListenerProc proc;
    void* userData;
    AudioUnitEvent event;
};

bool isParameterEvent(AudioUnitEventType type)
{
    return type == kAudioUnitEvent_ParameterValueChange ||
           type == kAudioUnitEvent_BeginParameterChangeGesture ||
           type == kAudioUnitEvent_EndParameterChangeGesture;
}

bool sameProperty(const AudioUnitProperty& a, const AudioUnitProperty& b)
{
    return a.mAudioUnit == b.mAudioUnit && a.mPropertyID == b.mPropertyID && a.mScope == b.mScope &&
           a.mElement == b.mElement;
}

bool sameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b)
{
    return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID &&
           a.mScope == b.mScope && a.mElement == b.mElement;
}

/** Whether a registered interest hears a notified event (kAUParameterAnyID reaches every
    parameter of the unit and scope). */
bool hears(const AudioUnitEvent& interest, const AudioUnitEvent& notified)
{
    // Types must agree first, because the type also decides which member of mArgument may be read.
    if (interest.mEventType != notified.mEventType)
    {
        return false;
    }
    if (notified.mEventType == kAudioUnitEvent_PropertyChange)
    {
        return sameProperty(interest.mArgument.mProperty, notified.mArgument.mProperty);
    }
    const AudioUnitParameter& want = interest.mArgument.mParameter;
    const AudioUnitParameter& got = notified.mArgument.mParameter;
    // The wildcard is read on the notified side. It ignores the element as well as the parameter,
    // so an interest in any element of that unit and scope is reached.
    if (got.mParameterID == kAUParameterAnyID)
    {
        return want.mAudioUnit == got.mAudioUnit && want.mScope == got.mScope;
    }
    return sameParameter(want, got);
}

bool isAlive(std::uint64_t serial)
{
    ListenerRegistry& r = listeners();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return std::any_of(r.alive.begin(), r.alive.end(),
                       [serial](const AUListenerBase* l) { return l->serial == serial; });
}

void deliver(const std::vector<Delivery>& deliveries, const AudioUnitParameterValue* knownValue)
{
    for (const Delivery& d : deliveries)
    {
        // Asked again before each call, since an earlier callback in this round may have disposed
        // of this listener.
        if (!isAlive(d.serial))
        {
            continue;
        }
        AudioUnitParameterValue value = 0.0f;
        if (d.event.mEventType == kAudioUnitEvent_ParameterValueChange)
        {
            const AudioUnitParameter& p = d.event.mArgument.mParameter;
            // A value known from AUParameterSet is passed on as it is; otherwise the unit is asked
            // for the current one. Gestures and property changes always carry 0.
            if (knownValue != nullptr)
            {
                value = *knownValue;
            }
            else if (AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement,
                                           &value) != noErr)
            {
                // Set again in case the failed call had written something to value.
                value = 0.0f;
            }
        }
        d.proc(d.userData, nullptr, &d.event, 0, value);
    }
}

// Collects under the lock and delivers after releasing it. Interests added by a callback are
// therefore not heard in this round. The sender is only compared, never followed; a null sender
// leaves nobody out.
OSStatus notify(AUListenerBase* sender, const AudioUnitEvent& event,
                const AudioUnitParameterValue* knownValue)
{
    std::vector<Delivery> deliveries;
    {
        ListenerRegistry& r = listeners();
        const std::lock_guard<std::mutex> lock(r.mutex);
        for (const AUListenerBase* l : r.alive)
        {
            if (l == sender)
            {
                continue;
            }
            // There is no early exit after a match: a listener is called once for each matching
            // interest, so one that added the same interest twice is told twice.
            for (const AudioUnitEvent& interest : l->interests)
            {
                if (hears(interest, event))
                {
                    AudioUnitEvent told = event;
                    if (isParameterEvent(event.mEventType))
                    {
                        // An any-parameter notification reaches each listener as its own one.
                        told.mArgument.mParameter = interest.mArgument.mParameter;
                    }
                    deliveries.push_back(Delivery{l->serial, l->proc, l->userData, told});
                }
            }
        }
    }
    // With the any-parameter ID one value cannot be right for several parameters, so it is dropped
    // and deliver reads each parameter from its unit.
    deliver(deliveries,
            event.mArgument.mParameter.mParameterID == kAUParameterAnyID ? nullptr : knownValue);
    return noErr;
}

// The caller must hold the registry lock, and keep it while using the answer. The reference is
// only compared with the list, so null or an unlisted pointer gives null without being followed.
AUListenerBase* aliveListener(AUEventListenerRef ref)
{
    ListenerRegistry& r = listeners();
    const auto found = std::find(r.alive.begin(), r.alive.end(), ref);
    return found != r.alive.end() ? *found : nullptr;
}

void* hookRefCon(std::uint64_t serial)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the refCon carries a number
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(serial));
}

// Called by the unit when a hooked property changes. It finds the hook by serial, copies the
// callback under the lock and calls it after unlocking, so the callback may use the listener
// functions.
void propertyTrampoline(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                        AudioUnitElement element)
{
    const auto serial = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(refCon));
    AUEventListenerProc proc = nullptr;
    void* userData = nullptr;
    {
        ListenerRegistry& r = listeners();
        const std::lock_guard<std::mutex> lock(r.mutex);
        for (const AUListenerBase* l : r.alive)
        {
            for (const PropertyHook& hook : l->hooks)
            {
                const AudioUnitProperty& want = hook.event.mArgument.mProperty;
                // The unit's listener is registered by property ID alone and is called for changes
                // in other scopes and elements too, so those are filtered out here.
                if (hook.serial == serial && want.mAudioUnit == unit && want.mScope == scope &&
                    want.mElement == element)
                {
                    proc = l->proc;
                    userData = l->userData;
                }
            }
        }
    }
    // Either the hook has been removed or the change was in another scope or element.
    if (proc == nullptr)
    {
        return;
    }
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_PropertyChange;
    event.mArgument.mProperty = AudioUnitProperty{unit, id, scope, element};
    proc(userData, nullptr, &event, 0, 0.0f);
}

// Call it without the registry lock, as it enters the unit. The unit, property, function and
// serial must be the same as when the hook was added, or the unit would not find the entry.
void removeHook(const PropertyHook& hook)
{
    const AudioUnitProperty& p = hook.event.mArgument.mProperty;
    AudioUnitRemovePropertyListenerWithUserData(p.mAudioUnit, p.mPropertyID, &propertyTrampoline,
                                                hookRefCon(hook.serial));
}

} // namespace

extern "C"
{

    OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inUserData,
                                   CFRunLoopRef /*inRunLoop*/, CFStringRef /*inRunLoopMode*/,
                                   Float32 /*inNotificationInterval*/,
                                   Float32 /*inValueChangeGranularity*/,
                                   AUEventListenerRef* outListener)
    {
        if (inProc == nullptr || outListener == nullptr)
        {
            return kAudio_ParamError;
        }
        auto listener = std::make_unique<AUListenerBase>();
        listener->proc = inProc;
        listener->userData = inUserData;
        // The lock is taken once the listener is filled in, so other threads see it in the list
        // only when it is complete.
        ListenerRegistry& r = listeners();
        const std::lock_guard<std::mutex> lock(r.mutex);
        listener->serial = r.nextSerial++;
        r.alive.push_back(listener.get());
        *outListener = listener.release();
        return noErr;
    }

    OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* /*inObject*/,
                                         const AudioUnitEvent* inEvent)
    {
        // The property change is the highest event type accepted; anything above it is refused
        // before it can be stored.
        if (inEvent == nullptr || inEvent->mEventType > kAudioUnitEvent_PropertyChange)
        {
            return kAudio_ParamError;
        }
        std::uint64_t hook = 0;
        {
            ListenerRegistry& r = listeners();
            const std::lock_guard<std::mutex> lock(r.mutex);
            AUListenerBase* listener = aliveListener(inListener);
            if (listener == nullptr)
            {
                return kAudio_ParamError;
            }
            listener->interests.push_back(*inEvent);
            if (inEvent->mEventType == kAudioUnitEvent_PropertyChange)
            {
                hook = r.nextSerial++;
                listener->hooks.push_back(PropertyHook{hook, *inEvent});
            }
        }
        // Done after unlocking because it enters the unit. The hook is already recorded, so a
        // change reported as soon as the unit knows the trampoline finds its listener.
        if (hook != 0)
        {
            const AudioUnitProperty& p = inEvent->mArgument.mProperty;
            return AudioUnitAddPropertyListener(p.mAudioUnit, p.mPropertyID, &propertyTrampoline,
                                                hookRefCon(hook));
        }
        return noErr;
    }

    // Removes every interest equal to the event, duplicates included, and answers noErr even when
    // none matched.
    OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* /*inObject*/,
                                            const AudioUnitEvent* inEvent)
    {
        if (inEvent == nullptr)
        {
            return kAudio_ParamError;
        }
        // Hooks are moved out under the lock and taken off their units after it. In between, the
        // trampoline no longer finds their serials, so a late call does nothing.
        std::vector<PropertyHook> dropped;
        {
            ListenerRegistry& r = listeners();
            const std::lock_guard<std::mutex> lock(r.mutex);
            AUListenerBase* listener = aliveListener(inListener);
            if (listener == nullptr)
            {
                return kAudio_ParamError;
            }
            auto& in = listener->interests;
            in.erase(std::remove_if(in.begin(), in.end(),
                                    [&](const AudioUnitEvent& e)
                                    {
                                        return e.mEventType == inEvent->mEventType &&
                                               (e.mEventType == kAudioUnitEvent_PropertyChange
                                                    ? sameProperty(e.mArgument.mProperty,
                                                                   inEvent->mArgument.mProperty)
                                                    : sameParameter(e.mArgument.mParameter,
                                                                    inEvent->mArgument.mParameter));
                                    }),
                     in.end());
            auto& hooks = listener->hooks;
            for (auto it = hooks.begin(); it != hooks.end();)
            {
                if (inEvent->mEventType == kAudioUnitEvent_PropertyChange &&
                    sameProperty(it->event.mArgument.mProperty, inEvent->mArgument.mProperty))
                {
                    dropped.push_back(*it);
                    // erase answers the element after the removed one, so the iterator moves on
                    // only in the other branch.
                    it = hooks.erase(it);
                }
                else
                {
                    ++it;
                }
            }
        }
        for (const PropertyHook& hook : dropped)
        {
            removeHook(hook);
        }
        return noErr;
    }

    OSStatus AUListenerDispose(AUParameterListenerRef inListener)
    {
        // Declared outside the locked block so that the listener outlives it: the hooks are still
        // read below, and the listener is destroyed on return.
        std::unique_ptr<AUListenerBase> listener;
        {
            ListenerRegistry& r = listeners();
            const std::lock_guard<std::mutex> lock(r.mutex);
            const auto found = std::find(r.alive.begin(), r.alive.end(), inListener);
            if (found == r.alive.end())
            {
                return kAudio_ParamError;
            }
            listener.reset(*found);
            // From here on isAlive answers false, so deliveries already collected for this
            // listener are skipped. A second dispose of it finds nothing and answers an error.
            r.alive.erase(found);
        }
        for (const PropertyHook& hook : listener->hooks)
        {
            removeHook(hook);
        }
        return noErr;
    }

    OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* /*inSendingObject*/,
                                   const AudioUnitEvent* inEvent)
    {
        if (inEvent == nullptr || inEvent->mEventType > kAudioUnitEvent_PropertyChange)
        {
            return kAudio_ParamError;
        }
        return notify(inSendingListener, *inEvent, nullptr);
    }

    OSStatus AUParameterSet(AUParameterListenerRef inSendingListener, void* /*inSendingObject*/,
                            const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                            UInt32 inBufferOffsetInFrames)
    {
        if (inParameter == nullptr)
        {
            return kAudio_ParamError;
        }
        // The unit is set before anyone is told, so a listener that reads the parameter back finds
        // the change made. If the unit refuses, nobody is notified.
        const OSStatus status = AudioUnitSetParameter(
            inParameter->mAudioUnit, inParameter->mParameterID, inParameter->mScope,
            inParameter->mElement, inValue, inBufferOffsetInFrames);
        if (status != noErr)
        {
            return status;
        }
        AudioUnitEvent event{};
        event.mEventType = kAudioUnitEvent_ParameterValueChange;
        event.mArgument.mParameter = *inParameter;
        // Passes the value along, so listeners get the number that was set without the unit being
        // asked again.
        return notify(inSendingListener, event, &inValue);
    }

    OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener,
                                       void* /*inSendingObject*/,
                                       const AudioUnitParameter* inParameter)
    {
        if (inParameter == nullptr)
        {
            return kAudio_ParamError;
        }
        AudioUnitEvent event{};
        event.mEventType = kAudioUnitEvent_ParameterValueChange;
        event.mArgument.mParameter = *inParameter;
        // Sets nothing: it announces a change already made, and with no known value each listener
        // gets what the unit answers at delivery.
        return notify(inSendingListener, event, nullptr);
    }

} // extern "C"
