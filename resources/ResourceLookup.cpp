/*
 * Finds an embedded file's bytes and size by a linear, case-sensitive name search of the build's
 * table.
 */
#include "platform/vstgui/ResourceLookup.h"

#include "resources/EmbeddedFile.h"

#include <cstring>

namespace platform::gui
{

ResourceData findResource(const char* name)
{
    // strcmp requires a non-null pointer, so null is answered here, with the same
    // value-initialised result as an unknown name.
    if (name == nullptr)
    {
        return {};
    }
    for (std::size_t i = 0; i < resources::kEmbeddedFileCount; ++i)
    {
        const resources::EmbeddedFile& file = resources::kEmbeddedFiles[i];
        if (std::strcmp(file.name, name) == 0)
        {
            return {file.bytes, file.size};
        }
    }
    return {};
}

} // namespace platform::gui
