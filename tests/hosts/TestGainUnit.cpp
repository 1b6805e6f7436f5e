// The tests' own Audio Unit: a gain on the SDK's effect base, built into TestGain.component
// (type 'aufx', subtype 'TGan', manufacturer 'Qfbt', version 3). Two parameters (Gain, a linear
// factor 0..2; Invert, polarity when >= 0.5), three factory presets, channel pairs 1/1 and 2/2,
// processing in place by default. Its processing is TestGainKernel.h, which the tests call
// directly for the samples a render must give.
// Its view (class "TestGainCocoaView", registered in the bundle's class registry when the module
// loads) is an 8 x 8 pixel swatch whose red level shows Gain (255 x Gain / 2, rounded), refreshed
// from the unit by a 60 Hz timer; a mouse press at x sets Gain to 2 x x / 8 through AUParameterSet.
// Environment: QFB_TEST_UNIT_LOG names a file that receives one line per call that matters to a
// host's order (open, format changes, preset, restore, initialise with rate and maximum slice,
// reset, each processed block, close).
// Built with TEST_GAIN_UNIT_MIDI=1, it is a music effect (the MIDI effect base) that logs each MIDI
// event it is handed.
// Built with TEST_GAIN_UNIT_FAULT=N, the module carries one fault that a validator must find
// (the values of Fault below); such modules are placed into bundles only by the tests, in
// temporary folders.

#include "platform/ausdk/EffectUnitBase.h"
#include "platform/ausdk/MidiEffectBase.h"
#include "platform/mac/CocoaStandIn.h"
#include "tests/hosts/TestGainKernel.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

enum class Fault
{
    none = 0,
    wrongVersion = 1,     // Version answers 4, not the registered 3
    nonFiniteOutput = 2,  // the first sample of every processed block is NaN
    presetNotCurrent = 3, // a selected factory preset does not become the present preset
    defaultOutOfRange = 4 // Gain's default lies above its maximum
};

#ifndef TEST_GAIN_UNIT_FAULT
#define TEST_GAIN_UNIT_FAULT 0
#endif
constexpr Fault kFault = static_cast<Fault>(TEST_GAIN_UNIT_FAULT);

#if defined(TEST_GAIN_UNIT_MIDI) && TEST_GAIN_UNIT_MIDI
using UnitBaseClass = AUMIDIEffectBase;
#else
using UnitBaseClass = AUEffectBase;
#endif

const AUChannelInfo kChannelPairs[] = {{1, 1}, {2, 2}};

struct ParameterDescription
{
    const char* name;
    float minValue;
    float maxValue;
    float defaultValue;
};

