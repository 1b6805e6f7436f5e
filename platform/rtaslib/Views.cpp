/*
 * Builds, draws and hit-tests a tree of rectangular views whose nodes are made by name. Factories
 * go into one process-wide table through AddNewViewProc. AddView2 parses a description, looks its
 * type up in that table, places the new view and initialises it, so a type has to be registered
 * before a description names it. Drawing runs parent first and then the sub-views in the order
 * they were added; hit-testing runs the other way, so the view drawn last gets the click.
 */
#include "platform/rtaslib/Views.h"

#include <algorithm>
#include <string>
#include <utility>

namespace
{

// The table is built on the first call, so a factory can be registered from another file's static
// initialiser, whatever order those run in.
std::vector<std::pair<std::string, CCustomView::ViewProc>>& viewProcs()
{
    static std::vector<std::pair<std::string, CCustomView::ViewProc>> procs;
    return procs;
}

// Limits to the 16-bit range instead of wrapping: 40000 becomes 32767, where a bare cast would
// give -25536.
std::int16_t toCoordinate(std::int64_t value)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

// The bottom and right edges are outside, so neighbours share no pixel: with one view ending at
// right 10 and the next starting at left 10, h = 10 belongs to the second.
bool contains(const Rect& r, Point p)
{
    return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right;
}

/** The parts of a description "!Type" or "!Type[('ABCD')]"; false when malformed. */
bool parseDescription(const std::string& text, std::string& type, std::uint32_t& identifier)
{
    if (text.size() < 2 || text[0] != '!')
    {
        return false;
    }
    const std::size_t bracket = text.find('[');
    // For "!Knob[('ABCD')]" the bracket is at 5, so four characters from position 1 give "Knob".
    type = text.substr(1, bracket == std::string::npos ? std::string::npos : bracket - 1);
    identifier = 0;
    if (type.empty())
    {
        return false;
    }
    if (bracket == std::string::npos)
    {
        return true;
    }
    // "[('" four characters "')]" and nothing after it.
    const std::string rest = text.substr(bracket);
    // 3 + 4 + 3 characters make 10. The size is tested first because compare throws when its start
    // lies past the end.
    if (rest.size() != 10 || rest.compare(0, 3, "[('") != 0 || rest.compare(7, 3, "')]") != 0)
    {
        return false;
    }
    for (std::size_t i = 3; i < 7; ++i)
    {
        // The first character ends in the top byte: 'ABCD' gives 0x41424344. The unsigned cast
        // keeps a character above 0x7F from setting the higher bits by sign extension.
        identifier = (identifier << 8) | static_cast<unsigned char>(rest[i]);
    }
    return true;
}

} // namespace

void CPlugInView::DrawContents(Rect* /*area*/) {}

void CPlugInView::MouseCommand(EventRecord* /*event*/) {}

void CPlugInView::Draw(const Rect* area)
{
    if (!mEnabled)
    {
        return;
    }
    Rect part = mBounds;
    if (area != nullptr)
    {
        part.top = std::max(part.top, area->top);
        part.left = std::max(part.left, area->left);
        part.bottom = std::min(part.bottom, area->bottom);
        part.right = std::min(part.right, area->right);
    }
    if (part.top >= part.bottom || part.left >= part.right)
    {
        return;
    }
    // The same rectangle goes on to the sub-views, so an override that changes it changes their
    // area too.
    DrawContents(&part);
    for (const auto& view : mSubViews)
    {
        view->Draw(&part);
    }
}

CPlugInView* CPlugInView::FindViewAt(Point where)
{
    if (!mEnabled || !contains(mBounds, where))
    {
        return nullptr;
    }
    // Later sub-views lie on top of earlier ones.
    for (auto it = mSubViews.rbegin(); it != mSubViews.rend(); ++it)
    {
        if (CPlugInView* found = (*it)->FindViewAt(where))
        {
            return found;
        }
    }
    // No sub-view took the point. A sub-view reaching outside this view's bounds cannot be hit
    // there, as the test above has already ended the search.
    return this;
}

void CCustomView::AddNewViewProc(const char* typeName, ViewProc proc)
{
    if (typeName == nullptr || proc == nullptr)
    {
        return;
    }
    auto& procs = viewProcs();
    for (auto& entry : procs)
    {
        if (entry.first == typeName)
        {
            entry.second = proc;
            return;
        }
    }
    procs.emplace_back(typeName, proc);
}

void CNoResourceView::SetSize(std::int32_t width, std::int32_t height)
{
    Rect bounds = GetBounds();
    // The sum is made in 64 bits and then limited; a negative size counts as 0. Sub-views keep
    // their own bounds.
    bounds.bottom = toCoordinate(std::int64_t{bounds.top} + std::max(height, 0));
    bounds.right = toCoordinate(std::int64_t{bounds.left} + std::max(width, 0));
    SetBounds(bounds);
}

CPlugInView* CNoResourceView::AddView2(const char* description, std::int32_t left, std::int32_t top,
                                       std::int32_t width, std::int32_t height,
                                       unsigned char /*flags*/)
{
    if (description == nullptr)
    {
        return nullptr;
    }
    std::string type;
    std::uint32_t identifier = 0;
    if (!parseDescription(description, type, identifier))
    {
        return nullptr;
    }
    const CCustomView::ViewProc proc = platform::rtas::findViewProc(type.c_str());
    if (proc == nullptr)
    {
        return nullptr;
    }
    // Owned from here on, so an exception before the view is in the tree deletes it.
    std::unique_ptr<CPlugInView> view(proc());
    if (!view)
    {
        return nullptr;
    }
    const Rect origin = GetBounds();
    const std::int64_t viewTop = std::int64_t{origin.top} + top;
    const std::int64_t viewLeft = std::int64_t{origin.left} + left;
    // Offsets become window pixels once, here: in a container at left 100, a sub-view with left 20
    // and width 50 spans 120 to 170. Moving the container later does not move it.
    view->SetBounds(Rect{toCoordinate(viewTop), toCoordinate(viewLeft),
                         toCoordinate(viewTop + std::max(height, 0)),
                         toCoordinate(viewLeft + std::max(width, 0))});
    view->SetIdentifier(identifier);
    CPlugInView* added = view.get();
    mSubViews.push_back(std::move(view));
    // Runs last, so Init can read the bounds and the identifier. If it throws, the view stays in
    // the tree.
    added->Init();
    return added;
}

CPlugInView* CNoResourceView::GetSubView(std::size_t index) const
{
    return index < mSubViews.size() ? mSubViews[index].get() : nullptr;
}

namespace platform::rtas
{

CCustomView::ViewProc findViewProc(const char* typeName)
{
    if (typeName == nullptr)
    {
        return nullptr;
    }
    for (const auto& entry : viewProcs())
    {
        if (entry.first == typeName)
        {
            return entry.second;
        }
    }
    return nullptr;
}

void clearViewProcs()
{
    viewProcs().clear();
}

} // namespace platform::rtas
