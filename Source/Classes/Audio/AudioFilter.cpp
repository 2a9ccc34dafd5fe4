#include "Audio/AudioFilter.h"

#include <cstdio>

#include "Audio/AudioSystem.h"
#include "Audio/Detail/OpenAL.h"

#include <AL/efx-presets.h>

namespace Korvelund
{
    static_assert(sizeof(ReverbPreset) == sizeof(EFXEAXREVERBPROPERTIES));

    namespace
    {
#define KORVELUND_PRESET_ROW(name) EFX_REVERB_PRESET_##name,
        const ReverbPreset presets[ReverbPresetCount] = {KORVELUND_REVERB_PRESETS(KORVELUND_PRESET_ROW)};
#undef KORVELUND_PRESET_ROW
#define KORVELUND_PRESET_NAME(name) #name,
        const char* const names[ReverbPresetCount] = {KORVELUND_REVERB_PRESETS(KORVELUND_PRESET_NAME)};
#undef KORVELUND_PRESET_NAME
    }

    const ReverbPreset* GetReverbPreset(int filter)
    {
        return filter >= 1 && filter <= ReverbPresetCount ? &presets[filter - 1] : nullptr;
    }

    const char* ReverbPresetName(int filter) { return filter >= 1 && filter <= ReverbPresetCount ? names[filter - 1] : ""; }

    std::uint32_t CreateReverbEffect(const ReverbPreset& p)
    {
        const auto& efx = AudioDetail::EfxFunctions();
        if (!efx.alGenEffects) return 0;
        alGetError();
        ALuint effect = 0;
        efx.alGenEffects(1, &effect);
        if (alGetError() != AL_NO_ERROR) return 0;
        if (alGetEnumValue("AL_EFFECT_EAXREVERB") != 0)
        {
            efx.alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
            efx.alEffectf(effect, AL_EAXREVERB_DENSITY, p.density);
            efx.alEffectf(effect, AL_EAXREVERB_DIFFUSION, p.diffusion);
            efx.alEffectf(effect, AL_EAXREVERB_GAIN, p.gain);
            efx.alEffectf(effect, AL_EAXREVERB_GAINHF, p.gainhf);
            efx.alEffectf(effect, AL_EAXREVERB_GAINLF, p.gainlf);
            efx.alEffectf(effect, AL_EAXREVERB_DECAY_TIME, p.decaytime);
            efx.alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, p.decayhfratio);
            efx.alEffectf(effect, AL_EAXREVERB_DECAY_LFRATIO, p.decaylfratio);
            efx.alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, p.reflectionsgain);
            efx.alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, p.reflectionsdelay);
            efx.alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, p.reflectionspan);
            efx.alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, p.latereverbgain);
            efx.alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, p.latereverbdelay);
            efx.alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, p.latereverbpan);
            efx.alEffectf(effect, AL_EAXREVERB_ECHO_TIME, p.echotime);
            efx.alEffectf(effect, AL_EAXREVERB_ECHO_DEPTH, p.echodepth);
            efx.alEffectf(effect, AL_EAXREVERB_MODULATION_TIME, p.modulationtime);
            efx.alEffectf(effect, AL_EAXREVERB_MODULATION_DEPTH, p.modulationdepth);
            efx.alEffectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.airabsorptiongainhf);
            efx.alEffectf(effect, AL_EAXREVERB_HFREFERENCE, p.hfreference);
            efx.alEffectf(effect, AL_EAXREVERB_LFREFERENCE, p.lfreference);
            efx.alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.roomrollofffactor);
            efx.alEffecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, p.decayhflimit);
        }
        else
        {
            efx.alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
            efx.alEffectf(effect, AL_REVERB_DENSITY, p.density);
            efx.alEffectf(effect, AL_REVERB_DIFFUSION, p.diffusion);
            efx.alEffectf(effect, AL_REVERB_GAIN, p.gain);
            efx.alEffectf(effect, AL_REVERB_GAINHF, p.gainhf);
            efx.alEffectf(effect, AL_REVERB_DECAY_TIME, p.decaytime);
            efx.alEffectf(effect, AL_REVERB_DECAY_HFRATIO, p.decayhfratio);
            efx.alEffectf(effect, AL_REVERB_REFLECTIONS_GAIN, p.reflectionsgain);
            efx.alEffectf(effect, AL_REVERB_REFLECTIONS_DELAY, p.reflectionsdelay);
            efx.alEffectf(effect, AL_REVERB_LATE_REVERB_GAIN, p.latereverbgain);
            efx.alEffectf(effect, AL_REVERB_LATE_REVERB_DELAY, p.latereverbdelay);
            efx.alEffectf(effect, AL_REVERB_AIR_ABSORPTION_GAINHF, p.airabsorptiongainhf);
            efx.alEffectf(effect, AL_REVERB_ROOM_ROLLOFF_FACTOR, p.roomrollofffactor);
            efx.alEffecti(effect, AL_REVERB_DECAY_HFLIMIT, p.decayhflimit);
        }
        if (ALenum error = alGetError(); error != AL_NO_ERROR)
        {
            std::fprintf(stderr, "OpenAL error: %s\n", alGetString(error));
            if (efx.alIsEffect(effect)) efx.alDeleteEffects(1, &effect);
            return 0;
        }
        // The slot is checked too: the device gives a limited number of them.
        ALuint slot = 0;
        efx.alGenAuxiliaryEffectSlots(1, &slot);
        if (alGetError() != AL_NO_ERROR || slot == 0)
        {
            efx.alDeleteEffects(1, &effect);
            return 0;
        }
        efx.alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
        if (alGetError() != AL_NO_ERROR)
        {
            if (efx.alDeleteAuxiliaryEffectSlots) efx.alDeleteAuxiliaryEffectSlots(1, &slot);
            efx.alDeleteEffects(1, &effect);
            return 0;
        }
        // The effect stays allocated: the slot holds a copy, the effect is never reused.
        return slot;
    }

    std::uint32_t ReverbSlot(int filter)
    {
        const ReverbPreset* preset = GetReverbPreset(filter);
        if (!preset || !AudioEffectsAvailable()) return 0;
        auto& slots = AudioSystem::Get().reverbslots;
        auto it = slots.find(filter);
        if (it != slots.end() && it->second != 0) return it->second;
        std::uint32_t slot = CreateReverbEffect(*preset);
        slots[filter] = slot;
        return slot;
    }
}
