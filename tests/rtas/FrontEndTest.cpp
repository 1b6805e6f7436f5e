// The RTAS front end's classes on our RTAS library, with a recording editor in place of the
// effect's own: the effect's host callback, the road of control changes into the effect, the custom
// UI's port, draw and mouse sequences, resource-file nesting, view creation and its failure, and
// destruction with the editor open. The host's view of the same plug-in is tests/hosts.

#include "platform/rtaslib/Controls.h"
#include "platform/rtaslib/GroupSide.h"
#include "platform/rtaslib/LibraryError.h"
#include "platform/rtaslib/Views.h"
#include "platform/vst/EditorBase.h"
#include "platform/vst/EffectBase.h"
#include "plugin/EditorFactory.h"
#include "rtas/CTemplateCustomUI.h"
#include "rtas/CTemplateNoUIGroup.h"
#include "rtas/CTemplateNoUIProcessRTAS.h"
#include "rtas/CTemplateNoUIView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

/** What reached the editors of this program, in order. */
std::vector<std::string>& editorLog()
{
    // The log lives for the whole program and is built on first use, so entries of an earlier test
    // or table row stay in it until someone clears it.
    static std::vector<std::string> log;
    return log;
}

// While this is set, each RecordingEditor::open throws after writing its log entry. It stays set
// until a test or SetUp puts it back.
bool& throwInOpen()
{
    static bool flag = false;
    return flag;
}

/** Records every editor entry the front end uses, with the resource state at open. */
class RecordingEditor : public AEffEditor
{
public:
    explicit RecordingEditor(AudioEffect* owner) : AEffEditor(owner) {}
    ~RecordingEditor() override { editorLog().push_back("deleted"); }

    bool open(void* window) override
    {
        // Written before the throw below, so a failed open still leaves its line. The address is
        // cut to its last five decimal digits, just as windowTag cuts it, so the two texts can be
        // compared.
        editorLog().push_back("open " +
                              std::to_string(reinterpret_cast<std::uintptr_t>(window) % 100000) +
                              " nesting " + std::to_string(platform::rtas::resourceNesting()) +
                              " file " + std::to_string(platform::rtas::currentResourceFile()));
        if (throwInOpen())
        {
            throw std::runtime_error("open");
        }
        return AEffEditor::open(window);
    }
    /** Logged only while open, as an editor closes only what it opened. */
    void close() override
    {
        if (isOpen())
        {
            editorLog().push_back("close");
        }
        AEffEditor::close();
    }
    void idle() override { editorLog().push_back("idle"); }
    // NOLINTBEGIN(bugprone-reserved-identifier)
    void __drawDeprecated(ERect* rect) override
    {
        editorLog().push_back(
            "draw top " + std::to_string(rect->top) + " left " + std::to_string(rect->left) +
            " bottom " + std::to_string(rect->bottom) + " right " + std::to_string(rect->right));
    }
    VstInt32 __mouseDeprecated(VstInt32 x, VstInt32 y) override
    {
        editorLog().push_back("mouse " + std::to_string(x) + "," + std::to_string(y));
        // An answer other than zero, so that a test can tell whether the custom UI hands the
        // editor's answer on or replaces it with its own 0.
        return 7;
    }
    // NOLINTEND(bugprone-reserved-identifier)
};

/** Where a window stand-in's address shows in the log. */
std::string windowTag(const void* window)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(window) % 100000);
}

/** The native process with its effect in reach of the tests. */
class TestedProcess : public CTemplateNoUIProcessRTAS
{
public:
    using CTemplateNoUIProcess::GetEffect;
};

// Maps 0..1 onto the whole signed 32-bit range, rounding to the nearest step: 0 gives -2147483648
// and 1 gives 2147483647. For 0.25 the product is 1073741823.75, which rounds to 1073741824 and is
// shifted down to -1073741824.
std::int32_t toControl(double x)
{
    // Values outside the range, the infinities included, are pulled to its ends. NaN passes both
    // comparisons untouched and the cast below has no defined result for it, so callers must not
    // pass NaN.
    const double t = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
    return static_cast<std::int32_t>(std::floor(t * 4294967295.0 + 0.5) - 2147483648.0);
}

