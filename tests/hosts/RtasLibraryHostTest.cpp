// The test module on our RTAS library, driven by the RTAS test host through its entries only. The
// expected control values, display texts, statuses and chunk bytes are fixed here, so the 32-bit
// build, which runs the same test, must give exactly what the 64-bit build gives; audio is checked
// within each build.

#include "tests/hosts/RtasHost.h"
#include "tests/support/HexText.h"
#include "tests/support/RtasModuleChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using rtashost::HostError;
using rtashost::HostEvent;
using rtashost::Module;
using rtashost::Process;
using rtashost::WindowStandIn;
using rtastest::fourChar;
using rtastest::listName;
using rtastest::TypeRow;

// Type indexes count from 1 in the order the module lists its types; 0, 5 and -1 therefore name no
// type, and the tests use them as the unknown ones.
constexpr std::int32_t kMono = 1;
constexpr std::int32_t kStereo = 2;
constexpr std::int32_t kFixed = 3;
constexpr std::int32_t kEmpty = 4;
// `fourChar` puts the first character in the highest byte, so in a little-endian chunk header this
// ID is stored reversed, as the bytes 6b636c65.
constexpr std::uint32_t kControlsChunk = fourChar("elck");

using hextext::hex;

// Gives each test its own module, opened before the body runs. Processes are locals of the test
// bodies, so they are gone before this fixture's module is destroyed.
class RtasLibraryHostTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a module
    // that did not open.
    void SetUp() override { ASSERT_EQ(module.open(), QFB_RTAS_OK); }

    Module module{QFB_RTAS_TEST_MODULE_PATH};
};

// Counts the retains and releases over two open and close cycles. It needs a module nobody has
// opened yet, so it uses TEST and not the fixture.
TEST(RtasLibraryHostLoad, TheBundleIsRetainedWhileTheGroupLives)
{
    Module module(QFB_RTAS_TEST_MODULE_PATH);
    ASSERT_EQ(module.open(), QFB_RTAS_OK);
    // Opening an open module succeeds but takes no second retain: the count below is still 1, and
    // one close is enough to give the bundle back.
    EXPECT_EQ(module.open(), QFB_RTAS_OK);
    EXPECT_EQ(module.retains(), 1);
    EXPECT_EQ(module.releases(), 0);
    EXPECT_EQ(module.close(), QFB_RTAS_OK);
    EXPECT_EQ(module.releases(), 1);
    // The entry table can still be called after the close. The entry then answers that there is no
    // group, which shows the close really took the group away.
    std::int32_t count = 0;
    EXPECT_EQ(module.routines().countTypes(&count), QFB_RTAS_ERR_NO_GROUP);
    // Loaded again, the module makes a fresh group.
    ASSERT_EQ(module.open(), QFB_RTAS_OK);
    // The counts run on over the life of the `Module` object, so the second opening makes it 2 and
    // not 1 again.
    EXPECT_EQ(module.retains(), 2);
    EXPECT_EQ(module.typeCount(), 4);
}

// Checks each name list at each limit, so a change of the length at which one name gives way to a
// shorter one is caught at the exact limit.
TEST_F(RtasLibraryHostTest, NamesForEveryLimit)
{
    // The range goes past both ends of 0..255 so that the clamping in the module is exercised as
    // well as the lengths themselves.
    for (std::int32_t limit = -2; limit <= 300; ++limit)
    {
        // The limit the module is expected to work with: -2 gives 0, 31 stays 31 and 300 gives
        // 255.
        const std::int32_t clamped = limit < 0 ? 0 : (limit > 255 ? 255 : limit);
        // This list ends in a newline and the ones below do not, so both forms are covered.
        EXPECT_EQ(module.manufacturerName(limit), listName("Test Maker\nTstM\n", clamped)) << limit;
        EXPECT_EQ(module.plugInName(limit), listName("Test Plug-In\nTest PI\nTPI", clamped))
            << limit;
        EXPECT_EQ(module.typeName(kStereo, limit),
                  listName("Test Gain Stage\nTestGain\nTGn", clamped))
            << limit;
        EXPECT_EQ(module.typeName(kFixed, limit), listName("Fixed Blocks\nFixed", clamped))
            << limit;
    }
}

