/*
 * Creates a child window inside the host's window, turns its X events into mouse and redraw calls
 * on the frame, and copies the frame's pixels into it. The constructor either completes every step
 * and sets open, or releases what it made; pumpEvents and present do nothing once open is false.
 * Both run their X requests under an ErrorTrap and clear open when it has recorded an error. The
 * connection itself stays until the destructor calls release.
 */
#include "platform/vstgui/backend/X11Backend.h"

#include "platform/vstgui/Frame.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdint>
#include <cstdlib>

namespace platform::gui
{

namespace
{

/**
 * Installs our X error handler for the lifetime of the object and records the errors of one
 * connection. Errors of other connections (the host's) go to the handler that was installed when
 * the outermost trap was made.
 */
class ErrorTrap
{
public:
    // Traps form a stack linked through outer, so they must be destroyed in the reverse order of
    // their making, as local objects are.
    explicit ErrorTrap(Display* d) : display(d), outer(active)
    {
        previous = XSetErrorHandler(&ErrorTrap::handle);
        active = this;
    }
    ~ErrorTrap()
    {
        // Errors arrive asynchronously, so the handler may go only after the server has answered
        // everything; a late error would otherwise reach the previous handler, and Xlib's default
        // one ends the process. A preceding failed() has already waited.
        if (!synced)
            XSync(display, False);
        active = outer;
        XSetErrorHandler(previous);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    /** Waits until the server has answered every request so far; true when any failed. */
    bool failed()
    {
        XSync(display, False);
        synced = true;
        return errors > 0;
    }

private:
    static int handle(Display* d, XErrorEvent* event)
    {
        // The innermost trap on the same connection takes the error: should a mouse handler call
        // present during pumpEvents, a failed copy counts for the trap in present alone.
        for (ErrorTrap* t = active; t; t = t->outer)
        {
            if (t->display == d)
            {
                ++t->errors;
                t->synced = false;
                return 0;
            }
        }
        ErrorTrap* outermost = active;
        while (outermost && outermost->outer)
            outermost = outermost->outer;
        // The previous handler of an inner trap is normally handle itself, and calling that would
        // recurse without end, so the outermost trap's is used.
        if (outermost && outermost->previous)
            return outermost->previous(d, event);
        return 0;
    }

    static inline ErrorTrap* active = nullptr;

    Display* display;
    ErrorTrap* outer;
    XErrorHandler previous = nullptr;
    int errors = 0;
    bool synced = false;
};

long modifierBits(unsigned int state)
{
    long bits = 0;
    if (state & ShiftMask)
        bits |= kShift;
    if (state & ControlMask)
        bits |= kApple; // the kit's Command is the Control key on Linux
    if (state & Mod1Mask)
        bits |= kAlt;
    if (state & Mod4Mask)
        bits |= kControl;
    return bits;
}

long heldButtonBits(unsigned int state)
{
    long bits = 0;
    if (state & Button1Mask)
        bits |= kLButton;
    if (state & Button2Mask)
        bits |= kMButton;
    if (state & Button3Mask)
        bits |= kRButton;
    return bits;
}

long buttonBit(unsigned int button)
{
    switch (button)
    {
    case Button1:
        return kLButton;
    case Button2:
        return kMButton;
    case Button3:
        return kRButton;
    default:
        return 0; // wheel and extra buttons
    }
}

constexpr Time kDoubleClickMs = 400;
constexpr int kDoubleClickPixels = 4;

bool littleEndianHost()
{
    const std::uint32_t probe = 1;
    return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

} // namespace

struct X11Backend::State
{
    explicit State(CFrame& f) : frame(f) {}

    CFrame& frame;
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    bool open = false;

    unsigned int heldButton = 0; // the X button of the press in progress, 0 when none
    unsigned int lastPressButton = 0;
    Time lastPressTime = 0;
    int lastPressX = 0;
    int lastPressY = 0;

