/*
 * Checks the process half of the library: set-up order, the controls chunk and the answers to
 * invalid control indices. Bare supplies up to three controls and logs its set-up steps, and
 * Fixture ties it to a group and a type before initialising it. The chunk tests build records with
 * ChunkDataParser behind a 56-byte header, pass them to SetChunk or CompareChunk, and parse what
 * GetChunk writes. Control values left by one case would spoil the next, so the restore test makes
 * a new Fixture for each row.
 */
#include "platform/rtaslib/ProcessSide.h"
#include "platform/rtaslib/ChunkRecord.h"
#include "platform/rtaslib/Controls.h"
#include "platform/rtaslib/FourChar.h"
#include "platform/rtaslib/GroupSide.h"
#include "platform/rtaslib/Views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

using platform::rtas::fourChar;

constexpr std::uint32_t kMaker = fourChar("Mkr1");
constexpr std::uint32_t kProduct = fourChar("prd1");
constexpr std::uint32_t kElck = fourChar("elck");

/** A process with controls given by the test; records the order of its set-up. */
class Bare : public CEffectProcessRTAS
{
public:
    explicit Bare(bool makeControls) : withControls(makeControls) {}

    void EffectInit() override
    {
        steps.push_back("init");
        // Controls are numbered from 1 in the order added: the linear one is 1, the discrete one 2
        // and the bypass 3. Without the first two, the bypass is control 1.
        if (withControls)
        {
            AddControl(new CPluginControl_Linear(fourChar("lin1"), "Lin", 0.0, 1.0, 0.001, 0.5,
                                                 true, cStandardPrefixDictionary + 5,
                                                 cStandardPrefixDictionary + 12));
            AddControl(new CPluginControl_Discrete(fourChar("dis1"), "Dis", 0, 9, 4, true));
        }
        AddControl(new CPluginControl_OnOff(fourChar("bypa"), "Master Bypass", 0, true));
        // The bypass was added last, so the current count is also its index.
        DefineMasterBypassControlIndex(GetNumControls());
    }

    CPlugInView* CreateCPlugInView() override
    {
        // Logging the count proves that the controls already exist when the view is made.
        steps.push_back("view with " + std::to_string(GetNumControls()) + " controls");
        auto* root = new CNoResourceView;
        root->SetSize(418, 336);
        return root;
    }

    // No test in this set renders audio, so the body stays empty.
    void RenderAudio(float**, float**, std::int32_t) override {}

    bool withControls;
    std::vector<std::string> steps;
};

struct Fixture
{
    // The stem formats have to be defined and the type attached before Initialize, because the
    // process takes its channel counts from the type. Passing false for withViews leaves out the
    // creation of the view.
    explicit Fixture(bool withControls, bool withViews = true) : process(withControls)
    {
        group.DefineManufacturerNamesAndID("Maker", kMaker);
        group.DefinePlugInNamesAndVersion("Plug", 3);
        type.DefineStemFormats(kStemFormatStereo, kStemFormatStereo, kStemFormatMono);
        process.SetProcessType(&type, &group);
        process.Initialize(withViews);
    }

    // The process is given pointers to the group and the type. Members are destroyed in reverse
    // order, so declaring it last makes it go first, while both still exist.
    CEffectGroup group;
    CEffectTypeRTAS type{fourChar("styp"), kProduct, 2};
    Bare process;
};

TEST(EffectProcess, InitialisesControlsBeforeTheViewAndCountsChunkControlsAfter)
{
    Fixture f(true);
    EXPECT_EQ(f.process.steps, (std::vector<std::string>{"init", "view with 3 controls"}));
    EXPECT_EQ(f.process.GetNumInputs(), 2);
    EXPECT_EQ(f.process.GetNumOutputs(), 2);
    EXPECT_EQ(f.process.GetMasterBypassControlIndex(), 3);
    Rect rect{};
    f.process.GetViewRect(&rect);
    // The rectangle reflects the root view's SetSize(418, 336), which takes the width before the
    // height.
    EXPECT_EQ(rect.bottom, 336);
    EXPECT_EQ(rect.right, 418);
    Fixture noViews(true, false);
    EXPECT_EQ(noViews.process.steps, std::vector<std::string>{"init"});
}

