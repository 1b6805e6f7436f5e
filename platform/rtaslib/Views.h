#pragma once

#include "platform/carbon/CarbonTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

/**
 * Views of the library's view tree. A process's tree is one resource-less view holding sub-views
 * made from descriptions; the library owns the tree and deletes it with the process, after the
 * process's own destructor has run. Coordinates are window pixels. User-interface thread only.
 */
class CPlugInView
{
public:
    CPlugInView() = default;
    virtual ~CPlugInView() = default;

    CPlugInView(const CPlugInView&) = delete;
    CPlugInView& operator=(const CPlugInView&) = delete;

    /** 1 enables the view (drawn and clicked), 0 disables it with its sub-views. */
    void SetEnable(unsigned char enable) { mEnabled = enable != 0; }
    bool IsEnabled() const { return mEnabled; }

    /** Bounds in window pixels. */
    Rect GetBounds() const { return mBounds; }
    void SetBounds(const Rect& bounds) { mBounds = bounds; }
    /** Four-character identifier from the view's description, 0 without one. */
    std::uint32_t GetIdentifier() const { return mIdentifier; }
    void SetIdentifier(std::uint32_t identifier) { mIdentifier = identifier; }

    /** Draws the view's own part of `area`, which lies within its bounds. */
    virtual void DrawContents(Rect* area);
    /** A mouse event inside the view. */
    virtual void MouseCommand(EventRecord* event);
    /** Called once when the view has been added to its parent. */
    virtual void Init() {}

    /** Library side: draws this view and its sub-views where they meet `area` (null: all). */
    void Draw(const Rect* area);
    /** Library side: the innermost enabled view holding `where`, or null. */
    CPlugInView* FindViewAt(Point where);

protected:
    /** Sub-views in drawing order; owned by the container views that add them. */
    std::vector<std::unique_ptr<CPlugInView>> mSubViews;

private:
    bool mEnabled = true;
    Rect mBounds{0, 0, 0, 0};
    std::uint32_t mIdentifier = 0;
};

/** A view made by a factory registered under a type name. */
class CCustomView : public CPlugInView
{
public:
    using ViewProc = CPlugInView* (*)();

    CCustomView() = default;

    /** Registers `proc` under a copy of `typeName` for the whole process; a second registration
     * of a name replaces the first. */
    static void AddNewViewProc(const char* typeName, ViewProc proc);
};

/** The resource-less view: a container sized by code, whose sub-views come from descriptions. */
class CNoResourceView : public CCustomView
{
public:
    CNoResourceView() = default;

    /** Width and height in pixels, from the view's top-left corner. */
    void SetSize(std::int32_t width, std::int32_t height);

    /**
     * Makes a sub-view from `description`: "!" and a registered type name, optionally followed by
     * "[('ABCD')]" giving its identifier. The sub-view gets the rectangle left, top, width,
     * height (relative to this view), is added (owned by this view) and initialised. Returns it,
     * or null for an unknown type, a malformed description or a factory that gives no view. An
     * exception of the factory passes on. `flags` is kept for the host and changes nothing here.
     */
    CPlugInView* AddView2(const char* description, std::int32_t left, std::int32_t top,
                          std::int32_t width, std::int32_t height, unsigned char flags);

    std::size_t GetNumSubViews() const { return mSubViews.size(); }
    CPlugInView* GetSubView(std::size_t index) const;
};

namespace platform::rtas
{

/** The factory registered under `typeName`, or null. */
CCustomView::ViewProc findViewProc(const char* typeName);
/** Forgets every registered factory. */
void clearViewProcs();

} // namespace platform::rtas
