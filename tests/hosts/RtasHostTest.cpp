// The RTAS test host against the stub module: loading and the bundle record, names for every
// limit, types, processes, rendering with exactly sized buffers, controls and gestures, chunks as
// byte vectors, views with window stand-ins, and destruction through each base.

#include "tests/hosts/RtasHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using rtashost::HostError;
using rtashost::HostEvent;
using rtashost::Module;
using rtashost::Process;
using rtashost::WindowStandIn;

// Types are numbered from 1 in the order the module lists them, so 0 stays free as the answer for
// "no such type". A stub module with its types in another order would break the tests that use
// these two.
constexpr std::int32_t kMono = 1;
constexpr std::int32_t kStereo = 2;

// Gives each test a module of its own, loaded by the member and opened in SetUp; a failed open
// ends the test before its body runs. Processes made in a test body are destroyed at its end,
// before the fixture's module closes the group and unloads the code they run in.
class RtasHostTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(module.open(), QFB_RTAS_OK); }

    Module module{QFB_STUB_MODULE_PATH};
};

// Loads its own module because the fixture has already opened its one by the time a body runs, and
// the count of 0 before `open()` could not be seen there.
TEST(RtasHostLoad, TheBundleIsRetainedOnceAndReleasedOnClose)
{
    Module module(QFB_STUB_MODULE_PATH);
    EXPECT_EQ(module.retains(), 0);
    ASSERT_EQ(module.open(), QFB_RTAS_OK);
    EXPECT_EQ(module.retains(), 1);
    // A second load while the group exists makes no second group and takes no second reference.
    EXPECT_EQ(module.open(), QFB_RTAS_OK);
    EXPECT_EQ(module.retains(), 1);
    EXPECT_EQ(module.releases(), 0);
    EXPECT_EQ(module.close(), QFB_RTAS_OK);
    EXPECT_EQ(module.releases(), 1);
    // The table stays valid while the file is loaded; without a group its routines say so.
    std::uint32_t id = 0;
    // The table is fetched again after the close, so this also shows that
    // `PI_GetRoutineDescriptor` answers without a group.
    EXPECT_EQ(module.routines().getManufacturerID(&id), QFB_RTAS_ERR_NO_GROUP);
}

TEST(RtasHostLoad, AFactoryWithoutAGroupFailsTheLoadAndGivesTheBundleBack)
{
    Module module(QFB_STUB_NO_GROUP_MODULE_PATH);
    EXPECT_EQ(module.open(), QFB_RTAS_ERR_NO_GROUP);
    EXPECT_FALSE(module.isOpen());
    // Compares the two counts with each other rather than with a number: the module may take the
    // reference before it tries the factory or not at all, as long as none is left over.
    EXPECT_EQ(module.retains(), module.releases());
}

TEST(RtasHostLoad, AMissingFileIsAClearError)
{
    // A try block instead of EXPECT_THROW, since the message and the status are both checked. The
    // status is 0 because the loader failed and no module was there to answer.
    try
    {
        // The suffix joins the path at compile time, which works only while the macro expands to a
        // string literal.
        Module missing(QFB_STUB_MODULE_PATH "-missing");
        FAIL() << "loaded a missing file";
    }
    catch (const HostError& e)
    {
        EXPECT_NE(std::string(e.what()).find("cannot load"), std::string::npos) << e.what();
        EXPECT_EQ(e.status(), 0);
    }
}

// `open()` is not called here: the descriptor entry has to answer, and to refuse, before there is
// a group.
TEST(RtasHostLoad, TheRoutineTableIsOfferedOnlyForItsVersion)
{
    Module module(QFB_STUB_MODULE_PATH);
    const QfbRtasHostRoutines* table = nullptr;
    EXPECT_EQ(module.routineDescriptor(QFB_RTAS_ROUTINES_VERSION + 1, &table),
              QFB_RTAS_ERR_VERSION);
    EXPECT_EQ(table, nullptr);
    // The version is the right one here, so only the null pointer can be the cause of the refusal.
    EXPECT_EQ(module.routineDescriptor(QFB_RTAS_ROUTINES_VERSION, nullptr),
              QFB_RTAS_ERR_BAD_ARGUMENT);
    ASSERT_EQ(module.routineDescriptor(QFB_RTAS_ROUTINES_VERSION, &table), QFB_RTAS_OK);
    EXPECT_EQ(table->version, QFB_RTAS_ROUTINES_VERSION);
    // At least this size, not exactly: a module may hand out a table longer than the struct in the
    // header, but a shorter one would leave routines out of reach.
    EXPECT_GE(table->structSize, sizeof(QfbRtasHostRoutines));
}

