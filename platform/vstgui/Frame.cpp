/*
 * Owns the image surface that the views draw into and shows it through a back end. Invalid areas
 * gather as rectangles in a damage list; idle handles window events, collects dirty views, then
 * renders each rectangle. Idle rendering and direct draw requests meet in drawRect, which clears
 * the area to black, draws the children and presents the result. A list of living frames lets
 * isAlive judge a pointer without reading through it.
 */
#include "platform/vstgui/Frame.h"

#include "platform/vstgui/DrawContext.h"
#include "platform/vstgui/EditorInterface.h"
#include "platform/vstgui/ParentKind.h"
#include "platform/vstgui/backend/FrameBackend.h"

#include <cairo.h>

#include <algorithm>

namespace
{
std::vector<const CFrame*>& liveFrames()
{
    static std::vector<const CFrame*> frames;
    return frames;
}

// More separate rectangles than this are merged into one: redrawing a little more is cheaper
// than tracking many small pieces.
constexpr std::size_t kMaxDamageRects = 16;
} // namespace

CFrame::CFrame(const CRect& rect, void* window, VSTGUIEditorInterface* editorInterface)
    : CViewContainer(CRect(0, 0, rect.width(), rect.height()), nullptr, nullptr),
      editor(editorInterface), systemWindow(window)
{
    liveFrames().push_back(this);
    const int w = static_cast<int>(std::max<CCoord>(size.width(), 0));
    const int h = static_cast<int>(std::max<CCoord>(size.height(), 0));
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Start opaque black, the colour of every pixel no view covers.
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 1.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    backend = platform::gui::makeFrameBackend(*this, systemWindow);
    invalidRect(size);
}

CFrame::~CFrame()
{
    removeAll(true);
    // The back end shows the surface, so it has to go first.
    backend.reset();
    liveFrames().erase(std::remove(liveFrames().begin(), liveFrames().end(), this),
                       liveFrames().end());
    cairo_surface_destroy(surface);
}

bool CFrame::isAlive(const CFrame* frame)
{
    if (!frame)
        return false;
    const auto& frames = liveFrames();
    // Only addresses are compared, so a pointer to a deleted frame may be asked about; a new frame
    // at the same address answers true.
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

CFrame* CFrame::getFrame() const
{
    return const_cast<CFrame*>(this);
}

bool CFrame::hasWindow() const
{
    return backend && backend->isOpen();
}

void CFrame::beginEdit(long index)
{
    if (editor)
        editor->beginEdit(index);
}

void CFrame::endEdit(long index)
{
    if (editor)
        editor->endEdit(index);
}

long CFrame::getKnobMode() const
{
    return editor ? editor->getKnobMode() : static_cast<long>(kCircularMode);
}

void CFrame::setDirty(bool state)
{
    if (state)
        invalidRect(size);
    else
        damage.clear();
}

bool CFrame::isDirty() const
{
    return !damage.empty();
}

void CFrame::invalidRect(const CRect& rect)
{
    CRect r = rect;
    r.bound(size);
    if (r.isEmpty())
        return;
    for (CRect& known : damage)
    {
        if (known.rectOverlap(r))
        {
            // The grown rectangle may now overlap others in the list; that only costs drawing the
            // shared part twice.
            known.unite(r);
            return;
        }
    }
    if (damage.size() < kMaxDamageRects)
    {
        damage.push_back(r);
        return;
    }
    // With 16 rectangles held, another that overlaps none of them collapses the list into one
    // bounding rectangle.
    for (const CRect& known : damage)
        r.unite(known);
    damage.assign(1, r);
}

void CFrame::render(const CRect& rect)
{
    CDrawContext context(this, nullptr, systemWindow);
    drawRect(&context, rect);
}

void CFrame::idle()
{
    if (backend)
        backend->pumpEvents();
    collectDirtyViews(*this);
    if (damage.empty())
        return;
    std::vector<CRect> rects;
    // Emptying the list before drawing means that areas invalidated during drawing wait for the
    // next idle instead of changing the vector being walked.
    rects.swap(damage);
    for (const CRect& r : rects)
        render(r);
}

void CFrame::draw(CView* view)
{
    CRect r = size;
    if (view && view != this)
        r = view->toFrameCoordinates(view->getViewSize());
    render(r);
}

void CFrame::draw(CDrawContext* context)
{
    drawRect(context, size);
}

void CFrame::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CRect r = updateRect;
    r.bound(size);
    if (!context || r.isEmpty())
        return;
    const CPoint savedOffset = context->getOffset();
    CRect savedClip;
    context->getClipRect(savedClip);
    // setClipRect adds the offset, so it must be zero before a clip in frame coordinates is set.
    context->setOffset(CPoint());
    context->setClipRect(r);
    // Whatever no view covers is black, never what was drawn there before.
    context->setFillColor(kBlackCColor);
    if (_cairo* cr = context->getCairo())
    {
        cairo_save(cr);
        // The source operator replaces the old pixels, alpha included, where the default would
        // blend.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        context->fillRect(r);
        cairo_restore(cr);
    }
    CViewContainer::drawRect(context, r);
    context->setClipRect(savedClip);
    context->setOffset(savedOffset);
    // Pending cairo drawing must be in the image before the back end shows it.
    cairo_surface_flush(surface);
    if (backend)
        backend->present(r);
}
