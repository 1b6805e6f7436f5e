/*
 * Loads one VST 2.4 library, checks the effect record it creates, and then passes requests to that
 * record. Control runs both ways: dispatch carries requests to the plug-in, while hostCallback
 * receives the plug-in's own calls and routes them to the right host object. A successful load
 * must come first; without an effect, requests answer 0 or an empty string instead of failing.
 * Closing happens in a fixed order, effect before library, and both load and the destructor go
 * through it. The automation list is separate from this cycle and survives close and reload until
 * it is cleared.
 */
#include "tools/brs-host/PluginHost.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace brshost
{
namespace
{

using EntryProc = AEffect* (*)(audioMasterCallback);

// The host whose plug-in is being created: VSTPluginMain calls back before the record exists.
PluginHost* loadingHost = nullptr;

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // The casts matter: std::tolower is undefined for negative values, which a signed char
        // holds for bytes from 0x80 up.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

PluginHost::~PluginHost()
{
    close();
}

bool PluginHost::load(const std::string& path, std::string& error)
{
    // Dropping the previous plug-in first lets one host load several in turn, and leaves it empty
    // when the new load fails.
    close();
    // A bare name would make dlopen search the library path instead of opening the file given.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
        return false;
    }
    void* symbol = dlsym(library, "VSTPluginMain");
    if (!symbol)
        symbol = dlsym(library, "main");
    if (!symbol)
    {
        error = path + " exports neither VSTPluginMain nor main: not a VST 2.4 plug-in";
        close();
        return false;
    }
    const auto entry = reinterpret_cast<EntryProc>(symbol);
    // The new record's user field cannot be set until the entry point returns, so calls made
    // during it find their host here.
    loadingHost = this;
    aeffect = entry(&PluginHost::hostCallback);
    loadingHost = nullptr;
    if (!aeffect)
    {
        error = path + ": the plug-in's entry point returned no effect";
        close();
        return false;
    }
    if (aeffect->magic != kEffectMagic)
    {
        error = path + ": the entry point returned a record without the VST magic";
        aeffect = nullptr; // not a record we may send effClose to
        close();
        return false;
    }
    if (!aeffect->dispatcher)
    {
        error = path + ": the effect has no dispatcher";
        aeffect = nullptr;
        close();
        return false;
    }
    // Set only once the record has passed its checks; from now on hostCallback finds this host
    // through the record.
    aeffect->user = this;
    return true;
}

void PluginHost::open()
{
    if (aeffect && !opened)
    {
        dispatch(effOpen);
        opened = true;
    }
}

void PluginHost::close()
{
    if (aeffect)
    {
        // effClose is sent to every created effect, opened or not: the plug-in frees itself there.
        dispatch(effClose);
        // The plug-in has freed the record by now, so the pointer must not outlive this step.
        aeffect = nullptr;
    }
    opened = false;
    if (library)
    {
        // Unloading comes last because the dispatcher's code lives in the library.
        dlclose(library);
        library = nullptr;
    }
}

VstIntPtr PluginHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt) const
{
    if (!aeffect)
        return 0;
    return aeffect->dispatcher(aeffect, opcode, index, value, ptr, opt);
}

std::string PluginHost::text(VstInt32 opcode, VstInt32 index, VstIntPtr value) const
{
    // Far larger than any limit of the interface: plug-ins often write past the nominal length.
    char buffer[256] = {};
    dispatch(opcode, index, value, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

float PluginHost::parameter(int index) const
{
    if (!aeffect || !aeffect->getParameter)
        return 0.0f;
    return aeffect->getParameter(aeffect, index);
}

void PluginHost::setParameter(int index, float value) const
{
    if (aeffect && aeffect->setParameter)
        aeffect->setParameter(aeffect, index, value);
}

std::string PluginHost::programName(int index) const
{
    char buffer[256] = {};
    // A non-zero answer means the plug-in filled the buffer itself, so the selected program need
    // not be touched.
    if (dispatch(effGetProgramNameIndexed, index, 0, buffer) != 0)
    {
        buffer[sizeof buffer - 1] = '\0';
        return buffer;
    }
    // Read before switching: asking for program 3 while 0 is selected sends set 3, get name, set
    // 0.
    const VstIntPtr current = dispatch(effGetProgram);
    dispatch(effSetProgram, 0, index);
    std::string name = text(effGetProgramName);
    dispatch(effSetProgram, 0, current);
    return name;
}

VstIntPtr PluginHost::canDo(const char* capability) const
{
    // The request takes a writable pointer; hand over a copy rather than cast away const.
    std::string copy = capability;
    const VstIntPtr answer = dispatch(effCanDo, 0, 0, copy.data());
    return answer > 0 ? 1 : (answer < 0 ? -1 : 0);
}

int PluginHost::findParameter(const std::string& nameOrIndex) const
{
    const int count = numParameters();
    if (nameOrIndex.empty())
        return -1;
    bool digits = true;
    for (char c : nameOrIndex)
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits)
    {
        // Nine digits reach 999999999 at most, which fits a 32-bit int, so atoi cannot overflow.
        if (nameOrIndex.size() > 9)
            return -1;
        const int index = std::atoi(nameOrIndex.c_str());
        // All-digit text is never tried as a name: with 12 parameters "07" gives 7 and "12" gives
        // -1.
        return index < count ? index : -1;
    }
    // The exact pass covers all parameters before case is ignored: with "Gain" at 0 and "gain" at
    // 1, "gain" gives 1. Among duplicates the lowest index wins.
    for (int i = 0; i < count; ++i)
    {
        if (parameterName(i) == nameOrIndex)
            return i;
    }
    for (int i = 0; i < count; ++i)
    {
        if (equalIgnoringCase(parameterName(i), nameOrIndex))
            return i;
    }
    return -1;
}

VstIntPtr PluginHost::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void* /*ptr*/, float opt)
{
    PluginHost* host =
        effect && effect->user ? static_cast<PluginHost*>(effect->user) : loadingHost;
    if (host)
        return host->answer(opcode, index, value, opt);
    // With no host to ask, the version is still reported, since a plug-in may refuse to load
    // without it.
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

VstIntPtr PluginHost::answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt)
{
    if (verbose)
    {
        std::fprintf(stderr, "brs-host: callback opcode %d index %d value %lld opt %g\n", opcode,
                     index, static_cast<long long>(value), static_cast<double>(opt));
    }
    switch (opcode)
    {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterAutomate:
        // Events are only recorded, in order of arrival; nothing is sent back to the plug-in.
        automated.push_back({index, opt});
        return 0;
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        return 1;
    default:
        return 0;
    }
}

} // namespace brshost