// Longest entry that fits, else the last entry cut to the limit; never beyond 255 nor the buffer.
TEST_F(RtasHostTest, NamesForEveryLimitFollowTheListRule)
{
    // Runs through all 256 limits, so both sides of each switch are covered. "Test Gain Module"
    // has 16 characters: limit 16 gives it whole, 15 falls back to "Test Gain" (9), 8 to "TG", and
    // 1 cuts that to "T". The manufacturer's name switches at 17 and 4, and below 4 it is expected
    // empty, not cut.
    for (std::int32_t limit = 0; limit <= 255; ++limit)
    {
        const std::string plugIn = module.plugInName(limit);
        const std::string expected = limit >= 16  ? "Test Gain Module"
                                     : limit >= 9 ? "Test Gain"
                                                  : std::string("TG").substr(0, limit);
        EXPECT_EQ(plugIn, expected) << "limit " << limit;
        EXPECT_EQ(module.manufacturerName(limit),
                  limit >= 17 ? "Test Module Maker" : (limit >= 4 ? "Tstm" : ""))
            << "limit " << limit;
    }
    // Limits outside 0..255 count as the nearest end; a small buffer cuts the text and leaves no
    // room for the terminator.
    EXPECT_EQ(module.plugInName(-5), "");
    EXPECT_EQ(module.plugInName(100000), "Test Gain Module");
    // Room for the length byte and four characters. The limit of 255 picks the entry and the
    // buffer only cuts it, hence "Test"; if the buffer's size picked the entry, the shorter "TG"
    // would come back.
    std::uint8_t small[5];
    // The fill makes an unwritten buffer show: its length byte would read 0x55 (85) instead of 4.
    std::memset(small, 0x55, sizeof small);
    ASSERT_EQ(module.routines().getPlugInName(255, small, sizeof small), QFB_RTAS_OK);
    EXPECT_EQ(small[0], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(small + 1), 4), "Test");
}

TEST_F(RtasHostTest, TypesReportTheirIdentityGestaltsAndStems)
{
    EXPECT_EQ(module.manufacturerID(), 0x5473746dU); // 'Tstm'
    EXPECT_EQ(module.plugInVersion(), 3);
    ASSERT_EQ(module.typeCount(), 2);
    // What differs between the two types. Product, relation, third stem, gestalts and categories
    // are the same for both and are checked against constants in the loop.
    struct Row
    {
        std::int32_t type;
        std::uint32_t id;
        std::int32_t stem;
        std::int16_t channels;
    };
    for (const Row& r : {Row{kMono, 0x74676d6fU, 0, 1}, Row{kStereo, 0x74677374U, 1, 2}})
    {
        const Module::TypeIDs ids = module.typeIDs(r.type);
        EXPECT_EQ(ids.type, r.id);
        EXPECT_EQ(ids.product, 0x74677072U);
        EXPECT_EQ(ids.relation, 0x74677072U);
        const Module::Stems s = module.stems(r.type);
        EXPECT_EQ(s.input, r.stem);
        EXPECT_EQ(s.output, r.stem);
        EXPECT_EQ(s.third, 0);
        EXPECT_EQ(s.inputs, r.channels);
        EXPECT_EQ(s.outputs, r.channels);
        EXPECT_EQ(module.gestalt(r.type, 48), 1);
        EXPECT_EQ(module.gestalt(r.type, 21), 2);
        EXPECT_EQ(module.gestalt(r.type, 32), 6);
        // Selector 99 is answered with the value 0, not with an error: `gestalt()` throws on a
        // status other than 0, so reaching the comparison already shows that the call succeeded.
        EXPECT_EQ(module.gestalt(r.type, 99), 0);
        EXPECT_EQ(module.bypassableCategories(r.type), 2U);
    }
    EXPECT_EQ(module.typeWithChannels(1), kMono);
    EXPECT_EQ(module.typeWithChannels(2), kStereo);
    EXPECT_EQ(module.typeWithChannels(4), 0);
    try
    {
        // 3 is the first number past the two types. The limit is valid, so the type is the only
        // thing the module can object to.
        module.typeName(3, 255);
        FAIL() << "type 3 answered";
    }
    catch (const HostError& e)
    {
        EXPECT_EQ(e.status(), QFB_RTAS_ERR_UNKNOWN_TYPE);
    }
}

