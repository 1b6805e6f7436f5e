/*
 * Drives an effect through the entry points stored in its AEffect record, the way a plug-in host
 * would, and checks answers, side effects and lifetimes. A probe effect and a probe editor append
 * a text entry to one shared log for requests that reach them, so a test can compare which
 * operation ran, with which arguments and in what order. Their destructors set flags owned by the
 * test, which shows who deleted what. Calls in the other direction go to a recording host whose
 * answer is set beforehand and whose received calls are inspected afterwards. The fixture hands
 * its editor to the effect, so deleting the effect normally deletes both.
 */
#include "platform/vst/EffectBase.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{

/** An editor that records what reaches it and reports its deletion. */
class ProbeEditor : public AEffEditor
{
public:
    // The log and the flag are held by reference, so both must outlive the editor; its destructor
    // still writes to the flag.
    ProbeEditor(AudioEffect* owner, std::vector<std::string>& logIn, bool& deletedIn)
        : AEffEditor(owner), log(logIn), deleted(deletedIn)
    {
    }
    ~ProbeEditor() override { deleted = true; }
    bool getRect(ERect** r) override
    {
        log.push_back("getRect");
        *r = &rect;
        return true;
    }
    bool open(void* ptr) override
    {
        // The effect's own open writes the same word, so a log entry alone does not tell the two
        // apart; the opcode that was sent does.
        log.push_back("open");
        AEffEditor::open(ptr);
        return true;
    }
    void close() override { log.push_back("close"); }
    void idle() override { log.push_back("idle"); }
    // Logs so that a forwarded draw would show up: the routing table expects effEditDraw to leave
    // the log empty.
    void __drawDeprecated(ERect* /*r*/) override { log.push_back("draw"); }
    // Would answer true if it were reached. The routing table expects 0 and an empty log for
    // effEditKeyDown, so forwarding keys to the editor would fail that row twice.
    bool onKeyDown(VstKeyCode& /*key*/) override
    {
        log.push_back("keyDown");
        return true;
    }
    bool setKnobMode(VstInt32 mode) override
    {
        log.push_back("knobMode " + std::to_string(mode));
        return true;
    }

    // Public because the routing test compares the address handed out by effEditGetRect with this
    // member, not just the values in it.
    ERect rect{0, 0, 336, 418};

private:
    std::vector<std::string>& log;
    bool& deleted;
};

/** An effect that records every virtual request; can throw from any of them. */
class ProbeEffect : public AudioEffectX
{
public:
    // Three programs and two parameters set the bounds the tests rely on: programs 0 to 2 and
    // parameters 0 and 1 are valid.
    ProbeEffect(std::vector<std::string>& logIn, bool& deletedIn)
        : AudioEffectX(&testhost::recordingHost, 3, 2), log(logIn), deleted(deletedIn)
    {
    }
    ~ProbeEffect() override { deleted = true; }

    // Common path of the overrides. The entry is written before the throw, so a request that fails
    // still counts as having reached the effect.
    void note(const std::string& what)
    {
        log.push_back(what);
        if (throwing)
        {
            throw std::runtime_error(what);
        }
    }

