/*
 * Opens an X11 window for a plug-in editor, drives it with pointer moves and clicks, and saves its
 * pixels as a PNG. Everything hangs on one display connection: `open` creates it, the other
 * operations refuse or do nothing without it, and `close` ends it. X errors arrive asynchronously,
 * so they are collected in a file-wide variable and read after a round trip to the server. A click
 * uses the position stored by the last pointer move, so the move has to come first.
 */
#include "tools/brs-host/EditorWindow.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <cstdint>
#include <cstdlib>

namespace brshost
{
namespace
{

constexpr int kMaxSide = 8192; // pixels; far above any editor, below X's 16-bit limits

// Last X error seen while a window is open; Xlib's default handler would end the process.
int lastXError = 0;

// Xlib ignores the return value. A later error overwrites an earlier one, so the variable holds
// the latest only.
int recordXError(Display* /*display*/, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

// Counts the zero bits below the mask: 0xFF00 gives 8. The test for zero keeps an empty mask from
// looping forever.
int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales a masked channel to 0..255 whatever its bit width.
std::uint32_t channel(unsigned long pixel, unsigned long mask)
{
    // An empty mask would make `max` zero and the division below invalid.
    if (mask == 0)
        return 0;
    const unsigned long raw = (pixel & mask) >> shiftOf(mask);
    const unsigned long max = mask >> shiftOf(mask);
    // Adding half of `max` rounds to the nearest value. With the 5-bit mask 0xF800, raw 16 gives
    // (4080 + 15) / 31 = 132, and the full value 31 gives 255.
    return static_cast<std::uint32_t>((raw * 255UL + max / 2) / max);
}

} // namespace

EditorWindow::~EditorWindow()
{
    close();
}

bool EditorWindow::open(int width, int height, const std::string& title, std::string& error)
{
    // Opening again first drops the earlier window and connection, so neither leaks.
    close();
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    {
        error = "editor size " + std::to_string(width) + "x" + std::to_string(height) +
                " is out of range";
        return false;
    }
    display = XOpenDisplay(nullptr);
    if (!display)
    {
        const char* name = std::getenv("DISPLAY");
        error = std::string("cannot open X display '") + (name ? name : "") +
                "' (set DISPLAY, or run under xvfb-run -a)";
        return false;
    }
    // The handler is global to the process. It is replaced only once a connection exists, because
    // `close` restores the old one only when `display` is set.
    previousHandler = XSetErrorHandler(recordXError);
    lastXError = 0;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    hasXTest = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) != 0;

