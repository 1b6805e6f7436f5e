#include "plugin/Effect.h"

#include "engine/Range.h"
#include "platform/vst/NumberText.h"
#include "plugin/EditorFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace
{

constexpr VstInt32 kInitialBufferFrames = 1024;
constexpr VstInt32 kVendorVersion = 1000;

/** The four-character code 'QFBS', first letter in the most significant byte. */
constexpr VstInt32 kUniqueId = ('Q' << 24) | ('F' << 16) | ('B' << 8) | 'S';

/** The capabilities answered with yes, in the order they are tested. */
constexpr const char* kCapabilities[] = {
    "plugAsChannelInsert", "plugAsSend", "1in1out", "1in2out", "2in1out", "2in2out", "bypass",
};

bool isParameter(VstInt32 index)
{
    return static_cast<std::uint32_t>(index) < static_cast<std::uint32_t>(kNumParameters);
}

bool isProgram(VstInt32 index)
{
    return static_cast<std::uint32_t>(index) < static_cast<std::uint32_t>(kNumPrograms);
}

void writeWord(char* text, const char* word)
{
    std::memcpy(text, word, std::strlen(word) + 1);
}

constexpr double kFloatMax = static_cast<double>(std::numeric_limits<float>::max());

/**
 * The 32-bit sample a host receives for a 64-bit one: the nearest float within the float range,
 * the largest float of the same sign beyond it, and 0 for a sample that is not finite.
 */
inline float toHostSample(double x)
{
    if (x >= -kFloatMax && x <= kFloatMax)
    {
        return static_cast<float>(x);
    }
    if (!std::isfinite(x))
    {
        return 0.0f;
    }
    return x > 0.0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
}

/**
 * The sum of a host's output sample and ours, formed in 32 bits. Two finite floats never overflow
 * in 64 bits, so a 32-bit overflow is taken from the exact sum; a non-finite host sample gives 0.
 */
inline float addToHostSample(float previous, float sample)
{
    const float sum = previous + sample;
    if (std::isfinite(sum))
    {
        return sum;
    }
    return toHostSample(static_cast<double>(previous) + static_cast<double>(sample));
}

} // namespace

Effect::Effect(audioMasterCallback hostCallback)
    : AudioEffectX(hostCallback, kNumPrograms, kNumParameters), bufferSize(kInitialBufferFrames),
      bufferL(new double[kInitialBufferFrames]), bufferR(new double[kInitialBufferFrames])
{
    platform::vst::copyIntoField(vendorName, "Quillfen", sizeof vendorName);
    platform::vst::copyIntoField(productName, "Quillfen BRS", sizeof productName);
    platform::vst::copyIntoField(effectName, "Quillfen BRS", sizeof effectName);

    cEffect.uniqueID = kUniqueId;
    effectUniqueId = kUniqueId;
    vendorVersion = kVendorVersion;

    for (int p = 0; p < kNumPrograms; ++p)
    {
        for (int i = 0; i < kNumParameters; ++i)
        {
            programs[p].values[i].store(kFactoryValues[p][i], std::memory_order_relaxed);
        }
    }
    for (int p = 0; p < kNumPrograms; ++p)
    {
        platform::vst::copyIntoField(programs[p].name, kFactoryNames[p],
                                     EffectProgram::kNameLength);
    }

    engine.setSampleRate(static_cast<double>(sampleRate));
    engineActive.store(true, std::memory_order_relaxed);

    cEffect.numInputs = 2;
    cEffect.numOutputs = 2;
    canProcessReplacing(true);
    cEffect.flags |= effFlagsCanMono;
    programsAreChunks(false);

    curProgram.store(kStartProgram, std::memory_order_relaxed);
    for (int i = 0; i < kNumParameters; ++i)
    {
        setParameter(i, programs[kStartProgram].values[i].load(std::memory_order_relaxed));
    }

    // The editor of this deliverable, if it has one: setting it raises the has-editor flag.
    setEditor(createEffectEditor(this));

    // Last, the base's resume: it asks only this effect's canDo, so the host hears nothing.
    AudioEffectX::resume();
}

// An editor still open is closed while the whole effect exists, since closing ends any edit the
// mouse still holds and that end reaches the host through this effect. Then the buffers and the
// engine go, and the base deletes the editor.
Effect::~Effect()
{
    if (editor != nullptr)
    {
        editor->close();
    }
}

