// "Speaker", CreateSpeaker, the SPEAKER_ constants and AUDIOFILTER_NONE for scripts.
#include "Audio/AudioFilter.h"
#include "Audio/Sound.h"
#include "Audio/Speaker.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void Speaker::BindClass(lua_State* L)
    {
        using S = Speaker;
        auto t = Lua::Class<Speaker>(L, "Speaker", Lua::Bases<Object>());
        t.Method("Play", [](S& s) { s.Play(); });
        t.Method("Pause", [](S& s) { s.Pause(); });
        t.Method("Resume", [](S& s) { s.Resume(); });
        t.Method("Stop", [](S& s) { s.Stop(); });
        t.Method("GetState", [](S& s) { return s.GetState(); });
        t.Method("SetVolume", [](S& s, float v) { s.SetVolume(v); });
        t.Method("GetVolume", [](S& s) { return s.GetVolume(); });
        t.Method("SetPitch", [](S& s, float p) { s.SetPitch(p); });
        t.Method("GetPitch", [](S& s) { return s.GetPitch(); });
        t.Method("SetLooping", [](S& s, bool l) { s.SetLooping(l); });
        t.Method("GetLooping", [](const S& s) { return s.GetLooping(); });
        t.Method("SetPosition", [](S& s, const Vec3& p) { s.SetPosition(p); });
        t.Method("SetRange", [](S& s, float r) { s.SetRange(r); });
        t.Method("GetRange", [](const S& s) { return s.GetRange(); });
        t.Method("SetSound", [](S& s, std::shared_ptr<Sound> sound) { s.SetSound(std::move(sound)); });
        t.Method("SetFilter", [](S& s, int filter) { return s.SetFilter(filter); });
        t.Method("Copy", [](S& s) { return s.Copy(); });
        t.Method("debug", [](const S& s, Lua::ThisState ts) { return s.debug(ts); });

        // Any value: one that is not a Sound makes a speaker without a sound.
        Lua::SetGlobal(L, "CreateSpeaker",
                       Lua::Overload([]() { return CreateSpeaker(nullptr); },
                                     [](std::shared_ptr<Object> object) {
                                         return CreateSpeaker(std::dynamic_pointer_cast<Sound>(std::move(object)));
                                     },
                                     [](Lua::Value) { return CreateSpeaker(nullptr); }));
        Lua::SetGlobal(L, "SPEAKER_STOPPED", static_cast<int>(SPEAKER_STOPPED));
        Lua::SetGlobal(L, "SPEAKER_PLAYING", static_cast<int>(SPEAKER_PLAYING));
        Lua::SetGlobal(L, "SPEAKER_PAUSED", static_cast<int>(SPEAKER_PAUSED));
        Lua::SetGlobal(L, "AUDIOFILTER_NONE", static_cast<int>(AUDIOFILTER_NONE));
    }
}
