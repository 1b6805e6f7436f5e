/*
 * Relays the library's draw and click calls to whichever custom user interface the process last
 * set, and drops them while none is set or the argument is null.
 */
#include "rtas/CTemplateNoUIView.h"

#include "rtas/ITemplateCustomUI.h"

void CTemplateNoUIView::DrawContents(Rect* area)
{
    if (mCustomUI != nullptr && area != nullptr)
    {
        mCustomUI->Draw(area->left, area->top, area->right, area->bottom);
    }
}

void CTemplateNoUIView::MouseCommand(EventRecord* event)
{
    if (mCustomUI != nullptr && event != nullptr)
    {
        mCustomUI->MouseCommmand(event->where.h, event->where.v);
    }
}

void CTemplateNoUIView::SetCustomUI(ITemplateCustomUI* customUI)
{
    mCustomUI = customUI;
}

CPlugInView* CreateCTemplateNoUIView()
{
    return new CTemplateNoUIView;
}
