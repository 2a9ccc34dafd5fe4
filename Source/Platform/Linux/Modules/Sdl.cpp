// The sdl module (libkorvelund-sdl.so): message boxes and game controllers through SDL2.
#include "Platform/EngineModule.h"
#include "Platform/Linux/Modules/Tables.h"

namespace Korvelund::Platform::Modules
{
    std::shared_ptr<MessageBoxProvider> SdlMessageBoxProvider();
    std::shared_ptr<GamePadBackend> SdlGamePadBackend();

    namespace
    {
        const Sdl table{&SdlMessageBoxProvider, &SdlGamePadBackend};
    }
}

KORVELUND_ENGINE_MODULE(sdl, Korvelund::Platform::Modules::table)