TEST(EffectProcess, ControlsChunkIsListedFirstAndHiddenWithoutControls)
{
    Fixture with(true);
    // The extra chunk is added after initialisation, yet the controls chunk must still hold index
    // 1.
    with.process.AddChunk(fourChar("abcd"), "Another", -152);
    EXPECT_EQ(with.process.GetNumChunks(), 2);
    std::uint32_t id = 0;
    EXPECT_EQ(with.process.GetChunkIDFromIndex(1, &id), 0);
    EXPECT_EQ(id, kElck);
    EXPECT_EQ(with.process.GetChunkIDFromIndex(2, &id), 0);
    EXPECT_EQ(id, fourChar("abcd"));
    std::int32_t size = 0;
    // Mark, one "d_" entry of 16 bytes and one "l_" entry of 12; the bypass is left out.
    EXPECT_EQ(with.process.GetChunkSize(kElck, &size), 0);
    // The total is 88 bytes, header included.
    EXPECT_EQ(size, 56 + 4 + 16 + 12);

    // The bypass is now the only control and is not stored in a chunk, so the controls chunk has
    // nothing to hold. It disappears from the list and "abcd" moves up to index 1.
    Fixture without(false);
    without.process.AddChunk(fourChar("abcd"), "Another", -152);
    EXPECT_EQ(without.process.GetNumChunks(), 1);
    EXPECT_EQ(without.process.GetChunkIDFromIndex(1, &id), 0);
    EXPECT_EQ(id, fourChar("abcd"));
    EXPECT_EQ(without.process.GetChunkIDFromIndex(2, &id), platform::rtas::kStatusChunk);
    // A refused request also overwrites its output: the ID becomes four spaces and the size 0, so
    // the caller does not keep the earlier "abcd" or 88.
    EXPECT_EQ(id, fourChar("    "));
    EXPECT_EQ(without.process.GetChunkSize(kElck, &size), platform::rtas::kStatusChunk);
    EXPECT_EQ(size, 0);
    std::string name;
    EXPECT_EQ(without.process.GetChunkName(kElck, &name), platform::rtas::kStatusChunk);
    EXPECT_EQ(without.process.GetChunkName(fourChar("abcd"), &name), 0);
    EXPECT_EQ(name, "Another");
}

/** A chunk record of `parser`'s entries with the given header IDs. */
std::vector<std::uint64_t> chunkOf(const ChunkDataParser& parser, std::uint32_t maker = kMaker,
                                   std::uint32_t product = kProduct)
{
    const std::size_t size = 56 + parser.GetDataSize();
    // The storage is made of 64-bit words so that the record cast onto it is aligned. The division
    // rounds up and one spare word is added: 88 bytes give 11 + 1 = 12 words.
    std::vector<std::uint64_t> words((size + 7) / 8 + 1, 0);
    auto* chunk = reinterpret_cast<SFicPlugInChunk*>(words.data());
    // The size field counts the header as well as the entries.
    chunk->size = static_cast<std::int32_t>(size);
    chunk->manufacturerID = maker;
    chunk->productID = product;
    chunk->chunkID = kElck;
    parser.WriteData(reinterpret_cast<unsigned char*>(chunk) + 56);
    return words;
}

