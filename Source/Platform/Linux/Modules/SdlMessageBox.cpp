// Message boxes through SDL2, in the sdl module (libkorvelund-sdl.so).
#include <SDL.h>

#include "Platform/Linux/Modules/Tables.h"

namespace Korvelund::Platform
{
    namespace
    {
        class SystemMessageBox : public MessageBoxProvider
        {
        public:
            MessageBoxAnswer Show(const MessageBoxRequest& request) override
            {
                SDL_MessageBoxButtonData buttons[3];
                int count = 0;
                auto add = [&](MessageBoxAnswer answer, const char* label, Uint32 flags)
                {
                    buttons[count].flags = flags;
                    buttons[count].buttonid = static_cast<int>(answer);
                    buttons[count].text = label;
                    ++count;
                };
                switch (request.buttons)
                {
                case MessageBoxButtons::Ok:
                    add(MessageBoxAnswer::Ok, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
                    break;
                case MessageBoxButtons::OkCancel:
                    add(MessageBoxAnswer::Ok, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
                    add(MessageBoxAnswer::Cancel, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
                    break;
                case MessageBoxButtons::YesNoCancel:
                    add(MessageBoxAnswer::Yes, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
                    add(MessageBoxAnswer::No, "No", 0);
                    add(MessageBoxAnswer::Cancel, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
                    break;
                }
                SDL_MessageBoxData data{};
                data.flags = request.warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
                data.window = nullptr;
                data.title = request.title.c_str();
                data.message = request.text.c_str();
                data.numbuttons = count;
                data.buttons = buttons;
                int pressed = -1;
                if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return MessageBoxAnswer::Cancel;
                return static_cast<MessageBoxAnswer>(pressed);
            }
        };
    }

    namespace Modules
    {
        std::shared_ptr<MessageBoxProvider> SdlMessageBoxProvider()
        {
            static const std::shared_ptr<MessageBoxProvider> box = std::make_shared<SystemMessageBox>();
            return box;
        }
    }
}
