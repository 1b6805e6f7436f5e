#pragma once

// Value types, constants and the reference counter of the control kit. Everything here is plain
// data except CReferenceCounter; all kit objects live on the user-interface thread.

#include "platform/vst/Vst24Abi.h" // knob modes kCircularMode, kRelativCircularMode, kLinearMode

#include <cstddef>

/** Pixel coordinate of the kit: whole pixels, x growing right, y growing down. */
using CCoord = long;

/** A point: `h` horizontal, `v` vertical, pixels. */
struct CPoint
{
    CCoord h = 0;
    CCoord v = 0;

    constexpr CPoint() = default;
    constexpr CPoint(CCoord horizontal, CCoord vertical) : h(horizontal), v(vertical) {}

    CPoint& offset(CCoord dh, CCoord dv)
    {
        h += dh;
        v += dv;
        return *this;
    }
    constexpr bool operator==(const CPoint& other) const { return h == other.h && v == other.v; }
    constexpr bool operator!=(const CPoint& other) const { return !(*this == other); }
};

/**
 * A rectangle given by its edges, pixels: it covers columns left..right-1 and rows top..bottom-1,
 * so right - left is its width. A rectangle with right <= left or bottom <= top is empty.
 */
struct CRect
{
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(CCoord l, CCoord t, CCoord r, CCoord b) : left(l), top(t), right(r), bottom(b)
    {
    }

    constexpr CCoord width() const { return right - left; }
    constexpr CCoord height() const { return bottom - top; }
    constexpr CCoord getWidth() const { return width(); }
    constexpr CCoord getHeight() const { return height(); }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }

    CRect& offset(CCoord dh, CCoord dv)
    {
        left += dh;
        right += dh;
        top += dv;
        bottom += dv;
        return *this;
    }
    /** Moves the top-left corner to (x, y), keeping the size. */
    CRect& moveTo(CCoord x, CCoord y) { return offset(x - left, y - top); }
    CRect& setWidth(CCoord w)
    {
        right = left + w;
        return *this;
    }
    CRect& setHeight(CCoord h)
    {
        bottom = top + h;
        return *this;
    }
    /** True when the pixel at `p` lies inside (left and top inclusive, right and bottom not). */
    constexpr bool pointInside(const CPoint& p) const
    {
        return p.h >= left && p.h < right && p.v >= top && p.v < bottom;
    }
    /** True when the two rectangles share at least one pixel. */
    constexpr bool rectOverlap(const CRect& other) const
    {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    /** Cuts this rectangle to `other` (intersection); the result may be empty. */
    CRect& bound(const CRect& other)
    {
        left = left > other.left ? left : other.left;
        top = top > other.top ? top : other.top;
        right = right < other.right ? right : other.right;
        bottom = bottom < other.bottom ? bottom : other.bottom;
        if (right < left)
            right = left;
        if (bottom < top)
            bottom = top;
        return *this;
    }
    /** Grows this rectangle to cover `other` as well; an empty rectangle takes `other` whole. */
    CRect& unite(const CRect& other)
    {
        if (other.isEmpty())
            return *this;
        if (isEmpty())
            return *this = other;
        left = left < other.left ? left : other.left;
        top = top < other.top ? top : other.top;
        right = right > other.right ? right : other.right;
        bottom = bottom > other.bottom ? bottom : other.bottom;
        return *this;
    }
    constexpr bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    constexpr bool operator!=(const CRect& o) const { return !(*this == o); }
};

/** A colour, each channel 0..255; alpha 255 is opaque. */
struct CColor
{
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
    unsigned char alpha = 255;

