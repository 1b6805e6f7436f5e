// The editor factory of a build without an editor: the effect under test has none, and the test
// program links no control kit and no window system.

#include "plugin/EditorFactory.h"

AEffEditor* createEffectEditor(AudioEffect* /*effect*/)
{
    return nullptr;
}