void Effect::resume()
{
    AudioEffectX::resume();
}

void Effect::setSampleRate(float rate)
{
    engine.setSampleRate(static_cast<double>(rate));
    AudioEffectX::setSampleRate(rate);
}

void Effect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    runBlock(inputs, outputs, sampleFrames, false);
}

void Effect::process(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    runBlock(inputs, outputs, sampleFrames, true);
}

bool Effect::growBuffers(VstInt32 frames)
{
    // Both new buffers exist before either old one goes, so a failure leaves the old pair intact.
    const auto count = static_cast<std::size_t>(frames);
    std::unique_ptr<double[]> newL(new (std::nothrow) double[count]);
    std::unique_ptr<double[]> newR(new (std::nothrow) double[count]);
    if (!newL || !newR)
    {
        return false;
    }
    bufferL = std::move(newL);
    bufferR = std::move(newR);
    bufferSize = frames;
    return true;
}

void Effect::runBlock(float** inputs, float** outputs, VstInt32 sampleFrames, bool accumulate)
{
    if (sampleFrames <= 0)
    {
        return;
    }
    float* inL = inputs[0];
    float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];

    if (bufferSize < sampleFrames)
    {
        growBuffers(sampleFrames);
    }
    // After a failed growth the block goes through in pieces of the old capacity; each piece
    // reads its inputs before it writes its outputs, so in-place buffers stay correct.
    for (VstInt32 done = 0; done < sampleFrames;)
    {
        const VstInt32 frames = std::min(sampleFrames - done, bufferSize);
        convertPiece(inL + done, inR != nullptr ? inR + done : nullptr, outL + done,
                     outR != nullptr ? outR + done : nullptr, frames, accumulate);
        done += frames;
    }
}

void Effect::convertPiece(const float* inL, const float* inR, float* outL, float* outR,
                          VstInt32 frames, bool accumulate)
{
    double* bufL = bufferL.get();
    double* bufR = bufferR.get();
    const bool active = engineActive.load(std::memory_order_relaxed);

    if (inR != nullptr)
    {
        for (VstInt32 i = 0; i < frames; ++i)
        {
            bufL[i] = static_cast<double>(inL[i]);
            bufR[i] = static_cast<double>(inR[i]);
        }
        if (active)
        {
            engine.process(bufL, bufR, frames);
        }
    }
    else
    {
        for (VstInt32 i = 0; i < frames; ++i)
        {
            bufL[i] = static_cast<double>(inL[i]);
        }
        if (active)
        {
            engine.process(bufL, frames);
        }
        std::memcpy(bufR, bufL, static_cast<std::size_t>(frames) * sizeof(double));
    }

    if (outR != nullptr)
    {
        if (accumulate)
        {
            for (VstInt32 i = 0; i < frames; ++i)
            {
                outL[i] = addToHostSample(outL[i], toHostSample(bufL[i]));
                outR[i] = addToHostSample(outR[i], toHostSample(bufR[i]));
            }
        }
        else
        {
            for (VstInt32 i = 0; i < frames; ++i)
            {
                outL[i] = toHostSample(bufL[i]);
                outR[i] = toHostSample(bufR[i]);
            }
        }
    }
    else if (accumulate)
    {
        for (VstInt32 i = 0; i < frames; ++i)
        {
            outL[i] = addToHostSample(outL[i], toHostSample(bufL[i]));
        }
    }
    else
    {
        for (VstInt32 i = 0; i < frames; ++i)
        {
            outL[i] = toHostSample(bufL[i]);
        }
    }
}

void Effect::setParameter(VstInt32 index, float value)
{
    // The engine would ignore such a value, so storing or showing it would misreport the sound.
    if (!std::isfinite(value))
    {
        return;
    }
    if (isParameter(index))
    {
        const VstInt32 program = curProgram.load(std::memory_order_relaxed);
        programs[program].values[index].store(value, std::memory_order_relaxed);
        parameters[index].value.store(value, std::memory_order_relaxed);
        engine.setParameter(index, static_cast<double>(value));
    }
    if (editor != nullptr)
    {
        editor->setParameter(index, value);
    }
}

float Effect::getParameter(VstInt32 index)
{
    return isParameter(index) ? parameters[index].value.load(std::memory_order_relaxed) : 0.0f;
}

VstInt32 Effect::getProgram()
{
    return curProgram.load(std::memory_order_relaxed);
}

