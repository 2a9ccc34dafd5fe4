/*
 * Turns a filter number into an OpenAL auxiliary effect slot carrying the matching reverb preset.
 * ReverbSlot checks the number and the device, answers from the slots kept in AudioSystem, or has
 * CreateReverbEffect build a new one from the preset table. A result of 0 means no reverb, whether
 * the number, the device or an OpenAL call is the cause. ShutdownAudio empties the kept slots, so
 * each belongs to one run of the audio.
 */
#include "Audio/AudioFilter.h"

#include <cstdio>

#include "Audio/AudioSystem.h"
#include "Audio/Detail/AudioLibraries.h"

#include <AL/efx-presets.h>

namespace Korvelund
{
    // The preset rows below are initialisers written for EFXEAXREVERBPROPERTIES, so ReverbPreset
    // must keep the same fields in the same order. Comparing sizes catches an added or missing
    // field, but not two floats that changed places.
    static_assert(sizeof(ReverbPreset) == sizeof(EFXEAXREVERBPROPERTIES));

    namespace
    {
#define KORVELUND_PRESET_ROW(name) EFX_REVERB_PRESET_##name,
        // Records and names both expand from KORVELUND_REVERB_PRESETS, so one index means the same
        // preset in both arrays.
        const ReverbPreset presets[ReverbPresetCount] = {KORVELUND_REVERB_PRESETS(KORVELUND_PRESET_ROW)};
#undef KORVELUND_PRESET_ROW
#define KORVELUND_PRESET_NAME(name) #name,
        const char* const names[ReverbPresetCount] = {KORVELUND_REVERB_PRESETS(KORVELUND_PRESET_NAME)};
#undef KORVELUND_PRESET_NAME

        // The float fields in record order with their EAX reverb and standard reverb parameters.
        struct FloatField
        {
            // A pointer to member, so one loop can read each field of any preset as
            // p.*field.value.
            float ReverbPreset::*value;
            ALenum eax, reverb;
        };
        // A 0 in the last column marks a parameter the standard reverb lacks, and
        // CreateReverbEffect skips it there: gainlf reaches the device only with EAX reverb.
        const FloatField floatfields[] = {
            {&ReverbPreset::density, AL_EAXREVERB_DENSITY, AL_REVERB_DENSITY},
            {&ReverbPreset::diffusion, AL_EAXREVERB_DIFFUSION, AL_REVERB_DIFFUSION},
            {&ReverbPreset::gain, AL_EAXREVERB_GAIN, AL_REVERB_GAIN},
            {&ReverbPreset::gainhf, AL_EAXREVERB_GAINHF, AL_REVERB_GAINHF},
            {&ReverbPreset::gainlf, AL_EAXREVERB_GAINLF, 0},
            {&ReverbPreset::decaytime, AL_EAXREVERB_DECAY_TIME, AL_REVERB_DECAY_TIME},
            {&ReverbPreset::decayhfratio, AL_EAXREVERB_DECAY_HFRATIO, AL_REVERB_DECAY_HFRATIO},
            {&ReverbPreset::decaylfratio, AL_EAXREVERB_DECAY_LFRATIO, 0},
            {&ReverbPreset::reflectionsgain, AL_EAXREVERB_REFLECTIONS_GAIN, AL_REVERB_REFLECTIONS_GAIN},
            {&ReverbPreset::reflectionsdelay, AL_EAXREVERB_REFLECTIONS_DELAY, AL_REVERB_REFLECTIONS_DELAY},
            {&ReverbPreset::latereverbgain, AL_EAXREVERB_LATE_REVERB_GAIN, AL_REVERB_LATE_REVERB_GAIN},
            {&ReverbPreset::latereverbdelay, AL_EAXREVERB_LATE_REVERB_DELAY, AL_REVERB_LATE_REVERB_DELAY},
            {&ReverbPreset::echotime, AL_EAXREVERB_ECHO_TIME, 0},
            {&ReverbPreset::echodepth, AL_EAXREVERB_ECHO_DEPTH, 0},
            {&ReverbPreset::modulationtime, AL_EAXREVERB_MODULATION_TIME, 0},
            {&ReverbPreset::modulationdepth, AL_EAXREVERB_MODULATION_DEPTH, 0},
            {&ReverbPreset::airabsorptiongainhf, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, AL_REVERB_AIR_ABSORPTION_GAINHF},
            {&ReverbPreset::hfreference, AL_EAXREVERB_HFREFERENCE, 0},
            {&ReverbPreset::lfreference, AL_EAXREVERB_LFREFERENCE, 0},
            {&ReverbPreset::roomrollofffactor, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, AL_REVERB_ROOM_ROLLOFF_FACTOR},
        };
    }

