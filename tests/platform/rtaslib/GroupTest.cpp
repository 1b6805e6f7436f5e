/*
 * Checks the group half of the library through TestGroup: its type list, gestalt answers, type
 * copying, name lookup, resource file nesting and the view factories with their tree. Most group
 * tests share a fixture that builds and initialises a fresh group, while the others call the
 * types, static functions and views directly. The group's behaviour switches, the resource file
 * state and the view registry are global and outlive a test. That is why the fixture resets the
 * switches, the resource test measures from a starting count, and each view test registers the
 * names it needs.
 */
#include "platform/rtaslib/LibraryError.h"
#include "tests/platform/rtaslib/TestPlugIn.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

using namespace testplugin;

class InitialisedGroup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The switches are one object for the whole program, so they are cleared before Initialize
        // reads them. The group member is constructed with the fixture, before SetUp runs, so this
        // reset comes too late to affect its constructor.
        groupBehaviour() = GroupBehaviour{};
        group.Initialize();
    }

    TestGroup group;
};

TEST_F(InitialisedGroup, TypesComeInTheOrderAdded)
{
    ASSERT_EQ(group.GetNumTypes(), 4);
    const std::uint32_t ids[] = {kMonoType, kStereoType, kFixedType, kEmptyType};
    for (int i = 0; i < 4; ++i)
    {
        // Type indices start at 1, so index i + 1 pairs with ids[i]. The assertion stops the test
        // before the next lines dereference a null type.
        ASSERT_NE(group.GetType(i + 1), nullptr);
        EXPECT_EQ(group.GetType(i + 1)->GetTypeID(), ids[i]);
        EXPECT_EQ(group.GetType(i + 1)->GetProductID(), kProductID);
    }
    // Indices on either side of 1..4, and negative ones, give null instead of an error.
    EXPECT_EQ(group.GetType(0), nullptr);
    EXPECT_EQ(group.GetType(5), nullptr);
    EXPECT_EQ(group.GetType(-1), nullptr);
    EXPECT_TRUE(group.IsConnected());
}

