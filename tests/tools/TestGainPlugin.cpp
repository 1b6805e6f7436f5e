// A tiny VST 2.4 plug-in that brs-host's tests load: a gain with two parameters (Gain: factor
// 2 x value; Invert: polarity when >= 0.5), three programs and an editor that fills an X11 child
// window with a colour whose red part is the Gain value. A click in the left half sets Gain to
// 0.25, in the right half to 0.75; a drag with the button held sets it to x / width.
// Environment: QFB_TEST_PLUGIN_LOG names a file that receives one line per host request that
// matters to the host's sequence; QFB_TEST_PLUGIN_NO_EDITOR set to anything hides the editor.
// Built with TEST_PLUGIN_LEGACY_ENTRY, the entry point is exported as "main" only.

#include "platform/vst/Vst24Abi.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int kNumParams = 2;
constexpr int kNumPrograms = 3;
constexpr short kEditorWidth = 200;  // pixels
constexpr short kEditorHeight = 120; // pixels

// The values stand in parameter order, index 0 for Gain and index 1 for Invert, the same order as
// in Plugin::values.
struct Program
{
    const char* name;
    float values[kNumParams];
};

// The first entry equals the starting values in Plugin, so a new instance, whose program is 0,
// already agrees with its program.
constexpr Program kPrograms[kNumPrograms] = {
    {"Unity", {0.5f, 0.0f}},
    {"Half", {0.25f, 0.0f}},
    {"Inverted", {0.5f, 1.0f}},
};

// A null display means that the editor is closed; drawing, idling and closing then return at once.
// The dirty flag gathers requests to repaint until idleEditor meets them with one drawing.
struct Editor
{
    Display* display = nullptr;
    Window window = 0;
    bool dragging = false;
    bool dirty = true;
};

// One instance, allocated in VSTPluginMain and deleted at effClose. The AEffect handed to the host
// is a member, so the host's pointer is good for as long as the Plugin lives. Its object field
// points back here, which self() depends on.
struct Plugin
{
    AEffect effect{};
    audioMasterCallback host = nullptr;
    float values[kNumParams] = {0.5f, 0.0f};
    int program = 0;
    // An ERect lists top, left, bottom, right, so the height comes before the width.
    ERect rect{0, 0, kEditorHeight, kEditorWidth};
    Editor editor;
    std::FILE* log = nullptr;
};

Plugin* self(AEffect* e)
{
    return static_cast<Plugin*>(e->object);
}

void logLine(Plugin* p, const char* text)
{
    if (p->log)
    {
        std::fprintf(p->log, "%s\n", text);
        // Flushing after each line lets another process read the log while the plug-in is still
        // loaded, and keeps the lines if the host crashes.
        std::fflush(p->log);
    }
}

void copyText(void* ptr, const char* text, std::size_t limit)
{
    if (!ptr)
        return;
    // strncpy fills exactly limit bytes: it pads a shorter text with zeros and leaves a longer one
    // without a terminator. The next line adds that terminator at ptr[limit], so the buffer must
    // hold limit + 1 bytes.
    std::strncpy(static_cast<char*>(ptr), text, limit);
    static_cast<char*>(ptr)[limit] = '\0';
}

void drawEditor(Plugin* p)
{
    Editor& ed = p->editor;
    if (!ed.display)
        return;
    // Adding 0.5 before the cast rounds to the nearest step: Gain 0.25 gives 63.75 + 0.5, cut to
    // 64, and so the pixel 0x408040.
    const auto red = static_cast<unsigned long>(p->values[0] * 255.0f + 0.5f);
    const unsigned long pixel = red << 16 | 0x80UL << 8 | 0x40UL; // 24-bit TrueColor
    GC gc = XCreateGC(ed.display, ed.window, 0, nullptr);
    XSetForeground(ed.display, gc, pixel);
    XFillRectangle(ed.display, ed.window, gc, 0, 0, kEditorWidth, kEditorHeight);
    XFreeGC(ed.display, gc);
    XFlush(ed.display);
    ed.dirty = false;
}

void setValue(Plugin* p, int index, float value)
{
    p->values[index] = value;
    // Marks the editor instead of drawing, so a change through setParameter or a program makes no
    // X11 call; the next effEditIdle repaints.
    p->editor.dirty = true;
}

