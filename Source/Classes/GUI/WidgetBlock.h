// Placeholder until the window drawing's block record lands.
#pragma once
#include <memory>
#include <vector>

#include "Core/WString.h"
#include "Math/Vec4.h"
#include "Math/iVec2.h"
#include "Math/iVec4.h"

namespace Korvelund
{
    class Icon;
    class Interface;
    class Pixmap;
    class Texture;

    class WidgetBlock
    {
    public:
        virtual ~WidgetBlock() = default;
        virtual void SetPixmap(std::shared_ptr<Pixmap> pixmap, const Vec4& color);
        virtual void SetText(const WString& text);
        virtual void SetLayout(int left, int right, int top, int bottom);
        virtual void SetShape(const iVec2& position, const iVec2& size);
        virtual void SetIcon(std::shared_ptr<Interface> ui, std::shared_ptr<Icon> icon, float scale, const Vec4& color);

        std::shared_ptr<void> bitmapcache;
        float rasterscale = 0.0f;
        float iconscale = 1.0f;
        std::shared_ptr<Icon> icon;
        int filter = 1;
        float gradient = 1.0f;
        bool hidden = true;
        iVec2 position;
        iVec2 size;
        WString text;
        Vec4 color = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        std::vector<iVec2> points;
        float linewidth = 1.0f;
        int radius = 0;
        bool wireframe = false;
        int textflags = 0;
        bool istext = false;
        int bold = -1;
        std::shared_ptr<Texture> texture;
        std::shared_ptr<Pixmap> pixmap;
        iVec4 anchors = iVec4(1, 0, 1, 0);
        iVec4 edgedistance;
    };
}
