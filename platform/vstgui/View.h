#pragma once

#include "platform/vstgui/KitTypes.h"

class CBitmap;
class CDrawContext;
class CFrame;
class CViewContainer;

/**
 * Base of everything the kit shows: a rectangle in its parent's coordinates (pixels, origin at the
 * parent's top-left corner), an optional background image, and the mouse entries.
 *
 * Ownership: views are reference counted (CReferenceCounter). A container takes over the
 * reference of the caller of addView and drops it when the view is removed with release or the
 * container dies. A view holds one reference to its background image.
 *
 * Threads: user-interface thread only, except that controls' setValue may be called from elsewhere
 * when the caller guards it. Nothing here allocates after construction.
 */
class CView : public CReferenceCounter
{
public:
    explicit CView(const CRect& size);
    ~CView() override;

    /** Draws the view at its rectangle in the context's current coordinates (its parent's). */
    virtual void draw(CDrawContext* context);
    /** Draws the part of the view inside `updateRect` (parent coordinates); clipped to the view. */
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);

    /**
     * Mouse entries, `where` in the parent's coordinates, `buttons` a word of CButton bits. A press
     * answered kMouseEventHandled makes this view receive the moves and the release that follow,
     * wherever the pointer goes. The base answers kMouseEventNotHandled to all three.
     */
    virtual CMouseEventResult onMouseDown(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const long& buttons);

    /** Marks (true) or clears (false) the request to redraw the view at the frame's next idle. */
    virtual void setDirty(bool dirty = true);
    virtual bool isDirty() const;
    /** Asks the frame to redraw the view's rectangle at its next idle; nothing when detached. */
    virtual void invalid();

    virtual bool isContainer() const { return false; }

    void setMouseEnabled(bool enabled) { mouseEnabled = enabled; }
    bool getMouseEnabled() const { return mouseEnabled; }
    /** An invisible view is neither drawn nor reached by the mouse. */
    void setVisible(bool state);
    bool isVisible() const { return visible; }
    /** A transparent view draws no background of its own. */
    virtual void setTransparency(bool state);
    bool getTransparency() const { return transparent; }

    /** The rectangle in the parent's coordinates. */
    const CRect& getViewSize() const { return size; }
    CRect& getViewSize(CRect& rect) const { return rect = size; }
    /** Moves or resizes the view; the old and the new rectangle are redrawn. */
    virtual void setViewSize(const CRect& rect);
    CCoord getWidth() const { return size.width(); }
    CCoord getHeight() const { return size.height(); }

    /** The background image (not owned beyond the view's one reference), or null. */
    CBitmap* getBackground() const { return background; }
    /** Takes a reference to `image` and drops the one to the image before; null clears. */
    virtual void setBackground(CBitmap* image);

    /** The frame the view is shown in (through its parents), or null while it is in none. */
    virtual CFrame* getFrame() const;
    /** The container holding the view, or null. */
    CViewContainer* getParentView() const { return parentView; }

    /** `rect` (in this view's parent's coordinates) moved into the frame's coordinates. */
    CRect toFrameCoordinates(const CRect& rect) const;

    /** Called by a container when the view is added to it and when it is removed. */
    virtual void attached(CViewContainer* parent);
    virtual void removed(CViewContainer* parent);

protected:
    CRect size;
    CBitmap* background = nullptr;

private:
    CViewContainer* parentView = nullptr;
    bool dirty = false;
    bool mouseEnabled = true;
    bool visible = true;
    bool transparent = false;
};
