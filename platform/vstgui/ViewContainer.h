#pragma once

#include "platform/vstgui/View.h"

#include <vector>

/**
 * A view holding child views: it draws its background image at its top-left corner, then its
 * children in the order they were added (a later child lies above an earlier one), each clipped to
 * the container. Child rectangles are in the container's coordinates (origin at its top-left
 * corner).
 *
 * Mouse: a press goes to the topmost visible, mouse-enabled child whose rectangle holds the
 * pointer, and that child's answer is final (no child below is asked); with no such child the
 * answer is kMouseEventNotHandled. A child that answers kMouseEventHandled receives the moves and
 * the release of that press. A child's handler may remove or add views, this container included:
 * a child being called is kept alive until its handler returns.
 *
 * Ownership: the container owns one reference to each child (taken over from the caller of
 * addView). User-interface thread only; addView may allocate.
 */
class CViewContainer : public CView
{
public:
    /** A container at `size` for `frame` (may be null), drawing `background` (may be null). */
    CViewContainer(const CRect& size, CFrame* frame, CBitmap* background = nullptr);
    /** Releases every child. */
    ~CViewContainer() override;

    /** Appends `view` above all children and takes over the caller's reference. A null view, or a
     * view that already has a parent, is refused (false). */
    virtual bool addView(CView* view);
    /** Removes `view`; with `withForget` the container's reference is released. False when the
     * view is not a child. */
    virtual bool removeView(CView* view, bool withForget = true);
    /** Removes every child; with `withForget` false the children are left alive for their other
     * owners. */
    virtual bool removeAll(bool withForget = true);
    bool isChild(const CView* view) const;
    long getNbViews() const { return static_cast<long>(children.size()); }
    /** The child at `index` (0 is the lowest), or null. */
    CView* getView(long index) const;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    bool isContainer() const override { return true; }
    CFrame* getFrame() const override;

    /** Clears the dirty marks of this container and of all views below it that are dirty, and
     * reports each of their rectangles (frame coordinates) to `frame` for redrawing. */
    void collectDirtyViews(CFrame& frame);

protected:
    /** Draws the background image over the whole container, in its own coordinates. */
    virtual void drawBackground(CDrawContext* context);

    std::vector<CView*> children;

private:
    CFrame* ownerFrame = nullptr;   // the frame given at construction; used while detached
    CView* mouseDownView = nullptr; // the child holding the mouse, with a reference of its own
};
