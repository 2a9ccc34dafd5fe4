#include "Platform/MessageBox.h"

#include <cstdlib>
#include <cstring>

#include "Platform/EngineModule.h"
#include "Platform/Linux/Modules/Tables.h"
#include "Platform/ServiceSlot.h"

namespace Korvelund::Platform
{
    namespace
    {
        // SDL's boxes, the sdl module loaded by the first box shown; with no display, with
        // KORVELUND_NO_DIALOGS=1 or without the module a box answers as cancelled.
        class SystemMessageBox : public MessageBoxProvider
        {
        public:
            MessageBoxAnswer Show(const MessageBoxRequest& request) override
            {
                if (!DialogsAvailable()) return MessageBoxAnswer::Cancel;
                std::string error;
                const auto* sdl = EngineModuleTable<Modules::Sdl>("sdl", error);
                return sdl ? sdl->messagebox()->Show(request) : MessageBoxAnswer::Cancel;
            }
        };

        ServiceSlot<MessageBoxProvider> slot;

        std::shared_ptr<MessageBoxProvider> System()
        {
            static const std::shared_ptr<MessageBoxProvider> box = std::make_shared<SystemMessageBox>();
            return box;
        }
    }

    bool DialogsAvailable()
    {
        const char* off = std::getenv("KORVELUND_NO_DIALOGS");
        if (off && std::strcmp(off, "1") == 0) return false;
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return (display && *display) || (wayland && *wayland);
    }

    std::shared_ptr<MessageBoxProvider> GetMessageBoxProvider()
    {
        return slot.Get(System);
    }

    void SetMessageBoxProvider(std::shared_ptr<MessageBoxProvider> provider)
    {
        slot.Set(std::move(provider));
    }
}