TEST(EffectProcess, RestoreTakesWhatFitsEachControl)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // A control with the same range, step and default as Bare's linear one supplies the expected
    // integer, so the test does not depend on a hand-computed conversion of 0.5.
    const std::int32_t linDefault =
        CPluginControl_Linear(0, "", 0.0, 1.0, 0.001, 0.5, true, nullptr, nullptr)
            .GetDefaultValue();
    // The linear range 0..1 is spread over the whole 32-bit range, so 0.0 gives INT32_MIN and 1.0
    // gives INT32_MAX. The linear control accepts only double entries and the discrete one only
    // long entries. Anything unmatched leaves the default, as does a NaN, while values out of
    // range are clamped: 1000 becomes 9 for a control of 0..9.
    const struct
    {
        const char* what;
        std::function<void(ChunkDataParser&)> entries;
        std::int32_t linear; // expected control values afterwards
        std::int32_t discrete;
        std::int32_t bypass;
    } cases[] = {
        {"both, in order",
         [](ChunkDataParser& p)
         {
             p.AddDouble("lin1", 1.0);
             p.AddLong("dis1", 7);
         },
         INT32_MAX, 7, 0},
        {"reverse order",
         [](ChunkDataParser& p)
         {
             p.AddLong("dis1", 2);
             p.AddDouble("lin1", 0.0);
         },
         INT32_MIN, 2, 0},
        {"unknown IDs between",
         [](ChunkDataParser& p)
         {
             p.AddDouble("zzzz", 0.0);
             p.AddDouble("lin1", 1.0);
             p.AddLong("yyyy", 1);
         },
         INT32_MAX, 4, 0},
        {"wrong tags",
         [](ChunkDataParser& p)
         {
             p.AddLong("lin1", 1);
             p.AddDouble("dis1", 1.0);
             p.AddFloat("lin1", 1.0f);
             p.AddShort("dis1", 1);
         },
         linDefault, 4, 0},
        {"bypass entry", [](ChunkDataParser& p) { p.AddLong("bypa", 1); }, linDefault, 4, 0},
        {"not a number", [](ChunkDataParser& p) { p.AddDouble("lin1", std::nan("")); }, linDefault,
         4, 0},
        {"beyond the range",
         [](ChunkDataParser& p)
         {
             p.AddDouble("lin1", inf);
             p.AddLong("dis1", 1000);
         },
         INT32_MAX, 9, 0},
        {"below the range",
         [](ChunkDataParser& p)
         {
             p.AddDouble("lin1", -inf);
             p.AddLong("dis1", INT32_MIN);
         },
         INT32_MIN, 0, 0},
    };
    for (const auto& c : cases)
    {
        Fixture f(true);
        ChunkDataParser parser;
        c.entries(parser);
        auto words = chunkOf(parser);
        // The status is 0 in every row: entries that are skipped or clamped do not make the
        // restore fail.
        EXPECT_EQ(f.process.SetChunk(kElck, reinterpret_cast<SFicPlugInChunk*>(words.data())), 0)
            << c.what;
        EXPECT_EQ(f.process.GetControl(1)->GetValue(), c.linear) << c.what;
        EXPECT_EQ(f.process.GetControl(2)->GetValue(), c.discrete) << c.what;
        EXPECT_EQ(f.process.GetControl(3)->GetValue(), c.bypass) << c.what;
    }
}

TEST(EffectProcess, CompareGoesByDisplayTextAndDiscreteValue)
{
    Fixture f(true);
    const auto* lin = static_cast<const CPluginControl_Linear*>(f.process.GetControl(1));
    // Linear values count as equal when they display the same text. With a step of 0.001, an
    // offset of 0.0004 from the live value keeps the text and an offset of 0.001 changes it.
    // Discrete values must match exactly.
    const struct
    {
        const char* what;
        double linear;
        std::int32_t discrete;
        bool equal;
    } cases[] = {
        {"live values", lin->GetContinuous(), 4, true},
        {"within one display step", lin->GetContinuous() + 0.0004, 4, true},
        {"one display step off", lin->GetContinuous() + 0.001, 4, false},
        {"discrete differs", lin->GetContinuous(), 5, false},
    };
    for (const auto& c : cases)
    {
        ChunkDataParser parser;
        parser.AddDouble("lin1", c.linear);
        parser.AddLong("dis1", c.discrete);
        auto words = chunkOf(parser);
        // Starting from the opposite of the expected answer makes the check fail if CompareChunk
        // leaves the output untouched.
        bool equal = !c.equal;
        EXPECT_EQ(f.process.CompareChunk(reinterpret_cast<SFicPlugInChunk*>(words.data()), &equal),
                  0)
            << c.what;
        EXPECT_EQ(equal, c.equal) << c.what;
    }
    ChunkDataParser parser;
    // A different manufacturer ID makes the comparison fail with a status, not with an unequal
    // result.
    auto foreign = chunkOf(parser, fourChar("Othr"));
    bool equal = false;
    EXPECT_EQ(f.process.CompareChunk(reinterpret_cast<SFicPlugInChunk*>(foreign.data()), &equal),
              platform::rtas::kStatusChunk);
    auto other = chunkOf(parser);
    // A record of the right maker and product but another chunk ID is not compared with the
    // controls, and it is reported as equal.
    reinterpret_cast<SFicPlugInChunk*>(other.data())->chunkID = fourChar("abcd");
    EXPECT_EQ(f.process.CompareChunk(reinterpret_cast<SFicPlugInChunk*>(other.data()), &equal), 0);
    EXPECT_TRUE(equal);
}

