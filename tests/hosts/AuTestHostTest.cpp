// The Audio Unit test host against the tests' own gain unit (TestGainUnit.cpp, built into
// TestGain.component): the validator's checks, renders compared bit for bit with the unit's
// processing called directly, bundles that must not load, and property-list files.

#include "tests/hosts/TestGainKernel.h"
#include "tests/hosts/au/EventRecorder.h"
#include "tests/hosts/au/HostedUnit.h"
#include "tests/hosts/au/LoadedBundle.h"
#include "tests/hosts/au/PropertyListFile.h"
#include "tests/hosts/au/UnitRenderer.h"
#include "tests/hosts/au/UnitView.h"
#include "tests/hosts/au/Validator.h"
#include "tests/support/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using auhost::HostedUnit;
using auhost::LoadedBundle;
using auhost::UnitRenderer;
using tooltest::writeText;

// The path comes from a macro that the build has to define. Tests that need a changed bundle copy
// this folder first and edit the copy, so every test starts from the same contents here.
const std::string kBundle = TEST_GAIN_BUNDLE_PATH;

/** The one registration of the test unit in this process (the Component Manager's is global). */
const LoadedBundle& testBundle()
{
    static LoadedBundle bundle;
    // The initialiser of a function-local static runs once, so the bundle is loaded by whichever
    // test asks first and later callers share it. A failed load is reported in that first test
    // alone. The others still get the object back, which is why several of them assert that
    // component() is not null before using it.
    static const bool loaded = []
    {
        std::string error;
        const bool ok = bundle.load(kBundle, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }();
    (void)loaded;
    return bundle;
}

TEST(AuTestHostValidator, TestUnitPassesEveryCheck)
{
    const auhost::ValidationReport report = auhost::Validator(kBundle).run();
    ASSERT_EQ(report.fatal, "");
    const char* expected[] = {"open-close", "properties", "channels",         "formats",
                              "render",     "bypass",     "parameters",       "factory-presets",
                              "state",      "reset",      "initialize-cycles"};
    // Names are compared by position, so the order in which the checks run is part of the
    // expectation. The size has to match before the loop, as report.checks sets the bound there
    // and a longer report would read past the end of expected.
    ASSERT_EQ(report.checks.size(), std::size(expected));
    for (std::size_t i = 0; i < report.checks.size(); ++i)
    {
        EXPECT_EQ(report.checks[i].name, expected[i]);
        EXPECT_TRUE(report.checks[i].passed)
            << report.checks[i].name << ": " << report.checks[i].detail;
    }
    EXPECT_EQ(report.failures(), 0u);
}

TEST(AuTestHostBundle, ReadsTheRegistrationFromInfoPlist)
{
    const LoadedBundle& bundle = testBundle();
    ASSERT_NE(bundle.component(), nullptr);
    const auhost::Registration& reg = bundle.registration();
    EXPECT_EQ(auhost::fourCharText(reg.type), "aufx");
    EXPECT_EQ(auhost::fourCharText(reg.subtype), "TGan");
    EXPECT_EQ(auhost::fourCharText(reg.manufacturer), "Qfbt");
    EXPECT_EQ(reg.name, "Quillfen Tests: Test Gain");
    EXPECT_EQ(reg.version, 3u);
    EXPECT_EQ(reg.entry, "TestGainEntry");
    EXPECT_EQ(fs::path(bundle.executablePath()).filename(), "TestGain.so");
}

TEST(AuTestHostBundle, HoldsTheModuleAloneAndItsResources)
{
    std::vector<std::string> executables;
    // Directory iteration has no guaranteed order, which does not matter while one name is
    // expected. With a second expected file the list would need sorting before the comparison.
    for (const auto& e : fs::directory_iterator(kBundle + "/Contents/MacOS"))
        executables.push_back(e.path().filename().string());
    EXPECT_EQ(executables, std::vector<std::string>{"TestGain.so"});
    EXPECT_TRUE(fs::is_regular_file(kBundle + "/Contents/Resources/TestGain.txt"));
}

// ---------------------------------------------------------------------------------------------
// Renders through the host against the unit's processing called directly.

struct RenderCase
{
    const char* label;
    UInt32 channels;
    bool inPlace;               // kAudioUnitProperty_InPlaceProcessing
    UnitRenderer::Output where; // whose buffers the output lands in
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay in the
// same namespace as RenderCase. Without it a failure message would show the raw bytes of the
// struct in place of the label.
void PrintTo(const RenderCase& c, std::ostream* os)
{
    *os << c.label;
}

class AuTestHostRender : public testing::TestWithParam<RenderCase>
{
};

/** A deterministic signal in -1..1, distinct on every channel. */
float testSignal(UInt32 channel, std::uint64_t frame)
{
    // Integer mixing makes the value depend on nothing but channel and frame, so any block can be
    // regenerated from its stream position. Unsigned overflow wraps modulo 2^64 and is intended.
    std::uint64_t x = frame * 2654435761ULL + channel * 0x9E3779B97F4A7C15ULL + 17;
    x ^= x >> 31;
    x *= 0xD6E8FEB86659FD93ULL;
    x ^= x >> 32;
    // The shift leaves 53 bits, which a double holds exactly. Scaling by 2^-52 gives 0 up to just
    // under 2, and subtracting 1 centres it: 2^52 becomes 0.0. The largest value, 1 - 2^-52,
    // rounds to 1.0f in the cast, so both ends of the range can occur.
    return static_cast<float>(static_cast<double>(x >> 11) * 0x1.0p-52 - 1.0);
}

// Every block size from 1 frame to the maximum slice, in one continuous stream, with a bypass
// segment and a gain change halfway. Each block must equal the unit's processing of that block
// (bit for bit), the bypassed blocks the input itself.
TEST_P(AuTestHostRender, EqualsTheUnitCalledDirectlyForEveryBlockSize)
{
    const RenderCase& c = GetParam();
    const LoadedBundle& bundle = testBundle();
    ASSERT_NE(bundle.component(), nullptr);
    HostedUnit unit;
    std::string error;
    ASSERT_TRUE(unit.open(bundle.component(), error)) << error;
    // The order of the setup matters: an Audio Unit takes its stream format while it is
    // uninitialised, so format, in-place setting and input connection all come before
    // initialize().
    ASSERT_EQ(unit.setFormats(48000.0, c.channels), 0);
    const UInt32 inPlace = c.inPlace ? 1 : 0;
    ASSERT_EQ(unit.set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace),
              0);
    // The unit's own limit sizes the buffers and ends the sweep. The lower bound asserted on it
    // also keeps the segments apart: with at least 1001 frames the gain change falls at block size
    // 500 or later, well after the bypass ends at 260.
    UInt32 maxSlice = 0;
    ASSERT_EQ(unit.maximumFramesPerSlice(maxSlice), 0);
    ASSERT_GT(maxSlice, 1000u) << "the sweep should cover the usual block sizes";
    UnitRenderer renderer(unit, c.channels, maxSlice);
    ASSERT_EQ(renderer.connect(), 0);
    ASSERT_EQ(unit.setParameter(testgain::kGain, 0.75f), 0);
    ASSERT_EQ(unit.initialize(), 0);

    // The range is half open: blocks of 200 to 259 frames are bypassed, 60 blocks in all, and the
    // block of 260 is processed again.
    const UInt32 bypassFrom = 200; // block sizes, bypassed from here ...
    const UInt32 bypassTo = 260;   // ... to here
    const UInt32 gainChangeAt = maxSlice / 2;
    float gain = 0.75f;
    std::vector<std::vector<float>> in(c.channels, std::vector<float>(maxSlice));
    std::vector<std::vector<float>> out(c.channels, std::vector<float>(maxSlice));
    std::vector<float> expected(maxSlice);
    // These pointers are taken once and reused for every block, so the vectors in in and out must
    // not be resized or reassigned after this point. Shorter blocks simply use the front of the
    // buffers.
    std::vector<const float*> inPtr;
    std::vector<float*> outPtr;
    for (UInt32 ch = 0; ch < c.channels; ++ch)
    {
        inPtr.push_back(in[ch].data());
        outPtr.push_back(out[ch].data());
    }
    // Counts the frames of all earlier blocks, so the signal runs on without a break: the block of
    // 3 frames starts at frame 1 + 2 = 3. For a maximum slice of 1024 the final count would be
    // 1024 * 1025 / 2 = 524800.
    std::uint64_t frame = 0;
    for (UInt32 frames = 1; frames <= maxSlice; ++frames)
    {
        const bool bypassed = frames >= bypassFrom && frames < bypassTo;
        // Bypass is switched at the two edges alone. The blocks between them rely on the unit
        // keeping the setting, and bypassed is true at the first edge and false at the second.
        if (frames == bypassFrom || frames == bypassTo)
        {
            ASSERT_EQ(unit.setBypass(bypassed), 0);
        }
        if (frames == gainChangeAt)
        {
            gain = 1.5f;
            ASSERT_EQ(unit.setParameter(testgain::kGain, gain), 0);
        }
        for (UInt32 ch = 0; ch < c.channels; ++ch)
        {
            for (UInt32 f = 0; f < frames; ++f)
                in[ch][f] = testSignal(ch, frame + f);
        }
        ASSERT_EQ(renderer.render(inPtr.data(), outPtr.data(), frames, c.where), 0)
            << "block of " << frames;
        for (UInt32 ch = 0; ch < c.channels; ++ch)
        {
            // The expected block is computed from in after the render, so the comparison relies on
            // the renderer leaving the caller's input as it was, also when the unit processes in
            // place.
            if (bypassed)
                std::memcpy(expected.data(), in[ch].data(), frames * sizeof(float));
            else
                testgain::process(in[ch].data(), expected.data(), frames,
                                  testgain::factor(gain, 0.0f));
            // Comparing bytes is stricter than comparing floats: 0.0f and -0.0f count as different
            // here, although == would call them equal. Only the first frames samples are compared,
            // since the rest of both buffers is left over from earlier contents.
            ASSERT_EQ(std::memcmp(expected.data(), out[ch].data(), frames * sizeof(float)), 0)
                << "channel " << ch << ", block of " << frames << " frames at frame " << frame
                << (bypassed ? " (bypassed)" : "");
        }
        frame += frames;
    }
    // The loop renders one block for each size from 1 to maxSlice, so maxSlice is also the number
    // of blocks. A unit that pulled its input twice, or skipped the pull under bypass, would
    // change the count.
    EXPECT_EQ(renderer.pulls(), maxSlice) << "one input pull per block";
    EXPECT_EQ(renderer.sampleTime(), static_cast<Float64>(frame));
}

// The eight cases are the full product of one or two channels, in-place processing off or on, and
// output in the host's or the unit's buffers. The label becomes part of the test name, so it must
// be unique and hold only characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuTestHostRender,
    testing::Values(
        RenderCase{"MonoHostBuffers", 1, false, UnitRenderer::Output::HostBuffers},
        RenderCase{"MonoInPlaceHostBuffers", 1, true, UnitRenderer::Output::HostBuffers},
        RenderCase{"MonoUnitBuffers", 1, false, UnitRenderer::Output::UnitBuffers},
        RenderCase{"MonoInPlaceUnitBuffers", 1, true, UnitRenderer::Output::UnitBuffers},
        RenderCase{"StereoHostBuffers", 2, false, UnitRenderer::Output::HostBuffers},
        RenderCase{"StereoInPlaceHostBuffers", 2, true, UnitRenderer::Output::HostBuffers},
        RenderCase{"StereoUnitBuffers", 2, false, UnitRenderer::Output::UnitBuffers},
        RenderCase{"StereoInPlaceUnitBuffers", 2, true, UnitRenderer::Output::UnitBuffers}),
    [](const testing::TestParamInfo<RenderCase>& p) { return p.param.label; });

