#pragma once

#include <X11/Xlib.h>

#include <string>

namespace brshost
{

/**
 * A top-level X11 window that hosts a plug-in editor, as a Linux VST host's container window.
 *
 * Owns its own Display connection (opened in `open`, closed in `close` or the destructor); the
 * plug-in opens a connection of its own and creates a child window inside `xid()`. Clicks are
 * sent through the XTEST extension when the server has it (the pointer really moves there), else
 * as synthetic button events to the deepest window under the point. While the window is open, X
 * errors are recorded instead of ending the process. Single-threaded: the thread that opens it
 * calls everything.
 */
class EditorWindow
{
public:
    EditorWindow() = default;
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    /** Connects to $DISPLAY and maps a window of width x height pixels (1..8192 each). */
    bool open(int width, int height, const std::string& title, std::string& error);
    void close();

    Window xid() const { return window; }
    int width() const { return w; }  // pixels
    int height() const { return h; } // pixels

    /** Resizes the window to width x height pixels (1..8192 each) and waits for the server. */
    void resize(int width, int height);

    /** Reads and drops the window's pending events and flushes requests. */
    void pumpEvents();

    /** Moves the pointer to (x, y) in window pixels. */
    bool movePointer(int x, int y, std::string& error);

    /** Presses (true) or releases (false) button 1 where the pointer was last moved. */
    bool button(bool press, std::string& error);

    /** Saves the window's pixels (with the plug-in's child windows) as a PNG file. */
    bool saveScreenshot(const std::string& path, std::string& error);

private:
    bool sendSynthetic(bool press, std::string& error);

    Display* display = nullptr;
    Window window = 0;
    int w = 0;
    int h = 0;
    int pointerX = 0;
    int pointerY = 0;
    bool hasXTest = false;
    XErrorHandler previousHandler = nullptr;
};

} // namespace brshost