    void open() override { note("open"); }
    void close() override { note("close"); }
    void suspend() override { note("suspend"); }
    // Notes first, then runs the base resume, which queries canDo and may call the host. With
    // throwing set, the base part is never reached.
    void resume() override
    {
        note("resume");
        AudioEffectX::resume();
    }
    void setSampleRate(float rate) override { note("setSampleRate " + std::to_string(rate)); }
    void setBlockSize(VstInt32 size) override { note("setBlockSize " + std::to_string(size)); }
    void processReplacing(float** /*in*/, float** /*out*/, VstInt32 frames) override
    {
        note("processReplacing " + std::to_string(frames));
    }
    void setParameter(VstInt32 index, float value) override
    {
        note("setParameter " + std::to_string(index) + " " + std::to_string(value));
    }
    float getParameter(VstInt32 index) override
    {
        note("getParameter " + std::to_string(index));
        // Deliberately not zero: when the exception test reads 0.0 from the entry point, that
        // value cannot have come from here.
        return 0.25f;
    }
    void setProgram(VstInt32 program) override { note("setProgram " + std::to_string(program)); }
    void setProgramName(const char* /*name*/) override { note("setProgramName"); }
    void getProgramName(char* /*name*/) override { note("getProgramName"); }
    void getParameterLabel(VstInt32 /*i*/, char* /*t*/) override { note("getParameterLabel"); }
    void getParameterDisplay(VstInt32 /*i*/, char* /*t*/) override { note("getParameterDisplay"); }
    void getParameterName(VstInt32 /*i*/, char* /*t*/) override { note("getParameterName"); }
    VstInt32 getChunk(void** /*data*/, bool /*preset*/) override
    {
        note("getChunk");
        return 0;
    }
    VstInt32 setChunk(void* /*data*/, VstInt32 /*size*/, bool /*preset*/) override
    {
        note("setChunk");
        return 0;
    }
    VstInt32 processEvents(VstEvents* /*events*/) override
    {
        note("processEvents");
        return 0;
    }
    bool string2parameter(VstInt32 /*i*/, const char* /*t*/) override
    {
        note("string2parameter");
        return true;
    }
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* /*t*/) override
    {
        note("getProgramNameIndexed " + std::to_string(category) + " " + std::to_string(index));
        return true;
    }
    bool setBypass(bool onOff) override
    {
        note(std::string("setBypass ") + (onOff ? "1" : "0"));
        return true;
    }
    bool getEffectName(char* /*t*/) override
    {
        note("getEffectName");
        return true;
    }
    bool getVendorString(char* /*t*/) override
    {
        note("getVendorString");
        return true;
    }
    bool getProductString(char* /*t*/) override
    {
        note("getProductString");
        return true;
    }
    // The text must not be null, since appending a null pointer to a std::string is undefined. The
    // null-pointer test therefore depends on the dispatcher stopping effCanDo before this call.
    VstInt32 canDo(const char* text) override
    {
        note(std::string("canDo ") + text);
        return midiWanted ? 1 : 0;
    }

    using AudioEffect::getEditor;
    // Makes note() throw after logging, which turns every override that calls it into a failing
    // one.
    bool throwing = false;
    // Decides the answer to every canDo question, whatever the text; the base resume uses that
    // answer to choose whether to ask the host for MIDI.
    bool midiWanted = false;

private:
    std::vector<std::string>& log;
    bool& deleted;
};

class EffectBaseTest : public ::testing::Test
{
protected:
    // The host is reset before the effect exists, so calls left from an earlier test are not
    // counted. Its answer of 1 stays in force until a test changes it.
    void SetUp() override
    {
        testhost::resetHost();
        testhost::answerEverything(1);
        effect = new ProbeEffect(log, effectDeleted);
        editor = new ProbeEditor(effect, log, editorDeleted);
        // From here the effect owns the editor and deletes it in its own destructor, unless a test
        // detaches it first.
        effect->setEditor(editor);
        record = effect->getAeffect();
    }
    void TearDown() override
    {
        // A test that sends effClose has already destroyed the effect, so deleting it again here
        // would be a double delete.
        if (!effectDeleted)
        {
            delete effect;
        }
    }

    // Calls through the function pointer in the record rather than a C++ method, so the argument
    // checks and exception handling of the entry point are exercised too.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f)
    {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }

    std::vector<std::string> log;
    bool effectDeleted = false;
    bool editorDeleted = false;
    ProbeEffect* effect = nullptr;
    ProbeEditor* editor = nullptr;
    // Obtained from the effect; it must not be used after effClose has deleted that effect.
    AEffect* record = nullptr;
};

