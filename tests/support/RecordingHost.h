#pragma once

// A VST 2.4 host callback that records every call an effect makes and answers from a small table,
// for the tests that drive an effect or an editor directly. One record for the whole test program;
// test thread only (an effect under test calls it on that thread).

#include "platform/vst/Vst24Abi.h"

#include <functional>
#include <utility>
#include <vector>

namespace testhost
{

/** One host callback call as the effect made it. */
struct HostCall
{
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

/** What the host answers: the version question, begin and end of an edit, everything else. */
struct HostAnswers
{
    VstIntPtr version = kVstVersion;
    VstIntPtr edit = 1;
    VstIntPtr other = 0;
};

inline std::vector<HostCall>& hostCalls()
{
    static std::vector<HostCall> calls;
    return calls;
}

inline HostAnswers& hostAnswers()
{
    static HostAnswers answers;
    return answers;
}

/** Called inside every host call once it is recorded (nothing when empty): a test reads the
 * effect back here, as a host does inside its callback. */
inline std::function<void(const HostCall&)>& duringHostCall()
{
    static std::function<void(const HostCall&)> hook;
    return hook;
}

/** Forgets the calls and restores the default answers and an empty hook. */
inline void resetHost()
{
    hostCalls().clear();
    hostAnswers() = HostAnswers{};
    duringHostCall() = nullptr;
}

/** Answers `answer` to every call, the version question included. */
inline void answerEverything(VstIntPtr answer)
{
    hostAnswers() = HostAnswers{answer, answer, answer};
}

inline VstIntPtr recordingHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                               void* /*ptr*/, float opt)
{
    const HostCall call{effect, opcode, index, value, opt};
    hostCalls().push_back(call);
    if (duringHostCall())
    {
        duringHostCall()(call);
    }
    const HostAnswers& answers = hostAnswers();
    if (opcode == audioMasterVersion)
    {
        return answers.version;
    }
    if (opcode == audioMasterBeginEdit || opcode == audioMasterEndEdit)
    {
        return answers.edit;
    }
    return answers.other;
}

/** The recorded calls other than the version question, as opcode and index pairs. */
inline std::vector<std::pair<VstInt32, VstInt32>> editCalls()
{
    std::vector<std::pair<VstInt32, VstInt32>> out;
    for (const HostCall& c : hostCalls())
    {
        if (c.opcode != audioMasterVersion)
        {
            out.emplace_back(c.opcode, c.index);
        }
    }
    return out;
}

} // namespace testhost
