#pragma once

#include "platform/vstgui/ControlListener.h"
#include "platform/vstgui/View.h"

/**
 * A view with a value: a 32-bit float normally within min..max (0..1 unless set), a default value,
 * a tag that names it to its listener, and a listener that hears of changes made by the mouse.
 *
 * Dirty: a control is dirty when its value differs from the value it showed when last drawn, or
 * when it was marked with setDirty(true); the frame's idle redraws dirty controls. setValue stores
 * only (no drawing, no allocation), so it is the one operation that may be called from another
 * thread when the caller guards it.
 *
 * Edits: beginEdit and endEdit go to the listener's controlBeginEdit/controlEndEdit and through the
 * frame to the editor interface's beginEdit/endEdit with the tag. User-interface thread only.
 */
class CControl : public CView
{
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0,
             CBitmap* background = nullptr);
    ~CControl() override;

    /** Stores `val` as it is (out-of-range and NaN values are drawn as the nearest end). */
    virtual void setValue(float val) { value = val; }
    virtual float getValue() const { return value; }
    virtual void setMin(float val) { vmin = val; }
    virtual float getMin() const { return vmin; }
    virtual void setMax(float val) { vmax = val; }
    virtual float getMax() const { return vmax; }
    virtual void setDefaultValue(float val) { defaultValue = val; }
    virtual float getDefaultValue() const { return defaultValue; }
    /** Brings the value into min..max (NaN becomes min). */
    virtual void bounceValue();

    virtual void setTag(long val) { tag = val; }
    virtual long getTag() const { return tag; }
    virtual void setListener(CControlListener* l) { listener = l; }
    virtual CControlListener* getListener() const { return listener; }

    /** Start and end of a mouse edit, sent to the listener and to the editor interface. */
    virtual void beginEdit();
    virtual void endEdit();
    /** True between beginEdit and endEdit. */
    bool isEditing() const { return editing; }

    void setDirty(bool dirty = true) override;
    bool isDirty() const override;

    /**
     * When `buttons` is exactly the left button with Command (kLButton | kApple): sets the default
     * value, notifies the listener if the value changed, asks for a redraw and answers true;
     * otherwise changes nothing and answers false.
     */
    virtual bool checkDefaultValue(long buttons);

    /** The value as a fraction of min..max, cut to 0..1; NaN gives 0. */
    float getValueNormalized() const;

protected:
    /** Tells the listener (if any) that the value changed. */
    void notifyValueChanged();

    /**
     * The common start of a press on a dragged or switched control: anything but a left-button
     * press answers kMouseEventNotHandled; otherwise the edit begins, and a Command-click sets the
     * default value, ends the edit and answers kMouseDownEventHandledButDontNeedMovedOrUpEvents.
     * kMouseEventHandled means the press goes on to the control's own handling, edit open.
     */
    CMouseEventResult beginPress(const long& buttons);

    float value = 0.0f;
    float vmin = 0.0f;
    float vmax = 1.0f;
    float defaultValue = 0.5f;
    long tag;
    CControlListener* listener;

private:
    float lastDrawnValue = 0.0f;
    bool editing = false;
};
