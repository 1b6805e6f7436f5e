/*
 * Keeps a text and its look and paints them over an optional background; the setters only mark the
 * view dirty, and a container's collectDirtyViews later turns that into a redraw.
 */
#include "platform/vstgui/TextLabel.h"

#include "platform/vstgui/Bitmap.h"
#include "platform/vstgui/DrawContext.h"

// Null text becomes an empty string, since a std::string must not be built from a null pointer.
CTextLabel::CTextLabel(const CRect& rect, const char* txt, CBitmap* image, long labelStyle)
    : CControl(rect, nullptr, 0, image), text(txt ? txt : ""), font(kSystemFont), style(labelStyle)
{
}

CTextLabel::~CTextLabel() = default;

void CTextLabel::setText(const char* txt)
{
    text = txt ? txt : "";
    setDirty(true);
}

void CTextLabel::setFont(CFontRef newFont)
{
    // A null font is ignored and the current one stays in use.
    if (newFont)
        font = newFont;
    setDirty(true);
}

void CTextLabel::setFontColor(const CColor& color)
{
    fontColor = color;
    setDirty(true);
}

void CTextLabel::setBackColor(const CColor& color)
{
    backColor = color;
    setDirty(true);
}

void CTextLabel::setHoriAlign(CHoriTxtAlign align)
{
    horiAlign = align;
    setDirty(true);
}

void CTextLabel::draw(CDrawContext* context)
{
    if (!getTransparency())
    {
        context->setFillColor(backColor);
        context->fillRect(size);
        if (background)
            background->draw(context, size);
    }
    context->setFont(font);
    context->setFontColor(fontColor);
    context->drawString(text.c_str(), size, false, horiAlign);
}
