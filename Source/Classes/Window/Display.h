// One monitor as the engine sees it: its desktop rectangle, work area, scale, refresh rate
// and full-screen modes. GetDisplays enumerates them into one list, primary first.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Object.h"
#include "Math/iVec2.h"
#include "Math/iVec3.h"
#include "Math/iVec4.h"

namespace Korvelund
{
    class Display : public Object
    {
    public:
        Display() = default;
        ~Display() override;

        // Sets position from the monitor rectangle and returns it.
        iVec2 GetPosition();
        // Sets size from the monitor rectangle and returns it.
        iVec2 GetSize();
        // Reads the desktop's DPI (96 when unset) into dpi and scale = dpi / 96 and returns
        // the scale; a display without a monitor gets 96 and 1.
        float GetScale();
        // The work area as (left, top, width, height).
        iVec4 ClientArea() const;
        // The pointer position relative to the display's top-left corner.
        virtual iVec2 GetMousePosition();

        // The Object table plus "position", "size", "scale" and "graphicsmodes".
        Lua::Table debug(Lua::ThisState ts) const override;

        static void BindClass(lua_State* L);

        int dpi = 96;
        iVec2 size;
        iVec2 position;
        float scale = 1.0f;
        float refreshrate = 60.0f;
        // The monitor's identity: equal displays have equal monitors; 0 for none.
        std::uint64_t monitor = 0;
        std::string name;
        bool primary = false;
        // Left, top, right, bottom.
        iVec4 monitorrect;
        iVec4 workrect;
        // Full-screen modes: x = width, y = height, z = refresh rate; wider than high, ascending.
        std::vector<iVec3> graphicsmodes;
    };

    // Enumerates the monitors now, primary first; a monitor keeps its Display across calls.
    std::vector<std::shared_ptr<Display>> GetDisplays();
    // The first display of the current list (no new enumeration) containing the point; null when none.
    std::shared_ptr<Display> GetDisplayAtPoint(int x, int y);
}
