/*
 * Gives a view its rectangle, background image, flags and parent link. Redraws are requested in
 * two ways: invalid passes the rectangle to the frame at once, while setDirty sets a flag that a
 * container's collectDirtyViews picks up later. The frame is found by climbing the parent link,
 * which attached sets and removed clears.
 */
#include "platform/vstgui/View.h"

#include "platform/vstgui/Bitmap.h"
#include "platform/vstgui/DrawContext.h"
#include "platform/vstgui/Frame.h"
#include "platform/vstgui/ViewContainer.h"

CView::CView(const CRect& rect) : size(rect) {}

CView::~CView()
{
    if (background)
        background->forget();
}

void CView::draw(CDrawContext* context)
{
    if (background)
        background->draw(context, size);
}

void CView::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CRect clip = size;
    clip.bound(updateRect);
    if (clip.isEmpty())
        return;
    // The clip already in force is intersected too, so the view cannot widen it; it is put back
    // even when nothing was drawn.
    CRect saved;
    context->getClipRect(saved);
    clip.bound(saved);
    if (!clip.isEmpty())
    {
        context->setClipRect(clip);
        draw(context);
    }
    context->setClipRect(saved);
}

CMouseEventResult CView::onMouseDown(CPoint&, const long&)
{
    return kMouseEventNotHandled;
}

CMouseEventResult CView::onMouseUp(CPoint&, const long&)
{
    return kMouseEventNotHandled;
}

CMouseEventResult CView::onMouseMoved(CPoint&, const long&)
{
    return kMouseEventNotHandled;
}

void CView::setDirty(bool state)
{
    dirty = state;
}

bool CView::isDirty() const
{
    return dirty;
}

void CView::invalid()
{
    if (CFrame* f = getFrame())
        f->invalidRect(toFrameCoordinates(size));
}

void CView::setVisible(bool state)
{
    if (visible == state)
        return;
    visible = state;
    invalid();
}

void CView::setTransparency(bool state)
{
    transparent = state;
}

void CView::setViewSize(const CRect& rect)
{
    // Called before and after the change because invalid reads size: this call covers the area
    // being vacated.
    invalid();
    size = rect;
    invalid();
}

void CView::setBackground(CBitmap* image)
{
    // Taking the new reference first keeps the image alive when it is already the background and
    // has no other reference.
    if (image)
        image->remember();
    if (background)
        background->forget();
    background = image;
}

CFrame* CView::getFrame() const
{
    return parentView ? parentView->getFrame() : nullptr;
}

CRect CView::toFrameCoordinates(const CRect& rect) const
{
    CRect result = rect;
    // Starts at the parent because rect is already in its coordinates: (5, 5) in a container at
    // (10, 20) under a parent at (0, 0) becomes (15, 25).
    for (const CViewContainer* p = parentView; p; p = p->getParentView())
        result.offset(p->getViewSize().left, p->getViewSize().top);
    return result;
}

void CView::attached(CViewContainer* parent)
{
    parentView = parent;
}

void CView::removed(CViewContainer*)
{
    parentView = nullptr;
}
