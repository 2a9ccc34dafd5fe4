// "Sound", LoadSound and the SOUND_ constants for scripts.
#include "Audio/Sound.h"
#include "Audio/Speaker.h"
#include "Files/Stream.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Help text only: no entry here makes a name known to Lua, so a function or constant added
        // or renamed in BindClass needs its entry changed by hand too. The optional fourth field
        // is a constant prefix, as LOAD_ for the flags of LoadSound.
        const Lua::ApiDoc docs[] = {
            {"LoadSound", "path [, flags] | stream [, flags]",
             "Loads a WAVE, Ogg Vorbis or MP3 file (by path through the asset cache, so one file gives one "
             "sound; from a stream outside it). Prints \"Loading sound\" unless `LOAD_QUIET`; without audio, "
             "for an unreadable or unknown file, nil with an \"Error: \" line saying why.",
             "LOAD_"},
            {"Sound.Play", "", "Plays the sound once at the listener on its own speaker and returns that speaker; "
                               "nil without audio."},
            {"Sound.Length", "", "The length in seconds."},
            {"Sound.Copy", "", "A new sound outside the cache with no samples (a loaded sound's samples live in "
                               "its OpenAL buffer)."},
            {"SOUND_MONO8", "", "A sample layout: one channel of 8 bits (the others: 16 or 32 bits, two channels)."},
            {"SOUND_STEREO8", "", "Two channels of 8 bits."},
            {"SOUND_MONO16", "", "One channel of 16 bits."},
            {"SOUND_STEREO16", "", "Two channels of 16 bits."},
            {"SOUND_MONO32", "", "One channel of 32-bit floats."},
            {"SOUND_STEREO32", "", "Two channels of 32-bit floats."},
        };
        // Stands after docs because the objects of one source file are initialised in the order
        // they are written; its constructor receives the finished array.
        const Lua::ApiDocs registered{docs};
    }

    void Sound::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Sound>(L, "Sound", Lua::Bases<Asset, Object>());
        t.Method("Copy", [](Sound& s) { return s.Copy(); });
        t.Method("Play", [](Sound& s) { return s.Play(); });
        t.Method("Length", [](const Sound& s) { return s.GetLength(); });
        // Takes the calling Lua state as well, since the table it returns has to be created in
        // that state.
        t.Method("debug", [](const Sound& s, Lua::ThisState ts) { return s.debug(ts); });
        // A lambda has a fixed number of parameters, so the optional flags need a second one for
        // each source. The short forms pass LOAD_DEFAULT, which leaves the choice of LoadSound
        // overload to the first argument alone.
        Lua::SetGlobal(L, "LoadSound",
                       Lua::Overload([](const WString& path) { return LoadSound(path, LOAD_DEFAULT); },
                                     [](const WString& path, int flags) { return LoadSound(path, flags); },
                                     [](std::shared_ptr<Stream> stream) { return LoadSound(std::move(stream), LOAD_DEFAULT); },
                                     [](std::shared_ptr<Stream> stream, int flags) { return LoadSound(std::move(stream), flags); }));
        // Only the first pair names its type: the list takes its element type from it, and the
        // bare braces after it convert to that. The names decay to const char*, so their different
        // lengths do not matter.
        for (auto [name, value] : {std::pair{"SOUND_MONO8", SOUND_MONO8}, {"SOUND_STEREO8", SOUND_STEREO8},
                                   {"SOUND_MONO16", SOUND_MONO16}, {"SOUND_STEREO16", SOUND_STEREO16},
                                   {"SOUND_MONO32", SOUND_MONO32}, {"SOUND_STEREO32", SOUND_STEREO32}})
            Lua::SetGlobal(L, name, static_cast<int>(value));
    }
}
