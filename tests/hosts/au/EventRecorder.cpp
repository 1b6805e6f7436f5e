/*
 * Turns Audio Unit notifications into a list that a test can inspect. The constructor creates one
 * listener with this object as its user data, the watch methods subscribe it to events, and hear
 * appends a flattened record for each one that arrives. The listener holds a raw pointer to the
 * recorder, so the object has to outlive it; the destructor disposes of it.
 */
#include "tests/hosts/au/EventRecorder.h"

namespace auhost
{

EventRecorder::EventRecorder()
{
    if (AUEventListenerCreate(&EventRecorder::hear, this, nullptr, nullptr, 0.0f, 0.0f,
                              &listener) != 0)
        listener = nullptr;
}

EventRecorder::~EventRecorder()
{
    if (listener)
        AUListenerDispose(listener);
}

OSStatus EventRecorder::watchParameter(AudioUnit unit, AudioUnitParameterID id,
                                       AudioUnitScope scope, AudioUnitElement element)
{
    // One subscription per event type. The first refusal ends the loop, and types added before it
    // stay subscribed.
    for (const AudioUnitEventType type :
         {kAudioUnitEvent_ParameterValueChange, kAudioUnitEvent_BeginParameterChangeGesture,
          kAudioUnitEvent_EndParameterChangeGesture})
    {
        AudioUnitEvent event{};
        event.mEventType = type;
        event.mArgument.mParameter = AudioUnitParameter{unit, id, scope, element};
        if (const OSStatus status = AUEventListenerAddEventType(listener, this, &event);
            status != 0)
            return status;
    }
    return 0;
}

OSStatus EventRecorder::watchProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                      AudioUnitElement element)
{
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_PropertyChange;
    event.mArgument.mProperty = AudioUnitProperty{unit, id, scope, element};
    return AUEventListenerAddEventType(listener, this, &event);
}

void EventRecorder::hear(void* refCon, void* /*object*/, const AudioUnitEvent* event,
                         UInt64 /*hostTime*/, AudioUnitParameterValue value)
{
    auto* self = static_cast<EventRecorder*>(refCon);
    if (!event)
        return;
    RecordedEvent r{};
    r.type = event->mEventType;
    // mArgument is a union, so the event type decides which member may be read.
    if (event->mEventType == kAudioUnitEvent_PropertyChange)
    {
        r.id = event->mArgument.mProperty.mPropertyID;
        r.scope = event->mArgument.mProperty.mScope;
        r.element = event->mArgument.mProperty.mElement;
    }
    else
    {
        r.id = event->mArgument.mParameter.mParameterID;
        r.scope = event->mArgument.mParameter.mScope;
        r.element = event->mArgument.mParameter.mElement;
        // Gestures carry no value of their own, so 0 is stored whatever the callback was passed.
        r.value = event->mEventType == kAudioUnitEvent_ParameterValueChange ? value : 0.0f;
    }
    self->heard.push_back(r);
}

} // namespace auhost
