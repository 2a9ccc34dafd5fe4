// Inside the audio module only: the OpenAL headers and the entry points looked up at start-up.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

namespace Korvelund::AudioDetail
{
    // EFX is an OpenAL extension, so its functions are looked up at run time through pointers of
    // the types efx.h declares, instead of being linked. Check for null before a call: without
    // effects there is nothing behind them.
    struct Efx
    {
        LPALGENEFFECTS alGenEffects = nullptr;
        LPALDELETEEFFECTS alDeleteEffects = nullptr;
        LPALISEFFECT alIsEffect = nullptr;
        LPALEFFECTI alEffecti = nullptr;
        LPALEFFECTIV alEffectiv = nullptr;
        LPALEFFECTF alEffectf = nullptr;
        LPALEFFECTFV alEffectfv = nullptr;
        LPALGETEFFECTI alGetEffecti = nullptr;
        LPALGETEFFECTIV alGetEffectiv = nullptr;
        LPALGETEFFECTF alGetEffectf = nullptr;
        LPALGETEFFECTFV alGetEffectfv = nullptr;
        // An effect only holds parameters; it is heard through an auxiliary slot it is loaded
        // into, to which sources send. A reverb therefore needs both groups of functions.
        LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots = nullptr;
        LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots = nullptr;
        LPALISAUXILIARYEFFECTSLOT alIsAuxiliaryEffectSlot = nullptr;
        LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti = nullptr;
        LPALAUXILIARYEFFECTSLOTIV alAuxiliaryEffectSlotiv = nullptr;
        LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotf = nullptr;
        LPALAUXILIARYEFFECTSLOTFV alAuxiliaryEffectSlotfv = nullptr;
        LPALGETAUXILIARYEFFECTSLOTI alGetAuxiliaryEffectSloti = nullptr;
        LPALGETAUXILIARYEFFECTSLOTIV alGetAuxiliaryEffectSlotiv = nullptr;
        LPALGETAUXILIARYEFFECTSLOTF alGetAuxiliaryEffectSlotf = nullptr;
        LPALGETAUXILIARYEFFECTSLOTFV alGetAuxiliaryEffectSlotfv = nullptr;
    };

    // The EFX entry points of the running device; all null without effects.
    const Efx& EfxFunctions();
    // Typed here, while AudioSystem.h shows only void*, so OpenAL's types stay with the code that
    // includes this header.
    ALCdevice* Device();
}
