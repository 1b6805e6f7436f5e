#pragma once

// The bundle this module was loaded from: the `.component` folder that holds it, found from the
// module's own address. Any thread.

#include "platform/mac/CfApi.h"

#include <string>

namespace qfb::au
{

/** The absolute path of the nearest folder above this module whose name ends in ".component";
    empty when the module lies in none. */
std::string moduleBundlePath();

/** The bundle of moduleBundlePath(), made once and kept for the life of the process (bundles are
    one object per folder); null when the module lies in no bundle. */
CFBundleRef moduleBundle();

} // namespace qfb::au
