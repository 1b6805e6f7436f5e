/*
 * Builds a plug-in editor window from bitmap controls and keeps it in step with its effect. A
 * user's move goes from a control through valueChanged to the effect; a change announced by
 * setParameter travels the other way as a raised flag, which the next idle turns into a fresh read
 * of the effect's value. A non-null frame is the sign that the editor is open and that its view
 * pointers are usable, so open assigns it after building the views and close, idle and the page
 * switches test it first. Both pages live from open to close; showing one or the other only
 * attaches or detaches them.
 */
#include "editor/EffectEditor.h"

#include "editor/CMyKickButton.h"
#include "editor/CMyVerticalSwitch.h"
#include "platform/vstgui/AnimKnob.h"
#include "platform/vstgui/Bitmap.h"
#include "platform/vstgui/DrawContext.h"
#include "platform/vstgui/Frame.h"
#include "platform/vstgui/MovieBitmap.h"
#include "platform/vstgui/TextLabel.h"
#include "platform/vstgui/ViewContainer.h"
#include "plugin/Effect.h"

#include <cstdint>
#include <type_traits>

namespace
{

using ClockTicks = std::make_unsigned_t<std::clock_t>;

// A refresh waits for more than a twentieth of a second of processor time: more than this many
// ticks (49999 at 1,000,000 ticks a second).
constexpr ClockTicks kClipLightWait = static_cast<ClockTicks>(CLOCKS_PER_SEC / 20 - 1);

// Shared by every editor in the process and not synchronised, so it is to be replaced on the
// user-interface thread only.
EffectEditor::ClockSource clockSource = &std::clock;

constexpr int kNumImages = 7;
// The order must match ImageSlot entry for entry, because open loads by position in this table and
// then picks images by slot name. A new image needs an entry in both, and a higher kNumImages.
constexpr long kImageIds[kNumImages] = {
    EffectEditor::kBackgroundId, EffectEditor::kBigKnobId,         EffectEditor::kSmallKnobId,
    EffectEditor::kSwitchId,     EffectEditor::kOutputClipLightId, EffectEditor::kInputClipLightId,
    EffectEditor::kAboutId,
};
enum ImageSlot : int
{
    kBackgroundSlot,
    kBigKnobSlot,
    kSmallKnobSlot,
    kSwitchSlot,
    kOutputClipLightSlot,
    kInputClipLightSlot,
    kAboutSlot,
};

// Strip geometry: frame count and frame height in pixels.
constexpr long kKnobFrames = 95;
// Each knob, switch and clip light rectangle is exactly one frame high, so a changed strip needs
// its rectangles changed too: kGainRect spans 315 - 168 = 147 rows, kBassRect 122 - 37 = 85.
constexpr CCoord kBigKnobFrameHeight = 147;
constexpr CCoord kSmallKnobFrameHeight = 85;
constexpr long kSwitchFrames = 2;
constexpr CCoord kSwitchFrameHeight = 60;
constexpr long kSwitchPositions = 2;
constexpr long kClipLightFrames = 2;
constexpr CCoord kClipLightFrameHeight = 39;
constexpr CCoord kAboutHotspotFrameHeight = 16;
constexpr CCoord kCloseAboutHotspotFrameHeight = 19;

constexpr float kDefaultValue = 1.0f;

// Main page rectangles: left, top, right, bottom, pixels from the page's top-left corner. The
// "Level" knob keeps its full 180 pixels even where the page is narrower.
constexpr CRect kGainRect(0, 168, 180, 315);
constexpr CRect kLevelRect(243, 168, 423, 315);
constexpr CRect kBassRect(41, 37, 132, 122);
constexpr CRect kTrebleRect(288, 37, 379, 122);
// Overlaps kLevelRect: columns 285 to 329 lie inside 243 to 423, and rows 168 to 196 are common to
// both. The switch must therefore be added to the page after the knob.
constexpr CRect kBoostRect(285, 136, 329, 196);
constexpr CRect kInvertRect(39, 136, 83, 196);
constexpr CRect kQualityRect(343, 136, 387, 196);
constexpr CRect kInputClipRect(82, 143, 113, 182);
constexpr CRect kOutputClipRect(113, 143, 144, 182);
constexpr CRect kAboutHotspotRect(172, 0, 246, 22);

// About panel rectangles, pixels from the panel's top-left corner.
constexpr CRect kCloseAboutRect(250, 111, 324, 139);
constexpr CRect kVersionRect(292, 20, 318, 39);
constexpr const char* kVersionText = "1.0";

} // namespace