void edit(Plugin* p, float value)
{
    // The begin and end calls bracket the change as one gesture. The value is stored before
    // audioMasterAutomate, so a host that calls getParameter from its callback reads the new one.
    p->host(&p->effect, audioMasterBeginEdit, 0, 0, nullptr, 0.0f);
    setValue(p, 0, value);
    p->host(&p->effect, audioMasterAutomate, 0, 0, nullptr, value);
    p->host(&p->effect, audioMasterEndEdit, 0, 0, nullptr, 0.0f);
}

void idleEditor(Plugin* p)
{
    Editor& ed = p->editor;
    if (!ed.display)
        return;
    // Empties the whole queue before painting, so a burst of motion events reports each value to
    // the host but costs a single redraw.
    while (XPending(ed.display) > 0)
    {
        XEvent ev;
        XNextEvent(ed.display, &ev);
        if (ev.type == Expose)
            ed.dirty = true;
        if (ev.type == ButtonPress)
        {
            ed.dragging = true;
            edit(p, ev.xbutton.x < kEditorWidth / 2 ? 0.25f : 0.75f);
        }
        if (ev.type == MotionNotify && ed.dragging)
        {
            // While a button is held, X11 keeps reporting the pointer outside the window, with x
            // below 0 or above the width. Clamping keeps Gain in 0..1: x = 50 gives 0.25, x = 260
            // gives 1.
            const int x =
                ev.xmotion.x < 0 ? 0 : (ev.xmotion.x > kEditorWidth ? kEditorWidth : ev.xmotion.x);
            edit(p, static_cast<float>(x) / kEditorWidth);
        }
        if (ev.type == ButtonRelease)
            ed.dragging = false;
    }
    if (ed.dirty)
        drawEditor(p);
}

VstIntPtr openEditor(Plugin* p, void* parent)
{
    Editor& ed = p->editor;
    // A second open without a close is refused, as it would overwrite the connection and window
    // still in use.
    if (ed.display || !parent)
        return 0;
    ed.display = XOpenDisplay(nullptr);
    if (!ed.display)
        return 0;
    ed.window = XCreateSimpleWindow(ed.display, reinterpret_cast<Window>(parent), 0, 0,
                                    kEditorWidth, kEditorHeight, 0, 0, 0);
    XSelectInput(ed.display, ed.window,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask);
    XMapWindow(ed.display, ed.window);
    // Waits until the server has handled the requests, so the host can find the child window
    // through its own connection as soon as this call returns.
    XSync(ed.display, False);
    ed.dirty = true;
    return 1;
}

void closeEditor(Plugin* p)
{
    Editor& ed = p->editor;
    if (!ed.display)
        return;
    XDestroyWindow(ed.display, ed.window);
    XCloseDisplay(ed.display);
    // Back to a null display, so a later close does nothing and the editor can be opened again.
    ed = Editor{};
}

