// The tables of the platform layer's modules (Platform/EngineModule.h): what each module
// gives the engine, as the engine calls it.
#pragma once
#include <memory>
#include <string>

#include "Platform/GamePad.h"
#include "Platform/Http.h"
#include "Platform/MessageBox.h"

namespace Korvelund::Platform::Modules
{
    // libkorvelund-http.so: transfers through libcurl.
    struct Http
    {
        HttpResult (*get)(const std::string& url, const HttpOptions& options, const HttpReceiver& receiver);
    };

    // libkorvelund-sdl.so: message boxes and game controllers through SDL2.
    struct Sdl
    {
        std::shared_ptr<MessageBoxProvider> (*messagebox)();
        std::shared_ptr<GamePadBackend> (*gamepads)();
    };
}
