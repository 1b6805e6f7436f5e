/*
 * Drives the plug-in library through its C entry points as a host would: load with NewMachOPlugIn,
 * fetch the routine table, make processes and address them by handle, then close. The host side is
 * a set of callbacks that write into one shared HostLog, and the test plug-in has shared counters
 * and switches of its own, such as groupBehaviour() and liveGroups(). Because all of this outlives
 * a single test, it has to be reset before the load whose effect is checked. The LoadedModule
 * fixture does so and closes the library afterwards, while the plain BundleEntries tests load and
 * close for themselves.
 */
#include "platform/rtaslib/BundleEntries.h"
#include "platform/rtaslib/NameList.h"
#include "tests/platform/rtaslib/TestPlugIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace testplugin;
using Bytes = std::vector<unsigned char>;

constexpr std::int32_t kSelector = 0;

/** A host's record of what the library told it. */
struct HostLog
{
    int retains = 0;
    int releases = 0;
    // An input, not a record: the answer askHost gives when a new process asks about variable
    // block lengths.
    bool variableBlocks = true;
    // What askHost returns. With a non-zero status the library must disregard the answer, even a
    // yes.
    int askStatus = 0;
    std::vector<std::uint32_t> questions;
    std::vector<std::pair<std::int32_t, std::int32_t>> requested;
    std::vector<std::int32_t> touched;
    std::vector<std::int32_t> released;
};

// The callbacks are lambdas without captures, as they must convert to plain C function pointers.
// They therefore reach the log through this function, and a test resets it by assigning HostLog{}.
HostLog& host()
{
    static HostLog log;
    return log;
}

// A zeroed record with its size filled in; retain and release only count, so tests can check that
// they balance.
QfbRtasBundle bundleRecord()
{
    QfbRtasBundle bundle{};
    bundle.structSize = sizeof(bundle);
    bundle.retain = [](void*) { ++host().retains; };
    bundle.release = [](void*) { ++host().releases; };
    return bundle;
}

QfbRtasHostCallbacks callbacks()
{
    QfbRtasHostCallbacks c{};
    c.structSize = sizeof(c);
    // The answer is written even when askStatus reports failure. A test can thus pair a yes with
    // an error and see that the status wins.
    c.askHost = [](void*, std::uint32_t, std::uint32_t selector, std::int32_t* answer)
    {
        host().questions.push_back(selector);
        *answer = host().variableBlocks ? 1 : 0;
        return host().askStatus;
    };
    // Only records the request and does not set the control in return, so any change of value seen
    // afterwards was made by the process itself.
    c.controlValueRequested = [](void*, std::uint32_t, std::int32_t index, std::int32_t value)
    { host().requested.emplace_back(index, value); };
    c.controlTouched = [](void*, std::uint32_t, std::int32_t index)
    { host().touched.push_back(index); };
    c.controlReleased = [](void*, std::uint32_t, std::int32_t index)
    { host().released.push_back(index); };
    return c;
}

// Needs no loaded group, which the load tests rely on when they call countTypes after a failed
// load. The version asked for must be the supported one, or there is no table to return.
const QfbRtasHostRoutines& routines()
{
    const QfbRtasHostRoutines* table = nullptr;
    EXPECT_EQ(PI_GetRoutineDescriptor(QFB_RTAS_ROUTINES_VERSION, &table), 0);
    return *table;
}

std::string pascal(const std::uint8_t* out)
{
    return std::string(reinterpret_cast<const char*>(out + 1), out[0]);
}

// Makes the load fail at each stage in turn and checks the status, the cleanup and a close
// afterwards.
TEST(BundleEntries, LoadStatusMapping)
{
    const struct
    {
        const char* what;
        // In order: whether to give no group, what the constructor, Initialize and the making of
        // types throw (0 nothing, 1 a library error, 2 another exception), and the library error's
        // code.
        GroupBehaviour behaviour;
        // A library error's code is cut to its low 16 bits and read as signed: 0x12345678 becomes
        // 0x5678, and 0x0001FFFF becomes 0xFFFF, which is -1. Other exceptions give -7401.
        std::int32_t status;
    } cases[] = {
        {"a plain group", {}, 0},
        {"no group", {true, 0, 0, 0, 0}, -7003},
        {"library error in the constructor", {false, 1, 0, 0, -7157}, -7157},
        {"wide code keeps its low 16 bits", {false, 1, 0, 0, 0x12345678}, 0x5678},
        {"low 16 bits sign-extended", {false, 1, 0, 0, 0x0001FFFF}, -1},
        {"other exception in the constructor", {false, 2, 0, 0, 0}, -7401},
        {"library error in Initialize", {false, 0, 1, 0, -20}, -20},
        {"other exception in Initialize", {false, 0, 2, 0, 0}, -7401},
        {"library error while making types", {false, 0, 0, 1, -7000}, -7000},
        {"other exception while making types", {false, 0, 0, 2, 0}, -7401},
    };
    for (const auto& c : cases)
    {
        // Both the log and the behaviour must be set before the load, since the counts are
        // compared as totals for this one case.
        host() = HostLog{};
        groupBehaviour() = c.behaviour;
        const QfbRtasBundle bundle = bundleRecord();
        EXPECT_EQ(NewMachOPlugIn(&bundle), c.status) << c.what;
        const bool loaded = c.status == 0;
        // A failed group is deleted and forgotten, and the bundle is let go.
        EXPECT_EQ(liveGroups(), loaded ? 1 : 0) << c.what;
        // The bundle is retained once even when the load fails, and a failed load releases it at
        // once instead of waiting for the close.
        EXPECT_EQ(host().retains, 1) << c.what;
        EXPECT_EQ(host().releases, loaded ? 0 : 1) << c.what;
        std::int32_t count = -1;
        EXPECT_EQ(routines().countTypes(&count), loaded ? 0 : QFB_RTAS_ERR_NO_GROUP) << c.what;
        // Closing after a failed load succeeds and must not release again, so the count ends at 1
        // on both paths.
        EXPECT_EQ(CloseMachOPlugIn(), 0);
        EXPECT_EQ(liveGroups(), 0) << c.what;
        EXPECT_EQ(host().releases, 1) << c.what;
    }
    // The behaviour is shared, so the last failing case would otherwise spoil the load in a later
    // test.
    groupBehaviour() = GroupBehaviour{};
}

