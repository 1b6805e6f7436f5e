// What the effect tells a host through its dispatcher: identity, parameter texts, programs.

#include "plugin/Effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Asks an Effect for its identity, texts and programs as a host would and compares the answers
// with fixed tables. The fixture owns one effect per test and keeps a pointer to its record;
// dispatch calls through that record, and request adds a buffer filled with this sentinel, so that
// a test sees both the text and how far the effect wrote. Settings persist within a test, and
// edits go into the current program, so the order of table rows and program changes matters in
// several tests.
constexpr char kSentinel = '\x5a';

VstIntPtr silentHost(AEffect* /*e*/, VstInt32 opcode, VstInt32 /*index*/, VstIntPtr /*value*/,
                     void* /*ptr*/, float /*opt*/)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

class EffectTextTest : public ::testing::Test
{
protected:
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f)
    {
        // Going through the record's function pointer, with the record as first argument, tests
        // the connection between record and object too, which a direct call to the effect's
        // dispatcher would skip.
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }

    /** The text a request writes into a sentinel-filled buffer, and how many bytes it wrote. */
    struct Written
    {
        std::string text;
        std::size_t extent; // index of the first sentinel byte left
    };
    Written request(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0)
    {
        char buffer[128];
        std::memset(buffer, kSentinel, sizeof buffer);
        dispatch(opcode, index, value, buffer);
        std::size_t extent = sizeof buffer;
        // The scan runs backwards from the end, so it finds the last byte that differs from the
        // sentinel. "Gain" with its zero gives 5. Zero padding counts as written, which is how the
        // tests tell padded copies from bare ones.
        while (extent > 0 && buffer[extent - 1] == kSentinel)
        {
            --extent;
        }
        // Building a string from a buffer without a zero would read past its end, so the
        // terminator is looked for first and its absence becomes a text that no case expects.
        const bool terminated = std::memchr(buffer, 0, sizeof buffer) != nullptr;
        return {terminated ? std::string(buffer) : std::string("<unterminated>"), extent};
    }

    std::string display(VstInt32 index, float value)
    {
        // The value stays set after the call, so later calls on the same parameter start from it.
        effect->setParameter(index, value);
        return request(effGetParamDisplay, index).text;
    }

    std::unique_ptr<Effect> effect{new Effect(&silentHost)};
    // Initialised from effect, which must therefore stay declared above it, since members are
    // built in the order of declaration.
    AEffect* record = effect->getAeffect();
};

TEST_F(EffectTextTest, RecordShowsTheIdentityAfterConstruction)
{
    EXPECT_EQ(record->magic, kEffectMagic);
    EXPECT_EQ(record->uniqueID, 0x51464253); // 'QFBS'
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->numPrograms, 10);
    EXPECT_EQ(record->numParams, 7);
    EXPECT_EQ(record->numInputs, 2);
    EXPECT_EQ(record->numOutputs, 2);
    // Can-mono (8) and can-replacing (16); has-editor (1) exactly when an editor exists.
    EXPECT_EQ(record->flags & ~effFlagsHasEditor, effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ((record->flags & effFlagsHasEditor) != 0, effect->getEditor() != nullptr);
    EXPECT_EQ(record->object, effect.get());
}

struct AnswerCase
{
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    const char* text; // passed as ptr when not null
    VstIntPtr answer;
};