EffectEditor::EffectEditor(AudioEffect* owner) : AEffGUIEditor(owner)
{
    // The background is loaded only for its size: the editor is as large as its main page.
    CBitmap* background = new CBitmap(CResourceDescription(kBackgroundId));
    // Set here rather than in open, so that the size is known while the editor is still closed.
    // The fields are 16 bits wide, hence the narrowing casts.
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<VstInt16>(background->getHeight());
    rect.right = static_cast<VstInt16>(background->getWidth());
    background->forget();

    setKnobMode(kLinearMode);
}

EffectEditor::~EffectEditor()
{
    // Inside a destructor this call resolves to this class's own close, which must run while the
    // view pointers still exist. It returns at once if the editor is already closed.
    close();
}

bool EffectEditor::open(void* parent)
{
    // A second open without close replaces the first frame rather than leaking it.
    close();
    AEffGUIEditor::open(parent);
    // The flags are cleared before the controls read their values further down. A change announced
    // in between raises its flag again and is picked up by the first idle; clearing after the
    // reads could lose it.
    for (std::atomic<bool>& changed : parameterChanged)
    {
        changed.store(false, std::memory_order_relaxed);
    }

    CBitmap* images[kNumImages];
    for (int i = 0; i < kNumImages; ++i)
    {
        // Each new bitmap starts with one reference held by this function, which is given up at
        // the end of open once the views have been built with it.
        images[i] = new CBitmap(CResourceDescription(kImageIds[i]));
    }
    const CCoord width = images[kBackgroundSlot]->getWidth();
    const CCoord height = images[kBackgroundSlot]->getHeight();
    const CRect pageRect(0, 0, width, height);

    // Kept in a local until all views exist, since other methods take a non-null frame to mean
    // that the view pointers can be followed.
    CFrame* newFrame = new CFrame(pageRect, parent, this);
    mainView = new CViewContainer(pageRect, newFrame, images[kBackgroundSlot]);

    const CPoint origin(0, 0);
    gainKnob = new CAnimKnob(kGainRect, this, kGain, kKnobFrames, kBigKnobFrameHeight,
                             images[kBigKnobSlot], origin);
    levelKnob = new CAnimKnob(kLevelRect, this, kLevel, kKnobFrames, kBigKnobFrameHeight,
                              images[kBigKnobSlot], origin);
    bassKnob = new CAnimKnob(kBassRect, this, kBass, kKnobFrames, kSmallKnobFrameHeight,
                             images[kSmallKnobSlot], origin);
    trebleKnob = new CAnimKnob(kTrebleRect, this, kTreble, kKnobFrames, kSmallKnobFrameHeight,
                               images[kSmallKnobSlot], origin);
    boostSwitch = new CMyVerticalSwitch(kBoostRect, this, kBoost, kSwitchFrames, kSwitchFrameHeight,
                                        kSwitchPositions, images[kSwitchSlot], origin);
    invertSwitch =
        new CMyVerticalSwitch(kInvertRect, this, kInvert, kSwitchFrames, kSwitchFrameHeight,
                              kSwitchPositions, images[kSwitchSlot], origin);
    qualitySwitch =
        new CMyVerticalSwitch(kQualityRect, this, kQuality, kSwitchFrames, kSwitchFrameHeight,
                              kSwitchPositions, images[kSwitchSlot], origin);
    inputClipLight = new CMovieBitmap(kInputClipRect, this, kTagClipLight, kClipLightFrames,
                                      kClipLightFrameHeight, images[kInputClipLightSlot], origin);
    outputClipLight = new CMovieBitmap(kOutputClipRect, this, kTagClipLight, kClipLightFrames,
                                       kClipLightFrameHeight, images[kOutputClipLightSlot], origin);

    // Creation order is drawing order: the switches and clip lights lie over the big knobs.
    CControl* const pageControls[] = {gainKnob,      levelKnob,      bassKnob,
                                      trebleKnob,    boostSwitch,    invertSwitch,
                                      qualitySwitch, inputClipLight, outputClipLight};
    for (CControl* control : pageControls)
    {
        // For the seven parameter controls the tag is also the parameter index, so the page opens
        // with the effect's current values instead of defaults.
        control->setValue(effect->getParameter(static_cast<VstInt32>(control->getTag())));
        control->setDefaultValue(kDefaultValue);
        mainView->addView(control);
    }
    aboutHotspot = new CMyKickButton(kAboutHotspotRect, this, kTagShowAbout,
                                     kAboutHotspotFrameHeight, nullptr, origin);
    mainView->addView(aboutHotspot);

    // The about panel is centred on the page (each halving truncated toward zero).
    const CCoord aboutWidth = images[kAboutSlot]->getWidth();
    const CCoord aboutHeight = images[kAboutSlot]->getHeight();
    const CCoord aboutLeft = (width - aboutWidth) / 2;
    const CCoord aboutTop = (height - aboutHeight) / 2;
    // Created but not attached to the frame: until showAbout adds it, the editor's own reference
    // is what keeps the panel alive.
    aboutView = new CViewContainer(
        CRect(aboutLeft, aboutTop, aboutLeft + aboutWidth, aboutTop + aboutHeight), newFrame,
        images[kAboutSlot]);
    closeAboutHotspot = new CMyKickButton(kCloseAboutRect, this, kTagCloseAbout,
                                          kCloseAboutHotspotFrameHeight, nullptr, origin);
    aboutView->addView(closeAboutHotspot);
    versionLabel = new CTextLabel(kVersionRect, kVersionText, nullptr, 0);
    versionLabel->setFont(kNormalFontVeryBig);
    versionLabel->setFontColor(CColor{255, 255, 255, 255});
    versionLabel->setTransparency(true);
    aboutView->addView(versionLabel);

    frame = newFrame;
    for (CBitmap* image : images)
    {
        image->forget();
    }

    // Also resets overlayShown, so an editor closed with the about panel up reopens on the main
    // page with its clip lights running.
    showGui();
    return true;
}

