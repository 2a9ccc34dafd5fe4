// The interface's colour scheme: one colour at a time, and scheme files.
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Core/String.h"
#include "Files/Console.h"
#include "Files/TableFiles.h"
#include "GUI/Interface.h"
#include "GUI/Widget.h"
#include "Math/MathFunctions.h"

namespace Korvelund
{
    void Interface::SetColor(const Vec4& color, int index)
    {
        if (index < 0 || index >= WIDGETCOLOR_COUNT) RuntimeError("Index out of range.");
        colors[index] = color;
        if (root)
        {
            root->UpdateColors(index);
            root->Redraw();
        }
    }

    bool Interface::LoadColorScheme(const WString& path) { return ApplyColorScheme(Korvelund::LoadJson(path)); }

    bool Interface::ApplyColorScheme(const nlohmann::json& loaded)
    {
        if (!loaded.is_object()) return false;
        const nlohmann::json* scheme = nullptr;
        // The lower-case key wins when both are there.
        if (auto it = loaded.find("colorscheme"); it != loaded.end() && it->is_object())
            scheme = &*it;
        else if (auto it2 = loaded.find("colorScheme"); it2 != loaded.end())
            scheme = &*it2;
        if (!scheme || !scheme->is_object()) return false;
        for (int slot = 0; slot < WIDGETCOLOR_COUNT; ++slot)
        {
            auto it = scheme->find(ColorKeys()[slot]);
            if (it == scheme->end() || !it->is_string()) continue;
            // Every character is a hexadecimal digit (others count 0); the low 24 bits are red, green, blue.
            const std::uint64_t v = String(it->get<std::string>()).Dec();
            colors[slot] = Vec4(float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f,
                                1.0f);
        }
        selectedtextbold = false;
        if (auto it = scheme->find("selectedtextbold"); it != scheme->end() && it->is_boolean())
            selectedtextbold = it->get<bool>();
        if (root)
        {
            root->UpdateColors(-1);
            root->Redraw();
        }
        return true;
    }

    bool Interface::SaveColorScheme(const WString& path)
    {
        nlohmann::json doc = nlohmann::json::object();
        nlohmann::json& scheme = doc["colorscheme"];
        scheme = nlohmann::json::object();
        auto channel = [](float c) { return std::clamp(Round(c * 255.0f), 0, 255); };
        for (int slot = 0; slot < WIDGETCOLOR_COUNT; ++slot)
        {
            const Vec4& c = colors[slot];
            const int value = channel(c.x) * 65536 + channel(c.y) * 256 + channel(c.z);
            char text[8];
            std::snprintf(text, sizeof text, "#%06x", value);
            scheme[ColorKeys()[slot]] = text;
        }
        return Korvelund::SaveJson(doc, path);
    }
}