TEST_F(EffectTextTest, DispatcherAnswers)
{
    // Answers a VST 2.4 host gets from this effect (no chunks, no keys, category effect).
    const AnswerCase cases[] = {
        {effOpen, 0, 0, nullptr, 0},
        {effGetProgram, 0, 0, nullptr, 4},
        {effGetVendorVersion, 0, 0, nullptr, 1000},
        {effGetVstVersion, 0, 0, nullptr, 2400},
        {effGetPlugCategory, 0, 0, nullptr, kPlugCategEffect},
        {effCanBeAutomated, 3, 0, nullptr, 1},
        {effGetTailSize, 0, 0, nullptr, 0},
        {effCanDo, 0, 0, "plugAsChannelInsert", 1},
        {effCanDo, 0, 0, "plugAsSend", 1},
        {effCanDo, 0, 0, "1in1out", 1},
        {effCanDo, 0, 0, "1in2out", 1},
        {effCanDo, 0, 0, "2in1out", 1},
        {effCanDo, 0, 0, "2in2out", 1},
        {effCanDo, 0, 0, "bypass", 1},
        {effCanDo, 0, 0, "Bypass", 0},
        {effCanDo, 0, 0, "bypass ", 0},
        {effCanDo, 0, 0, "receiveVstMidiEvent", 0},
        {effCanDo, 0, 0, "", 0},
        {effSetBypass, 0, 1, nullptr, 1},
        {effSetBypass, 0, 0, nullptr, 1},
        {effString2Parameter, 2, 0, "0.5", 1},
        {effString2Parameter, 7, 0, "0.5", 0},
        {effString2Parameter, -1, 0, "0.5", 0},
        {effGetChunk, 0, 0, "", 0},
        {effSetChunk, 0, 4, "abcd", 0},
        {effEditKeyDown, 0, 0, nullptr, 0},
        {effEditKeyUp, 0, 0, nullptr, 0},
        {effSetTotalSampleToProcess, 0, 512, nullptr, 512},
        {effMainsChanged, 0, 1, nullptr, 0},
        {effMainsChanged, 0, 0, nullptr, 0},
        {effSetBlockSize, 0, 256, nullptr, 0},
        {effGetVu, 0, 0, nullptr, 0},
        {effGetInputProperties, 0, 0, "", 0},
        {effGetOutputProperties, 0, 0, "", 0},
        {effSetSpeakerArrangement, 0, 0, nullptr, 0},
        {effGetParameterProperties, 0, 0, "", 0},
        {effGetSpeakerArrangement, 0, 0, nullptr, 0},
        {effStartProcess, 0, 0, nullptr, 0},
        {effStopProcess, 0, 0, nullptr, 0},
        {effSetProcessPrecision, 0, 1, nullptr, 0},
        {effGetNumMidiInputChannels, 0, 0, nullptr, 0},
        {effEditDraw, 0, 0, nullptr, 0},
        {effEditMouse, 0, 0, nullptr, 0},
        {200, 0, 0, nullptr, 0},
    };
    // The rows share one effect and run in order, so a row that sets something, such as bypass, is
    // in force for those after it. The effCanDo rows show that the match is exact: "bypass"
    // answers 1, while a capital B or a trailing blank answers 0.
    for (const AnswerCase& c : cases)
    {
        // The dispatcher takes a pointer to writable memory, so the literal is copied into a
        // buffer first. Rows whose text is null pass a null pointer.
        char text[128] = {};
        if (c.text != nullptr)
        {
            std::strcpy(text, c.text);
        }
        EXPECT_EQ(dispatch(c.opcode, c.index, c.value, c.text != nullptr ? text : nullptr),
                  c.answer)
            << "opcode " << c.opcode << (c.text != nullptr ? std::string(" ") + c.text : "");
    }
    // The editor requests answer what the editor answers, 0 when there is none.
    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), effect->getEditor() != nullptr ? 1 : 0);
    EXPECT_EQ(dispatch(effSetEditKnobMode, 0, kLinearMode), effect->getEditor() != nullptr ? 1 : 0);
}

struct TextCase
{
    VstInt32 opcode;
    const char* text;
    // Text, terminator and padding together, which makes it also the index of the first byte that
    // must still hold the sentinel.
    std::size_t bytesWritten;
};

TEST_F(EffectTextTest, NameTextsWriteTheirWholeWidthAndNotOneByteMore)
{
    // Each copy zero-fills up to its limit and ends with a zero at the limit (33, 65, 65, 25).
    const TextCase cases[] = {
        {effGetEffectName, "Quillfen BRS", 33},
        {effGetVendorString, "Quillfen", 65},
        {effGetProductString, "Quillfen BRS", 65},
        {effGetProgramName, "Tube Maximizer", 25},
    };
    for (const TextCase& c : cases)
    {
        char buffer[128];
        std::memset(buffer, kSentinel, sizeof buffer);
        // The request for the program name answers 0 although it fills the buffer; the other three
        // answer 1.
        EXPECT_EQ(dispatch(c.opcode, 0, 0, buffer), c.opcode == effGetProgramName ? 0 : 1);
        EXPECT_EQ(std::string(buffer), c.text);
        // "Tube Maximizer" has 14 characters, so bytes 14 to 24 must be zero and byte 25
        // untouched.
        for (std::size_t i = std::strlen(c.text); i < c.bytesWritten; ++i)
        {
            ASSERT_EQ(buffer[i], 0) << c.text << ", byte " << i;
        }
        EXPECT_EQ(buffer[c.bytesWritten], kSentinel) << c.text;
    }
    const Written indexed = request(effGetProgramNameIndexed, 9, 0);
    EXPECT_EQ(indexed.text, "Tube Gritifier");
    EXPECT_EQ(indexed.extent, 25u);
}

struct ParameterTextCase
{
    const char* name;
    const char* label;
};