// The float an effect parameter holds after a trip through a control: the control value is shifted
// back to 0..4294967295 and divided by that maximum. 0.25 becomes 1073741824 / 4294967295, which
// as a float is 0.25 again.
float roundedToControl(double x)
{
    return static_cast<float>((static_cast<double>(toControl(x)) + 2147483648.0) / 4294967295.0);
}

/** A process of the tests' own as the custom UI sees it, lending a recording editor. */
class FakeProcess : public ITemplateProcess
{
public:
    // The control, touch and idle entries are inert. What the custom UI tests rely on here is the
    // editor and the resource-file pair further down.
    std::int32_t SetControlValue(std::int32_t, std::int32_t) override { return 0; }
    std::int32_t GetControlValue(std::int32_t, std::int32_t*) override { return 0; }
    std::int32_t GetControlDefaultValue(std::int32_t, std::int32_t*) override { return 0; }
    void setEditor(void*) override {}
    std::int32_t ProcessTouchControl(std::int32_t) override { return 0; }
    std::int32_t ProcessReleaseControl(std::int32_t) override { return 0; }
    std::int32_t ProcessDoIdle() override { return 0; }
    void* ProcessGetModuleHandle() override { return nullptr; }
    std::int32_t ProcessUseResourceFile() override
    {
        // Counted and then passed to the real process group, so the nesting an editor logs at open
        // is the library's own.
        ++uses;
        return CProcessGroup::UseResourceFile();
    }
    void ProcessRestoreResourceFile(std::int16_t previous) override
    {
        CProcessGroup::RestoreResourceFile(previous);
    }
    // The editor is a member and only lent, so a FakeProcess has to outlive the custom UI built on
    // it. A test gets that order by declaring the process first.
    void* getEditor() override { return &editor; }

    RecordingEditor editor{nullptr};
    int uses = 0;
};

// Gives each test an initialised process group, an empty log and two windows with a port each.
// Processes made by makeProcess use the types of this group, so a test holds them in locals that
// die before the group does.
class FrontEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log and the throw flag are shared by all tests in the program, so both are put back
        // here whatever the previous test left.
        editorLog().clear();
        throwInOpen() = false;
        group.reset(static_cast<CTemplateNoUIGroup*>(CProcessGroup::CreateProcessGroup()));
        group->Initialize();
        // Taken after the group is initialised; the tests compare against it to see that each
        // resource-file use was undone.
        startFile = platform::rtas::currentResourceFile();
    }

    // The view creators are registered by name outside the fixture. Clearing them keeps a test's
    // throwing creator from reaching the next test.
    void TearDown() override { platform::rtas::clearViewProcs(); }

    /** A process of the stereo type, initialised by the library with or without its view. */
    std::unique_ptr<TestedProcess> makeProcess(bool withViews = true)
    {
        auto process = std::make_unique<TestedProcess>();
        // Types are numbered from 1, so 2 is the last of the two. The type is set before
        // Initialize, which builds the view only when asked to.
        process->SetProcessType(group->GetType(2), group.get());
        process->Initialize(withViews);
        return process;
    }

    // Answers the plug-in's own view inside the root view, or null when there is no view, the root
    // is of another class, or it does not hold exactly one child of the expected class.
    static CTemplateNoUIView* subView(const CProcess& process)
    {
        auto* root = dynamic_cast<CNoResourceView*>(process.GetPlugInView());
        return root != nullptr && root->GetNumSubViews() == 1
                   ? dynamic_cast<CTemplateNoUIView*>(root->GetSubView(0))
                   : nullptr;
    }

    std::unique_ptr<CTemplateNoUIGroup> group;
    std::int16_t startFile = 0;
    OpaqueWindowPtr windowA{sizeof(OpaqueWindowPtr), {0, 0, 336, 418}};
    // Larger than the first window, yet the tests expect the same 336 by 418 draw in it: the drawn
    // area does not follow the window's size.
    OpaqueWindowPtr windowB{sizeof(OpaqueWindowPtr), {0, 0, 500, 600}};
    // The host hands over ports, while the editor is expected to receive the window behind the
    // port. That is why the expected log lines use the window's address.
    OpaqueGrafPtr portA{&windowA};
    OpaqueGrafPtr portB{&windowB};
};

