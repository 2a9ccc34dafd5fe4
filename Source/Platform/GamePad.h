// Game controllers, read as four numbered slots in the layout of a classic pad: a 16-bit
// button word, two 8-bit triggers and two signed 16-bit sticks (y up). Polled: nothing is
// read until a slot is asked for. Event thread only.
#pragma once
#include <cstdint>
#include <memory>

namespace Korvelund::Platform
{
    constexpr int GamePadSlots = 4;

    // Bits of the button word; bits 10 and 11 name no button.
    enum GamePadBit : std::uint16_t
    {
        GamePadDPadUp = 0x0001,
        GamePadDPadDown = 0x0002,
        GamePadDPadLeft = 0x0004,
        GamePadDPadRight = 0x0008,
        GamePadStart = 0x0010,
        GamePadBack = 0x0020,
        GamePadLeftThumb = 0x0040,
        GamePadRightThumb = 0x0080,
        GamePadLeftShoulder = 0x0100,
        GamePadRightShoulder = 0x0200,
        GamePadA = 0x1000,
        GamePadB = 0x2000,
        GamePadX = 0x4000,
        GamePadY = 0x8000,
    };

    struct GamePadRawState
    {
        std::uint16_t buttons = 0;
        std::uint8_t lefttrigger = 0, righttrigger = 0; // 0 released, 255 fully pressed
        std::int16_t leftx = 0, lefty = 0;              // -32768 to 32767, y positive up
        std::int16_t rightx = 0, righty = 0;
    };

    class GamePadBackend
    {
    public:
        virtual ~GamePadBackend() = default;
        // The current state of the pad in the slot (0-3); false when no pad is there.
        virtual bool GetState(int slot, GamePadRawState& state) = 0;
        // Sets the speeds of the low-frequency (left) and high-frequency (right) motors until
        // they are set again; false when no pad is in the slot or it cannot vibrate.
        virtual bool SetVibration(int slot, std::uint16_t left, std::uint16_t right) = 0;
    };

    // The backend in use: the system's (SDL2 game controllers) unless one was set.
    std::shared_ptr<GamePadBackend> GetGamePadBackend();
    // Replaces the backend (tests); null restores the system's.
    void SetGamePadBackend(std::shared_ptr<GamePadBackend> backend);
    // The system's own backend, whatever is set.
    std::shared_ptr<GamePadBackend> SystemGamePadBackend();
}