TEST(EffectBaseRecord, BaseConstructionFillsTheRecordAndCallsNoHost)
{
    // There is no fixture to reset the host here, so calls recorded by earlier tests have to be
    // dropped before construction is observed.
    testhost::hostCalls().clear();
    std::vector<std::string> log;
    bool deleted = false;
    // Declared after the log and the flag, so it is destroyed before them and its destructor can
    // still write to the flag.
    ProbeEffect effect(log, deleted);
    const AEffect* e = effect.getAeffect();
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->numPrograms, 3);
    EXPECT_EQ(e->numParams, 2);
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 2);
    // Compared for equality, so a fresh effect must carry this one bit and no editor bit until
    // setEditor is called.
    EXPECT_EQ(e->flags, effFlagsCanReplacing);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->uniqueID, 0);
    EXPECT_EQ(e->object, &effect);
    EXPECT_EQ(e->user, nullptr);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_NE(e->setParameter, nullptr);
    EXPECT_NE(e->getParameter, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->processDoubleReplacing, nullptr);
    EXPECT_TRUE(testhost::hostCalls().empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(EffectBaseTest, FlagSettersSetAndClearTheirBitsOnly)
{
    EXPECT_EQ(record->flags, effFlagsCanReplacing | effFlagsHasEditor);
    effect->programsAreChunks(true);
    EXPECT_EQ(record->flags, effFlagsCanReplacing | effFlagsHasEditor | effFlagsProgramChunks);
    effect->canProcessReplacing(false);
    EXPECT_EQ(record->flags, effFlagsHasEditor | effFlagsProgramChunks);
    effect->programsAreChunks(false);
    effect->canProcessReplacing(true);
    // Detaching clears the editor bit but does not delete the editor, which is why the same
    // pointer can be registered again below.
    effect->setEditor(nullptr);
    EXPECT_EQ(record->flags, effFlagsCanReplacing);
    EXPECT_EQ(effect->getEditor(), nullptr);
    // Registering it again also returns ownership, so the editor is freed together with the effect
    // in TearDown.
    effect->setEditor(editor);
    EXPECT_EQ(effect->getEditor(), editor);
}

struct NullPointerCase
{
    VstInt32 opcode;
    const char* name;
};

TEST_F(EffectBaseTest, TextRectAndEventRequestsWithoutAPointerAnswerZeroAndTouchNothing)
{
    const NullPointerCase cases[] = {
        {effSetProgramName, "SetProgramName"},
        {effGetProgramName, "GetProgramName"},
        {effGetParamLabel, "GetParamLabel"},
        {effGetParamDisplay, "GetParamDisplay"},
        {effGetParamName, "GetParamName"},
        {effEditGetRect, "EditGetRect"},
        {effGetChunk, "GetChunk"},
        {effSetChunk, "SetChunk"},
        {effProcessEvents, "ProcessEvents"},
        {effString2Parameter, "String2Parameter"},
        {effGetProgramNameIndexed, "GetProgramNameIndexed"},
        {effGetEffectName, "GetEffectName"},
        {effGetVendorString, "GetVendorString"},
        {effGetProductString, "GetProductString"},
        {effCanDo, "CanDo"},
    };
    for (const NullPointerCase& c : cases)
    {
        // Index 1 is a valid parameter, so for the parameter requests the missing pointer is the
        // reason for the zero answer, not a range check.
        EXPECT_EQ(dispatch(c.opcode, 1, 1, nullptr), 0) << c.name;
        // The message operands are evaluated only when the check fails, so front() is never called
        // on an empty log.
        EXPECT_TRUE(log.empty()) << c.name << " reached " << log.front();
        log.clear();
    }
}

struct RouteCase
{
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
    VstIntPtr answer;
    // The exact log expected after the request; an empty list means the request must be answered
    // without reaching either probe. For example, setting program 3 of 3 or program -1 logs
    // nothing, and program name index 2 with value 7 logs "7 2", because the category travels in
    // value.
    std::vector<std::string> reached;
};

TEST_F(EffectBaseTest, RequestsReachTheirOperations)
{
    char text[80] = {};
    const std::vector<RouteCase> cases = {
        {effOpen, 0, 0, 0.0f, 0, {"open"}},
        {effSetProgram, 0, 2, 0.0f, 0, {"setProgram 2"}},
        {effSetProgram, 0, 3, 0.0f, 0, {}},
        {effSetProgram, 0, -1, 0.0f, 0, {}},
        {effGetProgram, 0, 0, 0.0f, 0, {}},
        {effSetProgramName, 0, 0, 0.0f, 0, {"setProgramName"}},
        {effGetProgramName, 0, 0, 0.0f, 0, {"getProgramName"}},
        {effGetParamLabel, 1, 0, 0.0f, 0, {"getParameterLabel"}},
        {effGetParamDisplay, 1, 0, 0.0f, 0, {"getParameterDisplay"}},
        {effGetParamName, 1, 0, 0.0f, 0, {"getParameterName"}},
        {effSetSampleRate, 0, 0, 48000.0f, 0, {"setSampleRate 48000.000000"}},
        {effSetBlockSize, 0, 512, 0.0f, 0, {"setBlockSize 512"}},
        {effMainsChanged, 0, 1, 0.0f, 0, {"resume", "canDo receiveVstMidiEvent"}},
        {effMainsChanged, 0, 0, 0.0f, 0, {"suspend"}},
        {effEditGetRect, 0, 0, 0.0f, 1, {"getRect"}},
        {effEditOpen, 0, 0, 0.0f, 1, {"open"}},
        {effEditClose, 0, 0, 0.0f, 0, {"close"}},
        {effEditIdle, 0, 0, 0.0f, 0, {"idle"}},
        {effEditDraw, 0, 0, 0.0f, 0, {}},
        {effEditMouse, 0, 0, 0.0f, 0, {}},
        {effEditKey, 0, 0, 0.0f, 0, {}},
        {effGetChunk, 0, 0, 0.0f, 0, {"getChunk"}},
        {effSetChunk, 0, 0, 0.0f, 0, {"setChunk"}},
        {effProcessEvents, 0, 0, 0.0f, 0, {"processEvents"}},
        {effCanBeAutomated, 1, 0, 0.0f, 1, {}},
        {effString2Parameter, 1, 0, 0.0f, 1, {"string2parameter"}},
        {effGetProgramNameIndexed, 2, 7, 0.0f, 1, {"getProgramNameIndexed 7 2"}},
        {effGetPlugCategory, 0, 0, 0.0f, kPlugCategUnknown, {}},
        {effSetBypass, 0, 1, 0.0f, 1, {"setBypass 1"}},
        {effSetBypass, 0, 0, 0.0f, 1, {"setBypass 0"}},
        {effGetEffectName, 0, 0, 0.0f, 1, {"getEffectName"}},
        {effGetVendorString, 0, 0, 0.0f, 1, {"getVendorString"}},
        {effGetProductString, 0, 0, 0.0f, 1, {"getProductString"}},
        {effGetVendorVersion, 0, 0, 0.0f, 0, {}},
        {effGetTailSize, 0, 0, 0.0f, 0, {}},
        {effGetVstVersion, 0, 0, 0.0f, 2400, {}},
        {effEditKeyDown, 0, 0, 0.0f, 0, {}},
        {effEditKeyUp, 0, 0, 0.0f, 0, {}},
        {effSetEditKnobMode, 0, 2, 0.0f, 1, {"knobMode 2"}},
        {effSetTotalSampleToProcess, 0, 77, 0.0f, 77, {}},
        {effGetVu, 0, 0, 0.0f, 0, {}},
        {effGetInputProperties, 0, 0, 0.0f, 0, {}},
        {effVendorSpecific, 0, 0, 0.0f, 0, {}},
        {effStartProcess, 0, 0, 0.0f, 0, {}},
        {9999, 0, 0, 0.0f, 0, {}},
    };
    for (const RouteCase& c : cases)
    {
        // A real buffer by default, so requests that need a pointer pass their null check and get
        // as far as the operation.
        void* ptr = text;
        if (c.opcode == effCanDo)
        {
            ptr = const_cast<char*>("bypass");
        }
        ERect* rect = nullptr;
        if (c.opcode == effEditGetRect)
        {
            // This request writes an ERect pointer through ptr, so it needs the address of a
            // pointer instead of the text buffer.
            ptr = &rect;
        }
        EXPECT_EQ(dispatch(c.opcode, c.index, c.value, ptr, c.opt), c.answer)
            << "opcode " << c.opcode;
        EXPECT_EQ(log, c.reached) << "opcode " << c.opcode;
        if (c.opcode == effEditGetRect)
        {
            EXPECT_EQ(rect, &editor->rect);
        }
        log.clear();
    }
    // Holds even though one row resumes the effect: midiWanted is false, so canDo answers 0 and no
    // MIDI request is sent.
    EXPECT_TRUE(testhost::hostCalls().empty());
}

TEST_F(EffectBaseTest, EditorRequestsWithoutAnEditorAnswerZero)
{
    effect->setEditor(nullptr);
    ERect* rect = nullptr;
    // The pointer is valid here, so the zero answer comes from the missing editor and not from the
    // null check.
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, &rect), 0);
    EXPECT_EQ(dispatch(effEditClose), 0);
    EXPECT_EQ(dispatch(effEditIdle), 0);
    EXPECT_EQ(dispatch(effSetEditKnobMode, 0, 2), 0);
    EXPECT_TRUE(log.empty());
    // Once detached, the editor is no longer deleted by the effect, so the test has to free it.
    delete editor;
}