// Scheduled parameter events split the block at their offsets: each slice is processed with the
// values due at its start.
TEST(AuTestHostRenderScheduled, ImmediateEventsSplitTheBlockAtTheirOffsets)
{
    HostedUnit unit;
    std::string error;
    ASSERT_TRUE(unit.open(testBundle().component(), error)) << error;
    ASSERT_EQ(unit.setFormats(44100.0, 2), 0);
    constexpr UInt32 kFrames = 512;
    UnitRenderer renderer(unit, 2, kFrames);
    ASSERT_EQ(renderer.connect(), 0);
    ASSERT_EQ(unit.initialize(), 0);

    // The event type decides which member of the eventValues union is read, so the immediate type
    // must go with the immediate member. The empty braces zero the remaining fields.
    auto immediate = [](AudioUnitParameterID id, UInt32 offset, float value)
    {
        AudioUnitParameterEvent e{};
        e.scope = kAudioUnitScope_Global;
        e.element = 0;
        e.parameter = id;
        e.eventType = kParameterEvent_Immediate;
        e.eventValues.immediate.bufferOffset = offset;
        e.eventValues.immediate.value = value;
        return e;
    };
    // The events are scheduled before the render call and their offsets count from the start of
    // the block that call produces. Both offsets, 100 and 300, lie inside the 512 frames.
    ASSERT_EQ(unit.scheduleParameters(
                  {immediate(testgain::kGain, 100, 0.5f), immediate(testgain::kInvert, 300, 1.0f)}),
              0);
    std::vector<std::vector<float>> in(2, std::vector<float>(kFrames));
    std::vector<std::vector<float>> out(2, std::vector<float>(kFrames));
    for (UInt32 ch = 0; ch < 2; ++ch)
    {
        for (UInt32 f = 0; f < kFrames; ++f)
            in[ch][f] = testSignal(ch, f);
    }
    const float* inPtr[] = {in[0].data(), in[1].data()};
    float* outPtr[] = {out[0].data(), out[1].data()};
    ASSERT_EQ(renderer.render(inPtr, outPtr, kFrames), 0);

    struct Slice
    {
        UInt32 start, end;
        float factor;
    };
    // No parameter was set beforehand, so the first 100 frames use the unit's defaults, a factor
    // of 1. From frame 100 the gain is 0.5, and from frame 300 the inversion is added to it,
    // giving -0.5 for the last 212 frames.
    const Slice slices[] = {{0, 100, 1.0f}, {100, 300, 0.5f}, {300, kFrames, -0.5f}};
    std::vector<float> expected(kFrames);
    for (UInt32 ch = 0; ch < 2; ++ch)
    {
        for (const Slice& sl : slices)
            testgain::process(in[ch].data() + sl.start, expected.data() + sl.start,
                              sl.end - sl.start, sl.factor);
        EXPECT_EQ(std::memcmp(expected.data(), out[ch].data(), kFrames * sizeof(float)), 0)
            << "channel " << ch;
    }
    // The events are used up: the next block runs with the last values throughout.
    ASSERT_EQ(renderer.render(inPtr, outPtr, kFrames), 0);
    // The same input is rendered again, now with -0.5 from frame 0. If the events were applied a
    // second time, gain and inversion would still hold their last values, so what this catches is
    // a unit that falls back to earlier ones. The left channel stands for both.
    testgain::process(in[0].data(), expected.data(), kFrames, -0.5f);
    EXPECT_EQ(std::memcmp(expected.data(), out[0].data(), kFrames * sizeof(float)), 0);
}