// Fixes what a host learns about the types before it makes a process. Later tests build on these
// rows: the block length test relies on the fixed type having no gestalt 48.
TEST_F(RtasLibraryHostTest, TypesInOrderWithTheirIdentityStemsAndGestalts)
{
    EXPECT_EQ(module.manufacturerID(), fourChar("Tsmf"));
    EXPECT_EQ(module.plugInVersion(), 7);
    // Must stop the test on a mismatch, since the rows below ask for the types 1 to 4 by index.
    ASSERT_EQ(module.typeCount(), 4);
    constexpr std::uint32_t product = fourChar("tprd");
    // Each row ends in pairs of a gestalt selector and its answer. Mono and stereo share one list;
    // the fixed type lacks 8 and 48, and the empty type lacks 32 as well.
    const TypeRow rows[] = {
        {kMono,
         fourChar("tmon"),
         product,
         fourChar("trel"),
         0,
         0,
         1,
         2,
         {{7, 1}, {8, 1}, {14, 1}, {21, 2}, {29, 1}, {32, 6}, {48, 1}}},
        {kStereo,
         fourChar("tstr"),
         product,
         fourChar("trel"),
         1,
         1,
         2,
         2,
         {{7, 1}, {8, 1}, {14, 1}, {21, 2}, {29, 1}, {32, 6}, {48, 1}}},
        {kFixed,
         fourChar("tfix"),
         product,
         0,
         1,
         1,
         2,
         4,
         {{7, 1}, {14, 1}, {21, 4}, {29, 1}, {32, 2}}},
        {kEmpty, fourChar("tnul"), product, 0, 0, 0, 1, 2, {{7, 1}, {14, 1}, {21, 2}, {29, 1}}},
    };
    for (const TypeRow& r : rows)
        rtastest::expectType(module, r, 63);
    // The indexes just outside 1..4, and a negative one. Each of the four types answers selector
    // 7, so the error can come from the type index alone.
    for (std::int32_t bad : {0, 5, -1})
    {
        std::int32_t answer = 0;
        EXPECT_EQ(module.routines().getGestalt(bad, 7, &answer), QFB_RTAS_ERR_UNKNOWN_TYPE);
    }
}

// Tells two failures apart: a type that is listed but whose creator yields nothing, and an index
// that is not listed at all.
TEST_F(RtasLibraryHostTest, ACreatorThatGivesNoProcessFailsTheInstantiation)
{
    EXPECT_EQ(Process::creationStatus(module, kEmpty, {}), QFB_RTAS_ERR_NO_PROCESS);
    EXPECT_EQ(Process::creationStatus(module, 5, {}), QFB_RTAS_ERR_UNKNOWN_TYPE);
    // Creation without views must succeed too; the flag has to be in the options before they are
    // handed over.
    Process::Options noViews;
    noViews.flags = QFB_RTAS_PROCESS_NO_VIEWS;
    EXPECT_EQ(Process::creationStatus(module, kMono, noViews), QFB_RTAS_OK);
}

// One row of the block length table: what the host says about variable blocks, what the process
// makes of it, and the status of one render call.
struct BlockCase
{
    std::int32_t type;
    bool answersVariable; // the host answers 'vqta' at all
    bool variable;        // its answer
    bool rendersVariable; // the process then renders the host's block length
    // The block length passed to render, which need not be one the process accepts.
    std::int32_t frames;
    // The status render must return. On anything but success the output is not looked at.
    std::int32_t status;
};