    const int screen = XDefaultScreen(display);
    window = XCreateSimpleWindow(display, XRootWindow(display, screen), 0, 0,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                 XBlackPixel(display, screen), XBlackPixel(display, screen));
    w = width;
    h = height;
    XStoreName(display, window, title.c_str());
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    // Equal minimum and maximum sizes ask the window manager to keep the window at exactly this
    // size.
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(display, window, &hints);
    // Has to come before the mapping, or the MapNotify event awaited below might never be
    // delivered.
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);
    XMapWindow(display, window);
    XEvent event;
    do
    {
        XWindowEvent(display, window, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    // Waits until the server has handled all requests so far, so that their errors have reached
    // recordXError before the check.
    XSync(display, False);
    if (lastXError != 0)
    {
        error = "the X server refused the editor window (error " + std::to_string(lastXError) + ")";
        close();
        return false;
    }
    return true;
}

void EditorWindow::close()
{
    if (!display)
        return;
    if (window)
    {
        XDestroyWindow(display, window);
        window = 0;
    }
    // Errors from destroying the window must arrive while recordXError is still installed; the
    // previous handler might end the process.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    previousHandler = nullptr;
    XCloseDisplay(display);
    display = nullptr;
}

void EditorWindow::resize(int width, int height)
{
    if (!display || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return;
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    // The hints change before the size, because the old ones still tie the window to its former
    // dimensions.
    XSetWMNormalHints(display, window, &hints);
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
    // saveScreenshot takes its image size from these, so they have to follow the window.
    w = width;
    h = height;
}

void EditorWindow::pumpEvents()
{
    if (!display)
        return;
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
    }
    XFlush(display);
}

bool EditorWindow::movePointer(int x, int y, std::string& error)
{
    if (!display)
    {
        error = "no editor window";
        return false;
    }
    // Stored even without XTEST, because sendSynthetic aims at this position.
    pointerX = x;
    pointerY = y;
    if (!hasXTest)
        return true;
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // XTEST moves the pointer in screen coordinates. With the window at (100, 50), the point (10,
    // 20) becomes (110, 70).
    XTranslateCoordinates(display, window, XDefaultRootWindow(display), x, y, &rootX, &rootY,
                          &child);
    XTestFakeMotionEvent(display, XDefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
    return true;
}

bool EditorWindow::button(bool press, std::string& error)
{
    if (!display)
    {
        error = "no editor window";
        return false;
    }
    if (!hasXTest)
        return sendSynthetic(press, error);
    XTestFakeButtonEvent(display, 1, press ? True : False, CurrentTime);
    XSync(display, False);
    return true;
}

bool EditorWindow::sendSynthetic(bool press, std::string& error)
{
    const Window root = XDefaultRootWindow(display);
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, root, pointerX, pointerY, &rootX, &rootY, &child);
    // The deepest window under the point receives the event, as a real click would.
    Window target = window;
    int localX = pointerX;
    int localY = pointerY;
    // Goes one level down per pass: the call converts the point to `target` coordinates and
    // reports the child under it, and no child means the deepest window is found. For root point
    // (110, 70) and a child at root (105, 55), the event gets local (5, 15).
    for (;;)
    {
        child = 0;
        int x = 0;
        int y = 0;
        if (!XTranslateCoordinates(display, root, target, rootX, rootY, &x, &y, &child))
            break;
        localX = x;
        localY = y;
        if (child == 0)
            break;
        target = child;
    }
    XEvent event{};
    event.xbutton.type = press ? ButtonPress : ButtonRelease;
    event.xbutton.display = display;
    event.xbutton.window = target;
    event.xbutton.root = root;
    event.xbutton.time = CurrentTime;
    event.xbutton.x = localX;
    event.xbutton.y = localY;
    event.xbutton.x_root = rootX;
    event.xbutton.y_root = rootY;
    // X reports the buttons held just before the event: none for a press, button 1 for its
    // release.
    event.xbutton.state = press ? 0 : Button1Mask;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    // With propagation on, an event that no client selected on `target` is passed up to its
    // ancestors.
    if (!XSendEvent(display, target, True, press ? ButtonPressMask : ButtonReleaseMask, &event))
    {
        error = "the X server did not take the synthetic click";
        return false;
    }
    XSync(display, False);
    return true;
}

bool EditorWindow::saveScreenshot(const std::string& path, std::string& error)
{
    if (!display)
    {
        error = "no editor window";
        return false;
    }
    // Earlier errors are flushed out before the reset, so the number reported below belongs to
    // XGetImage.
    XSync(display, False);
    lastXError = 0;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image)
    {
        error = "cannot read the window's pixels (X error " + std::to_string(lastXError) + ")";
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    {
        XDestroyImage(image);
        // Cairo returns an error object rather than null, so it is destroyed on this path too.
        cairo_surface_destroy(surface);
        error = "cannot allocate the screenshot image";
        return false;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
    {
        // The stride counts bytes and may include padding, so the offset is applied before the
        // cast to 32-bit pixels.
        auto* row =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x)
        {
            const unsigned long pixel = XGetPixel(image, x, y);
            // RGB24 keeps red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7 of a 32-bit
            // word; the top byte is unused.
            row[x] = channel(pixel, image->red_mask) << 16 |
                     channel(pixel, image->green_mask) << 8 | channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    // Cairo has to be told that the pixels were changed directly, before it reads them for the
    // PNG.
    cairo_surface_mark_dirty(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
    {
        error = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

} // namespace brshost