TEST(AuTestHostPresets, SelectingAPresetSetsItsValuesAndName)
{
    const LoadedBundle& bundle = testBundle();
    HostedUnit unit;
    std::string error;
    ASSERT_TRUE(unit.open(bundle.component(), error)) << error;
    std::vector<AUPreset> presets;
    ASSERT_EQ(unit.factoryPresets(presets), 0);
    ASSERT_EQ(presets.size(), static_cast<std::size_t>(testgain::kNumPresets));
    // The index serves the unit's list and the kPresets table alike, so the unit must report its
    // presets in table order and number them from 0.
    for (int i = 0; i < testgain::kNumPresets; ++i)
    {
        ASSERT_EQ(unit.setPresentPreset(presets[static_cast<std::size_t>(i)]), 0);
        // Starting from -1 keeps a getter that reports success without writing anything from being
        // mistaken for a value of 0.
        AudioUnitParameterValue gain = -1.0f;
        AudioUnitParameterValue invert = -1.0f;
        ASSERT_EQ(unit.parameter(testgain::kGain, gain), 0);
        ASSERT_EQ(unit.parameter(testgain::kInvert, invert), 0);
        EXPECT_EQ(gain, testgain::kPresets[i].gain);
        EXPECT_EQ(invert, testgain::kPresets[i].invert);
        AUPreset current{};
        ASSERT_EQ(unit.presentPreset(current), 0);
        char name[64] = {};
        ASSERT_TRUE(
            CFStringGetCString(current.presetName, name, sizeof name, kCFStringEncodingUTF8));
        // The present-preset property hands its name string to the caller with a reference to
        // release. The text has been copied into name by now, so the string is no longer needed.
        CFRelease(current.presetName);
        EXPECT_EQ(current.presetNumber, i);
        EXPECT_STREQ(name, testgain::kPresets[i].name);
    }
}

