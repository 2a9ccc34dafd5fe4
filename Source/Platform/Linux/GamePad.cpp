// Game pads: the system's through the sdl module (libkorvelund-sdl.so), or a stand-in.
#include "Platform/GamePad.h"

#include "Platform/EngineModule.h"
#include "Platform/Linux/Modules/Tables.h"
#include "Platform/ServiceSlot.h"

namespace Korvelund::Platform
{
    namespace
    {
        // Without the sdl module no pad is connected.
        class NoGamePads : public GamePadBackend
        {
        public:
            // The state is left untouched, so its contents mean nothing after a false result.
            bool GetState(int, GamePadRawState&) override { return false; }
            bool SetVibration(int, std::uint16_t, std::uint16_t) override { return false; }
        };

        ServiceSlot<GamePadBackend> slot;
    }

    std::shared_ptr<GamePadBackend> SystemGamePadBackend()
    {
        std::string error;
        // The backend comes from the module's own table. When the module can't be had, the error
        // text is dropped and the caller simply sees no pads.
        if (const auto* sdl = EngineModuleTable<Modules::Sdl>("sdl", error)) return sdl->gamepads();
        // Created once, on the first call that needs it, and shared by later ones.
        static const std::shared_ptr<GamePadBackend> none = std::make_shared<NoGamePads>();
        return none;
    }

    std::shared_ptr<GamePadBackend> GetGamePadBackend()
    {
        // The function itself is passed, not its result, so nothing is loaded on this line.
        return slot.Get(SystemGamePadBackend);
    }

    void SetGamePadBackend(std::shared_ptr<GamePadBackend> backend)
    {
        slot.Set(std::move(backend));
    }
}
