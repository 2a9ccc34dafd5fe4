// The state object of a module: made on first use and, like the engine, never destroyed
// while the process lives (work at exit may still reach it). The engine takes each
// module's state at start-up, in its start-up order, and hands it out.
#pragma once
#include <memory>

namespace Korvelund::Core
{
    template <class T>
    const std::shared_ptr<T>& ModuleState()
    {
        static const auto* state = new std::shared_ptr<T>(std::make_shared<T>());
        return *state;
    }
}
