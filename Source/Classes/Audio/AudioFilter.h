// Reverb filters: 70 room presets, each made once into an EAX reverb effect in its own
// auxiliary effect slot that every speaker choosing the preset sends to.
#pragma once
#include <cstdint>

#include "Audio/ReverbPresetList.h"

namespace Korvelund
{
#define KORVELUND_AUDIOFILTER_ENUM(name) AUDIOFILTER_REVERB_##name,
    enum AudioFilter : int
    {
        AUDIOFILTER_NONE = 0,
        KORVELUND_REVERB_PRESETS(KORVELUND_AUDIOFILTER_ENUM)
    };
#undef KORVELUND_AUDIOFILTER_ENUM

    constexpr int ReverbPresetCount = 70;

    // The EAX reverb property set, in the order of the published presets.
    struct ReverbPreset
    {
        float density, diffusion, gain, gainhf, gainlf;
        float decaytime, decayhfratio, decaylfratio;
        float reflectionsgain, reflectionsdelay, reflectionspan[3];
        float latereverbgain, latereverbdelay, latereverbpan[3];
        float echotime, echodepth, modulationtime, modulationdepth;
        float airabsorptiongainhf, hfreference, lfreference, roomrollofffactor;
        int decayhflimit;
    };

    // The preset of a filter from 1 to 70; null for any other value.
    const ReverbPreset* GetReverbPreset(int filter);
    // The preset's Lua name without "AUDIOFILTER_REVERB_" ("GENERIC" ...); empty out of range.
    const char* ReverbPresetName(int filter);
    // One effect loaded into a new auxiliary slot; the slot, or 0 when either could not be made.
    std::uint32_t CreateReverbEffect(const ReverbPreset& preset);
    // The shared slot of a filter, made on first use; 0 when it cannot be made.
    std::uint32_t ReverbSlot(int filter);
}
