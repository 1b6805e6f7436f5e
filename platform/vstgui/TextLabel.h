#pragma once

#include "platform/vstgui/Control.h"

#include <string>

/**
 * A line of text: unless transparent it first fills its rectangle with the back colour and draws
 * its background image; then the text in the font and font colour, centred vertically and aligned
 * horizontally (centred unless set), cut to the rectangle. Takes a press that lands on it
 * (answering kMouseEventNotHandled).
 *
 * Ownership: holds one reference to its background image, if any, and a copy of its text.
 * User-interface thread only; setText allocates.
 */
class CTextLabel : public CControl
{
public:
    CTextLabel(const CRect& size, const char* text = nullptr, CBitmap* background = nullptr,
               long style = 0);
    ~CTextLabel() override;

    virtual void setText(const char* text);
    const char* getText() const { return text.c_str(); }

    virtual void setFont(CFontRef newFont);
    CFontRef getFont() const { return font; }
    virtual void setFontColor(const CColor& color);
    CColor getFontColor() const { return fontColor; }
    virtual void setBackColor(const CColor& color);
    CColor getBackColor() const { return backColor; }
    virtual void setHoriAlign(CHoriTxtAlign align);
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    long getStyle() const { return style; }

    void draw(CDrawContext* context) override;

protected:
    std::string text;
    CFontRef font;
    CColor fontColor = kWhiteCColor;
    CColor backColor = kBlackCColor;
    CHoriTxtAlign horiAlign = kCenterText;
    long style;
};
