// "Speaker", CreateSpeaker, the SPEAKER_ constants and AUDIOFILTER_NONE for scripts.
#include "Audio/AudioFilter.h"
#include "Audio/Sound.h"
#include "Audio/Speaker.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // SetHrtf is described here although RegisterAudioBindings sets it. The reverb constants
        // have no entries of their own; SetFilter points to them through its AUDIOFILTER_ prefix.
        const Lua::ApiDoc docs[] = {
            {"CreateSpeaker", " | sound | value",
             "A new speaker (an OpenAL source) with that sound, or none when the argument is not a sound; at the "
             "listener until `SetRange` gives it a range. Nil without audio."},
            {"Speaker.Play", "", "Starts the sound from its beginning; does nothing without a sound."},
            {"Speaker.Pause", "", "Pauses where it is; `Resume` goes on from there."},
            {"Speaker.Resume", "", "Goes on after `Pause`; does nothing while it plays or without a sound."},
            {"Speaker.Stop", "", "Stops and goes back to the beginning."},
            {"Speaker.GetState", "", "What the speaker does now.", "SPEAKER_"},
            {"Speaker.SetVolume", "volume", "The gain: 1 (the default) as recorded, 0 silent."},
            {"Speaker.GetVolume", "", "The gain, read back from the source."},
            {"Speaker.SetPitch", "pitch", "The speed and pitch factor: 1 (the default) as recorded, 2 an octave up."},
            {"Speaker.GetPitch", "", "The pitch factor, read back from the source."},
            {"Speaker.SetLooping", "looping", "Whether the sound starts again at its end (default false)."},
            {"Speaker.GetLooping", "", "Whether the sound loops."},
            {"Speaker.SetPosition", "position",
             "Where the speaker is in the world; only a speaker with a range is moved, one at the listener stays there."},
            {"Speaker.SetRange", "range",
             "Above 0, the speaker is placed in the world and heard up to that distance (world units); 0 (the "
             "default) or less plays it at the listener."},
            {"Speaker.GetRange", "", "The range, twice (near and far)."},
            {"Speaker.SetSound", "sound",
             "Plays another sound, or none with nil: a playing speaker stops, takes the sound and plays it."},
            {"Speaker.SetFilter", "filter",
             "Sends the speaker through a reverb preset; `AUDIOFILTER_NONE` detaches it. False when the device has "
             "no effects (no EFX) or the filter is unknown.",
             "AUDIOFILTER_"},
            {"Speaker.Copy", "", "A new speaker with this one's sound, position, volume, pitch, looping and range, "
                                 "not started and without a filter; nil without audio."},
            {"SPEAKER_STOPPED", "", "`GetState`: not playing (never started, stopped, or at its end)."},
            {"SPEAKER_PLAYING", "", "`GetState`: playing."},
            {"SPEAKER_PAUSED", "", "`GetState`: paused."},
            {"AUDIOFILTER_NONE", "", "`SetFilter`: no filter."},
            {"SetHrtf", "enable",
             "Switches head-related transfer functions (binaural 3D sound for headphones) on or off; true when the "
             "device now has that state, false without audio or HRTF support."},
        };
        // Static like the array above it, so the texts are handed over when the program's static
        // objects are built, before and independently of any call to BindClass.
        const Lua::ApiDocs registered{docs};
    }

    // Each method goes through a lambda that spells out the argument and result types scripts get.
    // One that returns nothing in C++ gives Lua no value, so calls such as Play or SetVolume
    // cannot report a failure to the script; only SetFilter answers with its success.
    void Speaker::BindClass(lua_State* L)
    {
        using S = Speaker;
        // Object is the only base named, while Sound also names Asset: a speaker has none of the
        // path and loading methods a script finds on a sound.
        auto t = Lua::Class<Speaker>(L, "Speaker", Lua::Bases<Object>());
        t.Method("Play", [](S& s) { s.Play(); });
        t.Method("Pause", [](S& s) { s.Pause(); });
        t.Method("Resume", [](S& s) { s.Resume(); });
        t.Method("Stop", [](S& s) { s.Stop(); });
        // Gives one of the three SPEAKER_ values set at the end of this function, so scripts
        // compare against those names.
        t.Method("GetState", [](S& s) { return s.GetState(); });
        t.Method("SetVolume", [](S& s, float v) { s.SetVolume(v); });
        t.Method("GetVolume", [](S& s) { return s.GetVolume(); });
        t.Method("SetPitch", [](S& s, float p) { s.SetPitch(p); });
        t.Method("GetPitch", [](S& s) { return s.GetPitch(); });
        t.Method("SetLooping", [](S& s, bool l) { s.SetLooping(l); });
        t.Method("GetLooping", [](const S& s) { return s.GetLooping(); });
        t.Method("SetPosition", [](S& s, const Vec3& p) { s.SetPosition(p); });
        t.Method("SetRange", [](S& s, float r) { s.SetRange(r); });
        // The documented pair of values comes from Speaker::GetRange itself; nothing is doubled
        // here.
        t.Method("GetRange", [](const S& s) { return s.GetRange(); });
        // An empty pointer is a valid argument and means no sound. The pointer is taken by value
        // and moved on, which saves a second change of the reference count.
        t.Method("SetSound", [](S& s, std::shared_ptr<Sound> sound) { s.SetSound(std::move(sound)); });
        // The number is passed on unchecked, so the range check belongs to Speaker::SetFilter.
        // Presets exist for 1 to 70: 71 has none and gives false, while 0 is AUDIOFILTER_NONE and
        // detaches.
        t.Method("SetFilter", [](S& s, int filter) { return s.SetFilter(filter); });
        t.Method("Copy", [](S& s) { return s.Copy(); });
        t.Method("debug", [](const S& s, Lua::ThisState ts) { return s.debug(ts); });

        // Any value: one that is not a Sound makes a speaker without a sound.
        Lua::SetGlobal(L, "CreateSpeaker",
                       Lua::Overload([]() { return CreateSpeaker(nullptr); },
                                     [](std::shared_ptr<Object> object) {
                                         // An Object of another class, a Speaker for example,
                                         // casts to null and ends up like the call without
                                         // arguments. Values that are no Object at all, as in
                                         // CreateSpeaker(5), are caught by the overload below, so
                                         // a wrong argument raises no script error.
                                         return CreateSpeaker(std::dynamic_pointer_cast<Sound>(std::move(object)));
                                     },
                                     [](Lua::Value) { return CreateSpeaker(nullptr); }));
        // The casts hand Lua plain integers instead of values of a C++ enum type.
        Lua::SetGlobal(L, "SPEAKER_STOPPED", static_cast<int>(SPEAKER_STOPPED));
        Lua::SetGlobal(L, "SPEAKER_PLAYING", static_cast<int>(SPEAKER_PLAYING));
        Lua::SetGlobal(L, "SPEAKER_PAUSED", static_cast<int>(SPEAKER_PAUSED));
        // Set here because the loop in RegisterAudioBindings covers only the presets from 1 up.
        Lua::SetGlobal(L, "AUDIOFILTER_NONE", static_cast<int>(AUDIOFILTER_NONE));
    }
}