    void release()
    {
        // display is null if the constructor never connected or release has already run, so a
        // second call does nothing.
        if (!display)
            return;
        {
            // The window may already have died with its parent, and the trap absorbs the resulting
            // errors. Its scope must end before XCloseDisplay, because its destructor may still
            // synchronise on the connection.
            ErrorTrap trap(display);
            if (image)
            {
                image->data = nullptr; // the frame's surface, not ours
                XDestroyImage(image);
                image = nullptr;
            }
            if (gc)
                XFreeGC(display, gc);
            if (window)
                XDestroyWindow(display, window);
            if (colormap)
                XFreeColormap(display, colormap);
            gc = nullptr;
            window = 0;
            colormap = 0;
        }
        XCloseDisplay(display);
        display = nullptr;
        open = false;
    }
};

X11Backend::X11Backend(CFrame& frame, unsigned long parentWindow)
    : state(std::make_unique<State>(frame))
{
    cairo_surface_t* surface = frame.getSurface();
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if (parentWindow == 0 || width <= 0 || height <= 0 || !littleEndianHost())
        return;
    State& s = *state;
    s.display = XOpenDisplay(nullptr);
    if (!s.display)
        return;
    bool ok = false;
    {
        ErrorTrap trap(s.display);
        XWindowAttributes parent;
        // XGetWindowAttributes waits for a reply, so a bad parent id shows here, before anything
        // is created in it.
        if (XGetWindowAttributes(s.display, parentWindow, &parent) != 0 && !trap.failed())
        {
            const int screen = XScreenNumberOfScreen(parent.screen);
            XVisualInfo visual;
            // The masks must match the surface's 0xAARRGGBB words, since the pixels are sent
            // without conversion: red in bits 16 to 23, green in 8 to 15, blue in 0 to 7.
            if (XMatchVisualInfo(s.display, screen, 24, TrueColor, &visual) != 0 &&
                visual.red_mask == 0xff0000 && visual.green_mask == 0x00ff00 &&
                visual.blue_mask == 0x0000ff)
            {
                // A window whose visual and depth differ from its parent's needs its own colormap
                // and border pixel; inheriting them makes XCreateWindow fail with BadMatch.
                s.colormap = XCreateColormap(s.display, RootWindow(s.display, screen),
                                             visual.visual, AllocNone);
                XSetWindowAttributes attributes{};
                attributes.colormap = s.colormap;
                attributes.border_pixel = 0;
                attributes.background_pixel = 0;
                attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                        PointerMotionMask | StructureNotifyMask;
                s.window = XCreateWindow(
                    s.display, parentWindow, 0, 0, static_cast<unsigned int>(width),
                    static_cast<unsigned int>(height), 0, 24, InputOutput, visual.visual,
                    CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
                s.gc = XCreateGC(s.display, s.window, 0, nullptr);
                XMapWindow(s.display, s.window);
                // The creation calls return ids at once, even for requests the server will refuse,
                // so success is known only after this wait.
                if (!trap.failed())
                {
                    char* pixels = reinterpret_cast<char*>(cairo_image_surface_get_data(surface));
                    // The image borrows the surface's pixels instead of copying them, so it
                    // follows later drawing by itself but depends on the surface memory staying in
                    // place.
                    s.image = XCreateImage(s.display, visual.visual, 24, ZPixmap, 0, pixels,
                                           static_cast<unsigned int>(width),
                                           static_cast<unsigned int>(height), 32,
                                           cairo_image_surface_get_stride(surface));
                    if (s.image)
                    {
                        // The surface holds native 32-bit words 0xAARRGGBB.
                        s.image->byte_order = LSBFirst;
                        s.image->bitmap_bit_order = LSBFirst;
                        // XInitImage must follow the changes of byte order, because it picks the
                        // pixel access functions from those fields.
                        ok = XInitImage(s.image) != 0;
                    }
                }
            }
        }
    }
    if (ok)
        s.open = true;
    else
        s.release();
}

X11Backend::~X11Backend()
{
    state->release();
}

bool X11Backend::isOpen() const
{
    return state->open;
}

unsigned long X11Backend::windowId() const
{
    return state->open ? state->window : 0;
}

void X11Backend::pumpEvents()
{
    State& s = *state;
    if (!s.open)
        return;
    ErrorTrap trap(s.display);
    // open is tested on each pass, as a DestroyNotify or a failed present during a handler may
    // have cleared it.
    while (s.open && XPending(s.display) > 0)
    {
        XEvent event;
        XNextEvent(s.display, &event);
        if (event.xany.window != s.window)
            continue;
        switch (event.type)
        {
        case Expose:
        {
            const XExposeEvent& e = event.xexpose;
            s.frame.invalidRect(CRect(e.x, e.y, e.x + e.width, e.y + e.height));
            break;
        }
        case ButtonPress:
        {
            const XButtonEvent& e = event.xbutton;
            const long bit = buttonBit(e.button);
            // A second button pressed while one is held is dropped, and so is its release below,
            // which leaves the frame with one press at a time.
            if (!bit || s.heldButton != 0)
                break;
            // An X button event carries the state from just before it, so the pressed button is
            // added by hand.
            long buttons = bit | modifierBits(e.state);
            // A press at time 1000, x 10 followed by one at time 1399, x 14 counts as double; time
            // 1400 or x 15 does not. Each accepted press replaces the remembered one, so a quick
            // third press is marked as well.
            if (e.button == s.lastPressButton && e.time - s.lastPressTime < kDoubleClickMs &&
                std::abs(e.x - s.lastPressX) <= kDoubleClickPixels &&
                std::abs(e.y - s.lastPressY) <= kDoubleClickPixels)
                buttons |= kDoubleClick;
            s.lastPressButton = e.button;
            s.lastPressTime = e.time;
            s.lastPressX = e.x;
            s.lastPressY = e.y;
            s.heldButton = e.button;
            CPoint where(e.x, e.y);
            s.frame.onMouseDown(where, buttons);
            break;
        }
        case ButtonRelease:
        {
            const XButtonEvent& e = event.xbutton;
            if (e.button != s.heldButton)
                break;
            s.heldButton = 0;
            const long buttons = buttonBit(e.button) | modifierBits(e.state);
            CPoint where(e.x, e.y);
            s.frame.onMouseUp(where, buttons);
            break;
        }
        case MotionNotify:
        {
            // Only the latest position of a burst of moves matters.
            while (XCheckTypedWindowEvent(s.display, s.window, MotionNotify, &event))
            {
            }
            const XMotionEvent& e = event.xmotion;
            // Moves take their buttons from the event's state, not from heldButton, so a drag with
            // button 1 and Shift gives kLButton and kShift, and a plain hover gives no button.
            const long buttons = heldButtonBits(e.state) | modifierBits(e.state);
            CPoint where(e.x, e.y);
            s.frame.onMouseMoved(where, buttons);
            break;
        }
        case DestroyNotify:
            // The host destroyed the parent, and our window with it.
            if (event.xdestroywindow.window == s.window)
            {
                // The server has already freed the window; with the id cleared, release does not
                // destroy it again.
                s.window = 0;
                s.open = false;
            }
            break;
        default:
            break;
        }
    }
    if (trap.failed())
        s.open = false;
}

void X11Backend::present(const CRect& rect)
{
    State& s = *state;
    if (!s.open)
        return;
    CRect r = rect;
    r.bound(CRect(0, 0, s.image->width, s.image->height));
    if (r.isEmpty())
        return;
    // XPutImage reads the pixel memory directly, so cairo must first finish any drawing it still
    // holds back.
    cairo_surface_flush(s.frame.getSurface());
    ErrorTrap trap(s.display);
    XPutImage(s.display, s.window, s.gc, s.image, static_cast<int>(r.left), static_cast<int>(r.top),
              static_cast<int>(r.left), static_cast<int>(r.top),
              static_cast<unsigned int>(r.width()), static_cast<unsigned int>(r.height()));
    // The wait also sends the queued image now instead of leaving it for a later X call.
    if (trap.failed())
        s.open = false;
}

} // namespace platform::gui