TEST_F(InitialisedGroup, GestaltTable)
{
    // An answer of 0 means the selector is absent. Selectors 21 and 32 answer with a stored value
    // instead of a plain 1: the fixed type is built with category 4 and sample-rate support 2, so
    // it answers 4 and 2 where the mono type answers 2 and 6.
    const struct
    {
        int type;
        std::int32_t selector;
        std::int32_t answer;
    } cases[] = {
        // The group's selector comes first for every type.
        {1, 14, 1},
        {2, 14, 1},
        {3, 14, 1},
        {4, 14, 1},
        // Host-native types carry 7; 29 comes with the stem formats.
        {1, 7, 1},
        {2, 7, 1},
        {3, 7, 1},
        {1, 29, 1},
        {2, 29, 1},
        {3, 29, 1},
        // Added to the mono type and copied to the stereo type.
        {1, 8, 1},
        {2, 8, 1},
        {3, 8, 0},
        {1, 48, 1},
        {2, 48, 1},
        {3, 48, 0},
        // Category and sample-rate support.
        {1, 21, 2},
        {2, 21, 2},
        {3, 21, 4},
        {1, 32, 6},
        {2, 32, 6},
        {3, 32, 2},
        // Absent selectors.
        {1, 0, 0},
        {1, 9, 0},
        {1, -1, 0},
        {4, 48, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(group.GetGestaltAnswer(*group.GetType(c.type), c.selector), c.answer)
            << "type " << c.type << " selector " << c.selector;
    }
}

TEST_F(InitialisedGroup, CopiedTypeKeepsItsIDsAndGetsItsOwnStemFormats)
{
    // TestGroup assigns the mono type to the stereo type and only then defines stem formats on
    // each. Names, relation ID, creator and category must therefore match the mono type, while the
    // type ID and the formats must differ.
    const CEffectType& mono = *group.GetType(1);
    const CEffectType& stereo = *group.GetType(2);
    EXPECT_EQ(stereo.GetTypeID(), kStereoType);
    EXPECT_EQ(stereo.GetProductID(), kProductID);
    EXPECT_EQ(stereo.GetRelationID(), kRelationID);
    EXPECT_EQ(mono.GetRelationID(), kRelationID);
    // The limit of 255 is above the 15 characters of the first entry, so the longest name is
    // returned.
    EXPECT_EQ(stereo.GetTypeName(255), "Test Gain Stage");
    EXPECT_EQ(stereo.GetProcessCreator(), &NewTestProcess);
    EXPECT_EQ(stereo.GetCategory(), 2u);
    EXPECT_EQ(mono.GetInputStemFormat(), kStemFormatMono);
    EXPECT_EQ(mono.GetNumInputs(), 1);
    EXPECT_EQ(mono.GetNumOutputs(), 1);
    EXPECT_EQ(stereo.GetInputStemFormat(), kStemFormatStereo);
    EXPECT_EQ(stereo.GetOutputStemFormat(), kStemFormatStereo);
    EXPECT_EQ(stereo.GetThirdStemFormat(), kStemFormatMono);
    EXPECT_EQ(stereo.GetNumInputs(), 2);
    EXPECT_EQ(stereo.GetNumOutputs(), 2);
}

TEST(EffectType, CopyAssignmentCopiesEverythingButTheTwoIDs)
{
    // All three constructor arguments differ between the two types, so each check below shows
    // which side a value came from. Category 1 can only be from the source, and "bbbb" only from
    // the target.
    CEffectTypeRTAS first(platform::rtas::fourChar("aaaa"), platform::rtas::fourChar("pppp"), 1);
    CEffectTypeRTAS second(platform::rtas::fourChar("bbbb"), platform::rtas::fourChar("qqqq"), 8);
    first.DefineTypeNames("First\nF");
    first.DefineSampleRateSupport(3);
    first.AddGestalt(99);
    first.DefineRelationID(platform::rtas::fourChar("rrrr"));
    first.DefineStemFormats(kStemFormatStereo, kStemFormatMono, kStemFormatStereo);
    // Only the address matters: the copy must carry the same context pointer, and no process is
    // created from it here.
    int context = 0;
    first.AttachEffectProcessCreator(NewTestProcess, &context);
    second = first;
    EXPECT_EQ(second.GetTypeID(), platform::rtas::fourChar("bbbb"));
    EXPECT_EQ(second.GetProductID(), platform::rtas::fourChar("qqqq"));
    EXPECT_EQ(second.GetCategory(), 1u);
    // "First" needs 5 characters and does not fit a limit of 1, so the lookup moves on to "F".
    EXPECT_EQ(second.GetTypeName(1), "F");
    EXPECT_EQ(second.GetSampleRateSupport(), 3);
    EXPECT_TRUE(second.HasGestalt(99));
    // The test never adds selector 7, since a CEffectTypeRTAS has it from the start.
    EXPECT_TRUE(second.HasGestalt(7));
    EXPECT_EQ(second.GetRelationID(), platform::rtas::fourChar("rrrr"));
    EXPECT_EQ(second.GetNumInputs(), 2);
    EXPECT_EQ(second.GetNumOutputs(), 1);
    EXPECT_EQ(second.GetCreatorContext(), &context);
}

TEST(EffectType, RefusesUnknownStemFormats)
{
    CEffectTypeRTAS type(1, 2, 3);
    EXPECT_THROW(type.DefineStemFormats(static_cast<EPlugIn_StemFormat>(5), kStemFormatMono,
                                        kStemFormatMono),
                 CDAEError);
    // The refused call must leave the type as it was: selector 29, which comes with stem formats,
    // is still absent and the input count is still 0.
    EXPECT_FALSE(type.HasGestalt(29));
    EXPECT_EQ(type.GetNumInputs(), 0);
}

TEST_F(InitialisedGroup, NamesForLimits)
{
    // The first entry that fits wins. "Test Maker" has exactly 10 characters, so a limit of 9
    // falls to "TstM". At 3 the empty entry after the trailing newline is chosen. The plug-in list
    // has no such entry, so at 2 its last name "TPI" is cut to "TP".
    EXPECT_EQ(group.GetManufacturerName(10), "Test Maker");
    EXPECT_EQ(group.GetManufacturerName(9), "TstM");
    EXPECT_EQ(group.GetManufacturerName(3), "");
    EXPECT_EQ(group.GetPlugInName(7), "Test PI");
    EXPECT_EQ(group.GetPlugInName(2), "TP");
    EXPECT_EQ(group.GetManufacturerID(), kManufacturerID);
    EXPECT_EQ(group.GetVersion(), kVersion);
}

TEST(ResourceFiles, NestedUsesOpenTheMapOnceAndRestoreInOrder)
{
    // File 3 is a recognisable starting point for the final restore. The open count is cumulative,
    // so it is read first and compared as a difference.
    platform::rtas::setCurrentResourceFile(3);
    const std::int32_t opened = platform::rtas::resourceMapOpenCount();
    // Each use returns the file that was current before it. The caller must hand that value back,
    // innermost first, for the original file to return.
    const std::int16_t outer = CProcessGroup::UseResourceFile();
    EXPECT_EQ(outer, 3);
    EXPECT_TRUE(platform::rtas::isResourceMapOpen());
    EXPECT_EQ(platform::rtas::currentResourceFile(), platform::rtas::kPlugInResourceFile);
    const std::int16_t inner = CProcessGroup::UseResourceFile();
    EXPECT_EQ(inner, platform::rtas::kPlugInResourceFile);
    EXPECT_EQ(platform::rtas::resourceNesting(), 2);
    EXPECT_EQ(platform::rtas::resourceMapOpenCount(), opened + 1);
    // This takes the nesting from 2 to 1, so the map has to stay open. Only the outer restore,
    // which reaches 0, closes it.
    CProcessGroup::RestoreResourceFile(inner);
    EXPECT_TRUE(platform::rtas::isResourceMapOpen());
    EXPECT_EQ(platform::rtas::currentResourceFile(), platform::rtas::kPlugInResourceFile);
    CProcessGroup::RestoreResourceFile(outer);
    EXPECT_FALSE(platform::rtas::isResourceMapOpen());
    EXPECT_EQ(platform::rtas::resourceNesting(), 0);
    EXPECT_EQ(platform::rtas::currentResourceFile(), 3);
    // An unbalanced restore only makes the file current.
    CProcessGroup::RestoreResourceFile(5);
    EXPECT_EQ(platform::rtas::resourceNesting(), 0);
    EXPECT_EQ(platform::rtas::currentResourceFile(), 5);
}

CPlugInView* newPlainView()
{
    return new CCustomView;
}

// Stands for a name that is registered but whose factory makes nothing, which is a different
// failure from an unknown name.
CPlugInView* newNoView()
{
    return nullptr;
}

TEST(Views, DescriptionsMakeRegisteredViews)
{
    CCustomView::AddNewViewProc("Plain", newPlainView);
    CCustomView::AddNewViewProc("None", newNoView);
    // A description is "!" and a registered name, optionally followed by a quoted four-character
    // identifier in brackets. Without the bracketed part the identifier is 0. A short or unquoted
    // identifier, trailing text, a missing "!" or a name in different case makes no view.
    const struct
    {
        const char* description;
        bool made;
        std::uint32_t identifier;
    } cases[] = {
        {"!Plain[('NoID')]", true, platform::rtas::fourChar("NoID")},
        {"!Plain", true, 0},
        {"!Plain[('ab')]", false, 0},
        {"!Plain[('abcd')]x", false, 0},
        {"!Plain[(abcd)]", false, 0},
        {"Plain", false, 0},
        {"!", false, 0},
        {"!Other[('abcd')]", false, 0},
        {"!plain", false, 0},
        {"!None[('abcd')]", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases)
    {
        // A new root for each row keeps the subview count at 0 or 1, so a failed description that
        // still added something would show.
        CNoResourceView root;
        root.SetSize(418, 336);
        CPlugInView* view = root.AddView2(c.description, 0, 0, 418, 336, 0);
        EXPECT_EQ(view != nullptr, c.made) << c.description;
        EXPECT_EQ(root.GetNumSubViews(), c.made ? 1u : 0u) << c.description;
        if (view != nullptr)
        {
            EXPECT_EQ(view->GetIdentifier(), c.identifier);
            // Subviews are indexed from 0, unlike types and controls, which start at 1.
            EXPECT_EQ(root.GetSubView(0), view);
        }
    }
    CNoResourceView root;
    EXPECT_EQ(root.AddView2(nullptr, 0, 0, 1, 1, 0), nullptr);
}

TEST(Views, SubViewsTakeTheirRectangleAndTheTreeDrawsAndClicksInside)
{
    // The cast gives the lambda the return type CPlugInView*, which it needs to convert to the
    // same factory type as newPlainView.
    CCustomView::AddNewViewProc("TestView", [] { return static_cast<CPlugInView*>(new TestView); });
    CNoResourceView root;
    root.SetSize(300, 200);
    // The numbers are left, top, width and height, so the right edge is 10 + 100 = 110 and the
    // bottom edge 20 + 50 = 70. The downcast holds because the factory above makes a TestView, and
    // a null result stays null for the assertion.
    auto* view = static_cast<TestView*>(root.AddView2("!TestView[('TVw1')]", 10, 20, 100, 50, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->inits, 1);
    const Rect bounds = view->GetBounds();
    EXPECT_EQ(bounds.top, 20);
    EXPECT_EQ(bounds.left, 10);
    EXPECT_EQ(bounds.bottom, 70);
    EXPECT_EQ(bounds.right, 110);
    const Rect rootBounds = root.GetBounds();
    EXPECT_EQ(rootBounds.bottom, 200);
    EXPECT_EQ(rootBounds.right, 300);

    root.Draw(nullptr);
    // A view receives the overlap of the drawn area and its own bounds. This area ends at bottom
    // 30 and right 40, so against 20, 10, 70, 110 the view gets 20, 10, 30, 40. The next area
    // misses the view, so the count stays at 2.
    const Rect area{0, 0, 30, 40};
    root.Draw(&area);
    const Rect outside{100, 200, 150, 250};
    root.Draw(&outside);
    ASSERT_EQ(view->draws.size(), 2u);
    EXPECT_EQ(view->draws[1].top, 20);
    EXPECT_EQ(view->draws[1].left, 10);
    EXPECT_EQ(view->draws[1].bottom, 30);
    EXPECT_EQ(view->draws[1].right, 40);

    // The vertical coordinate comes first: 25 lies within 20..70 and 15 within 10..110.
    EXPECT_EQ(root.FindViewAt(Point{25, 15}), view);
    EXPECT_EQ(root.FindViewAt(Point{70, 15}), &root); // bottom edge is outside
    EXPECT_EQ(root.FindViewAt(Point{-1, 15}), nullptr);
    // A disabled view is skipped by both hit testing and drawing, so the point falls through to
    // the root and the draw count stays at 2.
    view->SetEnable(0);
    EXPECT_EQ(root.FindViewAt(Point{25, 15}), &root);
    root.Draw(nullptr);
    EXPECT_EQ(view->draws.size(), 2u);
}

TEST(Views, ALaterRegistrationReplacesTheFactory)
{
    CCustomView::AddNewViewProc("Swap", newNoView);
    CCustomView::AddNewViewProc("Swap", newPlainView);
    EXPECT_EQ(platform::rtas::findViewProc("Swap"), &newPlainView);
    EXPECT_EQ(platform::rtas::findViewProc("swap"), nullptr);
}

} // namespace
