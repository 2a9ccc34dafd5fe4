// Counterpart commands of the main-thread graphics objects: queued on the engine's rendering
// thread manager, run there in the order queued; dropped when there is no engine to run them.
#pragma once
#include "Engine/ThreadManager.h"

namespace Korvelund
{
    void QueueRenderCommand(Core::Command command);
}
