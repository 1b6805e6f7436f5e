#pragma once

#include "engine/BrastelParameters.h"
#include "platform/vstgui/ControlListener.h"
#include "platform/vstgui/GuiEditor.h"

#include <atomic>
#include <ctime>

class CAnimKnob;
class CMovieBitmap;
class CMyKickButton;
class CMyVerticalSwitch;
class CTextLabel;
class CViewContainer;

/**
 * The effect's editor window: one fixed-size page of bitmap controls bound to the seven
 * parameters, two clip lights fed by Effect::VUState, and an about panel laid over the page on
 * demand.
 *
 * Owned by its effect, which creates it in its constructor and deletes it when destroyed; an editor
 * still open then is closed first. Between open and close the editor owns the frame and one
 * reference to each of its two pages; the pages own their controls.
 *
 * Threads: open, close, idle, valueChanged, showGui and showAbout run on the host's user-interface
 * thread. setParameter may run on any thread, the audio thread included: it only raises a per-index
 * flag (lock-free, never waiting, never allocating) that the next idle applies to the control, so
 * no thread but the user-interface thread ever touches a control, and a close never races with it.
 * Each editor keeps the time of its own last clip-light refresh, read and written only by its idle,
 * so every open editor refreshes at the same rate whatever other editors exist; the clock source
 * is one for the process.
 *
 * Allocation: the constructor and open load images and build views; showGui and showAbout may
 * grow the frame's child list; setParameter never allocates.
 */
class EffectEditor : public AEffGUIEditor, public CControlListener
{
public:
    /** Processor-time source of the clip-light throttle, in clock() ticks. */
    using ClockSource = std::clock_t (*)();

    /** Control tags beside the parameter indices 0..6. */
    enum Tag : long
    {
        kTagClipLight = 9,
        kTagShowAbout = 23,
        kTagCloseAbout = 24,
    };

    /** Image resource numbers, looked up as "bmp%05d". */
    enum ImageId : long
    {
        kBackgroundId = 128,
        kBigKnobId = 129,
        kSmallKnobId = 130,
        kSwitchId = 131,
        kOutputClipLightId = 132,
        kInputClipLightId = 133,
        kAboutId = 141,
    };

    /** Makes the closed editor of `effect`; its rectangle is the size of the background image. */
    explicit EffectEditor(AudioEffect* effect);
    /** Closes the editor if it is still open. */
    ~EffectEditor() override;

    /** Builds the frame in `parent` with both pages and shows the main page; true. An editor
     * already open is closed first. */
    bool open(void* parent) override;
    /** Ends an edit still held by the mouse, releases the pages and deletes the frame. */
    void close() override;
    /** Applies pending parameter changes, refreshes the clip lights when more than a twentieth of
     * a second of process processor time has passed since this editor last did, then lets the
     * frame redraw. */
    void idle() override;
#if QFB_EDITOR_DRAWS_RECTANGLES
    // The VST editor interface's deprecated rectangle-draw entry, which only the RTAS deliverable's
    // editor answers; the other deliverables keep the interface's empty default.
    // NOLINTBEGIN(bugprone-reserved-identifier)
    /** Redraws `area` of the frame (all of it for null); nothing while the editor is closed. */
    void __drawDeprecated(ERect* area) override;
    // NOLINTEND(bugprone-reserved-identifier)
#endif
    /** Marks control `index` (0..6) for re-reading the effect's value at the next idle; `value` is
     * not used. Any thread; other indices and a closed editor: nothing. */
    void setParameter(VstInt32 index, float value) override;
    /** A control's notification: parameters 0..6 are set through setParameterAutomated; 23 shows
     * the about panel, 24 the main page alone; other tags do nothing. */
    void valueChanged(CControl* control) override;

    /** Shows the main page alone. */
    void showGui();
    /** Shows the about panel over the main page; the clip lights stand still meanwhile. */
    void showAbout();

    /** Replaces the processor clock of the clip-light throttle of every editor; null restores
     * std::clock. For tests; user-interface thread only. */
    static void setClockSource(ClockSource source);

private:
    CControl* parameterControl(long index) const;
    void applyPendingParameters();
    void refreshClipLights();

    static constexpr int kNumParameterControls = kNumParameters;

    CViewContainer* mainView = nullptr;
    CAnimKnob* gainKnob = nullptr;
    CAnimKnob* levelKnob = nullptr;
    CAnimKnob* bassKnob = nullptr;
    CAnimKnob* trebleKnob = nullptr;
    CMyVerticalSwitch* boostSwitch = nullptr;
    CMyVerticalSwitch* invertSwitch = nullptr;
    CMyVerticalSwitch* qualitySwitch = nullptr;
    CMovieBitmap* inputClipLight = nullptr;
    CMovieBitmap* outputClipLight = nullptr;
    CMyKickButton* aboutHotspot = nullptr;
    CViewContainer* aboutView = nullptr;
    CMyKickButton* closeAboutHotspot = nullptr;
    CTextLabel* versionLabel = nullptr;
    bool overlayShown = false;
    std::clock_t lastClipRefresh = 0; // clock() ticks of this editor's last clip-light refresh

    // Raised by setParameter on any thread, taken by idle on the user-interface thread.
    std::atomic<bool> parameterChanged[kNumParameterControls] = {};
};