TEST(EffectProcess, WrittenChunkHoldsTheHeaderAndTheLiveValues)
{
    Fixture f(true);
    // Moves the discrete control off its default of 4, so the written chunk must show the live
    // value.
    f.process.UpdateControlValue(2, 6);
    std::int32_t size = 0;
    ASSERT_EQ(f.process.GetChunkSize(kElck, &size), 0);
    std::vector<std::uint64_t> words(static_cast<std::size_t>(size + 7) / 8, 0);
    auto* chunk = reinterpret_cast<SFicPlugInChunk*>(words.data());
    ASSERT_EQ(f.process.GetChunk(kElck, chunk), 0);
    EXPECT_EQ(chunk->size, size);
    EXPECT_EQ(chunk->version, 3);
    EXPECT_EQ(chunk->manufacturerID, kMaker);
    EXPECT_EQ(chunk->productID, kProduct);
    EXPECT_EQ(chunk->typeID, fourChar("styp"));
    EXPECT_EQ(chunk->chunkID, kElck);
    EXPECT_EQ(chunk->name[0], 0);
    ChunkDataParser reader;
    // The entries start after the 56-byte header. Two are expected, in control order, because the
    // bypass is not written.
    ASSERT_EQ(reader.ParseData(reinterpret_cast<unsigned char*>(chunk) + 56, size - 56), 2u);
    EXPECT_EQ(reader.GetEntries()[0].doubleValue,
              static_cast<const CPluginControl_Linear*>(f.process.GetControl(1))->GetContinuous());
    EXPECT_EQ(reader.GetEntries()[1].longValue, 6);
    // An unknown chunk ID is refused when reading but accepted with status 0 when setting.
    EXPECT_EQ(f.process.GetChunk(fourChar("abcd"), chunk), platform::rtas::kStatusChunk);
    EXPECT_EQ(f.process.SetChunk(fourChar("abcd"), chunk), 0);
}

TEST(Process, InvalidIndicesAnswerAsTheLibraryDoes)
{
    Fixture f(true);
    std::int32_t value = 5;
    // An invalid index is not an error for the value getters: they return 0 and store 0. The value
    // is set to 5 beforehand so that the store is visible.
    EXPECT_EQ(f.process.GetControlValue(0, &value), 0);
    EXPECT_EQ(value, 0);
    value = 5;
    EXPECT_EQ(f.process.GetControlDefaultValue(99, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(f.process.GetControlDefaultValue(2, &value), 0);
    EXPECT_EQ(value, 4);
    EXPECT_FALSE(f.process.IsValidControlIndex(0));
    EXPECT_TRUE(f.process.IsValidControlIndex(3));
    EXPECT_FALSE(f.process.IsValidControlIndex(4));
    EXPECT_EQ(f.process.GetControl(-1), nullptr);
    // Touching, unlike reading a value, does report an unknown control.
    EXPECT_EQ(f.process.TouchControl(4), platform::rtas::kStatusUnknownControl);
    // The call has no status to check, so the test only requires that an invalid index passes
    // without effect on what follows.
    f.process.UpdateControlValue(17, 1);
    EXPECT_EQ(f.process.ReleaseControl(1), 0);
    // Releasing a control that was never touched succeeds and leaves the count at 0, not below it.
    EXPECT_EQ(f.process.GetTouchCount(1), 0);
}

} // namespace
