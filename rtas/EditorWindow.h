#pragma once

// How the editor's frame reaches the host's window stand-in: the deliverable with the editor
// links a definition that shows the frame offscreen in the window (through the control kit's
// offscreen parents), the build without an editor one that answers null.

#include "platform/carbon/CarbonTypes.h"

#include <memory>

namespace qfb::rtas
{

/** The link between one host window and the editor frames opened in it; ends when deleted. */
class EditorWindow
{
public:
    EditorWindow() = default;
    virtual ~EditorWindow() = default;
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;
};

/** Prepares `window` for an editor's open with `window` as its parent; null when there is
 * nothing to prepare (no window, or a build without an editor). User-interface thread. */
std::unique_ptr<EditorWindow> prepareEditorWindow(WindowRef window);

} // namespace qfb::rtas