TEST_F(FrontEndTest, TheGroupRegistersTheViewAfterItsTypes)
{
    // The registry must give back the very function the plug-in supplies, under the name that the
    // view tests later register again with a throwing creator.
    EXPECT_EQ(platform::rtas::findViewProc("NoUIView"), &CreateCTemplateNoUIView);
    ASSERT_EQ(group->GetNumTypes(), 2);
    EXPECT_EQ(group->GetType(1)->GetProcessCreator(), &NewTemplateProcessRTAS);
    EXPECT_EQ(group->GetType(2)->GetProcessCreator(), &NewTemplateProcessRTAS);
    EXPECT_EQ(group->GetType(1)->GetCreatorContext(), nullptr);
    EXPECT_TRUE(group->GetType(2)->IsHostNative());
}

// One call of the host callback and its whole expected effect. Parameter indices count from 0 and
// controls from 1, so parameter 1 shows up as control 2.
struct CallbackRow
{
    const char* what;
    VstInt32 opcode;
    VstInt32 index;
    float opt;
    std::int32_t touchedControl; // control whose touch count becomes 1, 0 for none
    std::int32_t changedControl; // control whose value changes, 0 for none
    std::int32_t changedValue;   // its new value
};

// Each row gets one callback, after which all eight controls are checked, so a touch or value that
// lands on the wrong control fails as well as a missing one.
TEST_F(FrontEndTest, TheHostCallbackTouchesReleasesAndSetsControlsAndAnswersZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Index 7 would be control 8, the master bypass, which the effect's callback must not move.
    // Out-of-range numbers such as 4.0 and the infinities end at the control's limits, whereas NaN
    // changes nothing. The extreme indices check that an index is refused before adding 1 to it
    // could overflow.
    const CallbackRow rows[] = {
        {"begin edit", audioMasterBeginEdit, 0, 0.0f, 1, 0, 0},
        {"begin edit of the last parameter", audioMasterBeginEdit, 6, 0.0f, 7, 0, 0},
        {"begin edit of index 7 (the master bypass)", audioMasterBeginEdit, 7, 0.0f, 0, 0, 0},
        {"automate", audioMasterAutomate, 1, 0.25f, 0, 2, toControl(0.25)},
        {"automate beyond the range", audioMasterAutomate, 3, 4.0f, 0, 4, INT32_MAX},
        {"automate at infinity", audioMasterAutomate, 4, inf, 0, 5, INT32_MAX},
        {"automate at minus infinity", audioMasterAutomate, 6, -inf, 0, 7, INT32_MIN},
        {"automate with NaN", audioMasterAutomate, 2, nan, 0, 0, 0},
        {"automate index 7", audioMasterAutomate, 7, 1.0f, 0, 0, 0},
        {"automate index -1", audioMasterAutomate, -1, 0.5f, 0, 0, 0},
        {"automate the largest index", audioMasterAutomate, INT32_MAX, 0.5f, 0, 0, 0},
        {"automate the smallest index", audioMasterAutomate, INT32_MIN, 0.5f, 0, 0, 0},
        {"version", audioMasterVersion, 0, 0.0f, 0, 0, 0},
        {"end edit without begin", audioMasterEndEdit, 0, 0.0f, 0, 0, 0},
        {"an unknown opcode", 12345, 0, 0.5f, 0, 0, 0},
    };
    for (const CallbackRow& r : rows)
    {
        // A new process for each row, so that touches and values do not carry over from one row to
        // the next.
        auto process = makeProcess(false);
        AEffect* record = process->GetEffect()->getAeffect();
        // The value of control k is kept at k - 1. It is read before the call because the starting
        // values come from the effect and differ between controls.
        std::vector<std::int32_t> before;
        for (std::int32_t k = 1; k <= 8; ++k)
        {
            std::int32_t v = 0;
            process->GetControlValue(k, &v);
            before.push_back(v);
        }
        EXPECT_EQ(CTemplateNoUIProcess::VSTCallback(record, r.opcode, r.index, 0, nullptr, r.opt),
                  0)
            << r.what;
        for (std::int32_t k = 1; k <= 8; ++k)
        {
            EXPECT_EQ(process->GetTouchCount(k), k == r.touchedControl ? 1 : 0)
                << r.what << " control " << k;
            std::int32_t v = 0;
            process->GetControlValue(k, &v);
            EXPECT_EQ(v, k == r.changedControl ? r.changedValue
                                               : before[static_cast<std::size_t>(k - 1)])
                << r.what << " control " << k;
        }
    }
    // A record without a process (the effect's own construction) is answered 0.
    auto process = makeProcess(false);
    // Only the copy loses its user pointer, through which the callback gets from the record to the
    // process. The process's own record stays whole for its destruction.
    AEffect orphan = *process->GetEffect()->getAeffect();
    orphan.user = nullptr;
    EXPECT_EQ(CTemplateNoUIProcess::VSTCallback(&orphan, audioMasterBeginEdit, 0, 0, nullptr, 0.0f),
              0);
    // The begin edit sent through the orphan record must not have found its way to the real
    // process.
    EXPECT_EQ(process->GetTouchCount(1), 0);
    EXPECT_EQ(CTemplateNoUIProcess::VSTCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f),
              0);
}

