// The editor factory of a deliverable built without an editor (the 32-bit build, which has no
// drawing library): the effect then has no editor.

#include "plugin/EditorFactory.h"

AEffEditor* createEffectEditor(AudioEffect* /*effect*/)
{
    return nullptr;
}