TEST_F(EffectTextTest, ParameterNamesAndLabelsAreWrittenWithTheirTerminatorOnly)
{
    const ParameterTextCase cases[kNumParameters] = {
        {"Gain", "%"}, {"Level", "dB"}, {"Bass", "%"},   {"Treble", "%"},
        {"Boost", ""}, {"Invert", ""},  {"Quality", ""},
    };
    for (VstInt32 i = 0; i < kNumParameters; ++i)
    {
        const Written name = request(effGetParamName, i);
        EXPECT_EQ(name.text, cases[i].name);
        // Unlike the program names, these texts are not padded: "Gain" writes 5 bytes, and an
        // empty label writes just its zero.
        EXPECT_EQ(name.extent, std::strlen(cases[i].name) + 1);
        const Written label = request(effGetParamLabel, i);
        EXPECT_EQ(label.text, cases[i].label);
        EXPECT_EQ(label.extent, std::strlen(cases[i].label) + 1);
    }
    // Out of range: an empty text, so that a host printing the buffer stops at once.
    for (VstInt32 i : {7, 9, -1, 1000})
    {
        EXPECT_EQ(request(effGetParamName, i).extent, 1u) << i;
        EXPECT_EQ(request(effGetParamName, i).text, "") << i;
        EXPECT_EQ(request(effGetParamLabel, i).extent, 1u) << i;
        EXPECT_EQ(request(effGetParamLabel, i).text, "") << i;
    }
}

struct DisplayCase
{
    VstInt32 index;
    float value;
    const char* text;
};

TEST_F(EffectTextTest, DisplayTexts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Gain, bass and treble show 100 x value, and level shows 30 x value - 6, so 0.5 gives 9.
    // Digits that do not fit are cut off, not rounded: 0.135 gives a level just above -1.95, shown
    // as -1.94999. The same cut turns 100000000 into 10000000 for a gain of 1e6.
    const DisplayCase cases[] = {
        // Published examples of the parameter texts.
        {kGain, 0.24f, "24.00000"},
        {kGain, 1.0f, "100.0000"},
        {kLevel, 0.0f, "-6.00000"},
        {kLevel, 0.5f, "9.000000"},
        {kLevel, 1.0f, "24.00000"},
        {kLevel, 0.135f, "-1.94999"},
        {kLevel, 0.295f, "2.849999"},
        {kBass, 0.0f, "0.000000"},
        {kBoost, 0.5f, "on"},
        {kBoost, 0.49f, "off"},
        {kInvert, 1.0f, "on"},
        {kQuality, 0.5f, "high"},
        {kQuality, 0.49f, "low"},
        {kBoost, nan, "off"},
        {kQuality, nan, "low"},
        // 100 x value in float: 0.29f x 100 rounds to 29 exactly (in double it is 28.9999991...),
        // and 0.023f x 100 rounds to 2.29999995 (in double 2.3000000044...).
        {kGain, 0.29f, "29.00000"},
        {kTreble, 0.023f, "2.299999"},
        // Level in double, narrowed to float: 0.024 gives -5.2799999714 in double, -5.28000020981
        // as a float; 0.044 gives -4.6799999871 in double, -4.67999982834 as a float; 0.008 gives
        // -5.75999993 both ways, where float arithmetic would give -5.76000022888.
        {kLevel, 0.024f, "-5.28000"},
        {kLevel, 0.044f, "-4.67999"},
        {kLevel, 0.008f, "-5.75999"},
        // Values outside 0..1 are shown as they are, within the 8 characters.
        {kGain, 1e6f, "10000000"},
        {kLevel, -1e6f, "-3000000"},
        // A value that is not a number is not stored: the text of the value before it stays.
        {kGain, nan, "10000000"},
    };
    // The rows that set nan depend on earlier ones. Boost and quality were left at 0.49, hence
    // "off" and "low", and gain was left at 1e6; the level row in between does not disturb it.
    for (const DisplayCase& c : cases)
    {
        EXPECT_EQ(display(c.index, c.value), c.text) << "index " << c.index << " value " << c.value;
    }
}

TEST_F(EffectTextTest, DisplayClearsEightBytesAndWritesAtMostNine)
{
    effect->setParameter(kGain, 0.5f);
    effect->setParameter(kBoost, 1.0f);
    const Written number = request(effGetParamDisplay, kGain);
    EXPECT_EQ(number.text, "50.00000");
    // Eight characters and the terminator. A short word such as "on" stays inside the eight
    // cleared bytes, so its extent is 8.
    EXPECT_EQ(number.extent, 9u);
    const Written word = request(effGetParamDisplay, kBoost);
    EXPECT_EQ(word.text, "on");
    EXPECT_EQ(word.extent, 8u);
    const Written none = request(effGetParamDisplay, 7);
    EXPECT_EQ(none.text, "");
    // An index without a parameter still has its eight bytes cleared, so the host finds an empty
    // text and not old contents.
    EXPECT_EQ(none.extent, 8u);
    effect->setParameter(kGain, -1e30f);
    const Written huge = request(effGetParamDisplay, kGain);
    EXPECT_EQ(huge.text, "-1000000");
    EXPECT_EQ(huge.extent, 9u);
}