void EffectEditor::close()
{
    if (frame == nullptr)
    {
        return;
    }
    // A control still held by the mouse ends its edit, so that the host never sees a begin of
    // edit without its end.
    CControl* const mouseControls[] = {gainKnob,      levelKnob,    bassKnob,
                                       trebleKnob,    boostSwitch,  invertSwitch,
                                       qualitySwitch, aboutHotspot, closeAboutHotspot};
    for (CControl* control : mouseControls)
    {
        if (control->isEditing())
        {
            control->endEdit();
        }
    }
    // The order matters. Passing false detaches the pages without giving up the editor's
    // references, which the two forget calls then release once each. Detaching first also means
    // the frame no longer lists the pages when it is deleted.
    frame->removeAll(false);
    aboutView->forget();
    mainView->forget();
    delete frame;
    frame = nullptr;

    mainView = nullptr;
    gainKnob = nullptr;
    levelKnob = nullptr;
    bassKnob = nullptr;
    trebleKnob = nullptr;
    boostSwitch = nullptr;
    invertSwitch = nullptr;
    qualitySwitch = nullptr;
    inputClipLight = nullptr;
    outputClipLight = nullptr;
    aboutHotspot = nullptr;
    aboutView = nullptr;
    closeAboutHotspot = nullptr;
    versionLabel = nullptr;
    AEffEditor::close();
}

void EffectEditor::idle()
{
    if (frame == nullptr)
    {
        return;
    }
    // Values are applied before the base class's idle runs, so that they can appear in the same
    // redraw.
    applyPendingParameters();
    if (!overlayShown)
    {
        // Skipping the refresh leaves lastClipRefresh untouched, so if the panel stayed up longer
        // than the wait, the first idle after it closes refreshes at once.
        refreshClipLights();
    }
    AEffGUIEditor::idle();
}

#if QFB_EDITOR_DRAWS_RECTANGLES
void EffectEditor::__drawDeprecated(ERect* area)
{
    if (frame == nullptr)
    {
        return;
    }
    if (area == nullptr)
    {
        frame->draw();
        return;
    }
    // Passed field by field because ERect stores top before left, whereas CRect takes left first.
    const CRect update(area->left, area->top, area->right, area->bottom);
    // The context goes on every way out, also when drawing throws.
    CDrawContext context(frame, nullptr, systemWindow);
    frame->drawRect(&context, update);
}
#endif

