// "GamePadClass", GetGamePads and the game-pad constants for scripts.
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "Window/GamePad.h"

namespace Korvelund
{
    namespace
    {
        // Each row holds a script name, its argument list and its description; where an argument
        // takes one of the constants, a fourth string gives their common prefix. The rows are
        // separate from the registrations in GamePad::BindClass, so a member that is renamed,
        // added or given other arguments there needs its row changed here as well.
        const Lua::ApiDoc docs[] = {
            {"GamePadClass.new", "",
             "A pad with no slot (use `GetGamePads`); its queries raise \"Controller index out of range.\"."},
            {"GamePadClass.Rumble", "left, right",
             "Sets the left and right motors (0 to 1, clamped); nothing for a pad with no slot."},
            {"GamePadClass.GetConnected", "",
             "Whether a pad is connected in this pad's slot."},
            {"GamePadClass.GetAxisPosition", "axis",
             "A trigger as (value, value) from 0 to 1, a stick as (x, y) from -1 to 1; another axis raises \"Axis index out of range.\".", "GAMEPADAXIS_"},
            {"GamePadClass.Flush", "",
             "Clears the pad's button hits."},
            {"GamePadClass.ButtonHit", "button",
             "Whether the button was pressed since its hit was last read (reading clears it); another code raises \"Button index out of range.\".", "GAMEPADBUTTON_"},
            {"GamePadClass.ButtonDown", "button",
             "Whether the button is held now; another code raises \"Button index out of range.\".", "GAMEPADBUTTON_"},
            {"GetGamePads", "",
             "A new pad object for each of the four slots that has a pad connected now, in slot order (polled; there are no game-pad events)."},
        };
        // Built from docs, so it has to stay below it: objects in one source file are initialised
        // in the order of their definitions.
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        struct NamedValue
        {
            const char* name;
            int value;
        };

        // Each script name repeats the name of its enumerator, and the value is taken from the
        // enumerator itself, so a renumbered enum needs no change here. A new enumerator stays
        // unknown to scripts until it gets a row.
        const NamedValue gamePadConstants[] = {
            {"GAMEPADBUTTON_DPADUP", GAMEPADBUTTON_DPADUP},       {"GAMEPADBUTTON_DPADDOWN", GAMEPADBUTTON_DPADDOWN},
            {"GAMEPADBUTTON_DPADLEFT", GAMEPADBUTTON_DPADLEFT},   {"GAMEPADBUTTON_DPADRIGHT", GAMEPADBUTTON_DPADRIGHT},
            {"GAMEPADBUTTON_START", GAMEPADBUTTON_START},         {"GAMEPADBUTTON_BACK", GAMEPADBUTTON_BACK},
            {"GAMEPADBUTTON_LTHUMB", GAMEPADBUTTON_LTHUMB},       {"GAMEPADBUTTON_RTHUMB", GAMEPADBUTTON_RTHUMB},
            {"GAMEPADBUTTON_LSHOULDER", GAMEPADBUTTON_LSHOULDER}, {"GAMEPADBUTTON_RSHOULDER", GAMEPADBUTTON_RSHOULDER},
            {"GAMEPADBUTTON_A", GAMEPADBUTTON_A},                 {"GAMEPADBUTTON_B", GAMEPADBUTTON_B},
            {"GAMEPADBUTTON_X", GAMEPADBUTTON_X},                 {"GAMEPADBUTTON_Y", GAMEPADBUTTON_Y},
            {"GAMEPADAXIS_RTRIGGER", GAMEPADAXIS_RTRIGGER},       {"GAMEPADAXIS_LTRIGGER", GAMEPADAXIS_LTRIGGER},
            {"GAMEPADAXIS_RSTICK", GAMEPADAXIS_RSTICK},           {"GAMEPADAXIS_LSTICK", GAMEPADAXIS_LSTICK},
        };
    }

    void GamePad::BindClass(lua_State* L)
    {
        auto t = Lua::Class<GamePad>(L, "GamePadClass", Lua::Bases<Object>());
        t.Constructor<>();
        t.Method("Rumble", [](GamePad& p, float left, float right) { p.Rumble(left, right); });
        t.Method("GetConnected", [](GamePad& p) { return p.GetConnected(); });
        // Scripts pass plain integers. The cast changes only the type and checks no range, so
        // whatever number the script gave reaches GetAxisPosition; ButtonHit and ButtonDown below
        // work the same way.
        t.Method("GetAxisPosition", [](GamePad& p, int axis) { return p.GetAxisPosition(static_cast<GamePadAxis>(axis)); });
        t.Method("Flush", [](GamePad& p) { p.Flush(); });
        t.Method("ButtonHit", [](GamePad& p, int button) { return p.ButtonHit(static_cast<GamePadButton>(button)); });
        t.Method("ButtonDown", [](GamePad& p, int button) { return p.ButtonDown(static_cast<GamePadButton>(button)); });
        // The lambda's body calls the C++ function of the same name on every script call; no list
        // of pads is kept here.
        Lua::SetGlobal(L, "GetGamePads", []() { return GetGamePads(); });
        // The values go out as integers, the same form that the axis and button methods above take
        // back and cast to their enums.
        for (const auto& c : gamePadConstants) Lua::SetGlobal(L, c.name, c.value);
    }
}