TEST_F(RtasHostTest, ACreatorWithoutAProcessIsReported)
{
    // A second module is open beside the fixture's one. Its load succeeds and the fault appears
    // only when a process is asked for, while the last line shows that the other module still
    // makes one.
    Module faulty(QFB_STUB_NO_PROCESS_MODULE_PATH);
    ASSERT_EQ(faulty.open(), QFB_RTAS_OK);
    EXPECT_EQ(Process::creationStatus(faulty, kMono, {}), QFB_RTAS_ERR_NO_PROCESS);
    EXPECT_EQ(Process::creationStatus(module, kStereo, {}), QFB_RTAS_OK);
}

// One block sent to a fresh process: `variable` is the host's answer to 'vqta' and `status` is
// what `render` must return for `frames`.
struct BlockCase
{
    std::int32_t type;
    bool variable;
    std::int32_t frames;
    std::int32_t status;
};

// The host answers 'vqta' and renders with exactly sized buffers, one pointer per channel.
TEST_F(RtasHostTest, BlocksOfTheHostsLengthOrThirtyTwoFrames)
{
    // 31 frames appear in both modes: accepted when the host has promised blocks of its own
    // length, refused when the process counts on exactly 32. The empty block is valid, and 1500
    // goes past the 1024 of the row before.
    const BlockCase cases[] = {
        {kMono, true, 0, QFB_RTAS_OK},      {kMono, true, 1, QFB_RTAS_OK},
        {kMono, true, 31, QFB_RTAS_OK},     {kStereo, true, 32, QFB_RTAS_OK},
        {kStereo, true, 1024, QFB_RTAS_OK}, {kStereo, true, 1500, QFB_RTAS_OK},
        {kMono, false, 32, QFB_RTAS_OK},    {kStereo, false, 31, QFB_RTAS_ERR_BLOCK_LENGTH},
    };
    for (const BlockCase& c : cases)
    {
        Process::Options options;
        options.variableBlocks = c.variable;
        Process process(module, c.type, options);
        // Read before any rendering, so the one question must have been asked while the process
        // was being made.
        EXPECT_EQ(process.variableBlockQuestions(), 1);
        EXPECT_EQ(process.variableBlocks(), c.variable);
        // Control values are positions over the whole 32-bit range, not gains, so 0.5 has to be
        // converted first. On a control of 0..2 it lies a quarter of the way up.
        ASSERT_EQ(process.setControlValue(1, process.controlFromContinuous(1, 0.5)), QFB_RTAS_OK);
        std::vector<std::vector<float>> in(static_cast<std::size_t>(process.inputs()));
        // A rising ramp that starts at 1, with the second channel negated: a shifted frame or a
        // swapped channel gives a wrong number. Frame 0 holds 1 and -1 and must come out as 0.5
        // and -0.5.
        for (std::size_t ch = 0; ch < in.size(); ++ch)
        {
            for (std::int32_t i = 0; i < c.frames; ++i)
                in[ch].push_back(static_cast<float>(i + 1) * (ch == 0 ? 1.0f : -1.0f));
        }
        std::vector<std::vector<float>> out;
        ASSERT_EQ(process.render(in, out, c.frames), c.status) << c.frames;
        // Checked before the refused case leaves the loop: `render` sizes `out` to one vector per
        // output even when the module refuses the block.
        ASSERT_EQ(out.size(), in.size());
        if (c.status != QFB_RTAS_OK)
            continue;
        for (std::size_t ch = 0; ch < in.size(); ++ch)
        {
            ASSERT_EQ(out[ch].size(), static_cast<std::size_t>(c.frames));
            for (std::int32_t i = 0; i < c.frames; ++i)
            {
                const auto k = static_cast<std::size_t>(i);
                EXPECT_FLOAT_EQ(out[ch][k], 0.5f * in[ch][k]) << "frame " << i;
            }
        }
    }
}

