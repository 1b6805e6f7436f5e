#pragma once

// A small plug-in of the tests' own on the RTAS library: a group with four effect types and a
// host-native process with four controls, a view and a gain render. The unit tests drive it
// directly; the test module exports it through the library's bundle entries.

#include "platform/rtaslib/Controls.h"
#include "platform/rtaslib/FourChar.h"
#include "platform/rtaslib/GroupSide.h"
#include "platform/rtaslib/ProcessSide.h"
#include "platform/rtaslib/Views.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace testplugin
{

using platform::rtas::fourChar;

constexpr std::uint32_t kManufacturerID = fourChar("Tsmf");
constexpr std::uint32_t kProductID = fourChar("tprd");
constexpr std::uint32_t kRelationID = fourChar("trel");
constexpr const char* kManufacturerNames = "Test Maker\nTstM\n";
constexpr const char* kPlugInNames = "Test Plug-In\nTest PI\nTPI";
constexpr const char* kTypeNames = "Test Gain Stage\nTestGain\nTGn";
constexpr std::uint32_t kVersion = 7;
constexpr std::int32_t kGroupGestalt = 14;

/** Types in the order the group adds them. */
constexpr std::uint32_t kMonoType = fourChar("tmon");   // mono, any block length
constexpr std::uint32_t kStereoType = fourChar("tstr"); // copied from the mono type, stereo
constexpr std::uint32_t kFixedType = fourChar("tfix");  // stereo, 32-frame blocks only
constexpr std::uint32_t kEmptyType = fourChar("tnul");  // its creator gives no process

/** Controls of a test process, by index. */
enum : std::int32_t
{
    kGainControl = 1,   // linear 0..1, step 0.001, default 0.5
    kRangeControl = 2,  // linear 0..2000, step 1, default 250
    kModeControl = 3,   // discrete 0..3, default 1
    kBypassControl = 4, // on/off master bypass
    kNumControls = 4
};
constexpr std::uint32_t kGainID = fourChar("gain");
constexpr std::uint32_t kRangeID = fourChar("rang");
constexpr std::uint32_t kModeID = fourChar("mode");
constexpr std::uint32_t kBypassID = fourChar("bypa");

/** The test view's rectangle inside the 300 x 200 root view. */
constexpr std::int32_t kViewLeft = 10;
constexpr std::int32_t kViewTop = 20;
constexpr std::int32_t kViewWidth = 100;
constexpr std::int32_t kViewHeight = 50;

/** Where the group's steps throw, for the status tests; all off by default. */
struct GroupBehaviour
{
    bool factoryGivesNull = false;
    int throwInConstructor = 0; // 0 none, 1 a library error of `code`, 2 another exception
    int throwInInitialize = 0;
    int throwInCreateTypes = 0;
    std::int32_t code = 0;
};
GroupBehaviour& groupBehaviour();
/** Groups alive now. */
int liveGroups();

/** The view the test process shows: records what reaches it. */
class TestView : public CCustomView
{
public:
    void DrawContents(Rect* area) override;
    void MouseCommand(EventRecord* event) override;
    void Init() override { ++inits; }

    std::vector<Rect> draws;
    std::vector<EventRecord> clicks;
    int inits = 0;
};

/** The half a plug-in shares between its process kinds: controls, algorithm, views. */
class TestShared : public virtual CEffectProcess
{
public:
    TestShared();
    ~TestShared() override;

    void EffectInit() override;
    void UpdateControlValueInAlgorithm(std::int32_t controlIndex) override;
    void SetSampleRate(double rate) override;
    CPlugInView* CreateCPlugInView() override;

    /** Makes CreateCPlugInView give no view. */
    static bool& noView();

    std::atomic<float> gain{0.5f};
    std::vector<std::int32_t> algorithmUpdates;
    double rateSeen = 0.0;
    TestView* view = nullptr;
};

/** The host-native process: output = input x gain, or the input while bypassed. */
class TestProcess : public TestShared, public CEffectProcessRTAS
{
public:
    TestProcess();
    ~TestProcess() override;

    void RenderAudio(float** inputs, float** outputs, std::int32_t numSamples) override;
    void GetMetersFromDSPorRTAS(std::int32_t* meterValues, bool* clipped) override;

    /** The next render writes garbage into its outputs, then throws. */
    std::atomic<bool> throwInRender{false};
    std::int32_t lastBlock = -1;
    std::int64_t framesRendered = 0;
    int renders = 0;
};

/** Processes alive now, and the one made last (null once it is destroyed). */
int liveProcesses();
TestProcess* latestProcess();

CEffectProcess* NewTestProcess();
CEffectProcess* NewNoProcess();

/** The group: names, IDs, gestalt 14 and the four types. */
class TestGroup : public CEffectGroup
{
public:
    TestGroup();
    ~TestGroup() override;

    void Initialize() override;

protected:
    void CreateEffectTypes() override;
};

} // namespace testplugin
