// The build without an editor: nothing is shown, so a window needs no preparing.

#include "rtas/EditorWindow.h"

std::unique_ptr<qfb::rtas::EditorWindow> qfb::rtas::prepareEditorWindow(WindowRef /*window*/)
{
    return nullptr;
}