    const ReverbPreset* GetReverbPreset(int filter)
    {
        // Filters count from 1: filter 1 is presets[0] and filter ReverbPresetCount the last
        // entry. Zero, negative and larger numbers give null.
        return filter >= 1 && filter <= ReverbPresetCount ? &presets[filter - 1] : nullptr;
    }

    const char* ReverbPresetName(int filter) { return filter >= 1 && filter <= ReverbPresetCount ? names[filter - 1] : ""; }

    std::uint32_t CreateReverbEffect(const ReverbPreset& p)
    {
        const auto& efx = AudioDetail::EfxFunctions();
        if (!efx.alGenEffects) return 0;
        // Reads away an error left by earlier calls, which the check after alGenEffects would
        // otherwise take for its own.
        AudioDetail::Lib().alGetError();
        ALuint effect = 0;
        efx.alGenEffects(1, &effect);
        if (AudioDetail::Lib().alGetError() != AL_NO_ERROR) return 0;
        // EAX reverb takes every field; the standard reverb the ones it has (0 for the others).
        const bool eax = AudioDetail::Lib().alGetEnumValue("AL_EFFECT_EAXREVERB") != 0;
        // The type comes first because it decides which parameters the effect accepts.
        efx.alEffecti(effect, AL_EFFECT_TYPE, eax ? AL_EFFECT_EAXREVERB : AL_EFFECT_REVERB);
        for (const auto& field : floatfields)
        {
            const ALenum parameter = eax ? field.eax : field.reverb;
            if (parameter != 0) efx.alEffectf(effect, parameter, p.*field.value);
        }
        if (eax)
        {
            // The pans are vectors, not single floats, and have no standard reverb counterpart, so
            // they stay out of the table.
            efx.alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, p.reflectionspan);
            efx.alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, p.latereverbpan);
        }
        efx.alEffecti(effect, eax ? AL_EAXREVERB_DECAY_HFLIMIT : AL_REVERB_DECAY_HFLIMIT, p.decayhflimit);
        // OpenAL keeps an error until it is read, so this one check covers the type and all
        // parameters set since the last one.
        if (ALenum error = AudioDetail::Lib().alGetError(); error != AL_NO_ERROR)
        {
            std::fprintf(stderr, "OpenAL error: %s\n", AudioDetail::Lib().alGetString(error));
            if (efx.alIsEffect(effect)) efx.alDeleteEffects(1, &effect);
            return 0;
        }
        // The slot is checked too: the device gives a limited number of them.
        ALuint slot = 0;
        efx.alGenAuxiliaryEffectSlots(1, &slot);
        if (AudioDetail::Lib().alGetError() != AL_NO_ERROR || slot == 0)
        {
            efx.alDeleteEffects(1, &effect);
            return 0;
        }
        efx.alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
        if (AudioDetail::Lib().alGetError() != AL_NO_ERROR)
        {
            // LoadEfx does not insist on this function, so it may be null even though effects are
            // available.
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
        // A stored 0 is an earlier failure, not a hit, so the next call tries again. A working
        // slot is shared by everyone who asks for the same filter.
        if (it != slots.end() && it->second != 0) return it->second;
        std::uint32_t slot = CreateReverbEffect(*preset);
        slots[filter] = slot;
        return slot;
    }
}
