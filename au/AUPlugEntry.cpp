// The component entry of the Audio Unit deliverable. Compiled into the deliverable (not into
// qfb_au), so that the module exports exactly its entry points.

#include "au/AUPlug.h"

/** The Component Manager calls this for every selector of every instance: the open selector makes
    an AUPlug under the AU SDK's open lock, every other selector goes to the unit's dispatch; an
    exception becomes the answer (-108 for a failed allocation, a thrown status itself, -1 for
    anything else). */
extern "C" __attribute__((visibility("default"))) ComponentResult
AUPlugEntry(ComponentParameters* params, AUPlug* instance)
{
    return ComponentEntryPoint<AUPlug>::Dispatch(params, instance);
}