    constexpr bool operator==(const CColor& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    constexpr bool operator!=(const CColor& o) const { return !(*this == o); }
};

constexpr CColor kTransparentCColor = {255, 255, 255, 0};
constexpr CColor kBlackCColor = {0, 0, 0, 255};
constexpr CColor kWhiteCColor = {255, 255, 255, 255};
constexpr CColor kGreyCColor = {127, 127, 127, 255};
constexpr CColor kRedCColor = {255, 0, 0, 255};
constexpr CColor kGreenCColor = {0, 255, 0, 255};
constexpr CColor kBlueCColor = {0, 0, 255, 255};

/** Font style bits; 0 is plain. */
enum CTxtFace : long
{
    kNormalFace = 0,
    kBoldFace = 1 << 1,
    kItalicFace = 1 << 2,
};

/** A font: family name, size in points (drawn at 72 dots per inch, so points = pixels), style. */
class CFontDesc
{
public:
    constexpr CFontDesc(const char* fontName, CCoord fontSize, long fontStyle = kNormalFace)
        : name(fontName), size(fontSize), style(fontStyle)
    {
    }
    constexpr const char* getName() const { return name; }
    constexpr CCoord getSize() const { return size; }
    constexpr long getStyle() const { return style; }

private:
    const char* name;
    CCoord size;
    long style;
};

/** Fonts are shared constants of the process; a reference never owns its font. */
using CFontRef = const CFontDesc*;

extern const CFontRef kSystemFont;          // Helvetica, 12 points, plain
extern const CFontRef kNormalFontVeryBig;   // Helvetica, 18 points, plain
extern const CFontRef kNormalFontBig;       // Helvetica, 14 points, plain
extern const CFontRef kNormalFont;          // Helvetica, 12 points, plain
extern const CFontRef kNormalFontSmall;     // Helvetica, 11 points, plain
extern const CFontRef kNormalFontVerySmall; // Helvetica, 9 points, plain

/** Horizontal alignment of a text in its rectangle. */
enum CHoriTxtAlign : long
{
    kLeftText = 0,
    kCenterText,
    kRightText,
};

/** Answers of the mouse handlers. */
enum CMouseEventResult : int
{
    kMouseEventNotImplemented = 0,
    /** The view took the press: it now receives the moves and the release (mouse capture). */
    kMouseEventHandled = 1,
    kMouseEventNotHandled = 2,
    /** The view took the press and wants no moves or release for it. */
    kMouseDownEventHandledButDontNeedMovedOrUpEvents = 3,
};

/**
 * Bits of the buttons word passed with every mouse event. On Linux the Command bit (0x20) comes
 * from the Control key, Option (0x40) from Alt and Control (0x80) from the Super key.
 */
enum CButton : long
{
    kLButton = 0x02,
    kMButton = 0x04,
    kRButton = 0x08,
    kShift = 0x10,
    kApple = 0x20, // Command
    kAlt = 0x40,   // Option
    kControl = 0x80,
    kDoubleClick = 0x400, // a repeated click (click count above 1)
};

/**
 * Names an image of the plug-in bundle by number; the kit finds it as the file "bmp%05d.png"
 * (number 128 is "bmp00128.png").
 */
class CResourceDescription
{
public:
    // Implicit on purpose: an image number is a resource description.
    constexpr CResourceDescription(long resourceId) : id(resourceId) {}

    constexpr long getId() const { return id; }

    /** Writes the bundle file name ("bmp00128.png") into `name`, which holds `capacity` bytes. */
    void fileName(char* name, std::size_t capacity) const;

private:
    long id;
};

/**
 * Reference counting of kit objects: a new object holds one reference, `remember` adds one and
 * `forget` drops one, deleting the object when none is left. `delete` on an object still counted
 * once is allowed (the frame is deleted that way). User-interface thread only.
 */
class CReferenceCounter
{
public:
    CReferenceCounter();
    virtual ~CReferenceCounter();

    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;

    void remember() { ++nbReference; }
    void forget();
    long getNbReference() const { return nbReference; }

private:
    long nbReference = 1;
};

namespace platform::gui
{

/** Number of kit objects (views, frames, bitmaps) alive in the process; for leak checks. */
long liveObjectCount();

} // namespace platform::gui