struct TypedCase
{
    const char* text;
    float stored;
};

TEST_F(EffectTextTest, TypedValuesAreReadLimitedAndStored)
{
    const TypedCase cases[] = {
        {"1.7", 1.0f}, {"-3", 0.0f},  {"abc", 0.0f}, {"0.25", 0.25f}, {"  0.5dB", 0.5f},
        {"", 0.0f},    {"nan", 0.0f}, {"inf", 1.0f}, {"-inf", 0.0f},  {"1e-3", 0.001f},
    };
    for (const TypedCase& c : cases)
    {
        // No row expects 0.75, so a typed value that was silently ignored would be noticed.
        effect->setParameter(kBass, 0.75f);
        char text[32];
        std::strcpy(text, c.text);
        // The answer is 1 even for text that is no number, which stores 0. Leading blanks and a
        // trailing unit are accepted, so "  0.5dB" gives 0.5, and results are held within 0..1:
        // 1.7 and inf become 1, while -3 and -inf become 0.
        EXPECT_EQ(dispatch(effString2Parameter, kBass, 0, text), 1) << c.text;
        EXPECT_EQ(effect->getParameter(kBass), c.stored) << c.text;
        // Stored into the current program as well: selecting it again brings the value back.
        effect->setProgram(4);
        EXPECT_EQ(effect->getParameter(kBass), c.stored) << c.text;
    }
    // No text or no parameter: false, and nothing changes.
    effect->setParameter(kBass, 0.75f);
    // Called directly rather than through the dispatcher, so the method itself must cope with a
    // missing text.
    EXPECT_FALSE(effect->string2parameter(kBass, nullptr));
    EXPECT_FALSE(effect->string2parameter(kNumParameters, "0.1"));
    EXPECT_EQ(effect->getParameter(kBass), 0.75f);
}

TEST_F(EffectTextTest, FactoryProgramsHaveTheirNamesAndValues)
{
    for (VstInt32 p = 0; p < kNumPrograms; ++p)
    {
        EXPECT_EQ(request(effGetProgramNameIndexed, p, 0).text, kFactoryNames[p]);
    }
    // Spot values from the factory table, selected through the host's request.
    dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(effect->getParameter(kGain), 0.24f);
    EXPECT_EQ(request(effGetProgramName).text, "Tube Warmer");
    // The program number travels in the value argument; the index argument stays 0.
    dispatch(effSetProgram, 0, 8);
    EXPECT_EQ(effect->getParameter(kGain), 1.0f);
    EXPECT_EQ(effect->getParameter(kBass), 0.09f);
    dispatch(effSetProgram, 0, 9);
    for (VstInt32 i = 0; i < kNumParameters; ++i)
    {
        EXPECT_EQ(effect->getParameter(i), kFactoryValues[9][i]) << i;
    }
}

TEST_F(EffectTextTest, StartsWithProgramFourApplied)
{
    EXPECT_EQ(effect->getProgram(), 4);
    for (VstInt32 i = 0; i < kNumParameters; ++i)
    {
        EXPECT_EQ(effect->getParameter(i), kFactoryValues[4][i]) << i;
    }
    // Indices on either side of the table answer 0 instead of reading beyond it.
    EXPECT_EQ(effect->getParameter(kNumParameters), 0.0f);
    EXPECT_EQ(effect->getParameter(-1), 0.0f);
}

TEST_F(EffectTextTest, ProgramsAreLive)
{
    effect->setParameter(kGain, 0.9f);
    effect->setProgram(0);
    EXPECT_EQ(effect->getParameter(kGain), 0.24f);
    effect->setParameter(kTreble, 0.1f);
    effect->setProgram(4);
    // The 0.9 was written into program 4 itself, so returning brings it back and not the factory
    // value. Treble is 0.85 because the change to 0.1 went into program 0, where the last check
    // finds it.
    EXPECT_EQ(effect->getParameter(kGain), 0.9f);
    EXPECT_EQ(effect->getParameter(kTreble), 0.85f);
    effect->setProgram(0);
    EXPECT_EQ(effect->getParameter(kTreble), 0.1f);
}

