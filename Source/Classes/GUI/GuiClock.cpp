/*
 * Routes GUI time through one replaceable function kept in a function-local static, with Millisecs
 * answering while that function is empty.
 */
#include "GUI/GuiClock.h"

#include "Core/Time.h"

namespace Korvelund
{
    namespace
    {
        std::function<std::uint64_t()>& Clock()
        {
            static std::function<std::uint64_t()> clock;
            return clock;
        }
    }

    std::uint64_t GuiMillisecs() { return Clock() ? Clock()() : Millisecs(); }

    void SetGuiClock(std::function<std::uint64_t()> clock) { Clock() = std::move(clock); }
}
