/*
 * Runs the kit's X11 window against a private Xvfb server and checks drawing, clicks and the ways
 * a window can fail or vanish. The suite starts the server once and points DISPLAY at it. Each
 * test then acts as the host, with its own connection and parent window, and passes the window id
 * to a frame as its parent pointer. Because the two sides use separate connections, the host syncs
 * after its requests, and results are awaited by idling the frame until they show.
 */
#include "platform/vstgui/backend/X11Backend.h"
#include "platform/vstgui/Kit.h"
#include "tests/support/TestImages.h"

#include <gtest/gtest.h>

// After the test framework: Xlib defines macros (None, Bool, Status) that clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr std::uint32_t kPageColor = 0xff3060a0u;

/** An X server of our own (Xvfb on a free display) for the whole suite, or none when Xvfb cannot
 * be started; DISPLAY points at it while the tests run. */
class XServer
{
public:
    static bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0)
        {
            // The child keeps the write end open across exec; Xvfb reports its display number
            // there.
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            // Reached only if exec failed. _exit leaves without running the exit handlers or
            // flushing the streams copied from the test process.
            _exit(127);
        }
        // With the parent's copy closed, the read below sees end of file as soon as a failed child
        // exits, instead of waiting for the timeout.
        close(fds[1]);
        if (pid < 0)
        {
            close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        // Reads up to the newline, waiting at most 20 seconds for each byte; "99\n" yields "99"
        // and DISPLAY becomes ":99".
        while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
        {
            stop();
            return false;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }
    static void stop()
    {
        // kill treats 0 and -1 as groups of processes, so it must not run without a real child.
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

private:
    static inline pid_t pid = -1;
};

/** Records every press that reaches it with its buttons word. */
class PressProbe : public CView
{
public:
    explicit PressProbe(const CRect& r) : CView(r) {}
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override
    {
        presses.push_back(buttons);
        lastWhere = where;
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint&, const long& buttons) override
    {
        releases.push_back(buttons);
        return kMouseEventHandled;
    }
    std::vector<long> presses;
    std::vector<long> releases;
    CPoint lastWhere;
};

// An Xlib error handler is a plain function without user data, so the count has to be a global.
int hostErrors = 0;
int hostErrorHandler(Display*, XErrorEvent*)
{
    ++hostErrors;
    return 0;
}

/** A host's side of the display: its own connection and a mapped top-level parent window. */
class X11Frame : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { serverUp = XServer::start(); }
    static void TearDownTestSuite() { XServer::stop(); }

    void SetUp() override
    {
        // TearDown runs after a skip as well, with `host` still null, hence its checks.
        if (!serverUp)
            GTEST_SKIP() << "Xvfb could not be started";
        host = XOpenDisplay(nullptr);
        ASSERT_NE(host, nullptr);
        parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 120, 80, 0, 0, 0);
        XSelectInput(host, parent, SubstructureNotifyMask);
        XMapWindow(host, parent);
        // Waits until the server has created the window; otherwise another connection could use
        // its id too early.
        XSync(host, False);
        testimages::clearImages();
        testimages::addSolidImage(128, 60, 40, kPageColor);
    }
    void TearDown() override
    {
        if (host)
        {
            if (parent)
                XDestroyWindow(host, parent);
            XCloseDisplay(host);
        }
    }

    std::vector<Window> childrenOfParent()
    {
        XSync(host, False);
        Window root = 0;
        Window up = 0;
        Window* kids = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(host, parent, &root, &up, &kids, &count) != 0)
            result.assign(kids, kids + count);
        // Xlib allocates the list, and it stays null when the window has no children.
        if (kids)
            XFree(kids);
        return result;
    }

    std::uint32_t windowPixel(Window w, int x, int y)
    {
        XImage* image = XGetImage(host, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0));
        XDestroyImage(image);
        return p;
    }

    void sendButton(Window w, int type, unsigned int button, unsigned int state, int x, int y)
    {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = host;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(host);
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.button = button;
        e.xbutton.state = state;
        e.xbutton.same_screen = True;
        // With an empty event mask the event goes to the client that created window `w`, whatever
        // that client selected.
        XSendEvent(host, w, False, 0, &e);
        XFlush(host);
    }

    /** Idles the frame until `done` holds; false when it never does within a few seconds. */
    static bool idleUntil(CFrame& frame, const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            frame.idle();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static inline bool serverUp = false;
    Display* host = nullptr;
    Window parent = 0;
};