// ---------------------------------------------------------------------------------------------
// The unit's view, found by name in the bundle's class registry and driven on the run loop.

/** Whether every pixel of the view is `argb`. */
bool viewShows(const auhost::UnitView& view, UInt32 argb)
{
    const platform::mac::ViewPixels p = view.view()->pixels();
    // An empty or missing picture counts as not showing the colour. Without this test the loops
    // below would have nothing to compare and would report a match.
    if (p.width <= 0 || p.height <= 0 || !p.argb)
        return false;
    for (int y = 0; y < p.height; ++y)
    {
        // The stride is in bytes and may exceed the visible width, so it is turned into a count of
        // pixels before stepping rows. With a stride of 64 bytes, row 2 starts at element 32.
        const UInt32* row = p.argb + static_cast<std::size_t>(y) * (p.stride / sizeof(UInt32));
        for (int x = 0; x < p.width; ++x)
        {
            if (row[x] != argb)
                return false;
        }
    }
    return true;
}

constexpr double kTick = 1.0 / 60; // s, the view's timer interval

TEST(AuTestHostView, OpensTheViewFromTheBundleAndDrivesItOnTheRunLoop)
{
    HostedUnit unit;
    std::string error;
    ASSERT_TRUE(unit.open(testBundle().component(), error)) << error;
    // The run loop is shared by everything on this thread, so timers are counted relative to what
    // was there before the view opened.
    const std::size_t timersBefore = NSRunLoop::currentRunLoop()->timerCount();
    auhost::UnitView view;
    ASSERT_TRUE(view.open(unit.handle(), NSSize{400.0, 300.0}, error)) << error;
    EXPECT_EQ(view.className(), "TestGainCocoaView");
    EXPECT_EQ(fs::canonical(view.bundlePath()), fs::canonical(kBundle));
    const NSRect frame = view.view()->frame();
    EXPECT_EQ(frame.origin.x, 0.0);
    EXPECT_EQ(frame.origin.y, 0.0);
    EXPECT_EQ(frame.size.width, 8.0) << "the view takes its own size, not the one asked for";
    EXPECT_EQ(frame.size.height, 8.0);
    // The expected reds fit gain / 2 * 255, rounded: gain 1 gives 127.5 and so 0x80, gain 2 gives
    // 0xFF, and gain 0.5 gives 63.75 and so 0x40.
    EXPECT_TRUE(viewShows(view, 0xFF800000u)) << "Gain 1 of 2";
    EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), timersBefore + 1);

    // A host-side change shows at the next tick of the virtual clock, not before.
    ASSERT_EQ(unit.setParameter(testgain::kGain, 2.0f), 0);
    EXPECT_TRUE(viewShows(view, 0xFF800000u));
    // One and a half intervals carry the clock past one tick with half an interval to spare. The
    // later advance by one interval then goes from 1.5 to 2.5 and crosses the second tick, so
    // neither step depends on rounding at a tick's exact time.
    auhost::UnitView::advance(kTick * 1.5);
    EXPECT_TRUE(viewShows(view, 0xFFFF0000u));

    // A click sets the parameter through AudioToolbox; the listener hears the value.
    auhost::EventRecorder recorder;
    // The recorder starts after the host-side change to 2.0, so that change is not among its
    // events and the click should account for exactly one.
    ASSERT_TRUE(recorder.valid());
    ASSERT_EQ(recorder.watchParameter(unit.handle(), testgain::kGain), 0);
    // The view is 8 wide and the gain spans 2, so a click at x = 2 asks for 2 / 8 * 2 = 0.5. The
    // release at the same point must not produce a second event.
    view.view()->mouseDown(NSPoint{2.0, 4.0}, 1, 0);
    view.view()->mouseUp(NSPoint{2.0, 4.0}, 1, 0);
    AudioUnitParameterValue gain = 0.0f;
    ASSERT_EQ(unit.parameter(testgain::kGain, gain), 0);
    EXPECT_EQ(gain, 0.5f);
    ASSERT_EQ(recorder.events().size(), 1u);
    EXPECT_EQ(recorder.events()[0].type, kAudioUnitEvent_ParameterValueChange);
    EXPECT_EQ(recorder.events()[0].id, static_cast<AudioUnitParameterID>(testgain::kGain));
    EXPECT_EQ(recorder.events()[0].value, 0.5f);
    auhost::UnitView::advance(kTick);
    EXPECT_TRUE(viewShows(view, 0xFF400000u)) << "Gain 0.5 of 2";

    // Released, the view stops its timer; the clock then moves without it.
    view.close();
    EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), timersBefore);
    auhost::UnitView::advance(1.0);
}

