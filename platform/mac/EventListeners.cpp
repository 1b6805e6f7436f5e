// AudioToolbox's event listeners. Notifications are delivered at once on the notifying thread.
// The registry lock is never held while a listener runs: the interested listeners are collected
// first, and each is checked to be still alive just before it is called, so a listener may add,
// remove or dispose listeners (itself included) from inside its callback.

#include "platform/mac/AudioUnitApi.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

struct PropertyHook;

struct AUListenerBase
{
    std::uint64_t serial = 0;
    AUEventListenerProc proc = nullptr;
    void* userData = nullptr;
    std::vector<AudioUnitEvent> interests;
    std::vector<std::unique_ptr<PropertyHook>> hooks;
};

/** One property-change interest, heard through the unit's own property listeners. */
struct PropertyHook
{
    std::uint64_t listener;
    AudioUnitEvent event;
};

namespace
{

struct ListenerRegistry
{
    std::mutex mutex;
    std::vector<AUListenerBase*> alive;
    std::uint64_t nextSerial = 1;
};

ListenerRegistry& listeners()
{
    static ListenerRegistry* const instance = new ListenerRegistry;
    return *instance;
}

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
        if (!isAlive(d.serial))
        {
            continue;
        }
        AudioUnitParameterValue value = 0.0f;
        if (d.event.mEventType == kAudioUnitEvent_ParameterValueChange)
        {
            const AudioUnitParameter& p = d.event.mArgument.mParameter;
            if (knownValue != nullptr)
            {
                value = *knownValue;
            }
            else if (AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement,
                                           &value) != noErr)
            {
                value = 0.0f;
            }
        }
        d.proc(d.userData, nullptr, &d.event, 0, value);
    }
}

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
    deliver(deliveries,
            event.mArgument.mParameter.mParameterID == kAUParameterAnyID ? nullptr : knownValue);
    return noErr;
}

AUListenerBase* aliveListener(AUEventListenerRef ref)
{
    ListenerRegistry& r = listeners();
    const auto found = std::find(r.alive.begin(), r.alive.end(), ref);
    return found != r.alive.end() ? *found : nullptr;
}

void propertyTrampoline(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                        AudioUnitElement element)
{
    const auto* hook = static_cast<const PropertyHook*>(refCon);
    const AudioUnitProperty& want = hook->event.mArgument.mProperty;
    if (want.mScope != scope || want.mElement != element || want.mAudioUnit != unit)
    {
        return;
    }
    AUEventListenerProc proc = nullptr;
    void* userData = nullptr;
    {
        ListenerRegistry& r = listeners();
        const std::lock_guard<std::mutex> lock(r.mutex);
        for (const AUListenerBase* l : r.alive)
        {
            if (l->serial == hook->listener)
            {
                proc = l->proc;
                userData = l->userData;
            }
        }
    }
    if (proc == nullptr)
    {
        return;
    }
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_PropertyChange;
    event.mArgument.mProperty = AudioUnitProperty{unit, id, scope, element};
    proc(userData, nullptr, &event, 0, 0.0f);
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
        if (inEvent == nullptr || inEvent->mEventType > kAudioUnitEvent_PropertyChange)
        {
            return kAudio_ParamError;
        }
        PropertyHook* hook = nullptr;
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
                listener->hooks.push_back(
                    std::make_unique<PropertyHook>(PropertyHook{listener->serial, *inEvent}));
                hook = listener->hooks.back().get();
            }
        }
        if (hook != nullptr)
        {
            const AudioUnitProperty& p = inEvent->mArgument.mProperty;
            return AudioUnitAddPropertyListener(p.mAudioUnit, p.mPropertyID, &propertyTrampoline,
                                                hook);
        }
        return noErr;
    }

    OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* /*inObject*/,
                                            const AudioUnitEvent* inEvent)
    {
        if (inEvent == nullptr)
        {
            return kAudio_ParamError;
        }
        std::vector<std::unique_ptr<PropertyHook>> dropped;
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
                    sameProperty((*it)->event.mArgument.mProperty, inEvent->mArgument.mProperty))
                {
                    dropped.push_back(std::move(*it));
                    it = hooks.erase(it);
                }
                else
                {
                    ++it;
                }
            }
        }
        for (const auto& hook : dropped)
        {
            const AudioUnitProperty& p = hook->event.mArgument.mProperty;
            AudioUnitRemovePropertyListenerWithUserData(p.mAudioUnit, p.mPropertyID,
                                                        &propertyTrampoline, hook.get());
        }
        return noErr;
    }

    OSStatus AUListenerDispose(AUParameterListenerRef inListener)
    {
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
            r.alive.erase(found);
        }
        for (const auto& hook : listener->hooks)
        {
            const AudioUnitProperty& p = hook->event.mArgument.mProperty;
            AudioUnitRemovePropertyListenerWithUserData(p.mAudioUnit, p.mPropertyID,
                                                        &propertyTrampoline, hook.get());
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
        return notify(inSendingListener, event, nullptr);
    }

} // extern "C"