// Loads are not counted. A repeated load succeeds without another retain, a single close undoes
// both, and a further close changes nothing.
TEST(BundleEntries, ASecondLoadMakesNoSecondGroup)
{
    host() = HostLog{};
    const QfbRtasBundle bundle = bundleRecord();
    ASSERT_EQ(NewMachOPlugIn(&bundle), 0);
    EXPECT_EQ(NewMachOPlugIn(&bundle), 0);
    EXPECT_EQ(liveGroups(), 1);
    EXPECT_EQ(host().retains, 1);
    CloseMachOPlugIn();
    EXPECT_EQ(host().releases, 1);
    EXPECT_EQ(CloseMachOPlugIn(), 0);
    EXPECT_EQ(host().releases, 1);
}

TEST(BundleEntries, RoutineTableByVersion)
{
    const QfbRtasHostRoutines* table = nullptr;
    EXPECT_EQ(PI_GetRoutineDescriptor(QFB_RTAS_ROUTINES_VERSION, nullptr),
              QFB_RTAS_ERR_BAD_ARGUMENT);
    // A version the library does not know leaves the caller's pointer as it was, here null.
    EXPECT_EQ(PI_GetRoutineDescriptor(QFB_RTAS_ROUTINES_VERSION + 1, &table), QFB_RTAS_ERR_VERSION);
    EXPECT_EQ(table, nullptr);
    ASSERT_EQ(PI_GetRoutineDescriptor(QFB_RTAS_ROUTINES_VERSION, &table), 0);
    EXPECT_EQ(table->version, QFB_RTAS_ROUTINES_VERSION);
    EXPECT_EQ(table->structSize, sizeof(QfbRtasHostRoutines));
}

// Gives each test a freshly loaded plain group, the routine table in r and a host record to make
// processes with.
class LoadedModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // All switches go back to their defaults before the load, because the load already reads
        // groupBehaviour().
        host() = HostLog{};
        groupBehaviour() = GroupBehaviour{};
        TestShared::noView() = false;
        bundle = bundleRecord();
        // If the load fails, the test body does not run, so no test meets a null r.
        ASSERT_EQ(NewMachOPlugIn(&bundle), 0);
        r = &routines();
        host_ = callbacks();
    }

    void TearDown() override
    {
        // Closing destroys the processes a test has left, which is why most tests never destroy
        // their handles. It is harmless when the test has already closed.
        CloseMachOPlugIn();
        EXPECT_EQ(liveProcesses(), 0);
        TestShared::noView() = false;
    }

    // Makes a process of the given type, counted from 1, with the recording host attached. On
    // failure the handle stays 0, which names no process.
    std::uint32_t make(std::int32_t type, std::uint32_t flags = 0)
    {
        std::uint32_t handle = 0;
        EXPECT_EQ(r->newProcess(type, flags, &host_, &handle), 0);
        return handle;
    }

    // These records are members so that they stay alive from the load to the close, longer than
    // any process that may refer to them.
    QfbRtasBundle bundle{};
    QfbRtasHostCallbacks host_{};
    const QfbRtasHostRoutines* r = nullptr;
};

// Limits 0 to 255 are all the lengths a Pascal string's length byte can express. ASSERT stops at
// the first mismatch instead of reporting it for every limit.
TEST_F(LoadedModule, NamesForEveryLimit)
{
    std::uint8_t out[300];
    for (std::int32_t limit = 0; limit <= 255; ++limit)
    {
        ASSERT_EQ(r->getManufacturerName(limit, out, sizeof(out)), 0);
        ASSERT_EQ(pascal(out), platform::rtas::lookUpName(kManufacturerNames, limit));
        ASSERT_EQ(r->getPlugInName(limit, out, sizeof(out)), 0);
        ASSERT_EQ(pascal(out), platform::rtas::lookUpName(kPlugInNames, limit));
        ASSERT_EQ(r->getTypeName(2, limit, out, sizeof(out)), 0);
        ASSERT_EQ(pascal(out), platform::rtas::lookUpName(kTypeNames, limit));
    }
    // The buffer size caps the name as well as the limit does: 4 bytes hold one length byte and
    // three characters.
    ASSERT_EQ(r->getPlugInName(255, out, 4), 0);
    EXPECT_EQ(pascal(out), "TPI");
}

TEST_F(LoadedModule, IdentityTypesAndGestalts)
{
    std::uint32_t id = 0;
    std::int32_t version = 0;
    std::int32_t count = 0;
    EXPECT_EQ(r->getManufacturerID(&id), 0);
    EXPECT_EQ(id, kManufacturerID);
    EXPECT_EQ(r->getPlugInVersion(&version), 0);
    EXPECT_EQ(version, 7);
    EXPECT_EQ(r->countTypes(&count), 0);
    EXPECT_EQ(count, 4);

    std::uint32_t type = 0;
    std::uint32_t product = 0;
    std::uint32_t relation = 0;
    // Types are counted from 1, so 2 is the stereo type.
    EXPECT_EQ(r->getTypeIDs(2, &type, &product, &relation), 0);
    EXPECT_EQ(type, kStereoType);
    EXPECT_EQ(product, kProductID);
    EXPECT_EQ(relation, kRelationID);
    // Starting from -1 shows whether the routine wrote each result, as 0 is one of the expected
    // answers.
    std::int32_t in = -1;
    std::int32_t outFormat = -1;
    std::int32_t third = -1;
    EXPECT_EQ(r->getStemFormats(2, &in, &outFormat, &third), 0);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(outFormat, 1);
    EXPECT_EQ(third, 0);
    std::int16_t inputs = 0;
    std::int16_t outputs = 0;
    EXPECT_EQ(r->getChannelCounts(1, &inputs, &outputs), 0);
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(outputs, 1);
    std::int32_t answer = -1;
    EXPECT_EQ(r->getGestalt(3, 21, &answer), 0);
    EXPECT_EQ(answer, 4);
    EXPECT_EQ(r->getGestalt(1, 14, &answer), 0);
    EXPECT_EQ(answer, 1);
    std::uint32_t categories = 0;
    EXPECT_EQ(r->getBypassableCategories(1, &categories), 0);
    // A bit mask. The master bypass test asks for categories one by one and finds that those
    // containing bit 2 are answered.
    EXPECT_EQ(categories, 2u);
}