TEST_F(EffectBaseTest, CloseAnswersOneAndDeletesTheEffectAndItsEditor)
{
    EXPECT_EQ(dispatch(effClose), 1);
    // Effect and editor log the same word on closing, so this also requires that just one of them
    // was closed.
    EXPECT_EQ(log, std::vector<std::string>{"close"});
    EXPECT_TRUE(effectDeleted);
    EXPECT_TRUE(editorDeleted);
}

TEST_F(EffectBaseTest, NoExceptionLeavesAnEntryPoint)
{
    effect->throwing = true;
    char text[80] = {};
    EXPECT_EQ(dispatch(effGetParamName, 0, 0, text), 0);
    // Without the exception this row would answer 1, so 0 shows that the failure became the
    // neutral answer.
    EXPECT_EQ(dispatch(effSetBypass, 0, 1), 0);
    EXPECT_EQ(dispatch(effGetEffectName, 0, 0, text), 0);
    EXPECT_EQ(record->getParameter(record, 0), 0.0f);
    record->setParameter(record, 0, 0.5f);
    float sample = 0.0f;
    float* channels[2] = {&sample, &sample};
    record->processReplacing(record, channels, channels, 1);
    // Three dispatched requests plus getParameter, setParameter and processReplacing: each logged
    // its entry before throwing, so none was filtered out earlier.
    EXPECT_EQ(log.size(), 6u);
    // A close that throws still releases the effect.
    EXPECT_EQ(dispatch(effClose), 0);
    EXPECT_TRUE(effectDeleted);
}