// The edit sets the parameter directly, then the host callback sets control 3, and that control
// change writes the parameter again. The value left in the effect is therefore the one read back
// from the control, not the one the editor passed.
TEST_F(FrontEndTest, AnEditorEditReachesTheEffectTwiceTheSecondTimeRounded)
{
    auto process = makeProcess(false);
    auto* effect = static_cast<AudioEffectX*>(process->GetEffect());
    effect->beginEdit(2);
    EXPECT_EQ(process->GetTouchCount(3), 1);
    effect->setParameterAutomated(2, 0.3f);
    std::int32_t v = 0;
    process->GetControlValue(3, &v);
    // 0.3f is slightly above 0.3, and the control stores it as -858993408.
    EXPECT_EQ(v, toControl(static_cast<double>(0.3f)));
    EXPECT_EQ(effect->getParameter(2), roundedToControl(static_cast<double>(0.3f)));
    effect->endEdit(2);
    // Begin and end of the edit must balance, or the control would stay touched for the host.
    EXPECT_EQ(process->GetTouchCount(3), 0);
}

// Follows changes the other way, from the host's controls into the effect. Controls 1 to 7 drive
// parameters 0 to 6, while control 8 only switches the bypass.
TEST_F(FrontEndTest, ControlChangesReachTheEffectExceptTheMasterBypass)
{
    auto process = makeProcess(false);
    AudioEffect* effect = process->GetEffect();
    // Defaults are the start program's values as the controls store them.
    for (std::int32_t k = 1; k <= 7; ++k)
    {
        std::int32_t value = 0;
        std::int32_t fallback = 0;
        ASSERT_EQ(process->GetControlDefaultValue(k, &value), 0);
        EXPECT_EQ(value, toControl(static_cast<double>(effect->getParameter(k - 1)))) << k;
        // A negative control index is answered without an error and with a default of 0.
        EXPECT_EQ(process->GetControlDefaultValue(-k, &fallback), 0);
        EXPECT_EQ(fallback, 0);
    }
    ASSERT_EQ(process->SetControlValue(3, toControl(0.25)), 0);
    EXPECT_EQ(effect->getParameter(2), roundedToControl(0.25));
    // A snapshot of the seven parameters, to show that neither the bypass nor an invalid index
    // disturbs them.
    std::vector<float> parameters;
    for (int i = 0; i < 7; ++i)
        parameters.push_back(effect->getParameter(i));
    ASSERT_EQ(process->SetControlValue(8, 1), 0);
    EXPECT_TRUE(process->IsBypassed());
    ASSERT_EQ(process->SetControlValue(8, 0), 0);
    EXPECT_FALSE(process->IsBypassed());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(effect->getParameter(i), parameters[static_cast<std::size_t>(i)]) << i;
    // Invalid indices reach nothing.
    process->UpdateControlValueInAlgorithm(0);
    // Controls end at 8, so 9 is the first index past them, as 0 is the last one before them.
    process->UpdateControlValueInAlgorithm(9);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(effect->getParameter(i), parameters[static_cast<std::size_t>(i)]) << i;
}

