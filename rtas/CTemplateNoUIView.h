#pragma once

#include "platform/rtaslib/Views.h"

class ITemplateCustomUI;

/** The "NoUIView" view of the library's view tree: forwards its drawing and its clicks to the
 * custom user interface, which it does not own. User-interface thread only. */
class CTemplateNoUIView : public CCustomView
{
public:
    CTemplateNoUIView() = default;

    void DrawContents(Rect* area) override;
    void MouseCommand(EventRecord* event) override;
    /** Null detaches the view: it then draws and clicks nothing. */
    virtual void SetCustomUI(ITemplateCustomUI* customUI);

private:
    ITemplateCustomUI* mCustomUI = nullptr;
};

CPlugInView* CreateCTemplateNoUIView();
