#include "au/BRS_AUCocoaUI.h"

#include "au/AUPlug.h"
#include "au/ModuleBundle.h"
#include "platform/vst/EditorBase.h"
#include "platform/vst/EffectBase.h"
#include "platform/vstgui/GuiEditor.h"
#include "platform/vstgui/backend/OffscreenWindow.h"

#include <string>
#include <vector>

namespace
{

constexpr double kIdleInterval = 1.0 / 60; // s

Class gViewClass = nullptr;

/** The effect of `unit` through property 5000; null when the unit does not answer (a closed
    unit's handle fails). */
AudioEffect* effectOf(AudioUnit unit)
{
    AudioEffect* effect = nullptr;
    UInt32 size = sizeof(void*);
    AudioUnitGetProperty(unit, kAUPlugProperty_Effect, kAudioUnitScope_Global, 0, &effect, &size);
    return effect;
}

AEffEditor* editorOf(AudioUnit unit)
{
    AudioEffect* effect = effectOf(unit);
    return effect != nullptr ? effect->getEditor() : nullptr;
}

/** The host's mouse buttons and modifiers as the kit's button word. */
long kitButtons(UInt32 buttons, UInt32 modifiers)
{
    long out = 0;
    const auto add = [&out](bool on, long bit)
    {
        if (on)
        {
            out |= bit;
        }
    };
    add((buttons & 1u) != 0, kLButton);
    add((buttons & 2u) != 0, kRButton);
    add((buttons & 4u) != 0, kMButton);
    add((modifiers & 1u) != 0, kShift);
    add((modifiers & 2u) != 0, kControl);
    add((modifiers & 4u) != 0, kAlt);
    return out;
}

void* locateBundle()
{
    return qfb::au::moduleBundle();
}

/** Enters the view class into this module's bundle registry and gives the kit its bundle, as a
    Mac bundle's code does when it loads. */
[[gnu::constructor]] void registerViewClass()
{
    platform::gui::setBundleLocator(&locateBundle);
    const std::string bundle = qfb::au::moduleBundlePath();
    if (bundle.empty())
    {
        return;
    }
    gViewClass =
        platform::mac::registerClass(bundle.c_str(), "BRS_AUCocoaUI", NSView::classObject(),
                                     &platform::mac::makeInstance<BRS_AUCocoaUI>);
}

} // namespace

namespace qfb::au
{

/** The offscreen parent of one view's editor: a window registered under the view's address,
    whose frame's pixels the view shows and to whose frame the host's mouse events go. */
class EditorSurface final : public platform::mac::ViewContent
{
public:
    EditorSurface(const void* key, int frameWidth, int frameHeight)
        : window(key), width(frameWidth), height(frameHeight),
          argb(static_cast<std::size_t>(frameWidth) * static_cast<std::size_t>(frameHeight))
    {
    }

    platform::mac::ViewPixels pixels() const override
    {
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] = window.pixel(x, y);
            }
        }
        return {width, height, static_cast<std::size_t>(width) * sizeof(UInt32), argb.data()};
    }

    void mouseDown(NSPoint where, UInt32 buttons, UInt32 modifiers) override
    {
        window.mouseDown(static_cast<CCoord>(where.x), static_cast<CCoord>(where.y),
                         kitButtons(buttons, modifiers));
    }

    void mouseMoved(NSPoint where, UInt32 buttons, UInt32 modifiers) override
    {
        window.mouseMoved(static_cast<CCoord>(where.x), static_cast<CCoord>(where.y),
                          kitButtons(buttons, modifiers));
    }

    void mouseUp(NSPoint where, UInt32 buttons, UInt32 modifiers) override
    {
        window.mouseUp(static_cast<CCoord>(where.x), static_cast<CCoord>(where.y),
                       kitButtons(buttons, modifiers));
    }

private:
    platform::gui::OffscreenWindow window;
    int width;                        // pixels
    int height;                       // pixels
    mutable std::vector<UInt32> argb; // the frame's pixels as last shown
};

} // namespace qfb::au

extern "C" CFStringRef GetAUCocoaUIViewClassName()
{
    return CFSTR("BRS_AUCocoaUI");
}

Class BRS_AUCocoaUI::classObject()
{
    return gViewClass;
}

BRS_AUCocoaUI::BRS_AUCocoaUI() = default;

Class BRS_AUCocoaUI::getClass() const
{
    return gViewClass;
}

unsigned BRS_AUCocoaUI::interfaceVersion()
{
    return 0;
}

CFStringRef BRS_AUCocoaUI::description() const
{
    return CFSTR("Quillfen Cocoa UI");
}

NSView* BRS_AUCocoaUI::uiViewForAudioUnit(AudioUnit unit, NSSize /*size*/)
{
    auto* view = static_cast<BRS_AUCocoaUI*>(getClass()->alloc());
    if (view == nullptr)
    {
        return nullptr;
    }
    BRS_AUCocoaUI* made = view->initWithAudioUnit(unit);
    if (made == nullptr)
    {
        return nullptr;
    }
    made->autorelease();
    return made;
}

BRS_AUCocoaUI* BRS_AUCocoaUI::initWithAudioUnit(AudioUnit unit)
{
    if (initWithFrame(NSZeroRect) == nullptr)
    {
        return nullptr;
    }
    _audioUnit = unit;
    if (AEffEditor* editor = editorOf(unit))
    {
        ERect* rect = nullptr;
        editor->getRect(&rect);
        if (rect != nullptr)
        {
            const int width = rect->right - rect->left;
            const int height = rect->bottom - rect->top;
            setFrame(NSMakeRect(rect->left, rect->top, width, height));
            // The editor's parent is this view: an offscreen window under its address.
            surface = std::make_unique<qfb::au::EditorSurface>(this, width, height);
            setContent(surface.get());
        }
        editor->open(this);
    }
    NSDictionary* info = platform::mac::dictionaryWithObjectForKey(
        platform::mac::numberWithUnsignedLongLong(reinterpret_cast<unsigned long long>(unit)),
        CFSTR("AudioUnit"));
    // The timer's target is the class, so the timer never keeps the view alive.
    _idleTimer = static_cast<NSTimer*>(
        NSTimer::scheduledTimerWithTimeInterval(kIdleInterval, getClass(), &onIdleTimer, info, true)
            ->retain());
    return this;
}

void BRS_AUCocoaUI::onIdleTimer(NSObject* /*target*/, NSTimer* timer)
{
    const auto* number = static_cast<NSNumber*>(platform::mac::objectForKey(
        static_cast<NSDictionary*>(timer->userInfo()), CFSTR("AudioUnit")));
    // The unit's handle, stored when the timer was made; a number, not an address.
    auto* unit = reinterpret_cast<AudioUnit>( // NOLINT(performance-no-int-to-ptr)
        platform::mac::unsignedLongLongValue(number));
    if (AEffEditor* editor = editorOf(unit))
    {
        editor->idle();
    }
}

BRS_AUCocoaUI::~BRS_AUCocoaUI()
{
    if (_idleTimer != nullptr)
    {
        _idleTimer->invalidate();
        _idleTimer->release();
        _idleTimer = nullptr;
    }
    if (_audioUnit != nullptr)
    {
        if (AEffEditor* editor = editorOf(_audioUnit))
        {
            editor->close();
        }
    }
    setContent(nullptr);
}