// The size must be known at three levels that agree with each other: the process before any view
// exists, the custom UI on its own, and the finished view tree. The starting values differ from
// the expected ones so that an unwritten edge is noticed.
TEST_F(FrontEndTest, TheViewRectangleIsFixed)
{
    auto process = makeProcess(false);
    Rect rect{1, 2, 3, 4};
    process->GetViewRect(&rect);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.bottom, 336);
    EXPECT_EQ(rect.right, 418);

    // A custom UI without a process must still answer every call here, since it then has no editor
    // to ask.
    CTemplateCustomUI ui(nullptr);
    std::int16_t left = 9, top = 9, right = 9, bottom = 9;
    ui.GetRect(&left, &top, &right, &bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(right, 418);
    EXPECT_EQ(bottom, 336);
    // SetRect is accepted but has no effect, so the right edge stays 418 instead of becoming 3.
    ui.SetRect(1, 2, 3, 4);
    ui.GetRect(&left, &top, &right, &bottom);
    EXPECT_EQ(right, 418);
    EXPECT_EQ(ui.Init(), 1);
    // Open reports 1 even with no window and no editor, and Close reports 0.
    EXPECT_EQ(ui.Open(nullptr), 1);
    EXPECT_EQ(ui.Close(), 0);
    EXPECT_EQ(ui.MouseCommmand(1, 2), 0);
    std::int32_t control = 5;
    ui.GetControlIndexFromPoint(1, 2, &control);
    EXPECT_EQ(control, 0);

    // The view tree made after the rectangle: both views 418 x 336 at the origin.
    auto withView = makeProcess(true);
    const Rect root = withView->GetPlugInView()->GetBounds();
    EXPECT_EQ(root.top, 0);
    EXPECT_EQ(root.left, 0);
    EXPECT_EQ(root.bottom, 336);
    EXPECT_EQ(root.right, 418);
    CTemplateNoUIView* view = subView(*withView);
    ASSERT_NE(view, nullptr);
    const Rect sub = view->GetBounds();
    EXPECT_EQ(sub.bottom, 336);
    EXPECT_EQ(sub.right, 418);
    EXPECT_EQ(view->GetIdentifier(), 0x4E6F4944u); // 'NoID'
}

// A series of ports given to one process, with the full log it should leave and the enabled state
// of the view after the last port.
struct PortRow
{
    const char* what;
    std::vector<int> ports; // 0 null, 1 port A, 2 port B
    std::vector<std::string> log;
    bool enabled;
};

