#pragma once

#include "platform/mac/AudioUnitApi.h"

#include <string>
#include <vector>

namespace auhost
{

/** The canonical Audio Unit format: 32-bit float, packed, non-interleaved, at `rate` Hz. */
AudioStreamBasicDescription canonicalFormat(Float64 rate, UInt32 channels);

/**
 * One open instance of a registered component, reached only through the Component Manager and
 * AudioUnit calls. The helpers are thin: each makes one call and answers its status. Closing
 * (or the destructor) closes the instance. Not copyable. Single-threaded, as a host's main
 * thread.
 */
class HostedUnit
{
public:
    HostedUnit() = default;
    ~HostedUnit();
    HostedUnit(const HostedUnit&) = delete;
    HostedUnit& operator=(const HostedUnit&) = delete;

    /** Opens an instance of `component`; false with a reason when the component refuses. */
    bool open(Component component, std::string& error);
    void close();
    AudioUnit handle() const { return unit; }

    OSStatus propertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                          UInt32& size, Boolean& writable) const;
    /** `size` in: the buffer's bytes; out: what the unit wrote. */
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* data, UInt32& size) const;
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) const;

    /** A fixed-size property read into `value`; fails with -50 unless the unit wrote it whole. */
    template <class T>
    OSStatus get(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                 T& value) const
    {
        UInt32 size = sizeof(T);
        const OSStatus status = getProperty(id, scope, element, &value, size);
        return status == 0 && size != sizeof(T) ? -50 : status;
    }

    template <class T>
    OSStatus set(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                 const T& value) const
    {
        return setProperty(id, scope, element, &value, sizeof(T));
    }

    /** A property of entries of T on element 0 into `out`: as many entries as its info reports
     * bytes for, then read; `out` is empty when either call fails. */
    template <class T>
    OSStatus getList(AudioUnitPropertyID id, AudioUnitScope scope, std::vector<T>& out) const
    {
        out.clear();
        UInt32 size = 0;
        Boolean writable = false;
        OSStatus status = propertyInfo(id, scope, 0, size, writable);
        if (status != 0)
            return status;
        out.resize(size / sizeof(T));
        if (out.empty())
            return 0;
        // The unit is offered the room made, not the size it reported: a size that is not a
        // whole number of entries cannot make it write past the last one.
        size = static_cast<UInt32>(out.size() * sizeof(T));
        status = getProperty(id, scope, 0, out.data(), size);
        out.resize(status == 0 ? size / sizeof(T) : 0);
        return status;
    }

    /** Sets the canonical format at `rate` with `channels` on input and output element 0. */
    OSStatus setFormats(Float64 rate, UInt32 channels) const;
    OSStatus maximumFramesPerSlice(UInt32& frames) const;
    OSStatus setMaximumFramesPerSlice(UInt32 frames) const;

    /**
     * The factory presets: copies of the records of property 24. Their names belong to the unit
     * and stay valid while it is open.
     */
    OSStatus factoryPresets(std::vector<AUPreset>& out) const;
    OSStatus setPresentPreset(const AUPreset& preset) const;
    /** The current preset; its name is a new reference that the caller releases. */
    OSStatus presentPreset(AUPreset& out) const;

    /** The class-info state; a new reference that the caller releases. */
    OSStatus saveState(CFPropertyListRef& out) const;
    OSStatus restoreState(CFPropertyListRef state) const;

    OSStatus parameterList(AudioUnitScope scope, std::vector<AudioUnitParameterID>& out) const;
    OSStatus parameterInfo(AudioUnitParameterID id, AudioUnitParameterInfo& out) const;
    OSStatus parameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const;
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitParameterValue value) const;
    OSStatus setBypass(bool on) const;
    /** Events for the next render only (AudioUnitScheduleParameters). */
    OSStatus scheduleParameters(const std::vector<AudioUnitParameterEvent>& events) const;

    OSStatus initialize() const;
    OSStatus uninitialize() const;
    OSStatus reset() const;

private:
    AudioUnit unit = nullptr;
};

} // namespace auhost