TEST(AuTestHostView, AViewOutlivingItsUnitTicksWithoutEffect)
{
    HostedUnit unit;
    std::string error;
    ASSERT_TRUE(unit.open(testBundle().component(), error)) << error;
    auhost::UnitView view;
    ASSERT_TRUE(view.open(unit.handle(), NSSize{8.0, 8.0}, error)) << error;
    // Locals are destroyed in reverse order, so the view would normally go before the unit.
    // Closing the unit explicitly is what lets the view's timer run against an instance that is
    // gone.
    unit.close();
    // The view's reads now reach a closed instance: refused, and the pixels stay.
    auhost::UnitView::advance(10 * kTick);
    EXPECT_TRUE(viewShows(view, 0xFF800000u));
    view.close();
}

// ---------------------------------------------------------------------------------------------
// Bundles that must not load: copies of the test bundle, spoilt in a temporary folder.

/** A copy of the test bundle in `dir`, named TestGain.component. */
std::string copyBundle(const std::string& dir)
{
    const std::string copy = dir + "/TestGain.component";
    // The recursive option is needed to bring the nested Contents folders along. This overload
    // throws on failure, so a copy that cannot be made ends the test instead of leaving a partial
    // bundle to be judged.
    fs::copy(kBundle, copy, fs::copy_options::recursive);
    return copy;
}

/** Rewrites the copy's Info.plist after `edit` changed the (mutable) dictionary. */
void editInfo(const std::string& bundle, const std::function<void(CFMutableDictionaryRef)>& edit)
{
    std::string error;
    CFPropertyListRef info = auhost::readPropertyListFile(bundle + "/Contents/Info.plist", error);
    // A failed ASSERT in a helper returns from the helper alone. The calling test is marked as
    // failed but carries on with the copy unedited, so its later expectations may fail as well.
    ASSERT_NE(info, nullptr) << error;
    // The edit needs containers that can change at every level, since componentEntry reaches into
    // a dictionary nested in an array. Strings and numbers stay immutable, so an edit replaces
    // such a value rather than altering it.
    auto copy = static_cast<CFMutableDictionaryRef>(const_cast<void*>(
        CFPropertyListCreateDeepCopy(kCFAllocatorDefault, info, kCFPropertyListMutableContainers)));
    CFRelease(info);
    ASSERT_NE(copy, nullptr);
    // The dictionary is lent to edit for the length of the call. It is written and released here
    // afterwards, so edit must neither release nor keep it.
    edit(copy);
    ASSERT_TRUE(auhost::writePropertyListFile(bundle + "/Contents/Info.plist", copy,
                                              kCFPropertyListXMLFormat_v1_0, error))
        << error;
    CFRelease(copy);
}