// A non-null port opens the editor and draws it once in full. Whatever was open is closed first,
// even if the same port comes again, and a null port closes without opening.
TEST_F(FrontEndTest, PortSequencesOpenCloseEnableAndDrawTheEditor)
{
    const std::string a = windowTag(&windowA);
    const std::string b = windowTag(&windowB);
    const std::string draw = "draw top 0 left 0 bottom 336 right 418";
    const std::string file = std::to_string(platform::rtas::kPlugInResourceFile);
    // The editor must see the plug-in's resource file as the current one, entered exactly once,
    // while it opens.
    const std::string openA = "open " + a + " nesting 1 file " + file;
    const std::string openB = "open " + b + " nesting 1 file " + file;
    const PortRow rows[] = {
        {"null first", {0}, {}, false},
        {"two nulls", {0, 0}, {}, false},
        {"a port", {1}, {openA, draw}, true},
        {"a port, then null", {1, 0}, {openA, draw, "close"}, false},
        {"a port, then two nulls", {1, 0, 0}, {openA, draw, "close"}, false},
        {"a second port while open", {1, 2}, {openA, draw, "close", openB, draw}, true},
        {"the same port again", {1, 1}, {openA, draw, "close", openA, draw}, true},
        {"open, close, open elsewhere",
         {1, 0, 2, 0},
         {openA, draw, "close", openB, draw, "close"},
         false},
    };
    for (const PortRow& r : rows)
    {
        auto process = makeProcess(true);
        // Drops what the previous row's process wrote when it was destroyed with its editor, so
        // that only this row's ports are compared.
        editorLog().clear();
        for (int port : r.ports)
        {
            process->SetViewPort(port == 0 ? nullptr : (port == 1 ? &portA : &portB));
            // Checked after each port rather than at the end, because a use left open by one call
            // could be hidden by a later one.
            EXPECT_EQ(platform::rtas::resourceNesting(), 0) << r.what;
            EXPECT_EQ(platform::rtas::currentResourceFile(), startFile) << r.what;
        }
        EXPECT_EQ(editorLog(), r.log) << r.what;
        EXPECT_EQ(process->GetViewPort(),
                  r.ports.back() == 0 ? nullptr : (r.ports.back() == 1 ? &portA : &portB))
            << r.what;
        const CTemplateNoUIView* view = subView(*process);
        ASSERT_NE(view, nullptr);
        // The view is enabled exactly when the last port was not null.
        EXPECT_EQ(view->IsEnabled(), r.enabled) << r.what;
    }
}

// A process initialised without its view has to take ports, idle calls and control queries without
// reaching an editor.
TEST_F(FrontEndTest, WithoutAViewAPortOpensNothing)
{
    auto process = makeProcess(false);
    editorLog().clear();
    process->SetViewPort(&portA);
    process->SetViewPort(nullptr);
    process->DoTokenIdle();
    EXPECT_TRUE(editorLog().empty());
    EXPECT_EQ(process->UpdateControlGraphic(1, 5), 0);
    EXPECT_EQ(process->SetControlHighliteInfo(1, 1, 2), 0);
    // Starts at 9 so that the 0 expected below must have been written by the call.
    std::int32_t control = 9;
    EXPECT_EQ(process->ChooseControl(Point{1, 2}, &control), 0);
    EXPECT_EQ(control, 0);
}

TEST_F(FrontEndTest, DrawsAndClicksReachTheEditorInOrder)
{
    auto process = makeProcess(true);
    process->SetViewPort(&portA);
    editorLog().clear();
    CTemplateNoUIView* view = subView(*process);
    ASSERT_NE(view, nullptr);
    Rect area{1, 2, 3, 4}; // top, left, bottom, right
    view->DrawContents(&area);
    EventRecord event{};
    // A point holds the vertical coordinate first, but the editor takes x and then y, so {5, 6}
    // arrives as "mouse 6,5".
    event.where = Point{5, 6}; // v, h
    view->MouseCommand(&event);
    // Drawing the root with no area given redraws the child view in full.
    process->GetPlugInView()->Draw(nullptr);
    EXPECT_EQ(process->ProcessDoIdle(), 0);
    // Neither the cursor call nor ChooseControl may add to the log, so "idle" remains the last
    // entry.
    EXPECT_EQ(process->DoSetCursor(&event), 0);
    std::int32_t control = 9;
    EXPECT_EQ(process->ChooseControl(Point{10, 20}, &control), 0);
    EXPECT_EQ(control, 0);
    const std::vector<std::string> expected = {"draw top 1 left 2 bottom 3 right 4", "mouse 6,5",
                                               "draw top 0 left 0 bottom 336 right 418", "idle"};
    EXPECT_EQ(editorLog(), expected);
}