// Two ways to leave the process without an answer: a host that ignores the question, and no host
// callbacks at all. In the second case there is nobody to ask, so the count stays 0.
TEST_F(RtasHostTest, WithoutAnAnswerToVqtaTheProcessRendersThirtyTwoFrames)
{
    Process::Options options;
    options.answersVariable = false;
    Process process(module, kMono, options);
    EXPECT_FALSE(process.variableBlocks());
    Process::Options unconnected;
    unconnected.connected = false;
    Process alone(module, kMono, unconnected);
    EXPECT_EQ(alone.variableBlockQuestions(), 0);
    EXPECT_FALSE(alone.variableBlocks());
}

TEST_F(RtasHostTest, DelayMetersAndBypassByCategory)
{
    Process process(module, kStereo, {});
    EXPECT_EQ(process.delaySamples(), 0);
    EXPECT_EQ(process.delaySamplesShort(), 0);
    EXPECT_EQ(process.meterCount(), 0);
    EXPECT_TRUE(process.meters().empty());
    // Category 2 is the one bit set in the type's bypassable categories. Category 4 is outside
    // that mask and gets 0, which cannot be a control since they are numbered from 1.
    EXPECT_EQ(process.bypassControlForCategory(2), process.masterBypassControl());
    EXPECT_EQ(process.bypassControlForCategory(4), 0);
}

TEST_F(RtasHostTest, ControlsAndTheGesturesThePlugInSends)
{
    Process process(module, kMono, {});
    ASSERT_EQ(process.controlCount(), 2);
    EXPECT_EQ(process.controlName(1), "Gain");
    // The limit of 6 is exactly the length of this shorter name; with more room the control has a
    // longer one.
    EXPECT_EQ(process.controlName(2, 6), "Bypass");
    const QfbRtasControlInfo gain = process.controlInfo(1);
    EXPECT_EQ(gain.kind, QFB_RTAS_CONTROL_CONTINUOUS);
    EXPECT_EQ(gain.maximum, 2.0);
    EXPECT_EQ(process.controlDefault(1), process.controlFromContinuous(1, 1.0));
    EXPECT_EQ(process.controlValueText(1, process.controlValue(1)), "1.000");
    // The ends of the gain's range, 0 and 2, land on the ends of the 32-bit range.
    EXPECT_EQ(process.controlFromContinuous(1, 0.0), INT32_MIN);
    EXPECT_EQ(process.controlFromContinuous(1, 2.0), INT32_MAX);

    // Two touches and two releases, nested, yet only the first touch and the last release are
    // passed on as gesture events. The two value requests must arrive between them, because an
    // automation write belongs inside its gesture.
    EXPECT_EQ(process.touch(1), QFB_RTAS_OK);
    EXPECT_EQ(process.touch(1), QFB_RTAS_OK);
    EXPECT_EQ(process.release(1), QFB_RTAS_OK);
    EXPECT_EQ(process.release(1), QFB_RTAS_OK);
    const std::int32_t half = process.controlFromContinuous(1, 0.5);
    const std::vector<HostEvent> expected = {
        {HostEvent::Kind::touch, 1, 0},
        {HostEvent::Kind::valueRequest, 1, half},
        {HostEvent::Kind::valueRequest, 1, half},
        {HostEvent::Kind::release, 1, 0},
    };
    EXPECT_EQ(process.events(), expected);
    process.clearEvents();
    EXPECT_TRUE(process.events().empty());
    EXPECT_EQ(process.setControlValue(3, 0), QFB_RTAS_ERR_UNKNOWN_CONTROL);
}

