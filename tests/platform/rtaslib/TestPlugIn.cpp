/*
 * Implements a small plug-in for the tests: a group that offers four effect types, and a process
 * whose output is its input times a gain. CreateProcessGroup makes the group, whose Initialize
 * registers the view factory that CreateCPlugInView later looks up by name. The types hold creator
 * functions that make the processes, or none at all. A shared set of switches makes chosen steps
 * throw or return null, and global counters record how many groups and processes are alive.
 */
#include "tests/platform/rtaslib/TestPlugIn.h"

#include "platform/rtaslib/LibraryError.h"

#include <algorithm>
#include <stdexcept>

namespace testplugin
{

namespace
{

std::atomic<int> groups{0};
std::atomic<int> processes{0};
TestProcess* latest = nullptr;

// Kind 1 throws the library's own error with the code, and kind 2 a standard exception that
// ignores the code. Any other kind returns normally, so each step can call this without a check.
void throwAs(int kind, std::int32_t code)
{
    if (kind == 1)
    {
        throw CDAEError(code);
    }
    if (kind == 2)
    {
        throw std::runtime_error("test group step");
    }
}

CPlugInView* newTestView()
{
    return new TestView;
}

} // namespace

GroupBehaviour& groupBehaviour()
{
    // The object is built on the first call and then shared by the whole program, so a switch
    // stays set until a test resets it.
    static GroupBehaviour behaviour;
    return behaviour;
}

int liveGroups()
{
    return groups.load();
}

int liveProcesses()
{
    return processes.load();
}

TestProcess* latestProcess()
{
    return latest;
}

void TestView::DrawContents(Rect* area)
{
    draws.push_back(*area);
}

void TestView::MouseCommand(EventRecord* event)
{
    clicks.push_back(*event);
}

TestShared::TestShared() = default;

TestShared::~TestShared() = default;

void TestShared::EffectInit()
{
    const SPrefixEntry* prefixes = cStandardPrefixDictionary + 5;
    // The order of these calls fixes the indices 1 to 4 that kGainControl to kBypassControl name,
    // so a new control must not be inserted between them.
    AddControl(new CPluginControl_Linear(kGainID, "Gain\nGn", 0.0, 1.0, 0.001, 0.5, true, prefixes,
                                         cStandardPrefixDictionary + 12));
    AddControl(new CPluginControl_Linear(kRangeID, "Range", 0.0, 2000.0, 1.0, 250.0, true, prefixes,
                                         cStandardPrefixDictionary + 12));
    AddControl(new CPluginControl_Discrete(kModeID, "Mode", 0, 3, 1, true));
    AddControl(new CPluginControl_OnOff(kBypassID, "Master Bypass", 0, true));
    DefineMasterBypassControlIndex(kBypassControl);
}

void TestShared::UpdateControlValueInAlgorithm(std::int32_t controlIndex)
{
    // Each update is logged, but only the gain reaches the render; the range and mode controls do
    // not change the audio.
    algorithmUpdates.push_back(controlIndex);
    if (controlIndex == kGainControl)
    {
        const auto* control = static_cast<const CPluginControl_Linear*>(GetControl(controlIndex));
        // The atomic hands the gain to RenderAudio without a lock.
        gain.store(static_cast<float>(control->GetContinuous()));
    }
}

void TestShared::SetSampleRate(double rate)
{
    CProcess::SetSampleRate(rate);
    rateSeen = rate;
}

bool& TestShared::noView()
{
    // This flag applies to all processes and stays set until a test clears it.
    static bool none = false;
    return none;
}

CPlugInView* TestShared::CreateCPlugInView()
{
    if (noView())
    {
        return nullptr;
    }
    auto* root = new CNoResourceView;
    root->SetSize(300, 200);
    // "TestView" must be registered first, which TestGroup::Initialize does; otherwise AddView2
    // gives null and view stays null. The downcast relies on newTestView making a TestView.
    view = static_cast<TestView*>(
        root->AddView2("!TestView[('TVw1')]", kViewLeft, kViewTop, kViewWidth, kViewHeight, 0));
    return root;
}

TestProcess::TestProcess()
{
    ++processes;
    latest = this;
}

TestProcess::~TestProcess()
{
    --processes;
    // Only the latest process clears the pointer. If A and then B are made, destroying A leaves it
    // at B, while destroying B sets it to null even if A is still alive.
    if (latest == this)
    {
        latest = nullptr;
    }
}

void TestProcess::RenderAudio(float** inputs, float** outputs, std::int32_t numSamples)
{
    // The counters change before the possible throw, so a failed render is counted too.
    ++renders;
    lastBlock = numSamples;
    framesRendered += numSamples;
    const std::int32_t channels = GetNumOutputs();
    // The exchange reads and clears the request in one step, so one request spoils one render.
    if (throwInRender.exchange(false))
    {
        for (std::int32_t c = 0; c < channels; ++c)
        {
            // The outputs are filled before the throw so that a caller passing them on would be
            // noticed.
            std::fill(outputs[c], outputs[c] + numSamples, 99.0f);
        }
        throw std::runtime_error("render");
    }
    // Bypass and gain are read once per block, so all samples in it are treated alike. An input of
    // 0.8 with a gain of 0.5 gives 0.4, or 0.8 when bypassed.
    const bool bypassed = IsBypassed();
    const float g = gain.load();
    for (std::int32_t c = 0; c < channels; ++c)
    {
        for (std::int32_t i = 0; i < numSamples; ++i)
        {
            outputs[c][i] = bypassed ? inputs[c][i] : inputs[c][i] * g;
        }
    }
}

void TestProcess::GetMetersFromDSPorRTAS(std::int32_t* /*meterValues*/, bool* /*clipped*/) {}

CEffectProcess* NewTestProcess()
{
    return new TestProcess;
}

CEffectProcess* NewNoProcess()
{
    return nullptr;
}

TestGroup::TestGroup()
{
    ++groups;
    try
    {
        throwAs(groupBehaviour().throwInConstructor, groupBehaviour().code);
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so the count is
        // taken back here.
        --groups;
        throw;
    }
    DefineManufacturerNamesAndID(kManufacturerNames, kManufacturerID);
    DefinePlugInNamesAndVersion(kPlugInNames, kVersion);
    AddGestalt(kGroupGestalt);
}

TestGroup::~TestGroup()
{
    --groups;
}

void TestGroup::Initialize()
{
    CEffectGroup::Initialize();
    // The base class has already done its work when this throws, but the view factory is not yet
    // registered.
    throwAs(groupBehaviour().throwInInitialize, groupBehaviour().code);
    CCustomView::AddNewViewProc("TestView", newTestView);
}

void TestGroup::CreateEffectTypes()
{
    // Throwing before the first allocation means no type is left without an owner.
    throwAs(groupBehaviour().throwInCreateTypes, groupBehaviour().code);
    auto* mono = new CEffectTypeRTAS(kMonoType, kProductID, 2);
    auto* stereo = new CEffectTypeRTAS(kStereoType, kProductID, 2);
    auto* fixed = new CEffectTypeRTAS(kFixedType, kProductID, 4);
    auto* empty = new CEffectTypeRTAS(kEmptyType, kProductID, 2);
    mono->DefineTypeNames(kTypeNames);
    mono->DefineSampleRateSupport(6);
    mono->AddGestalt(8);
    mono->AddGestalt(48);
    mono->AttachEffectProcessCreator(NewTestProcess, nullptr);
    // Everything the stereo type should share has to be set before the assignment below; the type
    // and product IDs are not copied.
    mono->DefineRelationID(kRelationID);
    *stereo = *mono;
    // The formats follow the copy, so each type gets its own.
    mono->DefineStemFormats(kStemFormatMono, kStemFormatMono, kStemFormatMono);
    stereo->DefineStemFormats(kStemFormatStereo, kStemFormatStereo, kStemFormatMono);
    fixed->DefineTypeNames("Fixed Blocks\nFixed");
    fixed->DefineSampleRateSupport(2);
    fixed->AttachEffectProcessCreator(NewTestProcess, nullptr);
    fixed->DefineStemFormats(kStemFormatStereo, kStemFormatStereo, kStemFormatMono);
    empty->DefineTypeNames("No Process");
    empty->AttachEffectProcessCreator(NewNoProcess, nullptr);
    empty->DefineStemFormats(kStemFormatMono, kStemFormatMono, kStemFormatMono);
    // The order of adding determines the type indices 1 to 4.
    AddEffectType(mono);
    AddEffectType(stereo);
    AddEffectType(fixed);
    AddEffectType(empty);
}

} // namespace testplugin

CProcessGroup* CProcessGroup::CreateProcessGroup()
{
    if (testplugin::groupBehaviour().factoryGivesNull)
    {
        return nullptr;
    }
    return new testplugin::TestGroup;
}