TEST_F(FrontEndTest, DrawCutsEachEdgeToItsLow16BitsAndMouseClicksAnswerZero)
{
    FakeProcess fake;
    CTemplateCustomUI ui(static_cast<ITemplateProcess*>(&fake));
    editorLog().clear();
    // Each edge keeps its low 16 bits, read as signed: 0x12345 leaves 0x2345, which is 9029;
    // -70000 + 65536 is -4464; 65535 becomes -1 and 32768 becomes -32768. The log lists top before
    // left, unlike the arguments.
    ui.Draw(0x12345, -70000, 65535, 32768); // left, top, right, bottom
    ui.Draw(-1, 0, 418, 336);
    // Mouse coordinates are not cut as the edges are: 70000 reaches the editor whole.
    EXPECT_EQ(ui.MouseCommmand(-3, 70000), 0) << "the editor's own answer is not passed on";
    ui.Idle();
    const std::vector<std::string> expected = {"draw top -4464 left 9029 bottom -32768 right -1",
                                               "draw top 0 left -1 bottom 336 right 418",
                                               "mouse -3,70000", "idle"};
    EXPECT_EQ(editorLog(), expected);
    // Close without Open, and a second Close, close nothing.
    EXPECT_EQ(ui.Close(), 0);
    EXPECT_EQ(ui.Open(&windowA), 1);
    EXPECT_EQ(ui.Close(), 0);
    EXPECT_EQ(ui.Close(), 0);
    // Only the one Open entered the resource file; drawing, clicking, idling and closing did not.
    EXPECT_EQ(fake.uses, 1);
    EXPECT_EQ(std::count(editorLog().begin(), editorLog().end(), "close"), 1);
}

// The exception passes through the resource-file use on its way to the host, so that use must be
// undone during unwinding. Otherwise the host would go on with the plug-in's file as the current
// one.
TEST_F(FrontEndTest, TheResourceFileIsRestoredWhenTheEditorsOpenThrows)
{
    auto process = makeProcess(true);
    throwInOpen() = true;
    EXPECT_THROW(process->SetViewPort(&portA), std::runtime_error);
    EXPECT_EQ(platform::rtas::resourceNesting(), 0);
    EXPECT_EQ(platform::rtas::currentResourceFile(), startFile);
    throwInOpen() = false;
    // The next port opens the editor normally, nested once.
    editorLog().clear();
    process->SetViewPort(&portB);
    ASSERT_FALSE(editorLog().empty());
    // The first entry is an open and not a close: the failed attempt left no open editor behind.
    EXPECT_EQ(editorLog().front(), "open " + windowTag(&windowB) + " nesting 1 file " +
                                       std::to_string(platform::rtas::kPlugInResourceFile));
    EXPECT_EQ(platform::rtas::resourceNesting(), 0);
}

// Stands in for the view creator and fails before any view exists, with the library's own error
// type.
CPlugInView* throwingView()
{
    throw CDAEError(-1234);
}

TEST_F(FrontEndTest, AFailedViewCreationLeavesNoCustomUIAndNoView)
{
    // Registering the same name again replaces the creator that the group registered.
    CCustomView::AddNewViewProc("NoUIView", &throwingView);
    auto process = std::make_unique<TestedProcess>();
    process->SetProcessType(group->GetType(2), group.get());
    Rect rect{};
    process->GetViewRect(&rect); // a custom UI exists before the failure
    // Initialize lets the creation error through to its caller, and the process must still be
    // usable and destructible afterwards.
    EXPECT_THROW(process->Initialize(true), CDAEError);
    EXPECT_EQ(process->GetPlugInView(), nullptr);
    editorLog().clear();
    process->SetViewPort(&portA);
    process->SetViewPort(nullptr);
    process->DoTokenIdle();
    EXPECT_TRUE(editorLog().empty()) << "the custom UI went with the failure";
}

