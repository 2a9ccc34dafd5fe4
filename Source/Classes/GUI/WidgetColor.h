// The 13 colour slots shared by an interface's scheme and every widget, and the check states.
#pragma once

namespace Korvelund
{
    enum WidgetColor : int
    {
        WIDGETCOLOR_BACKGROUND = 0,
        WIDGETCOLOR_SUNKEN = 1,
        WIDGETCOLOR_RAISED = 2,
        WIDGETCOLOR_BORDER = 3,
        WIDGETCOLOR_FOREGROUND = 4,
        WIDGETCOLOR_SELECTION = 5,
        WIDGETCOLOR_HIGHLIGHT = 6,
        WIDGETCOLOR_SELECTEDTEXT = 7,
        WIDGETCOLOR_SLIDERARROW = 8,
        WIDGETCOLOR_SLIDERTRACK = 9,
        WIDGETCOLOR_SLIDERTRACKHOVERED = 10,
        WIDGETCOLOR_MENUBORDER = 11,
        WIDGETCOLOR_POPUP = 12,
    };
    constexpr int WIDGETCOLOR_COUNT = 13;

    enum WidgetState : int
    {
        WIDGETSTATE_INDETERMINATE = -1,
        WIDGETSTATE_UNSELECTED = 0,
        WIDGETSTATE_SELECTED = 1,
    };

    enum PixmapAlignment : int
    {
        PIXMAP_CENTER = 0,
        PIXMAP_CONTAIN = 1,
        PIXMAP_COVER = 2,
        PIXMAP_STRETCH = 3,
        PIXMAP_FIT = 4,
    };

    // Event ids only the GUI emits (scripts get their constants from the GUI bindings).
    enum GuiEventId : int
    {
        EVENT_TEXTCHANGE = 25,
        EVENT_WIDGETGAINFOCUS = 35,
        EVENT_WIDGETLOSEFOCUS = 36,
    };
}
