#pragma once

// Every class of the control kit, for code that builds an editor.

#include "platform/vstgui/AnimKnob.h"
#include "platform/vstgui/Bitmap.h"
#include "platform/vstgui/Control.h"
#include "platform/vstgui/ControlListener.h"
#include "platform/vstgui/DrawContext.h"
#include "platform/vstgui/EditorInterface.h"
#include "platform/vstgui/Frame.h"
#include "platform/vstgui/GuiEditor.h"
#include "platform/vstgui/KickButton.h"
#include "platform/vstgui/KitTypes.h"
#include "platform/vstgui/MovieBitmap.h"
#include "platform/vstgui/MultiBitmapControl.h"
#include "platform/vstgui/OnOffButton.h"
#include "platform/vstgui/TextLabel.h"
#include "platform/vstgui/VerticalSwitch.h"
#include "platform/vstgui/View.h"
#include "platform/vstgui/ViewContainer.h"
