#pragma once

#include "platform/mac/AudioUnitApi.h"

#include <vector>

namespace auhost
{

/** One event as a listener heard it. */
struct RecordedEvent
{
    AudioUnitEventType type; // kAudioUnitEvent_...
    AudioUnitParameterID id; // parameter ID, or property ID for a property change
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterValue value; // the value a value change carries; 0 for other events
};

/**
 * An AudioToolbox event listener that records what it hears, in order: value changes and begin
 * and end gestures of the parameters it is told to watch, and property changes. Delivery is
 * synchronous on the notifying thread, so the record is in call order. Single-threaded.
 */
class EventRecorder
{
public:
    EventRecorder();
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    /** Whether the listener was made. */
    bool valid() const { return listener != nullptr; }

    /** Listens to value changes and gestures of one parameter. */
    OSStatus watchParameter(AudioUnit unit, AudioUnitParameterID id,
                            AudioUnitScope scope = kAudioUnitScope_Global,
                            AudioUnitElement element = 0);
    /** Listens to changes of one property. */
    OSStatus watchProperty(AudioUnit unit, AudioUnitPropertyID id,
                           AudioUnitScope scope = kAudioUnitScope_Global,
                           AudioUnitElement element = 0);

    const std::vector<RecordedEvent>& events() const { return heard; }
    void clear() { heard.clear(); }
    AUEventListenerRef handle() const { return listener; }

private:
    static void hear(void* refCon, void* object, const AudioUnitEvent* event, UInt64 hostTime,
                     AudioUnitParameterValue value);

    AUEventListenerRef listener = nullptr;
    std::vector<RecordedEvent> heard;
};

} // namespace auhost