TEST_F(EffectTextTest, OutOfRangeProgramsChangeNothing)
{
    effect->setParameter(kGain, 0.33f);
    for (VstInt32 p : {10, -1, 1 << 30})
    {
        effect->setProgram(p);
        dispatch(effSetProgram, 0, p);
        EXPECT_EQ(effect->getProgram(), 4) << p;
        // The edited gain would give way to another program's value if one of these requests
        // loaded something.
        EXPECT_EQ(effect->getParameter(kGain), 0.33f) << p;
        const Written w = request(effGetProgramNameIndexed, p, 0);
        EXPECT_EQ(w.extent, 1u) << p;
        EXPECT_EQ(w.text, "") << p;
        char buffer[32];
        EXPECT_FALSE(effect->getProgramNameIndexed(0, p, buffer)) << p;
    }
    // A host value beyond 32 bits is not truncated into range (where the value has 64 bits).
    if constexpr (sizeof(VstIntPtr) > 4)
    {
        // The low 32 bits of this value are 2, a valid program. Narrowing it before the range
        // check would select program 2.
        dispatch(effSetProgram, 0, static_cast<VstIntPtr>((std::int64_t{1} << 32) + 2));
        EXPECT_EQ(effect->getProgram(), 4);
    }
}

struct RenameCase
{
    const char* name;
    const char* shown;
};

TEST_F(EffectTextTest, ProgramNamesStayInsideTheirField)
{
    const RenameCase cases[] = {
        {"My Sound", "My Sound"},
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwx"},
        {"exactly twenty-four char", "exactly twenty-four char"},
        {"", ""},
    };
    for (const RenameCase& c : cases)
    {
        char text[64];
        std::strcpy(text, c.name);
        dispatch(effSetProgramName, 0, 0, text);
        const Written current = request(effGetProgramName);
        EXPECT_EQ(current.text, c.shown);
        // The field holds 24 characters and a zero, and the whole 25 bytes are copied whatever the
        // length of the name. The 30-character name is therefore cut after x, the 24th letter.
        EXPECT_EQ(current.extent, 25u);
        EXPECT_EQ(request(effGetProgramNameIndexed, 4, 0).text, c.shown);
        // The program's values behind the name field are untouched.
        effect->setProgram(3);
        // Switching away and back reloads the values from the program's storage, so damage done by
        // an overlong name would reach getParameter.
        effect->setProgram(4);
        for (VstInt32 i = 0; i < kNumParameters; ++i)
        {
            EXPECT_EQ(effect->getParameter(i), kFactoryValues[4][i]) << c.name << ", " << i;
        }
    }
    // The neighbouring program's name must have survived the renaming too.
    EXPECT_EQ(request(effGetProgramNameIndexed, 3, 0).text, "Tube Enhancer");
}

/** An editor that records the effect's notices. */
class NoticeEditor : public AEffEditor
{
public:
    void setParameter(VstInt32 index, float value) override { notices.push_back({index, value}); }
    struct Notice
    {
        VstInt32 index;
        float value;
    };
    std::vector<Notice> notices;
};

TEST_F(EffectTextTest, EveryParameterChangeTellsTheEditorWhateverTheIndex)
{
    AEffEditor* own = effect->getEditor();
    auto* probe = new NoticeEditor;
    effect->setEditor(probe);
    delete own;

    // Index 7 has no parameter, so nothing is stored, but the editor is still told with the index
    // and value as given.
    effect->setParameter(7, 0.3f);
    ASSERT_EQ(probe->notices.size(), 1u);
    EXPECT_EQ(probe->notices[0].index, 7);
    EXPECT_EQ(probe->notices[0].value, 0.3f);
    for (VstInt32 i = 0; i < kNumParameters; ++i)
    {
        EXPECT_EQ(effect->getParameter(i), kFactoryValues[4][i]);
    }

    probe->notices.clear();
    effect->setProgram(2);
    // Selecting a program sends one notice per parameter, in index order, carrying the new
    // program's values, so an open editor can follow the change.
    ASSERT_EQ(probe->notices.size(), 7u);
    for (VstInt32 i = 0; i < kNumParameters; ++i)
    {
        EXPECT_EQ(probe->notices[static_cast<std::size_t>(i)].index, i);
        EXPECT_EQ(probe->notices[static_cast<std::size_t>(i)].value, kFactoryValues[2][i]);
    }

    // A typed-in value is only stored.
    probe->notices.clear();
    EXPECT_TRUE(effect->string2parameter(kGain, "0.5"));
    EXPECT_TRUE(probe->notices.empty());
}

} // namespace
