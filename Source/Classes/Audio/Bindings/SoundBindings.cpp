// "Sound", LoadSound and the SOUND_ constants for scripts.
#include "Audio/Sound.h"
#include "Audio/Speaker.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void Sound::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Sound>(L, "Sound", Lua::Bases<Asset, Object>());
        t.Method("Copy", [](Sound& s) { return s.Copy(); });
        t.Method("Play", [](Sound& s) { return s.Play(); });
        t.Method("Length", [](const Sound& s) { return s.GetLength(); });
        t.Method("debug", [](const Sound& s, Lua::ThisState ts) { return s.debug(ts); });
        Lua::SetGlobal(L, "LoadSound",
                       Lua::Overload([](const WString& path) { return LoadSound(path, LOAD_DEFAULT); },
                                     [](const WString& path, int flags) { return LoadSound(path, flags); },
                                     [](std::shared_ptr<Stream> stream) { return LoadSound(std::move(stream), LOAD_DEFAULT); },
                                     [](std::shared_ptr<Stream> stream, int flags) { return LoadSound(std::move(stream), flags); }));
        for (auto [name, value] : {std::pair{"SOUND_MONO8", SOUND_MONO8}, {"SOUND_STEREO8", SOUND_STEREO8},
                                   {"SOUND_MONO16", SOUND_MONO16}, {"SOUND_STEREO16", SOUND_STEREO16},
                                   {"SOUND_MONO32", SOUND_MONO32}, {"SOUND_STEREO32", SOUND_STEREO32}})
            Lua::SetGlobal(L, name, static_cast<int>(value));
    }
}
