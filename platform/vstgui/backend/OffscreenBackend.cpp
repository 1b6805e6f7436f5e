#include "platform/vstgui/backend/OffscreenBackend.h"

#include "platform/vstgui/backend/OffscreenWindow.h"

namespace platform::gui
{

OffscreenBackend::OffscreenBackend(CFrame& shownFrame, OffscreenWindow& parent)
    : frame(shownFrame), window(parent)
{
    window.attach(&frame);
}

OffscreenBackend::~OffscreenBackend()
{
    window.detach(&frame);
}

void OffscreenBackend::present(const CRect&)
{
    ++presents;
}

} // namespace platform::gui
