#pragma once

// The built QuillfenBRS.component driven as a Mac host drives it: loaded once per process by the
// Audio Unit test host, each test opening its own instance. Where a check needs the effect inside
// the unit, it reaches it through the unit's property 5000 and may wrap the AEffect record's
// entries to record and mirror what the adapter sends.

#include "platform/vst/EffectBase.h"
#include "tests/hosts/au/HostedUnit.h"
#include "tests/hosts/au/LoadedBundle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace auplug
{

constexpr UInt32 kNumParams = 7;
constexpr int kNumPresets = 10;

/** The one registration of the bundle in this process. */
inline const auhost::LoadedBundle& bundle()
{
    static auhost::LoadedBundle loaded;
    static const bool ok = []
    {
        std::string error;
        const bool done = loaded.load(QFB_AU_BUNDLE_PATH, error);
        EXPECT_TRUE(done) << error;
        return done;
    }();
    (void)ok;
    return loaded;
}

/** A fixture with one open instance of the unit. */
class AuPlugTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(unit.open(bundle().component(), error)) << error;
    }

    /** The effect inside the unit (property 5000). */
    AudioEffect* effect() const
    {
        AudioEffect* out = nullptr;
        EXPECT_EQ(unit.get(5000, kAudioUnitScope_Global, 0, out), 0);
        return out;
    }
    AEffect* record() const { return effect()->getAeffect(); }

    /** The unit's global parameter IDs. */
    std::vector<AudioUnitParameterID> ids() const
    {
        std::vector<AudioUnitParameterID> out;
        EXPECT_EQ(unit.parameterList(kAudioUnitScope_Global, out), 0);
        return out;
    }

    auhost::HostedUnit unit;
};

/** One request the adapter sent to the effect's dispatcher. */
struct Request
{
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
    bool operator==(const Request& o) const
    {
        return opcode == o.opcode && index == o.index && value == o.value && opt == o.opt;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Request& r)
{
    return os << "{" << r.opcode << ", " << r.index << ", " << r.value << ", " << r.opt << "}";
}

/** Records every request the adapter sends to the effect's dispatcher (and the MIDI event of an
    effProcessEvents) and forwards it; restores the record's dispatcher when it goes. */
class RequestRecorder
{
public:
    explicit RequestRecorder(AEffect* unitRecord) : target(unitRecord), forward(target->dispatcher)
    {
        current = this;
        target->dispatcher = &wrapped;
    }
    ~RequestRecorder()
    {
        target->dispatcher = forward;
        current = nullptr;
    }
    RequestRecorder(const RequestRecorder&) = delete;
    RequestRecorder& operator=(const RequestRecorder&) = delete;

    std::vector<Request> requests;
    std::vector<VstMidiEvent> midi;
    std::vector<VstInt32> eventCounts;

private:
    static VstIntPtr wrapped(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                             void* ptr, float opt)
    {
        RequestRecorder& r = *current;
        r.requests.push_back({opcode, index, value, opt});
        if (opcode == effProcessEvents && ptr != nullptr)
        {
            const auto* events = static_cast<const VstEvents*>(ptr);
            r.eventCounts.push_back(events->numEvents);
            r.midi.push_back(*reinterpret_cast<const VstMidiEvent*>(events->events[0]));
        }
        return r.forward(e, opcode, index, value, ptr, opt);
    }

    static inline RequestRecorder* current = nullptr;
    AEffect* target;
    AEffectDispatcherProc forward;
};

} // namespace auplug
