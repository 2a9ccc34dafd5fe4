/*
 * Answers game-pad queries by polling the platform backend into a shared table and reading the
 * result from there. A query checks its index and any button or axis first, then polls through
 * Polled and picks its value from the slot's state. That state outlives the GamePad objects, which
 * hold just an index, so two pads with the same index share the hit flags that ButtonHit and Flush
 * clear.
 */
#include "Window/GamePad.h"

#include <algorithm>
#include <cmath>

#include "Core/ModuleState.h"
#include "Files/Console.h"
#include "Platform/GamePad.h"

namespace Korvelund
{
    namespace
    {
        constexpr int buttonCount = 16;

        struct GamePadState
        {
            bool connected = false;
            Vec2 righttrigger, lefttrigger, rightstick, leftstick;
            bool down[buttonCount] = {};
            bool hit[buttonCount] = {};
        };

        struct GamePadTable
        {
            GamePadState pads[Platform::GamePadSlots];
        };

        // Does not check the index; callers pass it through HasSlot first.
        GamePadState& StateOf(int index) { return Core::ModuleState<GamePadTable>()->pads[index]; }

        bool HasSlot(int index) { return index >= 0 && index < Platform::GamePadSlots; }

        // Raw values up to 30 read 0, 120 reads 0.4 and 255 reads 1, as (255 - 30) * 0.0044444446
        // is 1.
        float Trigger(std::uint8_t raw) { return std::clamp((static_cast<float>(raw) - 30.0f) * 0.0044444446f, 0.0f, 1.0f); }

        // Within the dead zone the axis reads 0; beyond it the raw value is scaled as it is.
        float Stick(std::int16_t raw, int deadzone, float factor)
        {
            // An int, because the magnitude of -32768 does not fit in 16 bits.
            const int magnitude = raw < 0 ? -static_cast<int>(raw) : raw;
            // With the left stick's numbers, 7848 reads 0, 7849 about 0.315, and from about 24918
            // the clamp holds the result at 1.
            const float taken = magnitude >= deadzone ? static_cast<float>(raw) : 0.0f;
            return std::clamp(taken * factor, -1.0f, 1.0f);
        }

        void Poll(int index)
        {
            GamePadState& s = StateOf(index);
            Platform::GamePadRawState raw;
            if (!Platform::GetGamePadBackend()->GetState(index, raw))
            {
                // A pad that stops answering loses its whole state, unread hits included.
                s = GamePadState{};
                return;
            }
            s.connected = true;
            const float right = Trigger(raw.righttrigger), left = Trigger(raw.lefttrigger);
            s.righttrigger = Vec2(right, right);
            s.lefttrigger = Vec2(left, left);
            s.leftstick = Vec2(Stick(raw.leftx, 7849, 4.0131632e-5f), Stick(raw.lefty, 7849, 4.0131632e-5f));
            s.rightstick = Vec2(Stick(raw.rightx, 8689, 4.153169e-5f), Stick(raw.righty, 8689, 4.153169e-5f));
            // The X and Y bits are the buttons as read; the right trigger has its own axis.
            for (int b = 0; b < buttonCount; ++b)
            {
                const bool pressed = (raw.buttons >> b) & 1u;
                // A hit is a change from up to down between two polls, so holding a button gives
                // one. A press first noticed by another query still waits here for ButtonHit.
                if (pressed && !s.down[b]) s.hit[b] = true;
                s.down[b] = pressed;
            }
        }

        // Polls a pad that may be asked; raises for one that has no slot.
        GamePadState& Polled(int index)
        {
            if (!HasSlot(index)) RuntimeError("Controller index out of range.");
            Poll(index);
            return StateOf(index);
        }

        int ButtonBit(int index, GamePadButton button)
        {
            if (!HasSlot(index)) RuntimeError("Controller index out of range.");
            // Counted from the first constant: 512 is bit 0 and 524 is bit 12.
            const int bit = static_cast<int>(button) - GAMEPADBUTTON_DPADUP;
            if (bit < 0 || bit >= buttonCount) RuntimeError("Button index out of range.");
            return bit;
        }

        std::uint16_t MotorSpeed(float value)
        {
            // Written as a negated comparison so that NaN also gives 0.
            if (!(value > 0.0f)) return 0;
            if (value >= 1.0f) return 65535;
            // Rounded to the nearest step: 0.5 gives 32768.
            return static_cast<std::uint16_t>(std::lround(value * 65535.0f));
        }
    }

    GamePad::~GamePad() = default;

    bool GamePad::GetConnected() { return Polled(index).connected; }

    bool GamePad::ButtonDown(GamePadButton button)
    {
        const int bit = ButtonBit(index, button);
        return Polled(index).down[bit];
    }

    bool GamePad::ButtonHit(GamePadButton button)
    {
        const int bit = ButtonBit(index, button);
        GamePadState& s = Polled(index);
        const bool hit = s.hit[bit];
        s.hit[bit] = false;
        return hit;
    }

    Vec2 GamePad::GetAxisPosition(GamePadAxis axis)
    {
        if (!HasSlot(index)) RuntimeError("Controller index out of range.");
        if (axis < GAMEPADAXIS_RTRIGGER || axis > GAMEPADAXIS_LSTICK) RuntimeError("Axis index out of range.");
        const GamePadState& s = Polled(index);
        switch (axis)
        {
        case GAMEPADAXIS_RTRIGGER: return s.righttrigger;
        case GAMEPADAXIS_LTRIGGER: return s.lefttrigger;
        case GAMEPADAXIS_RSTICK: return s.rightstick;
        case GAMEPADAXIS_LSTICK: return s.leftstick;
        }
        return Vec2();
    }

    void GamePad::Flush()
    {
        if (!HasSlot(index)) return;
        // The down flags stay, so a button held across the flush gives no new hit until it is
        // released and pressed again.
        std::fill(std::begin(StateOf(index).hit), std::end(StateOf(index).hit), false);
    }

    void GamePad::Rumble(float left, float right)
    {
        if (!HasSlot(index)) return;
        Platform::GetGamePadBackend()->SetVibration(index, MotorSpeed(left), MotorSpeed(right));
    }

    std::vector<std::shared_ptr<GamePad>> GetGamePads()
    {
        std::vector<std::shared_ptr<GamePad>> pads;
        for (int i = 0; i < Platform::GamePadSlots; ++i)
        {
            auto pad = std::make_shared<GamePad>(i);
            if (pad->GetConnected()) pads.push_back(std::move(pad));
        }
        return pads;
    }
}
