#pragma once

#include "platform/vst/Vst24Abi.h"

#include <string>
#include <vector>

namespace brshost
{

/** One automation message the plug-in sent through audioMasterAutomate. */
struct AutomationEvent
{
    int index;   // parameter index as sent
    float value; // normalised value as sent, 0..1 for well-behaved plug-ins
};

/**
 * Loads one VST 2.4 plug-in library and talks to its AEffect record as a host does.
 *
 * The host owns the library handle and the effect: `close` (or the destructor) sends effClose,
 * after which the plug-in deletes its own object, and then unloads the library. Everything runs on
 * the thread that calls it; brs-host has no audio thread of its own, so the callback needs no
 * locking. The callback answers audioMasterVersion with 2400, audioMasterBeginEdit and
 * audioMasterEndEdit with 1 and everything else with 0; automation messages are recorded.
 */
class PluginHost
{
public:
    PluginHost() = default;
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    /**
     * dlopens `path` (RTLD_NOW | RTLD_LOCAL), calls `VSTPluginMain` (or the legacy `main`) and
     * checks the record's magic. On failure returns false with a one-line reason in `error`.
     */
    bool load(const std::string& path, std::string& error);

    /** Sends effOpen once; the effect is then ready for the other requests. */
    void open();

    /** Sends effClose (when opened or loaded) and unloads the library. Safe to call twice. */
    void close();

    /** Logs every host callback to stderr when true. */
    void setVerbose(bool on) { verbose = on; }

    AEffect* effect() const { return aeffect; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) const;

    /** A text request (names, labels, displays); the plug-in writes into a zeroed 256-byte buffer. */
    std::string text(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0) const;

    int numParameters() const { return aeffect ? aeffect->numParams : 0; }
    int numPrograms() const { return aeffect ? aeffect->numPrograms : 0; }

    std::string parameterName(int index) const { return text(effGetParamName, index); }
    std::string parameterLabel(int index) const { return text(effGetParamLabel, index); }
    std::string parameterDisplay(int index) const { return text(effGetParamDisplay, index); }
    float parameter(int index) const;
    void setParameter(int index, float value) const;

    /**
     * Program name by index through effGetProgramNameIndexed; for a plug-in that does not answer
     * it, selects the program, reads its name and selects the previous program again.
     */
    std::string programName(int index) const;

    /** Canonical capability answer: 1 yes, -1 no, 0 no answer. */
    VstIntPtr canDo(const char* capability) const;

    /**
     * Resolves a parameter given by decimal index or by name (exact, then ignoring case).
     * Returns -1 when nothing matches.
     */
    int findParameter(const std::string& nameOrIndex) const;

    /** Automation messages received since the last `clearAutomation`. */
    const std::vector<AutomationEvent>& automation() const { return automated; }
    void clearAutomation() { automated.clear(); }

private:
    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                  void* ptr, float opt);
    VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt);

    void* library = nullptr;
    AEffect* aeffect = nullptr;
    bool opened = false;
    bool verbose = false;
    std::vector<AutomationEvent> automated;
};

} // namespace brshost