TEST_F(X11Frame, OpensAsChildWindowDrawsAndTakesClicks)
{
    auto* frame = new CFrame(CRect(0, 0, 60, 40), reinterpret_cast<void*>(parent), nullptr);
    ASSERT_TRUE(frame->hasWindow());
    auto* backend = dynamic_cast<platform::gui::X11Backend*>(frame->getBackend());
    ASSERT_NE(backend, nullptr);
    const Window child = backend->windowId();
    EXPECT_EQ(childrenOfParent(), std::vector<Window>{child});

    auto* image = new CBitmap(128);
    auto* page = new CViewContainer(CRect(0, 0, 60, 40), frame, image);
    image->forget();
    auto* probe = new PressProbe(CRect(0, 0, 30, 20));
    page->addView(probe);
    frame->addView(page);

    // The point lies outside the probe's 30 x 20 area, and a pixel read from the 24-bit screen is
    // compared without the alpha byte of kPageColor.
    EXPECT_TRUE(idleUntil(*frame, [&] { return windowPixel(child, 45, 30) == 0x3060a0u; }))
        << "the page is shown in the child window";

    struct Click
    {
        unsigned int button;
        unsigned int state;
        long expected;
    };
    const Click clicks[] = {
        {Button1, 0, kLButton},
        {Button1, ControlMask, kLButton | kApple}, // Command is the Control key
        {Button1, ShiftMask | Mod1Mask, kLButton | kShift | kAlt},
        {Button3, Mod4Mask, kRButton | kControl},
        {Button2, 0, kMButton},
    };
    for (const Click& c : clicks)
    {
        const std::size_t before = probe->presses.size();
        sendButton(child, ButtonPress, c.button, c.state, 12, 7);
        sendButton(child, ButtonRelease, c.button, c.state, 12, 7);
        // The release was sent after the press, so once it has arrived the press must have been
        // counted too.
        ASSERT_TRUE(idleUntil(*frame, [&] { return probe->releases.size() > before; }));
        ASSERT_EQ(probe->presses.size(), before + 1);
        // The clicks follow each other quickly on one spot and may carry the double-click flag,
        // which is not under test.
        EXPECT_EQ(probe->presses.back() & ~kDoubleClick, c.expected) << "button " << c.button;
        EXPECT_EQ(probe->lastWhere, CPoint(12, 7));
    }

    delete frame;
    EXPECT_TRUE(childrenOfParent().empty()) << "the child window goes with the frame";
}

TEST_F(X11Frame, BadParentLeavesTheFrameWithoutAWindowAndTheHostUndisturbed)
{
    XSetErrorHandler(&hostErrorHandler);
    hostErrors = 0;
    // An id the server never gave out, and the root of no screen.
    auto* frame = new CFrame(CRect(0, 0, 60, 40), reinterpret_cast<void*>(0x3ffffffful), nullptr);
    EXPECT_FALSE(frame->hasWindow());
    frame->setDirty(true);
    frame->idle();
    delete frame;
    // XSetErrorHandler returns the handler it replaces, so this call checks which one was in place
    // and also puts Xlib's default back.
    EXPECT_EQ(XSetErrorHandler(nullptr), &hostErrorHandler) << "the host's handler is restored";
    EXPECT_EQ(hostErrors, 0) << "our errors never reach the host's handler";
}

TEST_F(X11Frame, ParentDestroyedUnderAnOpenFrameClosesItsWindow)
{
    auto* frame = new CFrame(CRect(0, 0, 60, 40), reinterpret_cast<void*>(parent), nullptr);
    ASSERT_TRUE(frame->hasWindow());
    // The server destroys the frame's child window along with its parent.
    XDestroyWindow(host, parent);
    XSync(host, False);
    // Keeps TearDown from destroying the window a second time.
    parent = 0;
    EXPECT_TRUE(idleUntil(*frame, [&] { return !frame->hasWindow(); }));
    frame->draw(); // nothing left to show it in; must not fail
    delete frame;
}

TEST_F(X11Frame, NoDisplayLeavesTheFrameWithoutAWindow)
{
    // Copied into a string because setenv may invalidate the pointer from getenv.
    const std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":999", 1); // no server there
    auto* frame = new CFrame(CRect(0, 0, 60, 40), reinterpret_cast<void*>(parent), nullptr);
    // Restored before the first check, so that later tests find the server whatever happens here.
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_FALSE(frame->hasWindow());
    frame->idle();
    delete frame;
}

} // namespace
