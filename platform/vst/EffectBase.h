#pragma once

// Base classes of a VST 2.4 effect: AudioEffect (the AEffect record, the dispatcher routing, the
// host callback, parameters, programs, the editor) and AudioEffectX (the 2.x requests: names,
// capabilities, bypass, edit gestures).
//
// The host owns the effect: it gets the AEffect record from the plug-in's entry point and deletes
// the object through effClose. The effect owns its editor and deletes it in its destructor.
// Threads: the host's audio thread calls processReplacing (and may call setParameter during
// automation); the user-interface thread calls the dispatcher and the parameter entries. The C
// entry points in the AEffect record catch every exception: none reaches the host.
// Nothing here allocates after construction.

#include "platform/vst/EditorBase.h"
#include "platform/vst/Vst24Abi.h"

#include <atomic>

class AudioEffect
{
public:
    /**
     * Sets up the AEffect record: magic, entry points, `numPrograms` and `numParams`, 1 input,
     * 2 outputs, version 1, the can-replacing flag; sample rate 44100 Hz, block size 1024,
     * program 0, no editor. Sends nothing to the host.
     */
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    /** Deletes the editor when there is one. */
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    /** The record handed to the host; lives as long as the effect. */
    AEffect* getAeffect() { return &cEffect; }

    /** Stores the editor (owned from now on) and sets the has-editor flag, or clears it for null. */
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    /**
     * One host request. Text, rectangle and event requests with a null pointer answer 0 and touch
     * nothing. effClose calls close() and answers 1; the C entry point then deletes the effect.
     */
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    /** Host sample rate, Hz; stored as given. */
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    /** Host's maximum block length, frames; stored only. */
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }

    /** Audio thread: replaces the outputs with the processed inputs. */
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    /**
     * Audio thread, the deprecated accumulating form that the record's `process` entry reaches:
     * adds the processed inputs to the outputs. Does nothing unless the effect defines it.
     */
    virtual void process(float** /*inputs*/, float** /*outputs*/, VstInt32 /*sampleFrames*/) {}
    /** Audio thread, 64-bit form; only called when the effect sets can-double-replacing. */
    virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/,
                                        VstInt32 /*sampleFrames*/)
    {
    }

    /** Normalised value 0..1 of parameter `index`. */
    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
    virtual float getParameter(VstInt32 /*index*/) { return 0.0f; }
    /** setParameter, then audioMasterAutomate with the index and value (editor edits). */
    virtual void setParameterAutomated(VstInt32 index, float value);

    virtual VstInt32 getProgram() { return curProgram.load(std::memory_order_relaxed); }
    virtual void setProgram(VstInt32 program)
    {
        curProgram.store(program, std::memory_order_relaxed);
    }
    /** `name` is a zero-terminated text of the host. */
    virtual void setProgramName(const char* /*name*/) {}
    /** Writes into a host buffer of kVstMaxProgNameLen + 1 bytes. */
    virtual void getProgramName(char* name) { *name = 0; }
    /** Write into host buffers of kVstMaxParamStrLen + 1 bytes. */
    virtual void getParameterLabel(VstInt32 /*index*/, char* label) { *label = 0; }
    virtual void getParameterDisplay(VstInt32 /*index*/, char* text) { *text = 0; }
    virtual void getParameterName(VstInt32 /*index*/, char* text) { *text = 0; }

    /** No chunks: both answer 0 bytes. */
    virtual VstInt32 getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
    virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/)
    {
        return 0;
    }

    /** Sets or clears the can-replacing flag (16). */
    void canProcessReplacing(bool state = true);
    /** Sets or clears the program-chunks flag (32). */
    void programsAreChunks(bool state = true);

protected:
    audioMasterCallback audioMaster = nullptr; // host callback; may be null in tests
    AEffEditor* editor = nullptr;              // owned
    float sampleRate = 44100.0f;               // Hz
    VstInt32 blockSize = 1024;                 // frames
    VstInt32 numPrograms = 0;
    VstInt32 numParams = 0;
    std::atomic<VstInt32> curProgram{0}; // read by setParameter on any thread
    AEffect cEffect{};

private:
    static VstIntPtr dispatchEntry(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                   void* ptr, float opt);
    static void processEntry(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames);
    static void processReplacingEntry(AEffect* e, float** inputs, float** outputs,
                                      VstInt32 sampleFrames);
    static void processDoubleReplacingEntry(AEffect* e, double** inputs, double** outputs,
                                            VstInt32 sampleFrames);
    static void setParameterEntry(AEffect* e, VstInt32 index, float value);
    static float getParameterEntry(AEffect* e, VstInt32 index);
};

class AudioEffectX : public AudioEffect
{
public:
    using AudioEffect::AudioEffect;

    /** Adds the 2.x requests to the base's routing. */
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;

    /** Asks the effect's own canDo("receiveVstMidiEvent"); only a yes sends audioMasterWantMidi. */
    void resume() override;

    /** MIDI and other events; ignored by default (answers 0). */
    virtual VstInt32 processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool canParameterBeAutomated(VstInt32 /*index*/) { return true; }
    /** Sets parameter `index` from a typed-in text; false when not done. */
    virtual bool string2parameter(VstInt32 /*index*/, const char* /*text*/) { return false; }
    /** Name of program `index` into a buffer of kVstMaxProgNameLen + 1 bytes. */
    virtual bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 /*index*/, char* /*text*/)
    {
        return false;
    }
    virtual bool setBypass(bool /*onOff*/) { return false; }
    /** Buffers of kVstMaxEffectNameLen + 1, kVstMaxVendorStrLen + 1, kVstMaxProductStrLen + 1. */
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    /** 1 yes, 0 don't know, -1 no. */
    virtual VstInt32 canDo(const char* /*text*/) { return 0; }
    virtual VstInt32 getPlugCategory() { return kPlugCategUnknown; }
    /** Frames of tail after the input ends; 0: none reported. */
    virtual VstInt32 getTailSize() { return 0; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }

    /** audioMasterBeginEdit / audioMasterEndEdit for parameter `index`; true on a non-zero answer. */
    virtual bool beginEdit(VstInt32 index);
    virtual bool endEdit(VstInt32 index);
};