const ParameterDescription kParameters[testgain::kNumParameters] = {
    {"Gain", 0.0f, testgain::kGainMax, 1.0f},
    {"Invert", 0.0f, 1.0f, 0.0f},
};

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void logLine(const char* format, ...)
{
    const char* path = std::getenv("QFB_TEST_UNIT_LOG");
    if (!path || !*path)
        return;
    std::FILE* file = std::fopen(path, "a");
    if (!file)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

// ---------------------------------------------------------------------------------------------
// The view

/** The bundle folder this module was loaded from (".../TestGain.component"). */
std::string gBundlePath;
Class gViewClass = nullptr;
CFStringRef const kViewClassName = CFSTR("TestGainCocoaView");

constexpr int kSwatchSize = 8;             // pixels, both ways
constexpr double kIdleInterval = 1.0 / 60; // s

class GainSwatch final : public platform::mac::ViewContent
{
public:
    AudioUnit unit = nullptr;

    platform::mac::ViewPixels pixels() const override
    {
        return {kSwatchSize, kSwatchSize, kSwatchSize * sizeof(UInt32), argb};
    }

    void mouseDown(NSPoint where, UInt32 /*buttons*/, UInt32 /*modifiers*/) override
    {
        const AudioUnitParameter gain{unit, testgain::kGain, kAudioUnitScope_Global, 0};
        AUParameterSet(
            nullptr, nullptr, &gain,
            static_cast<float>(static_cast<double>(testgain::kGainMax) * where.x / kSwatchSize), 0);
    }

    void mouseMoved(NSPoint /*where*/, UInt32 /*buttons*/, UInt32 /*modifiers*/) override {}
    void mouseUp(NSPoint /*where*/, UInt32 /*buttons*/, UInt32 /*modifiers*/) override {}

    /** Reads Gain from the unit and paints it; a failed read leaves the pixels as they are. */
    void refresh()
    {
        AudioUnitParameterValue gain = 0.0f;
        if (AudioUnitGetParameter(unit, testgain::kGain, kAudioUnitScope_Global, 0, &gain) != 0)
            return;
        const auto red = static_cast<UInt32>(
            std::lround(255.0 * static_cast<double>(gain / testgain::kGainMax)));
        for (UInt32& p : argb)
            p = 0xFF000000u | (red << 16);
    }

private:
    UInt32 argb[kSwatchSize * kSwatchSize] = {};
};

class TestGainCocoaView final : public NSView, public AUCocoaUIBase
{
public:
    Class getClass() const override { return gViewClass; }
    unsigned interfaceVersion() override { return 0; }

    NSView* uiViewForAudioUnit(AudioUnit unit, NSSize /*preferredSize*/) override
    {
        auto* view = static_cast<TestGainCocoaView*>(gViewClass->alloc());
        view->initWithFrame(NSMakeRect(0.0, 0.0, kSwatchSize, kSwatchSize));
        view->swatch.unit = unit;
        view->swatch.refresh();
        view->setContent(&view->swatch);
        NSNumber* self =
            platform::mac::numberWithUnsignedLongLong(reinterpret_cast<unsigned long long>(view));
        CFTypeRef info = platform::mac::dictionaryWithObjectForKey(self, CFSTR("View"));
        // The timer's target is the class object, so the timer does not keep the view alive.
        view->timer = static_cast<NSTimer*>(
            NSTimer::scheduledTimerWithTimeInterval(kIdleInterval, gViewClass, &tick, info, true)
                ->retain());
        view->autorelease();
        return view;
    }

private:
    static void tick(NSObject* /*target*/, NSTimer* timer)
    {
        const auto* number = static_cast<NSNumber*>(platform::mac::objectForKey(
            static_cast<NSDictionary*>(timer->userInfo()), CFSTR("View")));
        // The view's own address, stored when the timer was made.
        const unsigned long long address = platform::mac::unsignedLongLongValue(number);
        auto* view =
            reinterpret_cast<TestGainCocoaView*>(address); // NOLINT(performance-no-int-to-ptr)
        if (view)
            view->swatch.refresh();
    }

    /** The view's dealloc: the timer stops before anything else goes. */
    ~TestGainCocoaView() override
    {
        if (timer)
        {
            timer->invalidate();
            timer->release();
        }
        setContent(nullptr);
    }

    GainSwatch swatch;
    NSTimer* timer = nullptr;
};

/** Enters the view class into this bundle's registry, as a Mac bundle's classes are when its
    code loads. */
bool registerViewClass()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&registerViewClass), &info) == 0 || !info.dli_fname)
        return false;
    // .../TestGain.component/Contents/MacOS/TestGain.so: three levels up is the bundle.
    std::string path = info.dli_fname;
    for (int level = 0; level < 3; ++level)
    {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return false;
        path.resize(slash);
    }
    gBundlePath = path;
    gViewClass = platform::mac::registerClass(gBundlePath.c_str(), "TestGainCocoaView",
                                              NSView::classObject(),
                                              &platform::mac::makeInstance<TestGainCocoaView>);
    return gViewClass != nullptr;
}

// Runs when the module loads, after the globals above (one translation unit initialises in order).
[[maybe_unused]] const bool gViewClassRegistered = registerViewClass();

// ---------------------------------------------------------------------------------------------
// The unit

class TestGainUnit : public UnitBaseClass
{
public:
    explicit TestGainUnit(ComponentInstance instance) : UnitBaseClass(instance, true)
    {
        CreateElements();
        for (unsigned id = 0; id < testgain::kNumParameters; ++id)
            Globals()->SetParameter(id, kParameters[id].defaultValue);
        for (int i = 0; i < testgain::kNumPresets; ++i)
        {
            presets[i].presetNumber = i;
            presets[i].presetName = CFStringCreateWithCString(
                kCFAllocatorDefault, testgain::kPresets[i].name, kCFStringEncodingUTF8);
            presetPointers[i] = &presets[i];
        }
        presetArray =
            CFArrayCreate(kCFAllocatorDefault, presetPointers, testgain::kNumPresets, nullptr);
        logLine("open");
    }

    ~TestGainUnit() override
    {
        logLine("close");
        CFRelease(presetArray);
        for (AUPreset& p : presets)
            CFRelease(p.presetName);
    }

    TestGainUnit(const TestGainUnit&) = delete;
    TestGainUnit& operator=(const TestGainUnit&) = delete;

    OSStatus Version() override { return kFault == Fault::wrongVersion ? 4 : 3; }

    OSStatus Initialize() override
    {
        logLine("initialize %.0f %u", GetSampleRate(),
                static_cast<unsigned>(GetMaxFramesPerSlice()));
        return UnitBaseClass::Initialize();
    }

    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override
    {
        logLine("reset");
        return UnitBaseClass::Reset(scope, element);
    }

    OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                const CAStreamBasicDescription& previous,
                                const CAStreamBasicDescription& next) override
    {
        logLine("format %u %.0f %u", static_cast<unsigned>(scope), next.mSampleRate,
                static_cast<unsigned>(next.mChannelsPerFrame));
        return UnitBaseClass::ChangeStreamFormat(scope, element, previous, next);
    }

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& size, Boolean& writable) override
    {
        if (id != kAudioUnitProperty_CocoaUI)
            return UnitBaseClass::GetPropertyInfo(id, scope, element, size, writable);
        size = sizeof(AudioUnitCocoaViewInfo);
        writable = false;
        return noErr;
    }

    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* data) override
    {
        if (id != kAudioUnitProperty_CocoaUI)
            return UnitBaseClass::GetProperty(id, scope, element, data);
        if (!gViewClass)
            return kAudioUnitErr_InvalidProperty;
        AudioUnitCocoaViewInfo info{};
        info.mCocoaAUViewBundleLocation = CFURLCreateFromFileSystemRepresentation(
            kCFAllocatorDefault, reinterpret_cast<const UInt8*>(gBundlePath.data()),
            static_cast<CFIndex>(gBundlePath.size()), true);
        info.mCocoaAUViewClass[0] = kViewClassName;
        std::memcpy(data, &info, sizeof info);
        return noErr;
    }

    UInt32 SupportedNumChannels(const AUChannelInfo** out) override
    {
        if (out)
            *out = kChannelPairs;
        return 2;
    }

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& info) override
    {
        if (scope != kAudioUnitScope_Global || id >= testgain::kNumParameters)
            return kAudioUnitErr_InvalidParameter;
        const ParameterDescription& p = kParameters[id];
        std::strncpy(info.name, p.name, sizeof info.name - 1);
        info.cfNameString =
            CFStringCreateWithCString(kCFAllocatorDefault, p.name, kCFStringEncodingUTF8);
        info.unit = kAudioUnitParameterUnit_Generic;
        info.minValue = p.minValue;
        info.maxValue = p.maxValue;
        info.defaultValue = kFault == Fault::defaultOutOfRange && id == testgain::kGain
                                ? p.maxValue + 1.0f
                                : p.defaultValue;
        info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                     kAudioUnitParameterFlag_HasCFNameString |
                     kAudioUnitParameterFlag_CFNameRelease;
        return noErr;
    }

    OSStatus GetPresets(CFArrayRef* out) const override
    {
        if (out)
        {
            CFRetain(presetArray);
            *out = presetArray;
        }
        return noErr;
    }

    OSStatus NewFactoryPresetSet(const AUPreset& preset) override
    {
        if (preset.presetNumber < 0 || preset.presetNumber >= testgain::kNumPresets)
            return kAudioUnitErr_InvalidPropertyValue;
        logLine("preset %d", static_cast<int>(preset.presetNumber));
        const testgain::Preset& p = testgain::kPresets[preset.presetNumber];
        Globals()->SetParameter(testgain::kGain, p.gain);
        Globals()->SetParameter(testgain::kInvert, p.invert);
        if (kFault != Fault::presetNotCurrent)
            SetAFactoryPresetAsCurrent(preset);
        return noErr;
    }

    OSStatus RestoreState(CFPropertyListRef state) override
    {
        logLine("restore");
        return UnitBaseClass::RestoreState(state);
    }

#if defined(TEST_GAIN_UNIT_MIDI) && TEST_GAIN_UNIT_MIDI
    OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2,
                             UInt32 startFrame) override
    {
        logLine("midi %02x %u %u %u", static_cast<unsigned>(status | channel),
                static_cast<unsigned>(data1), static_cast<unsigned>(data2),
                static_cast<unsigned>(startFrame));
        return noErr;
    }
#endif

    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& /*flags*/, const AudioBufferList& in,
                                AudioBufferList& out, UInt32 frames) override
    {
        logLine("render %u", static_cast<unsigned>(frames));
        const float f = testgain::factor(Globals()->GetParameter(testgain::kGain),
                                         Globals()->GetParameter(testgain::kInvert));
        for (UInt32 b = 0; b < out.mNumberBuffers && b < in.mNumberBuffers; ++b)
        {
            auto* samples = static_cast<float*>(out.mBuffers[b].mData);
            testgain::process(static_cast<const float*>(in.mBuffers[b].mData), samples, frames, f);
            if (kFault == Fault::nonFiniteOutput && frames > 0)
                samples[0] = std::nanf("");
        }
        return noErr;
    }

private:
    AUPreset presets[testgain::kNumPresets] = {};
    const void* presetPointers[testgain::kNumPresets] = {};
    CFArrayRef presetArray = nullptr;
};

} // namespace

extern "C" __attribute__((visibility("default"))) ComponentResult
TestGainEntry(ComponentParameters* params, TestGainUnit* instance)
{
    return ComponentEntryPoint<TestGainUnit>::Dispatch(params, instance);
}
