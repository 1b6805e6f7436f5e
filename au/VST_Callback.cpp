/*
 * Turns an effect's calls to its host into Audio Unit parameter changes and gesture events. The
 * version query needs only a non-null record and is answered before the adapter is looked up; the
 * edit opcodes also need an adapter and a valid parameter index. One flag per parameter, held by
 * the adapter, links the begin, automate and end calls.
 */
#include "au/AUPlug.h"

namespace
{

void notifyGesture(AudioUnit unit, AudioUnitEventType type, AudioUnitParameterID id)
{
    AudioUnitEvent event{};
    event.mEventType = type;
    event.mArgument.mParameter = AudioUnitParameter{unit, id, kAudioUnitScope_Global, 0};
    AUEventListenerNotify(nullptr, nullptr, &event);
}

} // namespace

VstIntPtr VST_Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr /*value*/,
                       void* /*ptr*/, float opt)
{
    if (effect == nullptr)
    {
        return 0;
    }
    if (opcode == audioMasterVersion)
    {
        return 2;
    }
    // A record whose adapter is still being made or has gone.
    auto* plug = static_cast<AUPlug*>(effect->user);
    if (plug == nullptr || plug->mGestureActive == nullptr)
    {
        return 0;
    }
    // Must come before mGestureActive is indexed; with 7 parameters, indices 0 to 6 pass.
    if (index < 0 || index >= effect->numParams)
    {
        return 0;
    }
    const AudioUnit unit = plug->GetComponentInstance();
    const auto id = static_cast<AudioUnitParameterID>(index);
    bool& gesture = plug->mGestureActive[index];
    switch (opcode)
    {
    case audioMasterAutomate:
    {
        // A lone automate call is sent as begin, change, end. Between audioMasterBeginEdit and
        // audioMasterEndEdit the flag is set, so only the change goes out and the open gesture is
        // not split.
        if (!gesture)
        {
            notifyGesture(unit, kAudioUnitEvent_BeginParameterChangeGesture, id);
        }
        const AudioUnitParameter parameter{unit, id, kAudioUnitScope_Global, 0};
        AUParameterSet(nullptr, nullptr, &parameter, opt, 0);
        if (!gesture)
        {
            notifyGesture(unit, kAudioUnitEvent_EndParameterChangeGesture, id);
        }
        return 0;
    }
    case audioMasterBeginEdit:
        gesture = true;
        notifyGesture(unit, kAudioUnitEvent_BeginParameterChangeGesture, id);
        return 1;
    case audioMasterEndEdit:
        gesture = false;
        notifyGesture(unit, kAudioUnitEvent_EndParameterChangeGesture, id);
        return 1;
    default:
        return 0;
    }
}