TEST(EffectBaseRecord, EntryPointsIgnoreARecordWithoutAnEffect)
{
    AEffect empty{};
    std::vector<std::string> log;
    bool deleted = false;
    ProbeEffect effect(log, deleted);
    AEffect* record = effect.getAeffect();
    empty.dispatcher = record->dispatcher;
    // The zeroed record has no object, so even the version request, otherwise answered with 2400,
    // must give 0.
    EXPECT_EQ(record->dispatcher(&empty, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(record->dispatcher(nullptr, effClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(record->getParameter(&empty, 0), 0.0f);
    record->setParameter(&empty, 0, 1.0f);
    // Null buffers with 16 frames: the call must return before looking at the channels.
    record->processReplacing(&empty, nullptr, nullptr, 16);
    EXPECT_TRUE(log.empty());
}

TEST_F(EffectBaseTest, AutomatedSetSetsThenTellsTheHost)
{
    // The host may read the value back inside its callback: the set must come first.
    testhost::duringHostCall() = [this](const testhost::HostCall& call)
    { log.push_back("host " + std::to_string(call.opcode)); };
    effect->setParameterAutomated(1, 0.75f);
    EXPECT_EQ(log, (std::vector<std::string>{"setParameter 1 0.750000",
                                             "host " + std::to_string(audioMasterAutomate)}));
    ASSERT_EQ(testhost::hostCalls().size(), 1u);
    EXPECT_EQ(testhost::hostCalls()[0].opcode, audioMasterAutomate);
    EXPECT_EQ(testhost::hostCalls()[0].index, 1);
    // 0.75 is exactly representable in binary, so comparing for equality is sound.
    EXPECT_EQ(testhost::hostCalls()[0].opt, 0.75f);
}

TEST_F(EffectBaseTest, EditGesturesReachTheHostAndAnswerItsVerdict)
{
    testhost::answerEverything(1);
    // Index 23 lies above the two declared parameters, yet it is expected to arrive at the host
    // unchanged.
    EXPECT_TRUE(effect->beginEdit(23));
    // Switching the host's answer between the two calls shows that the result follows the host and
    // is not a constant.
    testhost::answerEverything(0);
    EXPECT_FALSE(effect->endEdit(23));
    ASSERT_EQ(testhost::hostCalls().size(), 2u);
    EXPECT_EQ(testhost::hostCalls()[0].opcode, audioMasterBeginEdit);
    EXPECT_EQ(testhost::hostCalls()[0].index, 23);
    EXPECT_EQ(testhost::hostCalls()[1].opcode, audioMasterEndEdit);
    EXPECT_EQ(testhost::hostCalls()[1].index, 23);
}

TEST_F(EffectBaseTest, ResumeAsksOnlyTheEffectsOwnCapability)
{
    effect->resume();
    // The host would answer 1 to anything, so a resume that asked it about MIDI support would
    // leave a recorded call here.
    EXPECT_TRUE(testhost::hostCalls().empty());
    effect->midiWanted = true;
    effect->resume();
    ASSERT_EQ(testhost::hostCalls().size(), 1u);
    EXPECT_EQ(testhost::hostCalls()[0].opcode, audioMasterWantMidi);
}

/** An editor whose construction fails after its base registered it with the effect. */
class FailingEditor : public AEffEditor
{
public:
    explicit FailingEditor(AudioEffect* owner) : AEffEditor(owner)
    {
        owner->setEditor(this);
        // The constructor body fails after the base is complete, so C++ runs the AEffEditor
        // destructor but not one for this class. Removing the registration must therefore happen
        // in the base.
        throw std::runtime_error("no window resources");
    }
};

TEST(EffectBaseRecord, AnEditorThatFailsToConstructLeavesNoDanglingRegistration)
{
    std::vector<std::string> log;
    bool deleted = false;
    auto* effect = new ProbeEffect(log, deleted);
    // The new expression frees the storage itself when the constructor throws, so there is nothing
    // to delete here.
    EXPECT_THROW(new FailingEditor(effect), std::runtime_error);
    EXPECT_EQ(effect->getEditor(), nullptr);
    EXPECT_EQ(effect->getAeffect()->flags & effFlagsHasEditor, 0);
    delete effect; // must not delete the failed editor a second time
    EXPECT_TRUE(deleted);
}

TEST_F(EffectBaseTest, AnEditorDeletedByItsOwnerLeavesTheEffect)
{
    // The effect still has this editor registered; the editor's destruction must unregister it, or
    // TearDown would delete it a second time through the effect.
    delete editor;
    EXPECT_TRUE(editorDeleted);
    EXPECT_EQ(effect->getEditor(), nullptr);
    EXPECT_EQ(record->flags & effFlagsHasEditor, 0);
    // The record is still live and the request is simply answered with 0, without touching the
    // deleted editor.
    EXPECT_EQ(dispatch(effEditIdle), 0);
}

} // namespace