TEST_F(FrontEndTest, AFailedSecondViewCreationForgetsTheFirstView)
{
    auto process = makeProcess(false);
    // A view tree made earlier, which the caller keeps.
    std::unique_ptr<CPlugInView> first(process->CreateCPlugInView());
    ASSERT_NE(first, nullptr);
    auto* root = dynamic_cast<CNoResourceView*>(first.get());
    ASSERT_NE(root, nullptr);
    auto* firstView = dynamic_cast<CTemplateNoUIView*>(root->GetSubView(0));
    ASSERT_NE(firstView, nullptr);
    CCustomView::AddNewViewProc("NoUIView", &throwingView);
    // The direct call reports the failure as null, unlike Initialize in the test before, which
    // throws.
    EXPECT_EQ(process->CreateCPlugInView(), nullptr);
    // The process points at no view of the failed call nor of the earlier one.
    process->SetViewPort(nullptr);
    // A null port disables the view a process points at. That the first view is still enabled
    // shows the process no longer holds it.
    EXPECT_TRUE(firstView->IsEnabled());
    editorLog().clear();
    process->SetViewPort(&portA);
    EXPECT_TRUE(editorLog().empty()) << "the custom UI went with the failure";
}

// The editor must be closed while it still exists, so "close" has to come before "deleted"
// whichever base class the process is deleted through.
TEST_F(FrontEndTest, DestroyingAProcessWithItsEditorOpenClosesTheEditorFirst)
{
    auto process = makeProcess(true);
    process->SetViewPort(&portA);
    editorLog().clear();
    process.reset();
    const std::vector<std::string> expected = {"close", "deleted"};
    EXPECT_EQ(editorLog(), expected);

    // Through each base, as the library deletes processes.
    for (int base = 0; base < 3; ++base)
    {
        auto made = makeProcess(true);
        made->SetViewPort(&portB);
        editorLog().clear();
        // The smart pointer gives up the process so that the branches below can delete it through
        // a base pointer; this works only while the destructors are virtual.
        TestedProcess* raw = made.release();
        if (base == 0)
            delete static_cast<CProcess*>(raw);
        else if (base == 1)
            delete static_cast<CEffectProcess*>(raw);
        else
            delete static_cast<CEffectProcessRTAS*>(raw);
        EXPECT_EQ(editorLog(), expected) << base;
    }
}

TEST_F(FrontEndTest, RenderCopiesWhileBypassedAndMetersStayEmpty)
{
    auto process = makeProcess(false);
    ASSERT_EQ(process->GetNumOutputs(), 2);
    // The outputs start at 9, a value neither input holds, so the comparison shows that all 64
    // samples were copied.
    std::vector<float> left(64, 0.25f), right(64, -0.5f), outLeft(64, 9.0f), outRight(64, 9.0f);
    float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    ASSERT_EQ(process->SetControlValue(8, 1), 0);
    process->RenderAudio(inputs, outputs, 64);
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
    // A negative frame count must leave the buffers as they are.
    process->RenderAudio(inputs, outputs, -5);
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(process->GetNumMeters(), 0);
    process->GetMetersFromDSPorRTAS(nullptr, nullptr);
}

} // namespace

/** The effect's editor in this program: the recording editor. */
AEffEditor* createEffectEditor(AudioEffect* effect)
{
    // The effect takes ownership: deleting the process logs "deleted" without the tests deleting
    // this object. The function stands outside the unnamed namespace so that the plug-in's code
    // links to it.
    return new RecordingEditor(effect);
}
