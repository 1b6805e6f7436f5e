/*
 * Shows the effect's own editor in a window the host supplies and passes idle, draw and mouse
 * calls on to it. The constructor borrows the editor pointer from the process, and each forwarding
 * method tests it, so a process without an editor yields a user interface that answers but shows
 * nothing. Open and Close share mOpened and mShownIn: Open closes an earlier editor before it
 * prepares the next window, and Close reaches the editor only after an Open.
 */
#include "rtas/CTemplateCustomUI.h"

#include "platform/vst/EditorBase.h"
#include "rtas/ITemplateProcess.h"

#include <cstdint>

namespace
{

/** The low 16 bits of `value`, as a signed 16-bit edge. */
std::int16_t low16(std::int32_t value)
{
    // Edges outside the 16-bit range wrap rather than clamp: 65546 becomes 10, and 40000 becomes
    // 40000 - 65536 = -25536.
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
}

/** Restores the resource file current before, on every way out of a scope. */
class ResourceFileScope
{
public:
    explicit ResourceFileScope(ITemplateProcess* owner)
        : process(owner),
          previous(owner != nullptr ? static_cast<std::int16_t>(owner->ProcessUseResourceFile())
                                    : std::int16_t{0})
    {
    }
    ~ResourceFileScope()
    {
        if (process != nullptr)
        {
            process->ProcessRestoreResourceFile(previous);
        }
    }
    // A copy would restore the same resource file a second time.
    ResourceFileScope(const ResourceFileScope&) = delete;
    ResourceFileScope& operator=(const ResourceFileScope&) = delete;

private:
    ITemplateProcess* process;
    std::int16_t previous;
};

} // namespace

CTemplateCustomUI::CTemplateCustomUI(void* process) : ITemplateCustomUI(process)
{
    if (mProcess != nullptr)
    {
        // The void pointer must have been made from an ITemplateProcess pointer, because the cast
        // back from void* applies no base-class adjustment. The editor is asked for once, here, so
        // the effect has to exist before this object is built.
        mEditor = static_cast<AEffEditor*>(static_cast<ITemplateProcess*>(mProcess)->getEditor());
    }
}

CTemplateCustomUI::~CTemplateCustomUI()
{
    mEditor = nullptr;
}

std::int32_t CTemplateCustomUI::Init()
{
    return 1;
}

std::int32_t CTemplateCustomUI::Open(void* window)
{
    // A new window while the editor is open elsewhere: the first frame goes before the new one.
    Close();
    mWindow = window;
    mOpened = true;
    ResourceFileScope resources(static_cast<ITemplateProcess*>(mProcess));
    if (mEditor != nullptr)
    {
        // The window link is made before the editor opens, and Close drops it after closing the
        // editor, so it spans the editor's whole time in the window.
        mShownIn = qfb::rtas::prepareEditorWindow(static_cast<WindowRef>(window));
        mEditor->open(window);
    }
    return 1;
}

std::int32_t CTemplateCustomUI::Close()
{
    if (mOpened && mEditor != nullptr)
    {
        mEditor->close();
    }
    mOpened = false;
    mShownIn.reset();
    return 0;
}

std::int32_t CTemplateCustomUI::UpdateGraphicControl(std::int32_t /*controlIndex*/,
                                                     std::int32_t /*value*/)
{
    return 0;
}

void CTemplateCustomUI::Idle()
{
    if (mEditor != nullptr)
    {
        mEditor->idle();
    }
}

void CTemplateCustomUI::Draw(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom)
{
    // ERect lists top, left, bottom, right, so the arguments are reordered here.
    ERect rect{low16(top), low16(left), low16(bottom), low16(right)};
    if (mEditor != nullptr)
    {
        mEditor->__drawDeprecated(&rect);
    }
}

void CTemplateCustomUI::GetRect(std::int16_t* left, std::int16_t* top, std::int16_t* right,
                                std::int16_t* bottom)
{
    // Rect also starts with top and left, so height comes before width: bottom is 336 and right is
    // 418.
    mRect = Rect{0, 0, kHeight, kWidth};
    *left = mRect.left;
    *top = mRect.top;
    *right = mRect.right;
    *bottom = mRect.bottom;
}

void CTemplateCustomUI::SetRect(std::int16_t /*left*/, std::int16_t /*top*/, std::int16_t /*right*/,
                                std::int16_t /*bottom*/)
{
}

void CTemplateCustomUI::SetControlHighlight(std::int32_t /*controlIndex*/,
                                            std::int16_t /*isHighlighted*/, std::int16_t /*color*/)
{
}

void CTemplateCustomUI::GetControlIndexFromPoint(std::int32_t /*x*/, std::int32_t /*y*/,
                                                 std::int32_t* controlIndex)
{
    if (controlIndex != nullptr)
    {
        *controlIndex = 0;
    }
}

std::int32_t CTemplateCustomUI::MouseCommmand(std::int32_t x, std::int32_t y)
{
    if (mEditor != nullptr)
    {
        mEditor->__mouseDeprecated(x, y);
    }
    return 0;
}

ITemplateCustomUI* CreateCTemplateCustomUI(void* process)
{
    return new CTemplateCustomUI(process);
}
