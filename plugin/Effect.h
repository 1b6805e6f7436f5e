#pragma once

// The plug-in as every host sees it: a VST 2.4 AudioEffectX that owns the tube-stage engine by
// value, converts the host's 32-bit blocks to and from the engine's 64-bit blocks, carries the
// seven parameters and ten live programs, and answers identity and capability requests.
//
// Owned by the host (through effClose) or by a front end. Threads: processReplacing and process
// run on the audio thread; setParameter may come from any thread; the other requests come from
// the user-interface thread. Parameter values, program values, the current program and the bypass
// flag are atomics with relaxed order. The audio path allocates only when a block longer than any
// before arrives; if that allocation fails it keeps its buffers and works through the block in
// pieces of their capacity.
//
// No sample written into a host buffer is infinite or not a number, processed or bypassed: a
// non-finite sample comes out as 0, and a finite value beyond the 32-bit range as the largest
// 32-bit float of its sign. Every other sample is the nearest 32-bit float, so a bypassed block
// with finite input comes out bit for bit as it went in.

#include "engine/Brastel.h"
#include "platform/vst/EffectBase.h"
#include "plugin/EffectProgram.h"
#include "plugin/FactoryPrograms.h"
#include "plugin/Parameter.h"
#include "plugin/ParameterTable.h"

#include <atomic>
#include <memory>

class Effect : public AudioEffectX
{
public:
    /** Builds the effect with program 4 ("Tube Maximizer") applied; sends nothing to the host. */
    explicit Effect(audioMasterCallback hostCallback);
    ~Effect() override;

    /** The base's resume only: with this effect's canDo it requests nothing from the host. */
    void resume() override;
    /** Host rate, Hz: passed to the engine as a 64-bit float, then stored as the base's rate. */
    void setSampleRate(float rate) override;
    /** Audio thread: replaces the outputs with the processed inputs (see the class comment). */
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    /**
     * Index 0..6: stores the value into the current program and the live parameter, then passes
     * it to the engine. Any index: then tells the editor, when there is one. Not clamped; a value
     * that is infinite or not a number changes nothing and tells no one.
     */
    void setParameter(VstInt32 index, float value) override;
    /** Index 0..6: the live value; any other index: 0. */
    float getParameter(VstInt32 index) override;

    VstInt32 getProgram() override;
    /** Program 0..9 (others are ignored): applies its seven values through setParameter. */
    void setProgram(VstInt32 program) override;
    /** At most 24 characters into the current program's name field; nothing beyond the field. */
    void setProgramName(const char* name) override;
    /** The current program's name: 24 bytes, zero-filled after the text, and a zero at 24. */
    void getProgramName(char* name) override;
    /** Index 0..6: the label and its terminator; any other index: an empty text (one zero). */
    void getParameterLabel(VstInt32 index, char* label) override;
    /** Zeroes the first 8 bytes, then writes the value text of index 0..6 (at most 9 bytes). */
    void getParameterDisplay(VstInt32 index, char* text) override;
    /** Index 0..6: the name and its terminator; any other index: an empty text (one zero). */
    void getParameterName(VstInt32 index, char* text) override;
    /**
     * Index 0..6 and a text: reads a number with "%f" (0 when there is none or it is not a
     * number), limits it to 0..1 and stores it into the live parameter and the current program,
     * without telling the engine or the editor; true. Other index or null text: false.
     */
    bool string2parameter(VstInt32 index, const char* text) override;
    /** Program 0..9: its name as getProgramName writes it, and true; else an empty text, false. */
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    /** true stops the engine from the next block on, false resumes it; answers true. */
    bool setBypass(bool onOff) override;
    /** 33, 65 and 65 bytes written: the text, zero-filled, and a zero at 32 or 64; true. */
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    /** 1 for the listed capabilities (exact, case-sensitive), else 0. */
    VstInt32 canDo(const char* text) override;
    VstInt32 getPlugCategory() override;

    /**
     * Audio thread: adds the processed inputs to the outputs, each sum formed in 32 bits; a sum
     * beyond the 32-bit range comes out as the largest 32-bit float of its sign, and one with a
     * non-finite host sample as 0. The record's deprecated `process` entry reaches it.
     */
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    /** 0: input clip latch, 1: output clip latch, read and cleared (1.0 or 0.0); else 0.0. */
    float VUState(VstInt32 index);

    /** Capacity of each conversion buffer, frames. Audio thread (or when no block runs). */
    VstInt32 getBufferSize() const { return bufferSize; }

private:
    void runBlock(float** inputs, float** outputs, VstInt32 sampleFrames, bool accumulate);
    void convertPiece(const float* inL, const float* inR, float* outL, float* outR, VstInt32 frames,
                      bool accumulate);
    bool growBuffers(VstInt32 frames);

    char vendorName[kVstMaxVendorStrLen];
    char productName[kVstMaxProductStrLen];
    char effectName[kVstMaxEffectNameLen];
    VstInt32 effectUniqueId = 0;
    VstInt32 vendorVersion = 0;
    Parameter parameters[kNumParameters];
    EffectProgram programs[kNumPrograms];
    Brastel engine;
    VstInt32 bufferSize = 0;           // frames, capacity of each conversion buffer
    std::unique_ptr<double[]> bufferL; // left or mono conversion buffer
    std::unique_ptr<double[]> bufferR; // right conversion buffer
    std::atomic<bool> engineActive{true};
};

/** The one factory: constructs an Effect with the host callback. */
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
