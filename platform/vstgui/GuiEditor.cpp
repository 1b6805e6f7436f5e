/*
 * Connects the host's editor calls to the kit's frame and passes edits back to the effect. The
 * constructor makes the editor known to its effect, but the frame stays null until a derived
 * editor builds one, so idle and draw do nothing before that. The knob mode and the bundle pointer
 * are shared by the editors rather than held in each.
 */
#include "platform/vstgui/GuiEditor.h"

#include "platform/vst/EffectBase.h"
#include "platform/vstgui/DrawContext.h"
#include "platform/vstgui/Frame.h"

VstInt32 AEffGUIEditor::knobMode = kCircularMode;

void* gBundleRef = nullptr;

namespace
{
platform::gui::BundleLocator bundleLocator = nullptr;
} // namespace

void platform::gui::setBundleLocator(BundleLocator locator)
{
    bundleLocator = locator;
}

AEffGUIEditor::AEffGUIEditor(AudioEffect* owner) : AEffEditor(owner)
{
    // Without a locator gBundleRef keeps its earlier value.
    if (bundleLocator)
        gBundleRef = bundleLocator();
    if (effect)
        effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() = default;

bool AEffGUIEditor::getRect(ERect** ppRect)
{
    *ppRect = &rect;
    return true;
}

bool AEffGUIEditor::open(void* ptr)
{
    AEffEditor::open(ptr);
    return true;
}

void AEffGUIEditor::idle()
{
    if (frame)
        frame->idle();
}

bool AEffGUIEditor::onKeyDown(VstKeyCode&)
{
    return false;
}

bool AEffGUIEditor::onKeyUp(VstKeyCode&)
{
    return false;
}

bool AEffGUIEditor::onWheel(float)
{
    return false;
}

bool AEffGUIEditor::setKnobMode(VstInt32 val)
{
    knobMode = val;
    return true;
}

void AEffGUIEditor::draw(ERect* pRect)
{
    if (!frame)
        return;
    if (!pRect)
    {
        frame->draw();
        return;
    }
    CDrawContext context(frame, nullptr, systemWindow);
    frame->drawRect(&context, CRect(pRect->left, pRect->top, pRect->right, pRect->bottom));
}

VstInt32 AEffGUIEditor::mouse(VstInt32, VstInt32)
{
    return 0;
}

void AEffGUIEditor::doIdleStuff() {}

long AEffGUIEditor::getKnobMode() const
{
    return knobMode;
}

void AEffGUIEditor::beginEdit(long index)
{
    // The cast gives null for a null effect or one that is not an AudioEffectX, and the edit is
    // then dropped.
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect))
        fx->beginEdit(static_cast<VstInt32>(index));
}

void AEffGUIEditor::endEdit(long index)
{
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect))
        fx->endEdit(static_cast<VstInt32>(index));
}