// Pins down when a process accepts a block. With variable blocks any length in the table passes, 0
// included; otherwise 32 frames pass while 31, 64 and 1024 are refused.
TEST_F(RtasLibraryHostTest, BlocksFollowTheHostsAnswerToVqta)
{
    const BlockCase cases[] = {
        {kMono, true, true, true, 0, QFB_RTAS_OK},
        {kMono, true, true, true, 1, QFB_RTAS_OK},
        {kMono, true, true, true, 31, QFB_RTAS_OK},
        {kMono, true, true, true, 32, QFB_RTAS_OK},
        {kStereo, true, true, true, 1024, QFB_RTAS_OK},
        {kStereo, true, true, true, 1500, QFB_RTAS_OK},
        {kMono, true, false, false, 32, QFB_RTAS_OK},
        {kMono, true, false, false, 31, QFB_RTAS_ERR_BLOCK_LENGTH},
        {kStereo, false, false, false, 32, QFB_RTAS_OK},
        {kStereo, false, false, false, 1024, QFB_RTAS_ERR_BLOCK_LENGTH},
        // Without gestalt 48 the type renders 32 frames whatever the host answers.
        {kFixed, true, true, false, 32, QFB_RTAS_OK},
        {kFixed, true, true, false, 64, QFB_RTAS_ERR_BLOCK_LENGTH},
    };
    for (const BlockCase& c : cases)
    {
        // Names the row in each failure message, since the assertions below are shared by all
        // rows.
        SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.frames) +
                     " frames");
        // The host's answers must be set before the process is made, because they are handed over
        // at construction.
        Process::Options options;
        options.answersVariable = c.answersVariable;
        options.variableBlocks = c.variable;
        Process process(module, c.type, options);
        // For the fixed type this is false although the host answers yes: both the type and the
        // host have to agree on variable blocks.
        EXPECT_EQ(process.variableBlocks(), c.rendersVariable);
        // Sized by the process's own input count, so the same loop serves mono and stereo. In the
        // row with 0 frames each channel stays an empty vector.
        std::vector<std::vector<float>> in(static_cast<std::size_t>(process.inputs()));
        for (std::size_t ch = 0; ch < in.size(); ++ch)
        {
            // Each channel is shifted by its index in radians, so swapped channels would show:
            // frame 0 is 0 in the first channel and about 0.84 in the second.
            for (std::int32_t i = 0; i < c.frames; ++i)
                in[ch].push_back(std::sin(0.01f * static_cast<float>(i) + static_cast<float>(ch)));
        }
        std::vector<std::vector<float>> out;
        ASSERT_EQ(process.render(in, out, c.frames), c.status);
        if (c.status != QFB_RTAS_OK)
            continue;
        // The sizes are checked fatally because the loops below index `out` by the input's
        // channels and the row's frames.
        ASSERT_EQ(out.size(), in.size());
        for (std::size_t ch = 0; ch < in.size(); ++ch)
        {
            ASSERT_EQ(out[ch].size(), static_cast<std::size_t>(c.frames));
            // Exact comparison is right here: halving a float of this size changes its exponent
            // and rounds nothing.
            for (std::size_t i = 0; i < out[ch].size(); ++i)
                ASSERT_EQ(out[ch][i], 0.5f * in[ch][i]) << "frame " << i; // default gain 0.5
        }
    }
}

