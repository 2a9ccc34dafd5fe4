// Game pads, polled: every query reads the pad's state into the table of four pads first,
// then answers from it. Presses are kept as hit flags until read or flushed. There are no
// game-pad events. Event thread only.
#pragma once
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Vec2.h"

struct lua_State;

namespace Korvelund
{
    // The value minus 512 is the bit of the pad's button word; 522 and 523 name no button.
    enum GamePadButton : int
    {
        GAMEPADBUTTON_DPADUP = 512,
        GAMEPADBUTTON_DPADDOWN = 513,
        GAMEPADBUTTON_DPADLEFT = 514,
        GAMEPADBUTTON_DPADRIGHT = 515,
        GAMEPADBUTTON_START = 516,
        GAMEPADBUTTON_BACK = 517,
        GAMEPADBUTTON_LTHUMB = 518,
        GAMEPADBUTTON_RTHUMB = 519,
        GAMEPADBUTTON_LSHOULDER = 520,
        GAMEPADBUTTON_RSHOULDER = 521,
        GAMEPADBUTTON_A = 524,
        GAMEPADBUTTON_B = 525,
        GAMEPADBUTTON_X = 526,
        GAMEPADBUTTON_Y = 527,
    };

    enum GamePadAxis : int
    {
        GAMEPADAXIS_RTRIGGER = 8,
        GAMEPADAXIS_LTRIGGER = 9,
        GAMEPADAXIS_RSTICK = 10,
        GAMEPADAXIS_LSTICK = 11,
    };

    class GamePad : public Object
    {
    public:
        // A pad with no slot (index -1).
        GamePad() = default;
        explicit GamePad(int index) : index(index) {}
        ~GamePad() override;

        // The queries raise "Controller index out of range." for a pad whose index is not 0-3.
        // Polls; true when a pad is in the slot.
        bool GetConnected();
        // Polls; whether the button is held ("Button index out of range." outside 512-527).
        bool ButtonDown(GamePadButton button);
        // Polls; whether the button was pressed since its hit flag was last read, and clears it.
        bool ButtonHit(GamePadButton button);
        // Polls; a trigger as (value, value) from 0 to 1, a stick as (x, y) from -1 to 1
        // ("Axis index out of range." outside 8-11).
        Vec2 GetAxisPosition(GamePadAxis axis);
        // Clears the pad's hit flags without polling; nothing for a pad with no slot.
        void Flush();
        // Sets the left and right motors (0 to 1, clamped); nothing for a pad with no slot.
        void Rumble(float left, float right);

        // "GamePadClass", GetGamePads and the GAMEPADBUTTON_ and GAMEPADAXIS_ constants.
        static void BindClass(lua_State* L);

        // 0-3, or -1.
        int index = -1;
    };

    // A new pad for each slot that has one connected now, in slot order.
    std::vector<std::shared_ptr<GamePad>> GetGamePads();
}