/** The copy's first AudioComponents entry, for `edit` to change. */
CFMutableDictionaryRef componentEntry(CFMutableDictionaryRef info)
{
    // Both lookups return borrowed references that live as long as info, so callers must not
    // release the result. The list has to exist and hold at least one entry. The mutable cast is
    // valid because editInfo made the copy with mutable containers.
    const auto list = static_cast<CFArrayRef>(CFDictionaryGetValue(info, CFSTR("AudioComponents")));
    return static_cast<CFMutableDictionaryRef>(const_cast<void*>(CFArrayGetValueAtIndex(list, 0)));
}

void setString(CFMutableDictionaryRef dict, const char* key, const char* value)
{
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    CFStringRef v = CFStringCreateWithCString(kCFAllocatorDefault, value, kCFStringEncodingUTF8);
    // Setting adds the key or replaces its value, whatever type the old value had. The dictionary
    // retains both strings, so the two references created here are released straight afterwards.
    CFDictionarySetValue(dict, k, v);
    CFRelease(k);
    CFRelease(v);
}

void removeKey(CFMutableDictionaryRef dict, const char* key)
{
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    // Keys are matched by their text, so a freshly created string finds the entry. Removing a key
    // that is not there changes nothing.
    CFDictionaryRemoveValue(dict, k);
    CFRelease(k);
}

struct BadBundleCase
{
    const char* label;
    std::function<void(const std::string& bundle)> spoil; // changes the copy
    const char* message;                                  // part of the reason given
};

void PrintTo(const BadBundleCase& c, std::ostream* os)
{
    *os << c.label;
}

class AuTestHostBadBundle : public testing::TestWithParam<BadBundleCase>
{
};