// Each entry breaks one rule in an otherwise plausible call and names the status it must give. The
// process p is mono and stays valid throughout.
TEST_F(LoadedModule, RoutinesCheckTheirArguments)
{
    const std::uint32_t p = make(1);
    std::uint8_t text[8];
    std::int32_t value = 0;
    std::uint32_t code = 0;
    std::int16_t shortValue = 0;
    Rect rect{};
    float sample = 0.0f;
    float* channel = &sample;
    const float* input = &sample;
    QfbRtasControlInfo info{};
    // One byte short of the full record, which is enough for getControlInfo to refuse it.
    info.structSize = sizeof(info) - 1;
    QfbRtasHostCallbacks shortHost = host_;
    shortHost.structSize = 4;
    const struct
    {
        const char* what;
        // The calls are stored and run only in the loop below; they capture by reference, so the
        // locals above must outlive the table.
        std::function<std::int32_t()> call;
        std::int32_t status;
    } cases[] = {
        {"name into null", [&] { return r->getPlugInName(5, nullptr, 8); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"name into no bytes", [&] { return r->getPlugInName(5, text, 0); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"ID into null", [&] { return r->getManufacturerID(nullptr); }, QFB_RTAS_ERR_BAD_ARGUMENT},
        {"type 0", [&] { return r->getTypeName(0, 5, text, 8); }, QFB_RTAS_ERR_UNKNOWN_TYPE},
        {"type 5", [&] { return r->getGestalt(5, 7, &value); }, QFB_RTAS_ERR_UNKNOWN_TYPE},
        {"type -1", [&] { return r->newProcess(-1, 0, nullptr, &code); },
         QFB_RTAS_ERR_UNKNOWN_TYPE},
        {"process into null", [&] { return r->newProcess(1, 0, nullptr, nullptr); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"short host record", [&] { return r->newProcess(1, 0, &shortHost, &code); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"no process from the creator", [&] { return r->newProcess(4, 0, nullptr, &code); },
         QFB_RTAS_ERR_NO_PROCESS},
        {"process 0", [&] { return r->countControls(0, &value); }, QFB_RTAS_ERR_UNKNOWN_PROCESS},
        {"made-up process", [&] { return r->countControls(p + 256, &value); },
         QFB_RTAS_ERR_UNKNOWN_PROCESS},
        {"bad base", [&] { return r->destroyProcess(p, 3); }, QFB_RTAS_ERR_BAD_ARGUMENT},
        {"rate 0", [&] { return r->setSampleRate(p, 0.0); }, QFB_RTAS_ERR_BAD_ARGUMENT},
        {"rate NaN", [&] { return r->setSampleRate(p, std::nan("")); }, QFB_RTAS_ERR_BAD_ARGUMENT},
        {"render null inputs", [&] { return r->render(p, nullptr, 1, &channel, 1, 1); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"render null channel",
         [&]
         {
             // The array itself is valid and only its entry is null, so this reaches the check of
             // the single channels and not that of the array.
             float* none = nullptr;
             return r->render(p, &input, 1, &none, 1, 1);
         },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"render two channels into mono", [&] { return r->render(p, &input, 2, &channel, 1, 1); },
         QFB_RTAS_ERR_CHANNELS},
        {"render negative length", [&] { return r->render(p, &input, 1, &channel, 1, -1); },
         QFB_RTAS_ERR_BLOCK_LENGTH},
        {"meters for a count not declared", [&] { return r->getMeters(p, &value, nullptr, 1); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"control 0", [&] { return r->getControlValue(p, 0, &value); },
         QFB_RTAS_ERR_UNKNOWN_CONTROL},
        {"control 5", [&] { return r->setControlValue(p, 5, 0); }, QFB_RTAS_ERR_UNKNOWN_CONTROL},
        {"touch control -1", [&] { return r->touchControl(p, -1); }, QFB_RTAS_ERR_UNKNOWN_CONTROL},
        {"control value into null", [&] { return r->getControlValue(p, 1, nullptr); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"short control info", [&] { return r->getControlInfo(p, 1, &info); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"NaN into a control",
         [&] { return r->controlValueFromContinuous(p, 1, std::nan(""), &value); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"fraction into a discrete control",
         [&] { return r->controlValueFromContinuous(p, 3, 1.5, &value); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"huge into a discrete control",
         [&] { return r->controlValueFromContinuous(p, 3, 1e12, &value); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"chunk index 2", [&] { return r->getChunkID(p, 2, &code); }, QFB_RTAS_ERR_CHUNK},
        {"unknown chunk size", [&] { return r->getChunkSize(p, 0x41424344, &value); },
         QFB_RTAS_ERR_CHUNK},
        {"chunk into null",
         [&] { return r->getChunk(p, platform::rtas::fourChar("elck"), nullptr, 200); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"chunk into a small buffer",
         [&] { return r->getChunk(p, platform::rtas::fourChar("elck"), text, sizeof(text)); },
         QFB_RTAS_ERR_BUFFER_TOO_SMALL},
        {"restore from null",
         [&] { return r->setChunk(p, platform::rtas::fourChar("elck"), nullptr, 60); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"restore negative count",
         [&] { return r->setChunk(p, platform::rtas::fourChar("elck"), text, -1); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"compare into null",
         [&] { return r->compareChunk(p, platform::rtas::fourChar("elck"), text, 8, nullptr); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"view rect into null", [&] { return r->getViewRect(p, nullptr); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"click of no kind",
         [&] {
             return r->clickView(p, 9, Point{1, 1}, 0);
         },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"choose into null",
         [&] {
             return r->chooseControl(p, Point{1, 1}, nullptr);
         },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"delay into null", [&] { return r->getDelaySamplesShort(p, nullptr); },
         QFB_RTAS_ERR_BAD_ARGUMENT},
        {"idle of a made-up process", [&] { return r->idle(p + 1); }, QFB_RTAS_ERR_UNKNOWN_PROCESS},
    };
    (void)rect;
    (void)shortValue;
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.call(), c.status) << c.what;
    }
    // Only p is left: the destroy with a bad base did not remove it, and the refused newProcess
    // calls left nothing behind.
    EXPECT_EQ(liveProcesses(), 1);
}

TEST(BundleEntries, RoutinesWithoutAGroupAnswerNoGroup)
{
    // An earlier test could have left a group loaded; closing without one is harmless.
    CloseMachOPlugIn();
    const QfbRtasHostRoutines& r = routines();
    std::int32_t value = 0;
    std::uint32_t code = 0;
    std::uint8_t text[8];
    EXPECT_EQ(r.getPlugInName(3, text, sizeof(text)), QFB_RTAS_ERR_NO_GROUP);
    EXPECT_EQ(r.newProcess(1, 0, nullptr, &code), QFB_RTAS_ERR_NO_GROUP);
    // The missing group is reported before the handle is looked at, otherwise this would be an
    // unknown process.
    EXPECT_EQ(r.countControls(1, &value), QFB_RTAS_ERR_NO_GROUP);
    // With a group loaded, idle(0) succeeds, so the failure here comes from the missing group
    // alone.
    EXPECT_EQ(r.idle(0), QFB_RTAS_ERR_NO_GROUP);
}

TEST_F(LoadedModule, ProcessesComeUpInitialised)
{
    // Type 2 is stereo, hence two inputs and two outputs below.
    const std::uint32_t p = make(2);
    TestProcess* process = latestProcess();
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->GetNumInputs(), 2);
    EXPECT_EQ(process->GetNumOutputs(), 2);
    std::int32_t count = 0;
    EXPECT_EQ(r->countControls(p, &count), 0);
    EXPECT_EQ(count, kNumControls);
    std::int32_t bypass = 0;
    EXPECT_EQ(r->getMasterBypassControl(p, &bypass), 0);
    EXPECT_EQ(bypass, kBypassControl);
    QfbRtasControlInfo info{};
    info.structSize = sizeof(info);
    EXPECT_EQ(r->getControlInfo(p, kGainControl, &info), 0);
    EXPECT_EQ(info.id, kGainID);
    EXPECT_EQ(info.kind, QFB_RTAS_CONTROL_CONTINUOUS);
    EXPECT_EQ(info.numSteps, 1001);
    EXPECT_EQ(info.defaultValue, 0);
    EXPECT_EQ(info.maximum, 1.0);
    EXPECT_EQ(r->getControlInfo(p, kBypassControl, &info), 0);
    EXPECT_EQ(info.kind, QFB_RTAS_CONTROL_DISCRETE);
    EXPECT_EQ(info.numSteps, 2);
    std::uint8_t text[64];
    // A limit of 2 characters selects a short form of the control's name.
    EXPECT_EQ(r->getControlName(p, kGainControl, 2, text, sizeof(text)), 0);
    EXPECT_EQ(pascal(text), "Gn");
    EXPECT_EQ(r->getControlValueText(p, kBypassControl, 1, 255, text, sizeof(text)), 0);
    EXPECT_EQ(pascal(text), "On");
    std::int32_t delay = -1;
    std::int16_t shortDelay = -1;
    EXPECT_EQ(r->getDelaySamples(p, &delay), 0);
    EXPECT_EQ(r->getDelaySamplesShort(p, &shortDelay), 0);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(shortDelay, 0);
    std::int32_t meters = -1;
    EXPECT_EQ(r->countMeters(p, &meters), 0);
    EXPECT_EQ(meters, 0);
    // Null arrays are accepted because the count of 0 matches the number of meters declared; a
    // count of 1 is refused in the argument test.
    EXPECT_EQ(r->getMeters(p, nullptr, nullptr, 0), 0);
    // The host is asked exactly once, and the answer decides the block mode the process reports.
    ASSERT_EQ(host().questions.size(), 1u);
    EXPECT_EQ(host().questions[0], QFB_RTAS_SELECTOR_VARIABLE_BLOCKS);
}

TEST_F(LoadedModule, ViewsAreMadeUnlessTheHostSaysNone)
{
    std::uint32_t p = make(1, QFB_RTAS_PROCESS_NO_VIEWS);
    EXPECT_EQ(latestProcess()->GetPlugInView(), nullptr);
    // Drawing without a view succeeds and does nothing.
    EXPECT_EQ(r->drawView(p, nullptr), 0);
    EXPECT_EQ(r->destroyProcess(p, QFB_RTAS_BASE_EFFECT_PROCESS), 0);

    // A process that gives no view fails its initialisation and is destroyed.
    TestShared::noView() = true;
    EXPECT_EQ(r->newProcess(1, 0, &host_, &p), QFB_RTAS_ERR_INIT_FAILED);
    // The first process was destroyed above, so 0 means the failed one did not survive either.
    EXPECT_EQ(liveProcesses(), 0);
    // The plug-in still refuses to give a view, but with this flag that does not matter and the
    // process comes up.
    EXPECT_EQ(r->newProcess(1, QFB_RTAS_PROCESS_NO_VIEWS, &host_, &p), 0);
    EXPECT_EQ(liveProcesses(), 1);
}

TEST_F(LoadedModule, ViewRoutinesReachTheTree)
{
    const std::uint32_t p = make(1);
    TestView* view = latestProcess()->view;
    ASSERT_NE(view, nullptr);
    // Filled with values that differ from the expected ones, so every field must really be
    // written.
    Rect rect{1, 2, 3, 4};
    EXPECT_EQ(r->getViewRect(p, &rect), 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.bottom, 200);
    EXPECT_EQ(rect.right, 300);

    OpaqueWindowPtr window{sizeof(OpaqueWindowPtr), {0, 0, 200, 300}};
    // The port points back to its window, which lets GetWindowFromPort find it from the port the
    // process stored.
    OpaqueGrafPtr port{&window};
    EXPECT_EQ(r->setViewPort(p, &port), 0);
    EXPECT_EQ(latestProcess()->GetViewPort(), &port);
    EXPECT_EQ(GetWindowFromPort(latestProcess()->GetViewPort()), &window);
    EXPECT_EQ(r->drawView(p, nullptr), 0);
    ASSERT_EQ(view->draws.size(), 1u);
    // The null rectangle passed to drawView stands for the whole view, so the area drawn reaches
    // down to the view's bottom edge.
    EXPECT_EQ(view->draws[0].bottom, kViewTop + kViewHeight);

    // A click inside the view (vertical 30, horizontal 15) and one outside it.
    EXPECT_EQ(r->clickView(p, QFB_RTAS_MOUSE_DOWN, Point{30, 15}, 0x100), 0);
    // A Point holds the vertical coordinate first. This one lies outside the view: the call still
    // succeeds, but no click reaches the view and the count stays at 1.
    EXPECT_EQ(r->clickView(p, QFB_RTAS_MOUSE_UP, Point{150, 250}, 0), 0);
    ASSERT_EQ(view->clicks.size(), 1u);
    EXPECT_EQ(view->clicks[0].what, 1);
    EXPECT_EQ(view->clicks[0].where.v, 30);
    EXPECT_EQ(view->clicks[0].where.h, 15);
    EXPECT_EQ(view->clicks[0].modifiers, 0x100);

    std::int32_t control = -1;
    EXPECT_EQ(r->chooseControl(p, Point{30, 15}, &control), 0);
    // 0 means no control at that point, as controls are counted from 1.
    EXPECT_EQ(control, 0);
    EXPECT_EQ(r->setCursor(p, Point{0, 0}), 0);
    EXPECT_EQ(r->setControlHighlight(p, 1, 1, 0), 0);
    // Unlike the process routines, idle accepts handle 0; any other handle must belong to a live
    // process.
    EXPECT_EQ(r->idle(0), 0);
    EXPECT_EQ(r->idle(p), 0);
    EXPECT_EQ(r->setViewPort(p, nullptr), 0);
    EXPECT_EQ(latestProcess()->GetViewPort(), nullptr);
}

TEST_F(LoadedModule, SampleRateReachesTheProcess)
{
    const std::uint32_t p = make(1);
    EXPECT_EQ(r->setSampleRate(p, 96000.0), 0);
    // The first value is what the test process was told, the second what the library's base class
    // reports; both must follow the change.
    EXPECT_EQ(latestProcess()->rateSeen, 96000.0);
    EXPECT_EQ(latestProcess()->GetSampleRate(), 96000.0);
}

// The three base constants must all lead to the whole object being destroyed, exactly once.
TEST_F(LoadedModule, DestroyedThroughEveryBase)
{
    for (std::int32_t base :
         {QFB_RTAS_BASE_PROCESS, QFB_RTAS_BASE_EFFECT_PROCESS, QFB_RTAS_BASE_EFFECT_PROCESS_RTAS})
    {
        const std::uint32_t p = make(2);
        ASSERT_EQ(liveProcesses(), 1);
        EXPECT_EQ(r->destroyProcess(p, base), 0) << base;
        EXPECT_EQ(liveProcesses(), 0) << base;
        std::int32_t count = 0;
        // The handle is dead from here on. A second destroy reports an unknown process and does
        // not touch the object again.
        EXPECT_EQ(r->countControls(p, &count), QFB_RTAS_ERR_UNKNOWN_PROCESS) << base;
        EXPECT_EQ(r->destroyProcess(p, base), QFB_RTAS_ERR_UNKNOWN_PROCESS) << base;
    }
}

TEST_F(LoadedModule, CloseDestroysTheProcessesLeft)
{
    make(1);
    make(2);
    EXPECT_EQ(liveProcesses(), 2);
    // The fixture closes once more in TearDown, which is allowed.
    CloseMachOPlugIn();
    EXPECT_EQ(liveProcesses(), 0);
}

/** Renders `frames` frames in blocks of `block` and checks them against input x gain. */
void renderAndCheck(const QfbRtasHostRoutines& r, std::uint32_t p, int channels, int frames,
                    int block, float gain)
{
    std::vector<std::vector<float>> in(static_cast<std::size_t>(channels));
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < frames; ++i)
        {
            // Values run from -0.96 to 0.96 plus the channel number, so swapped channels differ.
            // The period of 97 is no multiple of the block lengths used, which exposes a block
            // read from the wrong place.
            in[static_cast<std::size_t>(c)].push_back(static_cast<float>((i % 97) - 48) / 50.0f +
                                                      static_cast<float>(c));
        }
        // No correct output can be -5, as the inputs lie between -0.96 and 1.96 and the gain is at
        // most 1. Frames that were never written therefore stand out.
        out[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(frames), -5.0f);
    }
    for (int start = 0; start < frames; start += block)
    {
        // The last block may be shorter: 3000 frames in blocks of 1024 are rendered as 1024, 1024
        // and 952.
        const int n = std::min(block, frames - start);
        std::vector<const float*> ins;
        std::vector<float*> outs;
        for (int c = 0; c < channels; ++c)
        {
            ins.push_back(in[static_cast<std::size_t>(c)].data() + start);
            outs.push_back(out[static_cast<std::size_t>(c)].data() + start);
        }
        // An ASSERT in this helper leaves only the helper; the calling test goes on.
        ASSERT_EQ(r.render(p, ins.data(), channels, outs.data(), channels, n), 0) << block;
        // The process must get the block in one piece. This looks at the newest process, so p has
        // to be the last one made.
        ASSERT_EQ(latestProcess()->lastBlock, n);
    }
    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < frames; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            // Exact comparison works because the gains used, 0.5 and 1, do not round these values.
            ASSERT_EQ(out[static_cast<std::size_t>(c)][k],
                      in[static_cast<std::size_t>(c)][k] * gain)
                << "block " << block << " channel " << c << " frame " << i;
        }
    }
}

TEST_F(LoadedModule, RendersAnyBlockLengthWhenTheHostSaysSo)
{
    for (std::int32_t type : {1, 2})
    {
        const std::uint32_t p = make(type);
        std::int32_t variable = 0;
        EXPECT_EQ(r->getBlockMode(p, &variable), 0);
        EXPECT_EQ(variable, 1);
        const int channels = type == 1 ? 1 : 2;
        // Covers a single frame, both sides of the fixed length of 32, and lengths that do and do
        // not divide 3000.
        for (int block : {1, 31, 32, 1024, 1500})
        {
            renderAndCheck(*r, p, channels, 3000, block, 0.5f);
        }
        float sample = 1.0f;
        const float* in = &sample;
        float* outs[2] = {&sample, &sample};
        const float* ins[2] = {in, in};
        // A block of no frames is valid in this mode and still reaches the process. The shared
        // sample buffer does not matter, since nothing is read or written.
        EXPECT_EQ(r->render(p, ins, channels, outs, channels, 0), 0);
        EXPECT_EQ(latestProcess()->lastBlock, 0);
        r->destroyProcess(p, QFB_RTAS_BASE_EFFECT_PROCESS);
    }
}

// Variable blocks need a type that declares them, a host record, a zero status and a yes. Each
// case takes away one of these and expects the fixed length of 32.
TEST_F(LoadedModule, FallsBackToThirtyTwoFrames)
{
    const struct
    {
        const char* what;
        std::int32_t type;
        bool hostSaysYes;
        int askStatus;
        bool withHost;
    } cases[] = {
        {"type without gestalt 48", 3, true, 0, true},
        {"host says no", 1, false, 0, true},
        {"host does not answer", 1, true, -1, true},
        {"no host at all", 2, true, 0, false},
    };
    for (const auto& c : cases)
    {
        // Must be set before newProcess, because the host is asked while the process is being
        // made.
        host().variableBlocks = c.hostSaysYes;
        host().askStatus = c.askStatus;
        std::uint32_t p = 0;
        ASSERT_EQ(r->newProcess(c.type, 0, c.withHost ? &host_ : nullptr, &p), 0) << c.what;
        std::int32_t variable = 1;
        EXPECT_EQ(r->getBlockMode(p, &variable), 0);
        EXPECT_EQ(variable, 0) << c.what;
        const int channels = c.type == 1 ? 1 : 2;
        // 1280 frames divide evenly into blocks of 32, so no short last block is refused.
        renderAndCheck(*r, p, channels, 32 * 40, 32, 0.5f);
        std::vector<float> buffer(64, 0.0f);
        const float* ins[2] = {buffer.data(), buffer.data()};
        float* outs[2] = {buffer.data(), buffer.data()};
        // Even 64, a multiple of 32, and 0, which the variable mode accepts, are refused: the
        // length must be exactly 32.
        for (int n : {0, 1, 31, 33, 64})
        {
            EXPECT_EQ(r->render(p, ins, channels, outs, channels, n), QFB_RTAS_ERR_BLOCK_LENGTH)
                << c.what << " " << n;
        }
        r->destroyProcess(p, QFB_RTAS_BASE_PROCESS);
    }
}

TEST_F(LoadedModule, ARenderThatThrowsLeavesSilence)
{
    const std::uint32_t p = make(2);
    std::vector<float> in(100, 1.0f);
    // The outputs start at 7, so silence after the exception must have been written and is not
    // left over.
    std::vector<float> left(100, 7.0f);
    std::vector<float> right(100, 7.0f);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {left.data(), right.data()};
    latestProcess()->throwInRender = true;
    EXPECT_EQ(r->render(p, ins, 2, outs, 2, 100), QFB_RTAS_ERR_RENDER_FAILED);
    EXPECT_EQ(left, std::vector<float>(100, 0.0f));
    EXPECT_EQ(right, std::vector<float>(100, 0.0f));
    // The exception does not disable the process. The flag applies to one render only, and this
    // one gives 1.0 times the default gain of 0.5.
    EXPECT_EQ(r->render(p, ins, 2, outs, 2, 100), 0);
    EXPECT_EQ(left, std::vector<float>(100, 0.5f));
}

TEST_F(LoadedModule, MasterBypassSetsTheFlagAndAnswersForItsCategory)
{
    const std::uint32_t p = make(1);
    TestProcess* process = latestProcess();
    EXPECT_FALSE(process->IsBypassed());
    const struct
    {
        std::int32_t value;
        bool bypassed;
    } steps[] = {{1, true}, {0, false}, {5, true}, {-3, false}};
    for (const auto& s : steps)
    {
        EXPECT_EQ(r->setControlValue(p, kBypassControl, s.value), 0);
        EXPECT_EQ(process->IsBypassed(), s.bypassed) << s.value;
    }
    r->setControlValue(p, kBypassControl, 1);
    // While bypassed, the output equals the input, so the expected gain is 1 and not the default
    // 0.5.
    renderAndCheck(*r, p, 1, 100, 100, 1.0f);

    const struct
    {
        std::uint32_t category;
        std::int32_t control;
    } categories[] = {{2, kBypassControl}, {3, kBypassControl}, {1, 0}, {4, 0}, {0, 0}};
    for (const auto& c : categories)
    {
        std::int32_t control = -1;
        EXPECT_EQ(r->getBypassControlForCategory(p, c.category, &control), 0);
        EXPECT_EQ(control, c.control) << c.category;
    }
}

TEST_F(LoadedModule, ControlRoadAndGestures)
{
    const std::uint32_t p = make(1);
    TestProcess* process = latestProcess();
    // Updates made while the process came up are dropped, so the list compared further down holds
    // only the changes of this test.
    process->algorithmUpdates.clear();

    // The host's own change is applied at once and reaches the algorithm.
    std::int32_t value = 0;
    ASSERT_EQ(r->controlValueFromContinuous(p, kGainControl, 0.25, &value), 0);
    EXPECT_EQ(r->setControlValue(p, kGainControl, value), 0);
    EXPECT_EQ(process->gain.load(), 0.25f);
    // A change that came from the host is not sent back to it as a request.
    EXPECT_TRUE(host().requested.empty());
    std::int32_t read = 0;
    EXPECT_EQ(r->getControlValue(p, kGainControl, &read), 0);
    EXPECT_EQ(read, value);
    double x = 0.0;
    EXPECT_EQ(r->continuousFromControlValue(p, kGainControl, value, &x), 0);
    // Compared as floats, because the trip through the integer control value may leave a small
    // error in the double.
    EXPECT_EQ(static_cast<float>(x), 0.25f);
    std::int32_t defaultValue = 1;
    EXPECT_EQ(r->getControlDefaultValue(p, kGainControl, &defaultValue), 0);
    EXPECT_EQ(defaultValue, 0);

    // The plug-in's own change goes to the host first, then is applied.
    EXPECT_EQ(process->SetControlValue(kModeControl, 3), 0);
    ASSERT_EQ(host().requested.size(), 1u);
    EXPECT_EQ(host().requested[0], std::make_pair(std::int32_t{kModeControl}, std::int32_t{3}));
    // The recording host never answers the request, so the process has applied the value itself.
    EXPECT_EQ(process->GetControl(kModeControl)->GetValue(), 3);
    EXPECT_EQ(process->algorithmUpdates, (std::vector<std::int32_t>{kGainControl, kModeControl}));
    // For a control that does not exist, setting reports an error, while reading succeeds and
    // gives 0.
    EXPECT_EQ(process->SetControlValue(9, 3), platform::rtas::kStatusUnknownControl);
    std::int32_t invalid = 5;
    EXPECT_EQ(process->GetControlValue(9, &invalid), 0);
    EXPECT_EQ(invalid, 0);

    // Touches are counted: the first and the last tell the host.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(r->touchControl(p, kGainControl), 0);
    }
    EXPECT_EQ(process->GetTouchCount(kGainControl), 3);
    EXPECT_EQ(r->releaseControl(p, kGainControl), 0);
    EXPECT_EQ(r->releaseControl(p, kGainControl), 0);
    // Two of the three touches are released, so the count is 1 and the host has not been told yet.
    EXPECT_TRUE(host().released.empty());
    EXPECT_EQ(r->releaseControl(p, kGainControl), 0);
    // One release more than there were touches: it succeeds, the count stays at 0 and the host
    // hears nothing further.
    EXPECT_EQ(r->releaseControl(p, kGainControl), 0);
    EXPECT_EQ(process->GetTouchCount(kGainControl), 0);
    EXPECT_EQ(host().touched, std::vector<std::int32_t>{kGainControl});
    EXPECT_EQ(host().released, std::vector<std::int32_t>{kGainControl});
}

/** The controls chunk of a test process, packed by hand: gain, range, mode; no bypass. */
Bytes packedChunk(std::uint32_t type, double gain, double range, std::int32_t mode)
{
    // Bytes not set below keep 0xAA. The buffer given to getChunk has the same fill, so comparing
    // them shows that padding is left alone. The size is 56 for the header, 4 for the mark, 16 for
    // each of the two doubles and 12 for the integer.
    Bytes chunk(104, 0xAA);
    // Header fields are in the machine's own byte order, unlike the body, which is written with
    // the most significant byte first.
    const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&chunk[at], &v, 4); };
    // Writes the low bytes of v, highest first: 2 in 4 bytes becomes 00 00 00 02.
    const auto big = [&](std::size_t at, std::uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
        {
            chunk[at + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(v >> (8 * (bytes - 1 - i)));
        }
    };
    put32(0, 104);
    put32(4, 7);
    put32(8, kManufacturerID);
    put32(12, kProductID);
    put32(16, type);
    put32(20, platform::rtas::fourChar("elck"));
    chunk[24] = 0;
    big(56, 0x01010101, 4);
    // An entry starts with 8 bytes: a two-character tag, a four-character ID, a zero byte and one
    // byte of padding. The value follows at once.
    const auto entry = [&](std::size_t at, const char* tag, const char* id)
    {
        std::memcpy(&chunk[at], tag, 2);
        std::memcpy(&chunk[at + 2], id, 4);
        chunk[at + 6] = 0;
    };
    std::uint64_t bits = 0;
    entry(60, "d_", "gain");
    // The double's bits are copied into an integer, so that big() can put them in order by
    // shifting.
    std::memcpy(&bits, &gain, 8);
    big(68, bits, 8);
    entry(76, "d_", "rang");
    std::memcpy(&bits, &range, 8);
    big(84, bits, 8);
    entry(92, "l_", "mode");
    big(100, static_cast<std::uint32_t>(mode), 4);
    return chunk;
}

TEST_F(LoadedModule, ControlsChunkListedWrittenAndRestored)
{
    const std::uint32_t elck = platform::rtas::fourChar("elck");
    const std::uint32_t p = make(1);
    TestProcess* process = latestProcess();
    std::int32_t count = 0;
    EXPECT_EQ(r->countChunks(p, &count), 0);
    EXPECT_EQ(count, 1);
    std::uint32_t id = 0;
    EXPECT_EQ(r->getChunkID(p, 1, &id), 0);
    EXPECT_EQ(id, elck);
    EXPECT_EQ(r->getChunkID(p, 2, &id), QFB_RTAS_ERR_CHUNK);
    // A failed lookup still writes the result, as four spaces.
    EXPECT_EQ(id, platform::rtas::fourChar("    "));
    std::uint8_t name[64];
    EXPECT_EQ(r->getChunkName(p, elck, 255, name, sizeof(name)), 0);
    EXPECT_EQ(pascal(name), "Complete Controls State");
    std::int32_t size = 0;
    EXPECT_EQ(r->getChunkSize(p, elck, &size), 0);
    EXPECT_EQ(size, 104);

    // Live values, written as the controls hold them; pad bytes keep the host's.
    r->setControlValue(p, kRangeControl,
                       static_cast<CPluginControl_Continuous*>(process->GetControl(kRangeControl))
                           ->ConvertContinuousToControl(1000.0));
    r->setControlValue(p, kModeControl, 2);
    Bytes chunk(size, 0xAA);
    EXPECT_EQ(r->getChunk(p, elck, chunk.data(), size), 0);
    const auto* gain = static_cast<CPluginControl_Continuous*>(process->GetControl(kGainControl));
    const auto* range = static_cast<CPluginControl_Continuous*>(process->GetControl(kRangeControl));
    // The expected chunk uses the values the controls report, since 1000.0 need not survive the
    // conversion to a control value exactly.
    EXPECT_EQ(chunk, packedChunk(kMonoType, gain->GetContinuous(), range->GetContinuous(), 2));

    // Changed, then restored from the stored bytes; the stereo type reads the mono chunk.
    std::int32_t isEqual = 0;
    EXPECT_EQ(r->compareChunk(p, elck, chunk.data(), size, &isEqual), 0);
    EXPECT_EQ(isEqual, 1);
    // The mode is part of the chunk and makes the comparison fail. The bypass is not, which the
    // restore below depends on.
    r->setControlValue(p, kModeControl, 0);
    r->setControlValue(p, kBypassControl, 1);
    EXPECT_EQ(r->compareChunk(p, elck, chunk.data(), size, &isEqual), 0);
    EXPECT_EQ(isEqual, 0);
    EXPECT_EQ(r->setChunk(p, elck, chunk.data(), size), 0);
    EXPECT_EQ(process->GetControl(kModeControl)->GetValue(), 2);
    // The restore leaves the bypass on, because the chunk has no entry for it.
    EXPECT_EQ(process->GetControl(kBypassControl)->GetValue(), 1);

    const std::uint32_t stereo = make(2);
    // The type stored in the chunk does not have to match that of the process; a foreign
    // manufacturer or product, in contrast, is refused.
    EXPECT_EQ(r->setChunk(stereo, elck, chunk.data(), size), 0);
    EXPECT_EQ(latestProcess()->GetControl(kModeControl)->GetValue(), 2);
    EXPECT_EQ(latestProcess()->GetControl(kRangeControl)->GetValue(),
              range->ConvertContinuousToControl(1000.0));
}

TEST_F(LoadedModule, ChunkRestoresThatChangeNothing)
{
    const std::uint32_t elck = platform::rtas::fourChar("elck");
    const std::uint32_t p = make(1);
    TestProcess* process = latestProcess();
    // Gain and mode differ from their defaults, so a restore that wrongly took effect would be
    // visible.
    const Bytes good = packedChunk(kMonoType, 1.0, 2000.0, 3);
    // Copies the good chunk and replaces four bytes in the machine's own order, as the header
    // fields are stored.
    const auto with = [&](std::size_t at, std::uint32_t v)
    {
        Bytes b = good;
        unsigned char native[4];
        std::memcpy(native, &v, 4);
        for (std::size_t i = 0; i < 4; ++i)
        {
            b.at(at + i) = native[i];
        }
        return b;
    };
    // A foreign manufacturer or product is an error, while a damaged chunk is ignored with status
    // 0. The sizes lie just beyond the 104 bytes, below the 56-byte header, and below zero when
    // read as signed.
    const struct
    {
        const char* what;
        Bytes bytes;
        std::int32_t status;
    } cases[] = {
        {"foreign manufacturer", with(8, platform::rtas::fourChar("Othr")), QFB_RTAS_ERR_CHUNK},
        {"foreign product", with(12, platform::rtas::fourChar("othr")), QFB_RTAS_ERR_CHUNK},
        {"size beyond the bytes", with(0, 105), 0},
        {"size below the header", with(0, 40), 0},
        {"negative size", with(0, 0x80000000u), 0},
        {"no mark", with(56, 0x02020202), 0},
        {"header only", Bytes(good.begin(), good.begin() + 56), 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(r->setChunk(p, elck, c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())),
                  c.status)
            << c.what;
        // The controls are not reset between cases, so they must still have their defaults, 1 for
        // the mode and 0 for the gain, after each one.
        EXPECT_EQ(process->GetControl(kModeControl)->GetValue(), 1) << c.what;
        EXPECT_EQ(process->GetControl(kGainControl)->GetValue(), 0) << c.what;
    }
    // Another chunk ID is ignored.
    EXPECT_EQ(r->setChunk(p, platform::rtas::fourChar("othr"), good.data(), 104), 0);
    EXPECT_EQ(process->GetControl(kModeControl)->GetValue(), 1);
}

} // namespace
