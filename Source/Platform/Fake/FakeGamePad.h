// A game-pad backend for tests: the states it is given per slot, and every vibration asked.
#pragma once
#include <array>
#include <optional>
#include <vector>

#include "Platform/GamePad.h"

namespace Korvelund::Platform
{
    class FakeGamePad : public GamePadBackend
    {
    public:
        struct Vibration
        {
            int slot;
            std::uint16_t left, right;
        };
        // A pad is in a slot while its state is set.
        std::array<std::optional<GamePadRawState>, GamePadSlots> pads;
        std::vector<Vibration> vibrations;
        // Slots asked for, in order (any number, also outside 0-3).
        std::vector<int> reads;

        bool GetState(int slot, GamePadRawState& state) override
        {
            reads.push_back(slot);
            if (slot < 0 || slot >= GamePadSlots || !pads[slot]) return false;
            state = *pads[slot];
            return true;
        }
        bool SetVibration(int slot, std::uint16_t left, std::uint16_t right) override
        {
            vibrations.push_back({slot, left, right});
            return slot >= 0 && slot < GamePadSlots && pads[slot].has_value();
        }
    };
}