TEST_F(RtasHostTest, ChunksSaveRestoreAndCompareAsBytes)
{
    // Saving from one process and restoring into another proves that the value travels in the
    // bytes; `b` still has its default gain when it is first compared.
    Process a(module, kStereo, {});
    Process b(module, kStereo, {});
    ASSERT_EQ(a.chunkIDs(), std::vector<std::uint32_t>{0x656c636bU}); // 'elck'
    EXPECT_EQ(a.chunkName(0x656c636bU), "Complete Controls State");
    ASSERT_EQ(a.setControlValue(1, 12345), QFB_RTAS_OK);
    const std::vector<std::uint8_t> saved = a.saveChunk(0x656c636bU);
    ASSERT_EQ(saved.size(), 60U);
    // Starts as the opposite of the expected answer: `compareChunk` sets it only on success, so a
    // value left unset would fail the check.
    bool equal = true;
    ASSERT_EQ(b.compareChunk(0x656c636bU, saved, equal), QFB_RTAS_OK);
    EXPECT_FALSE(equal);
    ASSERT_EQ(b.restoreChunk(0x656c636bU, saved), QFB_RTAS_OK);
    EXPECT_EQ(b.controlValue(1), 12345);
    ASSERT_EQ(b.compareChunk(0x656c636bU, saved, equal), QFB_RTAS_OK);
    EXPECT_TRUE(equal);
    // A size field beyond the bytes given restores nothing; a foreign chunk is refused.
    std::vector<std::uint8_t> cut(saved.begin(), saved.end() - 1);
    // A marker different from the saved 12345. The shortened record is answered with OK, so only
    // the unchanged 7 tells that nothing was restored.
    ASSERT_EQ(b.setControlValue(1, 7), QFB_RTAS_OK);
    EXPECT_EQ(b.restoreChunk(0x656c636bU, cut), QFB_RTAS_OK);
    EXPECT_EQ(b.controlValue(1), 7);
    std::vector<std::uint8_t> foreign = saved;
    // Byte 8 lies behind the four bytes of the size field, so the length still agrees and the
    // refusal comes from the altered header.
    foreign[8] ^= 1U;
    EXPECT_EQ(b.restoreChunk(0x656c636bU, foreign), QFB_RTAS_ERR_CHUNK);
    EXPECT_EQ(b.controlValue(1), 7);
    EXPECT_THROW(a.saveChunk(0x61626364U), HostError);
}

TEST_F(RtasHostTest, ViewsGetWindowStandInsDrawsAndClicks)
{
    Process process(module, kMono, {});
    const Rect r = process.viewRect();
    EXPECT_EQ(r.bottom, 100);
    EXPECT_EQ(r.right, 200);
    // Declared after the process and therefore destroyed before it; the null port further down
    // ends the module's use of the window in time.
    WindowStandIn window(r);
    EXPECT_EQ(GetWindowFromPort(window.port()), window.window());
    EXPECT_NE(process.draw(), QFB_RTAS_OK); // no port yet
    ASSERT_EQ(process.setPort(&window), QFB_RTAS_OK);
    EXPECT_EQ(process.draw(), QFB_RTAS_OK);
    EXPECT_EQ(process.idle(), QFB_RTAS_OK);
    // The point is inside the view of 100 by 200 whichever coordinate comes first. Hit testing and
    // the click must agree on the control, whose value goes from 0 to 1.
    EXPECT_EQ(process.chooseControl(Point{10, 20}), process.masterBypassControl());
    ASSERT_EQ(process.click(Point{10, 20}), QFB_RTAS_OK);
    EXPECT_EQ(process.controlValue(process.masterBypassControl()), 1);
    ASSERT_EQ(process.setPort(nullptr), QFB_RTAS_OK);
    EXPECT_NE(process.click(Point{10, 20}), QFB_RTAS_OK);
}

TEST_F(RtasHostTest, ProcessesAreDestroyedThroughAChosenBase)
{
    // A new process for each base, since the first destroy uses it up. Afterwards the handle is
    // answered with a status, by a second destroy as well as by other routines, and the destructor
    // has nothing left to do.
    for (std::int32_t base :
         {QFB_RTAS_BASE_PROCESS, QFB_RTAS_BASE_EFFECT_PROCESS, QFB_RTAS_BASE_EFFECT_PROCESS_RTAS})
    {
        Process process(module, kStereo, {});
        EXPECT_EQ(process.destroy(base), QFB_RTAS_OK) << base;
        EXPECT_EQ(process.destroy(base), QFB_RTAS_ERR_UNKNOWN_PROCESS) << base;
        EXPECT_EQ(process.idle(), QFB_RTAS_ERR_UNKNOWN_PROCESS);
    }
}

} // namespace
