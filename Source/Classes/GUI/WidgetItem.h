// One entry of a list-like widget, kept by value in the widget's item list.
#pragma once
#include <memory>

#include "Core/Object.h"
#include "Core/WString.h"

namespace Korvelund
{
    class Icon;
    class Pixmap;

    class WidgetItem : public Object
    {
    public:
        WidgetItem() = default;
        // A moved item takes the script fields and hooks along.
        WidgetItem(const WidgetItem&) = default;
        WidgetItem(WidgetItem&&) noexcept = default;
        WidgetItem& operator=(const WidgetItem&) = default;
        WidgetItem& operator=(WidgetItem&&) noexcept = default;
        ~WidgetItem() override = default;

        float iconscale = 1.0f;
        WString text;
        std::shared_ptr<Icon> icon;
        std::shared_ptr<Pixmap> pixmap;
        int state = 0;
        std::shared_ptr<Object> extra;
    };
}