TEST_P(AuTestHostBadBundle, IsRefusedWithAReason)
{
    const BadBundleCase& c = GetParam();
    const std::string bundle = copyBundle(tooltest::testDirectory());
    c.spoil(bundle);
    // A local object is used because testBundle() loads its bundle once and keeps it, so it could
    // not be pointed at the spoilt copy.
    LoadedBundle loaded;
    std::string error;
    EXPECT_FALSE(loaded.load(bundle, error));
    EXPECT_EQ(loaded.component(), nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

const std::string kMacOS = "/Contents/MacOS/";

// Each case spoils one thing in an otherwise whole copy, and the message is the part of the error
// text that shows the load stopped for that reason and not at some other step.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuTestHostBadBundle,
    testing::Values(
        BadBundleCase{"NoFolder", [](const std::string& b) { fs::remove_all(b); },
                      "not a bundle folder"},
        BadBundleCase{"NoInfoPlist",
                      [](const std::string& b) { fs::remove(b + "/Contents/Info.plist"); },
                      "cannot read"},
        BadBundleCase{"InfoPlistNotAPropertyList",
                      [](const std::string& b)
                      { writeText(b + "/Contents/Info.plist", "<plist><dict><key>a</key>"); },
                      "is not a property list"},
        BadBundleCase{"InfoPlistNotADictionary",
                      [](const std::string& b)
                      {
                          // This file parses as a property list, but its root is an array. It
                          // therefore gets past the parsing that stops the previous case and has
                          // to be refused for its type.
                          writeText(b + "/Contents/Info.plist",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<plist version=\"1.0\"><array/></plist>\n");
                      },
                      "is not a dictionary"},
        BadBundleCase{"NoExecutableKey",
                      [](const std::string& b) {
                          editInfo(b, [](CFMutableDictionaryRef d)
                                   { removeKey(d, "CFBundleExecutable"); });
                      },
                      "no CFBundleExecutable"},
        BadBundleCase{"ExecutableOutsideTheFolder",
                      [](const std::string& b)
                      {
                          // Seen from Contents/MacOS, this path leads to a file that does exist.
                          // The refusal must therefore come from the form of the name, not from a
                          // missing file.
                          editInfo(b, [](CFMutableDictionaryRef d)
                                   { setString(d, "CFBundleExecutable", "../Info.plist"); });
                      },
                      "is not a file name"},
        BadBundleCase{"ExecutableMissing",
                      [](const std::string& b) { fs::remove(b + kMacOS + "TestGain.so"); },
                      "cannot load"},
        BadBundleCase{"ExecutableNotALibrary",
                      [](const std::string& b)
                      { writeText(b + kMacOS + "TestGain.so", "not a library"); },
                      "cannot load"},
        BadBundleCase{"NoAudioComponents",
                      [](const std::string& b) {
                          editInfo(b, [](CFMutableDictionaryRef d)
                                   { removeKey(d, "AudioComponents"); });
                      },
                      "no AudioComponents entry"},
        BadBundleCase{"ThreeCharacterSubtype",
                      [](const std::string& b) {
                          editInfo(b, [](CFMutableDictionaryRef d)
                                   { setString(componentEntry(d), "subtype", "TGa"); });
                      },
                      "four-character strings"},
        BadBundleCase{"NoName",
                      [](const std::string& b) {
                          editInfo(b, [](CFMutableDictionaryRef d)
                                   { removeKey(componentEntry(d), "name"); });
                      },
                      "has no name"},
        BadBundleCase{"VersionAsText",
                      [](const std::string& b) {
                          // The text is the registered version number, 3, but stored as a string.
                          // The case is about the type of the value, not its size.
                          editInfo(b, [](CFMutableDictionaryRef d)
                                   { setString(componentEntry(d), "version", "3"); });
                      },
                      "no version number"},
        BadBundleCase{"NoEntryKey",
                      [](const std::string& b) {
                          editInfo(b, [](CFMutableDictionaryRef d)
                                   { removeKey(componentEntry(d), "entry"); });
                      },
                      "names no entry symbol"},
        BadBundleCase{"EntryNotExported",
                      [](const std::string& b)
                      {
                          // The library itself is intact and loads, so the failure comes from
                          // looking up the symbol, and the message has to quote the name that was
                          // sought.
                          editInfo(b, [](CFMutableDictionaryRef d)
                                   { setString(componentEntry(d), "entry", "NoSuchEntry"); });
                      },
                      "exports no 'NoSuchEntry'"}),
    [](const testing::TestParamInfo<BadBundleCase>& p) { return p.param.label; });

// The validator finds each fault of the faulty builds of the unit, in its own check only.

struct FaultCase
{
    const char* label;
    const char* module; // the faulty module, put into a copy of the bundle
    const char* check;  // the one check that must fail
    const char* detail; // part of its failure text
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.label;
}

class AuTestHostValidatorFault : public testing::TestWithParam<FaultCase>
{
};

TEST_P(AuTestHostValidatorFault, FailsTheCheckThatCoversItAndNoOther)
{
    const FaultCase& c = GetParam();
    const std::string bundle = copyBundle(tooltest::testDirectory());
    // The faulty module takes the name of the original, so Info.plist still fits and is left
    // alone. Copying onto an existing file fails unless overwriting is asked for.
    fs::copy_file(c.module, bundle + kMacOS + "TestGain.so", fs::copy_options::overwrite_existing);
    const auhost::ValidationReport report = auhost::Validator(bundle).run();
    ASSERT_EQ(report.fatal, "");
    // The count and the loop work together: exactly one check may fail, and the loop shows which.
    // If c.check matched no name, the failing check would reach the else branch and be reported
    // there.
    EXPECT_EQ(report.failures(), 1u);
    for (const auhost::CheckResult& check : report.checks)
    {
        if (check.name == c.check)
        {
            EXPECT_FALSE(check.passed) << check.name;
            EXPECT_NE(check.detail.find(c.detail), std::string::npos) << check.detail;
        }
        else
        {
            EXPECT_TRUE(check.passed) << check.name << ": " << check.detail;
        }
    }
}

// In the first case the copied Info.plist still registers version 3 while the module reports 4,
// and the detail text must show both numbers.
INSTANTIATE_TEST_SUITE_P(Cases, AuTestHostValidatorFault,
                         testing::Values(FaultCase{"WrongVersion", FAULTY_GAIN_UNIT_1_PATH,
                                                   "open-close",
                                                   "version 4 differs from the registered 3"},
                                         FaultCase{"NonFiniteOutput", FAULTY_GAIN_UNIT_2_PATH,
                                                   "render", "non-finite output"},
                                         FaultCase{"PresetNotCurrent", FAULTY_GAIN_UNIT_3_PATH,
                                                   "factory-presets", "is not the present preset"},
                                         FaultCase{"DefaultOutOfRange", FAULTY_GAIN_UNIT_4_PATH,
                                                   "parameters", "range and default disagree"}),
                         [](const testing::TestParamInfo<FaultCase>& p) { return p.param.label; });

// The same unit as a music effect: the validator adds its MIDI check, and the unit hears each
// channel message with its frame offset.
TEST(AuTestHostValidatorMidi, AMusicEffectPassesTheMidiCheckToo)
{
    const std::string dir = tooltest::testDirectory();
    const std::string bundle = copyBundle(dir);
    fs::copy_file(MIDI_GAIN_UNIT_PATH, bundle + kMacOS + "TestGain.so",
                  fs::copy_options::overwrite_existing);
    // The module and its registration change together: the type goes from aufx, an effect, to
    // aumf, a music effect, which is what brings in the MIDI check.
    editInfo(bundle,
             [](CFMutableDictionaryRef d) { setString(componentEntry(d), "type", "aumf"); });
    const std::string log = dir + "/unit.log";
    // The unit runs inside this process, so the variable has to be set before the validator opens
    // it. It is cleared afterwards so that units in later tests do not inherit the log path.
    setenv("QFB_TEST_UNIT_LOG", log.c_str(), 1);
    const auhost::ValidationReport report = auhost::Validator(bundle).run();
    unsetenv("QFB_TEST_UNIT_LOG");
    ASSERT_EQ(report.fatal, "");
    ASSERT_EQ(report.checks.size(), 12u);
    EXPECT_EQ(report.checks.back().name, "midi");
    for (const auhost::CheckResult& check : report.checks)
        EXPECT_TRUE(check.passed) << check.name << ": " << check.detail;
    const std::string heard = tooltest::readText(log);
    // Each entry gives the status byte in hex, two data bytes in decimal and the frame offset: 92
    // 60 100 17 is a note-on on the third channel, key 60, velocity 100, at frame 17. The newlines
    // at both ends force whole-line matches, so 17 cannot match 170, and the first entry needs
    // some line before it. Their order is not compared.
    for (const char* line : {"\nmidi 92 60 100 17\n", "\nmidi 82 60 0 40\n", "\nmidi b0 7 100 0\n",
                             "\nmidi e0 0 64 0\n"})
        EXPECT_NE(heard.find(line), std::string::npos) << line;
}

// ---------------------------------------------------------------------------------------------
// Property-list files.

TEST(AuTestHostPropertyListFile, WritesXmlAndBinaryAndReadsBothBack)
{
    const std::string dir = tooltest::testDirectory();
    const LoadedBundle& bundle = testBundle();
    HostedUnit unit;
    std::string error;
    ASSERT_TRUE(unit.open(bundle.component(), error)) << error;
    // saveState gives the caller a reference to own, which stays alive through both formats and is
    // released after the loop.
    CFPropertyListRef state = nullptr;
    ASSERT_EQ(unit.saveState(state), 0);
    ASSERT_NE(state, nullptr);
    struct Format
    {
        CFPropertyListFormat format;
        const char* file;
        const char* magic; // how the file starts
    };
    for (const Format& f : {Format{kCFPropertyListXMLFormat_v1_0, "/state.aupreset", "<?xml"},
                            Format{kCFPropertyListBinaryFormat_v1_0, "/state.bin", "bplist00"}})
    {
        const std::string path = dir + f.file;
        ASSERT_TRUE(auhost::writePropertyListFile(path, state, f.format, error)) << error;
        // Searching backwards from position 0 can match at the very start alone, so this tests for
        // a prefix without scanning the file.
        EXPECT_EQ(tooltest::readText(path).rfind(f.magic, 0), 0u) << path;
        CFPropertyListRef back = auhost::readPropertyListFile(path, error);
        ASSERT_NE(back, nullptr) << error;
        // CFEqual compares the contents of nested containers, so the file must bring back every
        // key and value, though as different objects.
        EXPECT_TRUE(CFEqual(back, state)) << path;
        EXPECT_EQ(unit.restoreState(back), 0);
        CFRelease(back);
    }
    CFRelease(state);
}

TEST(AuTestHostPropertyListFile, RefusesWhatIsNotAPropertyList)
{
    const std::string dir = tooltest::testDirectory();
    writeText(dir + "/empty", "");
    writeText(dir + "/text", "hello");
    // The data opens with the binary format's signature but ends right after it, so a reader that
    // looked at the signature alone would accept it.
    writeText(dir + "/truncated", "bplist00\xd1\x01\x02");
    {
        // Writing one byte at the limit makes the file exactly one byte longer than allowed,
        // without writing the bytes before it. The enclosing block closes the stream, so the full
        // size is on disk before the file is read.
        std::ofstream big(dir + "/big", std::ios::binary);
        big.seekp(auhost::kMaxPropertyListFileBytes);
        big.put('\0');
    }
    struct Case
    {
        const char* file;
        const char* message;
    };
    for (const Case& c : {Case{"/missing", "cannot read"}, Case{"/empty", "not a property list"},
                          Case{"/text", "not a property list"},
                          Case{"/truncated", "not a property list"}, Case{"/big", "larger than"}})
    {
        // A new string for each case keeps the message of an earlier refusal from satisfying a
        // later one.
        std::string error;
        EXPECT_EQ(auhost::readPropertyListFile(dir + c.file, error), nullptr) << c.file;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.file << ": " << error;
    }
}

} // namespace
