// The editor factory of the deliverables that show this editor: the effect's constructor calls it.

#include "plugin/EditorFactory.h"
#include "editor/EffectEditor.h"

AEffEditor* createEffectEditor(AudioEffect* effect)
{
    return new EffectEditor(effect);
}
