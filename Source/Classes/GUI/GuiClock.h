// The clock that colour transitions read: the engine's Millisecs unless a test installs its own.
#pragma once
#include <cstdint>
#include <functional>

namespace Korvelund
{
    // Milliseconds of the GUI clock.
    std::uint64_t GuiMillisecs();
    // Replaces the clock; an empty function restores Millisecs.
    void SetGuiClock(std::function<std::uint64_t()> clock);
}
