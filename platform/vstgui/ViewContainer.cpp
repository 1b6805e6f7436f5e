/*
 * Holds child views in back-to-front order, draws them in its own coordinate space and routes the
 * mouse to them. Drawing walks the children first to last, while a press searches them last to
 * first, so the topmost hit answers. A child that takes a press is kept in mouseDownView with an
 * extra reference and receives the moves and the release. Removing that child or destroying the
 * container also ends the capture.
 */
#include "platform/vstgui/ViewContainer.h"

#include "platform/vstgui/Bitmap.h"
#include "platform/vstgui/DrawContext.h"
#include "platform/vstgui/Frame.h"

#include <algorithm>
#include <utility>

CViewContainer::CViewContainer(const CRect& rect, CFrame* frame, CBitmap* image)
    : CView(rect), ownerFrame(frame)
{
    setBackground(image);
}

CViewContainer::~CViewContainer()
{
    // The list is emptied first, so code reached from removed or a child's destructor finds no
    // children here.
    std::vector<CView*> dying;
    dying.swap(children);
    if (mouseDownView)
        std::exchange(mouseDownView, nullptr)->forget();
    for (CView* child : dying)
    {
        child->removed(this);
        child->forget();
    }
}

bool CViewContainer::addView(CView* view)
{
    // On false the caller still owns its reference. A view already in a container, this one
    // included, is refused through its parent link.
    if (!view || view->getParentView() || view == this)
        return false;
    children.push_back(view);
    // Must come before invalid, which finds the frame through the parent link.
    view->attached(this);
    view->invalid();
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget)
{
    const auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end())
        return false;
    // Must precede removed, which clears the parent link that invalid needs.
    view->invalid();
    children.erase(it);
    if (mouseDownView == view)
        std::exchange(mouseDownView, nullptr)->forget();
    view->removed(this);
    // When this is skipped, the container's reference passes back to the caller.
    if (withForget)
        view->forget();
    return true;
}

bool CViewContainer::removeAll(bool withForget)
{
    if (children.empty())
        return true;
    invalid();
    std::vector<CView*> leaving;
    leaving.swap(children);
    if (mouseDownView)
        std::exchange(mouseDownView, nullptr)->forget();
    for (CView* child : leaving)
    {
        child->removed(this);
        if (withForget)
            child->forget();
    }
    return true;
}

bool CViewContainer::isChild(const CView* view) const
{
    return std::find(children.begin(), children.end(), view) != children.end();
}

CView* CViewContainer::getView(long index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= children.size())
        return nullptr;
    return children[static_cast<std::size_t>(index)];
}

void CViewContainer::draw(CDrawContext* context)
{
    drawRect(context, size);
}

void CViewContainer::drawBackground(CDrawContext* context)
{
    if (background && !getTransparency())
        background->draw(context, CRect(0, 0, size.width(), size.height()));
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CRect savedClip;
    context->getClipRect(savedClip);
    CRect clip = size;
    clip.bound(updateRect).bound(savedClip);
    if (clip.isEmpty())
        return;
    const CPoint savedOffset = context->getOffset();

    context->setClipRect(clip);
    context->setOffset(CPoint(savedOffset.h + size.left, savedOffset.v + size.top));
    // A container at (100, 50), 200 wide and 100 high, with update (120, 60, 400, 400) clips to
    // (120, 60, 300, 150), which is (20, 10, 200, 100) for its children.
    CRect local = clip;
    local.offset(-size.left, -size.top);

    drawBackground(context);
    for (CView* child : children)
    {
        if (child->isVisible() && child->getViewSize().rectOverlap(local))
            child->drawRect(context, local);
    }

    // savedClip was read under the outer offset, so that offset is restored before the clip.
    context->setOffset(savedOffset);
    context->setClipRect(savedClip);
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const long& buttons)
{
    if (mouseDownView)
        return kMouseEventNotHandled;
    CPoint local(where.h - size.left, where.v - size.top);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        CView* child = *it;
        if (!child->isVisible() || !child->getMouseEnabled() ||
            !child->getViewSize().pointInside(local))
            continue;
        // The reference taken here keeps the child alive through its handler; it becomes the
        // capture's reference when the child takes the press and is still ours.
        child->remember();
        const CMouseEventResult result = child->onMouseDown(local, buttons);
        // The handler may have started another capture or removed the child, so both are checked
        // after it returns.
        if (result == kMouseEventHandled && !mouseDownView && isChild(child))
            mouseDownView = child;
        else
            child->forget();
        return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const long& buttons)
{
    // The capture ends before the handler runs, so a handler that rearranges views finds none.
    CView* target = std::exchange(mouseDownView, nullptr);
    if (!target)
        return kMouseEventNotHandled;
    CPoint local(where.h - size.left, where.v - size.top);
    const CMouseEventResult result = target->onMouseUp(local, buttons);
    target->forget();
    return result;
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const long& buttons)
{
    CView* target = mouseDownView;
    if (!target)
        return kMouseEventNotHandled;
    CPoint local(where.h - size.left, where.v - size.top);
    // The handler may remove its own view, which drops the capture's reference; this one keeps
    // target alive until the handler returns.
    target->remember();
    const CMouseEventResult result = target->onMouseMoved(local, buttons);
    target->forget();
    return result;
}

CFrame* CViewContainer::getFrame() const
{
    if (getParentView())
        return getParentView()->getFrame();
    // Reached only without a parent. The frame pointer carries no reference, so it is checked for
    // life before it is handed out.
    return CFrame::isAlive(ownerFrame) ? ownerFrame : nullptr;
}

void CViewContainer::collectDirtyViews(CFrame& frame)
{
    for (CView* child : children)
    {
        // A hidden view keeps its dirty flag, so the request is still there when it is shown
        // again.
        if (!child->isVisible())
            continue;
        if (child->isDirty())
        {
            frame.invalidRect(child->toFrameCoordinates(child->getViewSize()));
            child->setDirty(false);
        }
        if (child->isContainer())
            static_cast<CViewContainer*>(child)->collectDirtyViews(frame);
    }
}
