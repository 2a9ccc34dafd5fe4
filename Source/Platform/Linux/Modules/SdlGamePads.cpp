// Game pads over SDL2's game-controller interface, in the sdl module (libkorvelund-sdl.so) (only that subsystem is started). Pads
// take the lowest free slot in the order they are found and keep it until unplugged.
#include "Platform/GamePad.h"
#include "Platform/Linux/Modules/Tables.h"

#include <SDL.h>

#include <chrono>
#include <mutex>

namespace Korvelund::Platform
{
    namespace
    {
        // SDL's buttons by bit of the button word; INVALID for bits without a button.
        constexpr SDL_GameControllerButton buttonOfBit[16] = {
            SDL_CONTROLLER_BUTTON_DPAD_UP,      SDL_CONTROLLER_BUTTON_DPAD_DOWN,    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
            SDL_CONTROLLER_BUTTON_DPAD_RIGHT,   SDL_CONTROLLER_BUTTON_START,        SDL_CONTROLLER_BUTTON_BACK,
            SDL_CONTROLLER_BUTTON_LEFTSTICK,    SDL_CONTROLLER_BUTTON_RIGHTSTICK,   SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
            SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID,     SDL_CONTROLLER_BUTTON_INVALID,
            SDL_CONTROLLER_BUTTON_A,            SDL_CONTROLLER_BUTTON_B,            SDL_CONTROLLER_BUTTON_X,
            SDL_CONTROLLER_BUTTON_Y,
        };

        // SDL's triggers run 0 to 32767.
        std::uint8_t TriggerByte(Sint16 value)
        {
            if (value <= 0) return 0;
            return static_cast<std::uint8_t>((static_cast<int>(value) * 255 + 16383) / 32767);
        }

        // SDL's y axes point down.
        std::int16_t Upwards(Sint16 value)
        {
            const int up = -static_cast<int>(value);
            return static_cast<std::int16_t>(up > 32767 ? 32767 : up);
        }

        using Clock = std::chrono::steady_clock;
        // SDL ends a rumble after at most about 65 s; a set speed is sent again well before.
        constexpr auto rumbleRenewal = std::chrono::seconds(30);
        constexpr Uint32 rumbleDuration = 0xFFFF;

        struct Slot
        {
            SDL_GameController* controller = nullptr;
            SDL_JoystickID id = -1;
            std::uint16_t left = 0, right = 0;
            Clock::time_point rumbled{};
        };

        class SdlGamePads : public GamePadBackend
        {
        public:
            bool GetState(int slot, GamePadRawState& state) override
            {
                state = GamePadRawState{};
                if (slot < 0 || slot >= GamePadSlots || !Refresh()) return false;
                SDL_GameController* c = slots[slot].controller;
                if (!c) return false;
                for (int bit = 0; bit < 16; ++bit)
                    if (buttonOfBit[bit] != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(c, buttonOfBit[bit]))
                        state.buttons = static_cast<std::uint16_t>(state.buttons | (1u << bit));
                state.lefttrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
                state.righttrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
                state.leftx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
                state.lefty = Upwards(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
                state.rightx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
                state.righty = Upwards(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
                return true;
            }

            bool SetVibration(int slot, std::uint16_t left, std::uint16_t right) override
            {
                if (slot < 0 || slot >= GamePadSlots || !Refresh()) return false;
                Slot& s = slots[slot];
                if (!s.controller) return false;
                s.left = left;
                s.right = right;
                s.rumbled = Clock::now();
                return SDL_GameControllerRumble(s.controller, left, right, rumbleDuration) == 0;
            }

        private:
            bool Start()
            {
                if (!started)
                {
                    started = true;
                    // Pads are read without SDL windows, and SDL must not take the process's signals.
                    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
                    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
                    available = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
                    if (available)
                    {
                        // Polled: SDL's event queue stays out of it.
                        SDL_GameControllerEventState(SDL_IGNORE);
                        SDL_JoystickEventState(SDL_IGNORE);
                    }
                }
                return available;
            }

            bool Refresh()
            {
                if (!Start()) return false;
                SDL_GameControllerUpdate();
                for (Slot& s : slots)
                {
                    if (s.controller && !SDL_GameControllerGetAttached(s.controller))
                    {
                        SDL_GameControllerClose(s.controller);
                        s = Slot{};
                    }
                }
                const int count = SDL_NumJoysticks();
                for (int device = 0; device < count; ++device)
                {
                    if (!SDL_IsGameController(device)) continue;
                    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
                    bool known = false;
                    for (const Slot& s : slots) known = known || (s.controller && s.id == id);
                    if (known) continue;
                    Slot* free = nullptr;
                    for (Slot& s : slots)
                        if (!s.controller)
                        {
                            free = &s;
                            break;
                        }
                    if (!free) break;
                    if (SDL_GameController* c = SDL_GameControllerOpen(device))
                    {
                        free->controller = c;
                        free->id = id;
                    }
                }
                const auto now = Clock::now();
                for (Slot& s : slots)
                    if (s.controller && (s.left || s.right) && now - s.rumbled > rumbleRenewal)
                    {
                        s.rumbled = now;
                        SDL_GameControllerRumble(s.controller, s.left, s.right, rumbleDuration);
                    }
                return true;
            }

            bool started = false;
            bool available = false;
            Slot slots[GamePadSlots];
        };
    }

    namespace Modules
    {
        std::shared_ptr<GamePadBackend> SdlGamePadBackend()
        {
            static const auto system = std::make_shared<SdlGamePads>();
            return system;
        }
    }
}
