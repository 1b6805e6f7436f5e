/*
 * Detaches a dying editor from its effect, which also clears the has-editor flag.
 */
#include "platform/vst/EditorBase.h"

#include "platform/vst/EffectBase.h"

AEffEditor::~AEffEditor()
{
    if (effect != nullptr && effect->getEditor() == this)
    {
        effect->setEditor(nullptr);
    }
}