void Effect::setProgram(VstInt32 program)
{
    if (!isProgram(program))
    {
        return;
    }
    curProgram.store(program, std::memory_order_relaxed);
    for (int i = 0; i < kNumParameters; ++i)
    {
        setParameter(i, programs[program].values[i].load(std::memory_order_relaxed));
    }
}

void Effect::setProgramName(const char* name)
{
    if (name == nullptr)
    {
        return;
    }
    platform::vst::copyIntoField(programs[curProgram.load(std::memory_order_relaxed)].name, name,
                                 EffectProgram::kNameLength);
}

void Effect::getProgramName(char* name)
{
    platform::vst::copyBoundedText(name, programs[curProgram.load(std::memory_order_relaxed)].name,
                                   EffectProgram::kNameLength);
}

void Effect::getParameterLabel(VstInt32 index, char* label)
{
    writeWord(label,
              isParameter(index) ? kParameterTable[static_cast<std::size_t>(index)].label : "");
}

void Effect::getParameterDisplay(VstInt32 index, char* text)
{
    std::memset(text, 0, kVstMaxParamStrLen);
    if (!isParameter(index))
    {
        return;
    }
    const float value = parameters[index].value.load(std::memory_order_relaxed);
    switch (kParameterTable[static_cast<std::size_t>(index)].display)
    {
    case DisplayKind::percent:
        platform::vst::float2string(100.0f * value, text, kVstMaxParamStrLen);
        break;
    case DisplayKind::levelDb:
        platform::vst::float2string(
            static_cast<float>(
                range(static_cast<double>(value), kLevelDisplayLowDb, kLevelDisplayHighDb)),
            text, kVstMaxParamStrLen);
        break;
    case DisplayKind::onOff:
        writeWord(text, value >= 0.5f ? "on" : "off");
        break;
    case DisplayKind::highLow:
        writeWord(text, value >= 0.5f ? "high" : "low");
        break;
    }
}

void Effect::getParameterName(VstInt32 index, char* text)
{
    writeWord(text,
              isParameter(index) ? kParameterTable[static_cast<std::size_t>(index)].name : "");
}

bool Effect::string2parameter(VstInt32 index, const char* text)
{
    if (!isParameter(index) || text == nullptr)
    {
        return false;
    }
    float value = 0.0f;
    if (std::sscanf(text, "%f", &value) != 1 || std::isnan(value))
    {
        value = 0.0f;
    }
    if (value < 0.0f)
    {
        value = 0.0f;
    }
    if (value > 1.0f)
    {
        value = 1.0f;
    }
    parameters[index].value.store(value, std::memory_order_relaxed);
    programs[curProgram.load(std::memory_order_relaxed)].values[index].store(
        value, std::memory_order_relaxed);
    return true;
}

bool Effect::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text)
{
    if (!isProgram(index))
    {
        // A host that prints the buffer without checking the answer finds an empty text.
        *text = 0;
        return false;
    }
    platform::vst::copyBoundedText(text, programs[index].name, EffectProgram::kNameLength);
    return true;
}

bool Effect::setBypass(bool onOff)
{
    engineActive.store(!onOff, std::memory_order_relaxed);
    return true;
}

bool Effect::getEffectName(char* name)
{
    platform::vst::copyBoundedText(name, effectName, sizeof effectName);
    return true;
}

bool Effect::getVendorString(char* text)
{
    platform::vst::copyBoundedText(text, vendorName, sizeof vendorName);
    return true;
}

bool Effect::getProductString(char* text)
{
    platform::vst::copyBoundedText(text, productName, sizeof productName);
    return true;
}

VstInt32 Effect::getVendorVersion()
{
    return vendorVersion;
}

VstInt32 Effect::canDo(const char* text)
{
    if (text == nullptr)
    {
        return 0;
    }
    for (const char* capability : kCapabilities)
    {
        if (std::strcmp(text, capability) == 0)
        {
            return 1;
        }
    }
    return 0;
}

VstInt32 Effect::getPlugCategory()
{
    return kPlugCategEffect;
}

float Effect::VUState(VstInt32 index)
{
    switch (index)
    {
    case 0:
        return static_cast<float>(engine.GetInputClip());
    case 1:
        return static_cast<float>(engine.GetOutputClip());
    default:
        return 0.0f;
    }
}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return new Effect(audioMaster);
}
