/*
 * Fills a Lua state with the audio module: Sound and Speaker bind themselves first, then the
 * reverb constants and SetHrtf become globals.
 */
#include "Audio/Bindings/AudioBindings.h"

#include "Audio/AudioDevice.h"
#include "Audio/AudioFilter.h"
#include "Audio/Sound.h"
#include "Audio/Speaker.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void RegisterAudioBindings(lua_State* L)
    {
        Sound::BindClass(L);
        Speaker::BindClass(L);
        // Starts at 1 because 0 is AUDIOFILTER_NONE, set by Speaker::BindClass.
        for (int filter = 1; filter <= ReverbPresetCount; ++filter)
            Lua::SetGlobal(L, (std::string("AUDIOFILTER_REVERB_") + ReverbPresetName(filter)).c_str(), filter);
        Lua::SetGlobal(L, "SetHrtf", [](bool enable) { return SetHrtf(enable); });
    }
}