VstIntPtr dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt)
{
    Plugin* p = self(e);
    char line[64];
    switch (opcode)
    {
    case effOpen:
        logLine(p, "open");
        return 0;
    case effClose:
        logLine(p, "close");
        // Closes an editor the host left open. This and the log come before the delete, which also
        // frees the AEffect: the host must not use its pointer afterwards.
        closeEditor(p);
        if (p->log)
            std::fclose(p->log);
        delete p;
        return 1;
    case effSetProgram:
        // A number out of range changes nothing and writes no log line, which keeps p->program a
        // valid index into kPrograms for effGetProgramName.
        if (value >= 0 && value < kNumPrograms)
        {
            p->program = static_cast<int>(value);
            for (int i = 0; i < kNumParams; ++i)
                setValue(p, i, kPrograms[p->program].values[i]);
            std::snprintf(line, sizeof line, "program %d", p->program);
            logLine(p, line);
        }
        return 0;
    case effGetProgram:
        return p->program;
    case effGetProgramName:
        copyText(ptr, kPrograms[p->program].name, kVstMaxProgNameLen);
        return 0;
    case effGetProgramNameIndexed:
        if (index < 0 || index >= kNumPrograms)
            return 0;
        copyText(ptr, kPrograms[index].name, kVstMaxProgNameLen);
        return 1;
    case effGetParamName:
        copyText(ptr, index == 0 ? "Gain" : "Invert", kVstMaxParamStrLen);
        return 0;
    case effGetParamLabel:
        copyText(ptr, index == 0 ? "x" : "", kVstMaxParamStrLen);
        return 0;
    case effGetParamDisplay:
        // Shows the factor, not the raw value: 0.25 reads "0.500".
        if (index == 0)
            std::snprintf(line, sizeof line, "%.3f", static_cast<double>(2.0f * p->values[0]));
        else
            std::snprintf(line, sizeof line, "%s", p->values[1] >= 0.5f ? "on" : "off");
        copyText(ptr, line, kVstMaxParamStrLen);
        return 0;
    case effSetSampleRate:
        std::snprintf(line, sizeof line, "rate %g", static_cast<double>(opt));
        logLine(p, line);
        return 0;
    case effSetBlockSize:
        std::snprintf(line, sizeof line, "block %lld", static_cast<long long>(value));
        logLine(p, line);
        return 0;
    case effMainsChanged:
        logLine(p, value ? "mains 1" : "mains 0");
        return 0;
    case effEditGetRect:
        if (!ptr)
            return 0;
        *static_cast<ERect**>(ptr) = &p->rect;
        return 1;
    case effEditOpen:
        logLine(p, "editor open");
        return openEditor(p, ptr);
    case effEditClose:
        logLine(p, "editor close");
        closeEditor(p);
        return 0;
    case effEditIdle:
        idleEditor(p);
        return 0;
    case effGetEffectName:
        copyText(ptr, "Test Gain", kVstMaxEffectNameLen);
        return 1;
    case effGetVendorString:
        copyText(ptr, "Quillfen Tests", kVstMaxVendorStrLen);
        return 1;
    case effGetProductString:
        copyText(ptr, "Test Gain Product", kVstMaxProductStrLen);
        return 1;
    case effGetVendorVersion:
        return 7;
    case effGetPlugCategory:
        return kPlugCategEffect;
    case effGetVstVersion:
        return kVstVersion;
    case effCanDo:
        if (!ptr)
            return 0;
        // The answers follow the VST convention: 1 is yes, -1 is no and 0 is don't know.
        if (std::strcmp(static_cast<char*>(ptr), "bypass") == 0 ||
            std::strcmp(static_cast<char*>(ptr), "2in2out") == 0)
            return 1;
        if (std::strcmp(static_cast<char*>(ptr), "receiveVstMidiEvent") == 0)
            return -1;
        return 0;
    default:
        return 0;
    }
}

void processReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    Plugin* p = self(e);
    // A null second input means mono: the left sample then feeds both sides. The pointer array
    // itself must still have two entries, as must outputs, whose second may be null too.
    const bool mono = inputs[1] == nullptr;
    char line[64];
    std::snprintf(line, sizeof line, "process %d%s", frames, mono ? " mono" : "");
    logLine(p, line);
    // Worked out once per block: Gain 0.25 with Invert at 1 gives 2 x 0.25 x -1 = -0.5.
    const float gain = 2.0f * p->values[0] * (p->values[1] >= 0.5f ? -1.0f : 1.0f);
    for (VstInt32 i = 0; i < frames; ++i)
    {
        // Both inputs are read before either output is written, so a host may pass the same
        // buffers for input and output.
        const float left = inputs[0][i];
        const float right = mono ? left : inputs[1][i];
        outputs[0][i] = gain * left;
        if (outputs[1])
            outputs[1][i] = gain * right;
    }
}

void setParameter(AEffect* e, VstInt32 index, float value)
{
    if (index >= 0 && index < kNumParams)
        setValue(self(e), index, value);
}

float getParameter(AEffect* e, VstInt32 index)
{
    return index >= 0 && index < kNumParams ? self(e)->values[index] : 0.0f;
}

} // namespace

#ifdef TEST_PLUGIN_LEGACY_ENTRY
// Older plug-ins export their entry only under the name "main"; the label gives it that name.
extern "C" __attribute__((visibility("default"))) AEffect*
VSTPluginMain(audioMasterCallback host) __asm__("main");
#endif

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    // Asked with a null effect because none exists yet. A host that answers version 0 gets no
    // plug-in, and nothing has been allocated by then.
    if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    auto* p = new Plugin;
    p->host = host;
    // Append mode lets several instances or runs add to one file. If it cannot be opened, log
    // stays null and logLine does nothing.
    if (const char* path = std::getenv("QFB_TEST_PLUGIN_LOG"))
        p->log = std::fopen(path, "a");
    AEffect& e = p->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numPrograms = kNumPrograms;
    e.numParams = kNumParams;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsCanMono;
    if (!std::getenv("QFB_TEST_PLUGIN_NO_EDITOR"))
        e.flags |= effFlagsHasEditor;
    // Has to be set before the host's first call, since the callbacks find their Plugin through
    // it.
    e.object = p;
    e.uniqueID = 'T' << 24 | 'g' << 16 | 'A' << 8 | 'n';
    e.version = 3;
    return &e;
}