// Comparing as unsigned rejects negative indices with the same test: -1 becomes 4294967295, far
// above 6. Several changes to one parameter between two idles collapse into a single re-read.
void EffectEditor::setParameter(VstInt32 index, float /*value*/)
{
    // Any thread: only a flag is raised here; idle moves the control on the user-interface thread.
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kNumParameterControls))
    {
        return;
    }
    parameterChanged[index].store(true, std::memory_order_relaxed);
}

void EffectEditor::valueChanged(CControl* control)
{
    const long tag = control->getTag();
    // Parameter tags are tested as a range and must stay clear of the command tags. The clip
    // lights' tag 9 matches no branch, so a notification from them does nothing.
    if (tag >= 0 && tag < kNumParameterControls)
    {
        effect->setParameterAutomated(static_cast<VstInt32>(tag), control->getValue());
        control->setDirty(true);
        if (frame != nullptr)
        {
            frame->setDirty(true);
        }
    }
    else if (tag == kTagShowAbout)
    {
        showAbout();
    }
    else if (tag == kTagCloseAbout)
    {
        showGui();
    }
}

void EffectEditor::showGui()
{
    overlayShown = false;
    if (frame == nullptr)
    {
        return;
    }
    // A page switch can be requested from a hotspot inside the page being detached. Passing false
    // keeps that page, and with it the calling control, alive until the notification returns.
    frame->removeAll(false);
    frame->addView(mainView);
    frame->setDirty(true);
}

void EffectEditor::showAbout()
{
    overlayShown = true;
    if (frame == nullptr)
    {
        return;
    }
    // Everything is detached first so that the main page is not added a second time. The panel is
    // added last because later views are drawn over earlier ones.
    frame->removeAll(false);
    frame->addView(mainView);
    frame->addView(aboutView);
    frame->setDirty(true);
}

void EffectEditor::setClockSource(ClockSource source)
{
    clockSource = source != nullptr ? source : &std::clock;
}

// Returns null for an index outside the seven parameters, and for every index while the editor is
// closed, since close resets the pointers.
CControl* EffectEditor::parameterControl(long index) const
{
    switch (index)
    {
    case kGain:
        return gainKnob;
    case kLevel:
        return levelKnob;
    case kBass:
        return bassKnob;
    case kTreble:
        return trebleKnob;
    case kBoost:
        return boostSwitch;
    case kInvert:
        return invertSwitch;
    case kQuality:
        return qualitySwitch;
    default:
        return nullptr;
    }
}

void EffectEditor::applyPendingParameters()
{
    for (int index = 0; index < kNumParameterControls; ++index)
    {
        // Takes and clears the flag in one step, before the value is read. A change announced
        // after this point raises the flag again and is handled by the next idle.
        if (!parameterChanged[index].exchange(false, std::memory_order_relaxed))
        {
            continue;
        }
        CControl* control = parameterControl(index);
        if (control != nullptr)
        {
            // The control shows what the effect holds, whatever value was announced.
            control->setValue(effect->getParameter(index));
        }
    }
}

void EffectEditor::refreshClipLights()
{
    const std::clock_t now = clockSource();
    // The unsigned difference survives a wrap of the counter. At 1,000,000 ticks a second a
    // difference of 49999 still waits and 50000 refreshes. A clock that steps back, say from 20 to
    // 10, gives a huge difference and so refreshes instead of stalling.
    if (static_cast<ClockTicks>(now) - static_cast<ClockTicks>(lastClipRefresh) <= kClipLightWait)
    {
        return;
    }
    lastClipRefresh = now;
    // An unchecked downcast: this editor may only be created for an Effect, although its
    // constructor accepts any AudioEffect.
    Effect* owner = static_cast<Effect*>(effect);
    if (inputClipLight != nullptr)
    {
        inputClipLight->setValue(owner->VUState(0));
        inputClipLight->setDirty(true);
    }
    if (outputClipLight != nullptr)
    {
        outputClipLight->setValue(owner->VUState(1));
        outputClipLight->setDirty(true);
    }
}