// Calls the entry table directly so that counts, pointers and the handle can be wrong. Each
// refused call spoils one aspect of a call that would otherwise pass, so each status has one
// cause.
TEST_F(RtasLibraryHostTest, RenderRefusesWrongChannelsAndNullBuffers)
{
    Process process(module, kMono, {});
    const QfbRtasHostRoutines& table = module.routines();
    float in[8] = {};
    float out[8] = {};
    // Two entries each, so that the call with two channels passes readable arrays and is refused
    // for its channel count, as the process is mono.
    const float* inputs[2] = {in, in};
    float* outputs[2] = {out, out};
    EXPECT_EQ(table.render(process.handle(), inputs, 2, outputs, 2, 8), QFB_RTAS_ERR_CHANNELS);
    EXPECT_EQ(table.render(process.handle(), nullptr, 1, outputs, 1, 8), QFB_RTAS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(table.render(process.handle(), inputs, 1, outputs, 1, -1), QFB_RTAS_ERR_BLOCK_LENGTH);
    EXPECT_EQ(table.render(0, inputs, 1, outputs, 1, 8), QFB_RTAS_ERR_UNKNOWN_PROCESS);
    // The same call with nothing spoiled. It shows that the arguments were good otherwise and that
    // the refusals left the process usable.
    EXPECT_EQ(table.render(process.handle(), inputs, 1, outputs, 1, 8), QFB_RTAS_OK);
}

// Bypass must skip the algorithm altogether, not run it at unity gain, and switching it off must
// bring the gain back.
TEST_F(RtasLibraryHostTest, TheMasterBypassCopiesTheInputsBitForBit)
{
    Process process(module, kStereo, {});
    const std::int32_t bypass = process.masterBypassControl();
    ASSERT_EQ(bypass, 4);
    ASSERT_EQ(process.setControlValue(bypass, 1), QFB_RTAS_OK);
    // Chosen so that any arithmetic on the way would be likely to show: a tiny value, one far
    // above full scale and a negative zero.
    const std::vector<std::vector<float>> in = {{0.3f, -1e-30f, 7.0f}, {1.0f, -0.0f, 2.5f}};
    std::vector<std::vector<float>> out;
    ASSERT_EQ(process.render(in, out, 3), QFB_RTAS_OK);
    // Compares bytes because -0.0f == 0.0f is true, so a lost sign of zero would pass an ordinary
    // comparison.
    for (std::size_t ch = 0; ch < 2; ++ch)
        EXPECT_EQ(std::memcmp(out[ch].data(), in[ch].data(), 3 * sizeof(float)), 0) << ch;
    ASSERT_EQ(process.setControlValue(bypass, 0), QFB_RTAS_OK);
    ASSERT_EQ(process.render(in, out, 3), QFB_RTAS_OK);
    // With bypass off the default gain of 0.5 applies again: 2.5 x 0.5 = 1.25.
    EXPECT_EQ(out[1][2], 1.25f);
}

// Covers a process with no delay and no meters, and the search for a bypass control by category.
TEST_F(RtasLibraryHostTest, DelayMetersAndBypassByCategory)
{
    Process mono(module, kMono, {});
    EXPECT_EQ(mono.delaySamples(), 0);
    EXPECT_EQ(mono.delaySamplesShort(), 0);
    EXPECT_EQ(mono.meterCount(), 0);
    // Starts with three entries so that the empty result below proves the call resized the vector
    // and did not just leave it alone.
    std::vector<bool> clipped(3, true);
    EXPECT_TRUE(mono.meters(&clipped).empty());
    EXPECT_TRUE(clipped.empty());
    std::int32_t value = 0;
    std::uint8_t clip = 0;
    // Asking for one meter when the process has none is an error, not an answer of zero meters.
    EXPECT_EQ(module.routines().getMeters(mono.handle(), &value, &clip, 1),
              QFB_RTAS_ERR_BAD_ARGUMENT);
    // The category acts as a bit mask. The mono type's bypass answers to bit 2, so 2 and 6 (2 + 4)
    // find control 4, while 4 alone finds nothing and gives 0.
    EXPECT_EQ(mono.bypassControlForCategory(2), 4);
    EXPECT_EQ(mono.bypassControlForCategory(6), 4);
    EXPECT_EQ(mono.bypassControlForCategory(4), 0);
    Process fixed(module, kFixed, {});
    // The fixed type's bypass answers to bit 4 instead. The 4 on the left is the category, the one
    // on the right the control index.
    EXPECT_EQ(fixed.bypassControlForCategory(4), 4);
    EXPECT_EQ(fixed.bypassControlForCategory(2), 0);
    EXPECT_EQ(mono.setSampleRate(48000.0), QFB_RTAS_OK);
}

// What a host must be told about one control. `index` counts from 1, and `defaultText` is the
// display text of `defaultValue`.
struct ControlRow
{
    std::int32_t index;
    std::uint32_t id;
    const char* name;
    std::int32_t kind;
    std::int32_t steps;
    std::int32_t defaultValue;
    const char* defaultText;
};

// Fixes the control values as integers and the texts as strings, so that a difference in
// floating-point rounding between builds shows up here.
TEST_F(RtasLibraryHostTest, ControlsValuesAndTextsAreTheSameInEveryBuild)
{
    Process process(module, kMono, {});
    ASSERT_EQ(process.controlCount(), 4);
    // Defaults 0.5 of 0..1 and 250 of 0..2000 by the control value rule:
    // floor(t x 4294967295 + 0.5) - 2147483648 with t = 0.5 and 0.125.
    const ControlRow rows[] = {
        {1, fourChar("gain"), "Gain", QFB_RTAS_CONTROL_CONTINUOUS, 1001, 0, "0.500"},
        {2, fourChar("rang"), "Range", QFB_RTAS_CONTROL_CONTINUOUS, 2001, -1610612736, "250"},
        {3, fourChar("mode"), "Mode", QFB_RTAS_CONTROL_DISCRETE, 4, 1, "1"},
        {4, fourChar("bypa"), "Master Bypass", QFB_RTAS_CONTROL_DISCRETE, 2, 0, "Off"},
    };
    // The default is asked for in three ways (in the info, by its own entry and as the fresh
    // process's value), and all three must agree. For Range, 0.125 x 4294967295 + 0.5 floors to
    // 536870912, which less 2147483648 gives -1610612736.
    for (const ControlRow& r : rows)
    {
        const QfbRtasControlInfo info = process.controlInfo(r.index);
        EXPECT_EQ(info.id, r.id) << r.index;
        EXPECT_EQ(process.controlName(r.index), r.name) << r.index;
        EXPECT_EQ(info.kind, r.kind) << r.index;
        EXPECT_EQ(info.numSteps, r.steps) << r.index;
        EXPECT_EQ(info.isAutomatable, 1) << r.index;
        EXPECT_EQ(info.defaultValue, r.defaultValue) << r.index;
        EXPECT_EQ(process.controlDefault(r.index), r.defaultValue) << r.index;
        EXPECT_EQ(process.controlValue(r.index), r.defaultValue) << r.index;
        EXPECT_EQ(process.controlValueText(r.index, r.defaultValue), r.defaultText) << r.index;
    }
    // A name limited to two characters is abbreviated, not cut: "Gn" and not "Ga".
    EXPECT_EQ(process.controlName(1, 2), "Gn");
    EXPECT_EQ(process.controlValueText(4, 1), "On");
    // Both ends exactly; adjacent positions of the linear control read differently.
    EXPECT_EQ(process.controlFromContinuous(1, 0.0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(process.controlFromContinuous(1, 1.0), std::numeric_limits<std::int32_t>::max());
    // 0.25 x 4294967295 + 0.5 = 1073741824.25, which floors to 1073741824; less 2147483648 that
    // gives the number expected here.
    EXPECT_EQ(process.controlFromContinuous(1, 0.25), -1073741824);
    EXPECT_EQ(process.controlValueText(1, process.controlFromContinuous(1, 0.501)), "0.501");
    // The way back divides by 4294967295, so the top value gives exactly 1.0, with no tolerance
    // needed.
    EXPECT_EQ(process.continuousFromControl(1, std::numeric_limits<std::int32_t>::max()), 1.0);
    std::int32_t value = 0;
    EXPECT_EQ(
        module.routines().controlValueFromContinuous(process.handle(), 1, std::nan(""), &value),
        QFB_RTAS_ERR_BAD_ARGUMENT);
    // The controls are numbered 1 to 4, so 5 and 0 are the nearest indexes outside.
    EXPECT_EQ(process.setControlValue(5, 0), QFB_RTAS_ERR_UNKNOWN_CONTROL);
    EXPECT_EQ(process.setControlValue(0, 0), QFB_RTAS_ERR_UNKNOWN_CONTROL);
}

// Follows one change from the control to the samples and to the display text.
TEST_F(RtasLibraryHostTest, HostChangesReachTheAlgorithm)
{
    Process process(module, kMono, {});
    ASSERT_EQ(process.setControlValue(1, process.controlFromContinuous(1, 0.25)), QFB_RTAS_OK);
    const std::vector<std::vector<float>> in = {{1.0f, -2.0f}};
    std::vector<std::vector<float>> out;
    ASSERT_EQ(process.render(in, out, 2), QFB_RTAS_OK);
    // Exact although the control stores about 0.25000000006, as that excess is far too small to
    // change a float of this size.
    EXPECT_EQ(out[0], (std::vector<float>{0.25f, -0.5f}));
    EXPECT_EQ(process.controlValueText(1, process.controlValue(1)), "0.250");
}

// The touches of a control are counted, and the host hears of the count leaving 0 and returning to
// 0.
TEST_F(RtasLibraryHostTest, GesturesReachTheHostOnTheFirstTouchAndTheLastRelease)
{
    Process process(module, kMono, {});
    // Control 1 is touched twice, so its second touch raises the count to 2 without an event.
    for (std::int32_t c : {1, 1, 2})
        EXPECT_EQ(process.touch(c), QFB_RTAS_OK);
    // The first release of control 1 takes its count from 2 to 1 and stays silent; its second
    // comes last, after that of control 2.
    for (std::int32_t c : {1, 2, 1})
        EXPECT_EQ(process.release(c), QFB_RTAS_OK);
    const std::vector<HostEvent> expected = {
        {HostEvent::Kind::touch, 1, 0},
        {HostEvent::Kind::touch, 2, 0},
        {HostEvent::Kind::release, 2, 0},
        {HostEvent::Kind::release, 1, 0},
    };
    EXPECT_EQ(process.events(), expected);
    // Checked after the event list, so the refused touch plays no part in that comparison.
    EXPECT_EQ(process.touch(9), QFB_RTAS_ERR_UNKNOWN_CONTROL);
}

// A fresh mono process's controls chunk: header in native (little-endian) byte order with size
// 104, version 7, 'Tsmf', 'tprd', 'tmon', 'elck' and no name; then the mark 01010101 and the
// entries d_gain (0.5 as the control stores it), d_rang (250) and l_mode (1), big-endian.
constexpr const char* kFreshMonoChunk =
    "6800000007000000666d7354647270746e6f6d746b636c6500000000000000000000000000000000000000"
    "0000000000000000000000000001010101645f6761696e00003fe0000000100000645f72616e670000406f"
    "4000001f40006c5f6d6f6465000000000001";

// Fixes the whole chunk byte by byte, then shows that the stereo chunk has the same layout.
TEST_F(RtasLibraryHostTest, ChunksAreTheSameBytesInEveryBuild)
{
    Process mono(module, kMono, {});
    ASSERT_EQ(mono.chunkIDs(), std::vector<std::uint32_t>{kControlsChunk});
    EXPECT_EQ(mono.chunkName(kControlsChunk), "Complete Controls State");
    const std::vector<std::uint8_t> fresh = mono.saveChunk(kControlsChunk);
    // Control value 0 reads back as 2147483648 / 4294967295, a hair above 0.5, hence
    // 3fe0000000100000 and not 3fe0000000000000. There are three entries for four controls: the
    // master bypass is not stored.
    EXPECT_EQ(hex(fresh), kFreshMonoChunk);
    // The stereo process's chunk differs only in the type field.
    Process stereo(module, kStereo, {});
    std::vector<std::uint8_t> stereoChunk = stereo.saveChunk(kControlsChunk);
    ASSERT_EQ(stereoChunk.size(), fresh.size());
    const std::uint32_t monoType = fourChar("tmon");
    // The type ID sits at byte 16, after the size, version, manufacturer and product fields of
    // four bytes each. It is written in native order, like the rest of the header.
    std::memcpy(stereoChunk.data() + 16, &monoType, sizeof monoType);
    EXPECT_EQ(stereoChunk, fresh);

    std::uint32_t id = 0;
    EXPECT_EQ(module.routines().getChunkID(mono.handle(), 2, &id), QFB_RTAS_ERR_CHUNK);
    // On failure the entry still writes its result: four spaces in place of an ID.
    EXPECT_EQ(id, fourChar("    "));
    EXPECT_THROW(mono.saveChunk(fourChar("abcd")), HostError);
}

// Saves from one process, compares and restores in another, and then checks which damaged chunks
// are passed over without a change.
TEST_F(RtasLibraryHostTest, ChunksRestoreAndCompare)
{
    Process a(module, kStereo, {});
    Process b(module, kMono, {});
    ASSERT_EQ(a.setControlValue(1, a.controlFromContinuous(1, 0.75)), QFB_RTAS_OK);
    ASSERT_EQ(a.setControlValue(3, 2), QFB_RTAS_OK);
    const std::vector<std::uint8_t> saved = a.saveChunk(kControlsChunk);
    // Starts as true so that the false below must have been written by the call.
    bool equal = true;
    ASSERT_EQ(b.compareChunk(kControlsChunk, saved, equal), QFB_RTAS_OK);
    EXPECT_FALSE(equal);
    // A stereo chunk restores into a mono process.
    ASSERT_EQ(b.restoreChunk(kControlsChunk, saved), QFB_RTAS_OK);
    EXPECT_EQ(b.controlValue(1), a.controlValue(1));
    EXPECT_EQ(b.controlValue(3), 2);
    ASSERT_EQ(b.compareChunk(kControlsChunk, saved, equal), QFB_RTAS_OK);
    EXPECT_TRUE(equal);

    // The size field must lie within the bytes given; otherwise nothing is restored and the
    // answer is success, as for a chunk without the version mark.
    const std::vector<std::uint8_t> cut(saved.begin(), saved.end() - 1);
    // One byte short of the 56-byte header. Both damaged copies keep the size field 104, which is
    // more than the bytes they hold.
    const std::vector<std::uint8_t> header(saved.begin(), saved.begin() + 55);
    // A separate process still at its defaults: Mode stays 1 if nothing is restored and would turn
    // to 2 if the saved entry were applied.
    Process c(module, kMono, {});
    for (const std::vector<std::uint8_t>* bad : {&cut, &header})
    {
        EXPECT_EQ(c.restoreChunk(kControlsChunk, *bad), QFB_RTAS_OK) << bad->size();
        EXPECT_EQ(c.controlValue(3), 1) << bad->size();
    }
    const QfbRtasHostRoutines& table = module.routines();
    EXPECT_EQ(table.setChunk(c.handle(), kControlsChunk, nullptr, 104), QFB_RTAS_ERR_BAD_ARGUMENT);
    std::vector<std::uint8_t> small(55);
    // A buffer of 55 bytes cannot hold the chunk, and the entry says so by its status.
    EXPECT_EQ(table.getChunk(c.handle(), kControlsChunk, small.data(), 55),
              QFB_RTAS_ERR_BUFFER_TOO_SMALL);
}

// Every prefix of a chunk, with its size field set to the prefix's length: the entries wholly
// inside it are applied (gain's value ends at byte 76, range's at 92, mode's at 104), the rest
// keep their values, and the answer is success.
TEST_F(RtasLibraryHostTest, EveryPrefixOfAChunkRestoresItsCompleteEntries)
{
    Process source(module, kMono, {});
    // The three values differ from the defaults, so for each control it can be told whether its
    // entry was applied.
    ASSERT_EQ(source.setControlValue(1, source.controlFromContinuous(1, 0.75)), QFB_RTAS_OK);
    ASSERT_EQ(source.setControlValue(2, source.controlFromContinuous(2, 1999.0)), QFB_RTAS_OK);
    ASSERT_EQ(source.setControlValue(3, 2), QFB_RTAS_OK);
    const std::vector<std::uint8_t> full = source.saveChunk(kControlsChunk);
    // The end offsets below hold for this length: 56 for the header and 4 for the mark, then
    // entries of 16, 16 and 12 bytes.
    ASSERT_EQ(full.size(), 104U);
    Process fresh(module, kMono, {});
    for (std::size_t n = 56; n <= full.size(); ++n)
    {
        SCOPED_TRACE(n);
        std::vector<std::uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
        const auto size = static_cast<std::int32_t>(n);
        std::memcpy(prefix.data(), &size, sizeof size);
        // A new process for each prefix, so that no value from a longer or shorter one is left
        // over.
        Process target(module, kMono, {});
        ASSERT_EQ(target.restoreChunk(kControlsChunk, prefix), QFB_RTAS_OK);
        for (const auto& [control, end] : {std::pair<std::int32_t, std::size_t>{1, 76},
                                           std::pair<std::int32_t, std::size_t>{2, 92},
                                           std::pair<std::int32_t, std::size_t>{3, 104}})
        {
            // At n = 91, for example, gain comes from the source (91 >= 76), while range is one
            // byte short of 92 and keeps its default.
            const Process& expected = n >= end ? source : fresh;
            EXPECT_EQ(target.controlValue(control), expected.controlValue(control)) << control;
        }
    }
}

// Seeded byte changes anywhere in a chunk: whatever the module answers, it reads and writes
// nothing outside the bytes (checked under the sanitizers), and the process goes on working.
TEST_F(RtasLibraryHostTest, MutatedChunksNeverBreakTheProcess)
{
    Process source(module, kStereo, {});
    const std::vector<std::uint8_t> full = source.saveChunk(kControlsChunk);
    // One process takes all the rounds, so damage done in an early one would carry on into the
    // later ones and the final checks.
    Process target(module, kStereo, {});
    std::uint32_t state = 12345; // linear congruential generator, fixed seed
    const auto next = [&state]
    {
        state = state * 1664525U + 1013904223U;
        // Drops the low eight bits, which repeat after short periods in a generator that works
        // modulo a power of two.
        return state >> 8;
    };
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<std::uint8_t> bytes = full;
        const int changes = 1 + static_cast<int>(next() % 4);
        // Any byte may change, header included. Since C++17 the value on the right is drawn before
        // the position, so the sequence is the same with each compiler.
        for (int k = 0; k < changes; ++k)
            bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
        // Every third round also cuts the chunk to a random length from 0 to its full size.
        if (round % 3 == 0)
            bytes.resize(next() % (bytes.size() + 1));
        // The statuses are ignored on purpose, as a changed chunk may be accepted or refused. What
        // counts is that both calls come back.
        target.restoreChunk(kControlsChunk, bytes);
        bool equal = false;
        target.compareChunk(kControlsChunk, bytes, equal);
    }
    const std::vector<std::vector<float>> in = {{1.0f}, {1.0f}};
    std::vector<std::vector<float>> out;
    EXPECT_EQ(target.render(in, out, 1), QFB_RTAS_OK);
    // The process must still save a chunk of the usual size after all rounds.
    EXPECT_EQ(target.saveChunk(kControlsChunk).size(), full.size());
}

// Walks the view through its life: shown in one window, moved to another, then taken away.
TEST_F(RtasLibraryHostTest, ViewsInWindowStandIns)
{
    Process process(module, kMono, {});
    const Rect r = process.viewRect();
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 200);
    EXPECT_EQ(r.right, 300);
    WindowStandIn first(r);
    WindowStandIn second(r);
    ASSERT_EQ(process.setPort(&first), QFB_RTAS_OK);
    EXPECT_EQ(process.draw(), QFB_RTAS_OK);
    const Rect area{20, 10, 40, 60};
    EXPECT_EQ(process.draw(&area), QFB_RTAS_OK);
    EXPECT_EQ(process.click(Point{30, 40}), QFB_RTAS_OK);
    EXPECT_EQ(process.idle(), QFB_RTAS_OK);
    // Idle accepts handle 0, unlike render, which answers that the process is unknown.
    EXPECT_EQ(module.routines().idle(0), QFB_RTAS_OK);
    // Goes straight from one window to the next, without a null port between them.
    ASSERT_EQ(process.setPort(&second), QFB_RTAS_OK);
    EXPECT_EQ(process.draw(), QFB_RTAS_OK);
    ASSERT_EQ(process.setPort(nullptr), QFB_RTAS_OK);
    EXPECT_EQ(module.routines().getViewRect(process.handle(), nullptr), QFB_RTAS_ERR_BAD_ARGUMENT);
}

// A host may destroy a process through any of three base classes. Each way must take down the
// shown view too and leave the handle unknown.
TEST_F(RtasLibraryHostTest, ProcessesAreDestroyedThroughEveryBaseWithTheirViewShown)
{
    for (std::int32_t base :
         {QFB_RTAS_BASE_PROCESS, QFB_RTAS_BASE_EFFECT_PROCESS, QFB_RTAS_BASE_EFFECT_PROCESS_RTAS})
    {
        SCOPED_TRACE(base);
        // Declared before the process so that it outlives it: the view is still shown in this
        // window when the process is destroyed.
        WindowStandIn window(Rect{0, 0, 200, 300});
        Process process(module, kStereo, {});
        ASSERT_EQ(process.setPort(&window), QFB_RTAS_OK);
        EXPECT_EQ(process.destroy(base), QFB_RTAS_OK);
        // A second destroy is answered by a status, and so is any other entry called with the old
        // handle.
        EXPECT_EQ(process.destroy(base), QFB_RTAS_ERR_UNKNOWN_PROCESS);
        std::int32_t count = 0;
        EXPECT_EQ(module.routines().countControls(process.handle(), &count),
                  QFB_RTAS_ERR_UNKNOWN_PROCESS);
    }
    Process process(module, kMono, {});
    // 7 is none of the three bases, so the process is not destroyed and the argument is refused.
    EXPECT_EQ(process.destroy(7), QFB_RTAS_ERR_BAD_ARGUMENT);
}

} // namespace
