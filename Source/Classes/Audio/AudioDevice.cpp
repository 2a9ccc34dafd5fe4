/*
 * Runs one OpenAL device and context for the process and does the per-frame upkeep of what sounds
 * through it. InitializeAudio loads the libraries, opens the device, creates the context and looks
 * up the extension functions; ShutdownAudio closes them again so that a later start can begin
 * anew. Options, handles and lists live in the shared AudioSystem, while the extension pointers
 * are statics here, filled during a start. UpdateAudio updates the sound entities, then the
 * listener, then drops stopped speakers. Both lists hold weak references, so being listed keeps
 * nothing alive.
 */
#include "Audio/AudioDevice.h"

#include <cmath>

#include "Audio/AudioSystem.h"
#include "Audio/Detail/AudioLibraries.h"
#include "Audio/Sound.h"
#include "Audio/Speaker.h"
#include "Core/ModuleState.h"
#include "Files/Console.h"
#include "Math/Mat4.h"

namespace Korvelund
{
    AudioSystem& AudioSystem::Get() { return *Core::ModuleState<AudioSystem>(); }
    const std::shared_ptr<AudioSystem>& AudioSystem::Shared() { return Core::ModuleState<AudioSystem>(); }

    namespace
    {
        LPALCGETSTRINGISOFT getStringi = nullptr;
        LPALCRESETDEVICESOFT resetDevice = nullptr;
        // Looked up only when a loopback device is opened; RenderAudio refuses to run while it is
        // null.
        LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
        // Holds functions only while the running device has usable effects. A null alGenEffects is
        // how CreateReverbEffect learns that there are none.
        AudioDetail::Efx efx;

        ALCdevice* DeviceOf(const AudioSystem& audio) { return static_cast<ALCdevice*>(audio.device); }

        // The cast takes its type from the pointer passed in, so the compiler cannot tell when a
        // name and its pointer do not belong together.
        template <class F> void Find(F& pointer, const char* name) { pointer = reinterpret_cast<F>(AudioDetail::Lib().alGetProcAddress(name)); }

        // Looks the effect functions up by name and answers whether reverb can be built with them.
        // Only those in the final test are required; alDeleteAuxiliaryEffectSlots is not, which is
        // why CreateReverbEffect tests that one before calling it.
        bool LoadEfx()
        {
            Find(efx.alGenEffects, "alGenEffects");
            Find(efx.alDeleteEffects, "alDeleteEffects");
            Find(efx.alIsEffect, "alIsEffect");
            Find(efx.alEffecti, "alEffecti");
            Find(efx.alEffectiv, "alEffectiv");
            Find(efx.alEffectf, "alEffectf");
            Find(efx.alEffectfv, "alEffectfv");
            Find(efx.alGetEffecti, "alGetEffecti");
            Find(efx.alGetEffectiv, "alGetEffectiv");
            Find(efx.alGetEffectf, "alGetEffectf");
            Find(efx.alGetEffectfv, "alGetEffectfv");
            Find(efx.alGenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots");
            Find(efx.alDeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots");
            Find(efx.alIsAuxiliaryEffectSlot, "alIsAuxiliaryEffectSlot");
            Find(efx.alAuxiliaryEffectSloti, "alAuxiliaryEffectSloti");
            Find(efx.alAuxiliaryEffectSlotiv, "alAuxiliaryEffectSlotiv");
            Find(efx.alAuxiliaryEffectSlotf, "alAuxiliaryEffectSlotf");
            Find(efx.alAuxiliaryEffectSlotfv, "alAuxiliaryEffectSlotfv");
            Find(efx.alGetAuxiliaryEffectSloti, "alGetAuxiliaryEffectSloti");
            Find(efx.alGetAuxiliaryEffectSlotiv, "alGetAuxiliaryEffectSlotiv");
            Find(efx.alGetAuxiliaryEffectSlotf, "alGetAuxiliaryEffectSlotf");
            Find(efx.alGetAuxiliaryEffectSlotfv, "alGetAuxiliaryEffectSlotfv");
            // The ones the reverb code calls must all be there.
            return efx.alGenEffects && efx.alDeleteEffects && efx.alIsEffect && efx.alEffecti && efx.alEffectf &&
                   efx.alEffectfv && efx.alGenAuxiliaryEffectSlots && efx.alAuxiliaryEffectSloti;
        }

        // A loopback device takes its sample format with every set of attributes.
        std::vector<ALCint> WithFormat(const AudioSystem& audio, std::initializer_list<ALCint> attributes)
        {
            // The closing 0 ends the list for OpenAL. {ALC_HRTF_SOFT, ALC_FALSE} becomes 3 values
            // for the default output and 9 for a loopback: 2 given, 6 for format and rate, 1 to
            // end.
            std::vector<ALCint> list(attributes);
            if (audio.options.output == AudioOutput::Loopback)
                list.insert(list.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                         ALC_FREQUENCY, audio.options.frequency});
            list.push_back(0);
            return list;
        }
    }

    namespace AudioDetail
    {
        // A reference to the one static table, so a caller that keeps it sees the table emptied
        // after ShutdownAudio.
        const Efx& EfxFunctions() { return efx; }
        ALCdevice* Device() { return DeviceOf(AudioSystem::Get()); }
    }

    void SetAudioOptions(const AudioOptions& options) { AudioSystem::Get().options = options; }
    AudioOptions GetAudioOptions() { return AudioSystem::Get().options; }

    bool InitializeAudio()
    {
        auto& audio = AudioSystem::Get();
        // Repeated calls end here, which makes it cheap to call this wherever a device is needed.
        if (audio.device) return true;
        if (!AudioDetail::LoadAudioLibraries())
        {
            Print("Error: Failed to initialize sound device.");
            return false;
        }
        ALCdevice* device = nullptr;
        if (audio.options.output == AudioOutput::Loopback)
        {
            // These two are looked up with a null device because they are needed before one is
            // open. If either is missing, device stays null and the common failure branch below
            // reports it.
            auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(AudioDetail::Lib().alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
            renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(AudioDetail::Lib().alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
            if (open && renderSamples) device = open(nullptr);
        }
        else
            device = AudioDetail::Lib().alcOpenDevice(nullptr);
        if (!device)
        {
            Print("Error: Failed to initialize sound device.");
            return false;
        }
        // Counts every device opened, even when creating its context then fails; generation below
        // rises only once there is a context.
        ++audio.deviceopens;
        audio.device = device;
        auto attributes = WithFormat(audio, {ALC_MONO_SOURCES, 1024, ALC_STEREO_SOURCES, 64});
        ALCcontext* context = AudioDetail::Lib().alcCreateContext(device, attributes.data());
        if (!context)
        {
            // A device without a context is closed and forgotten, so AudioStarted goes on
            // answering false and the next call tries from the beginning.
            AudioDetail::Lib().alcCloseDevice(device);
            audio.device = nullptr;
            Print("Failed to initialize sound context.");
            return false;
        }
        audio.context = context;
        // Rises here and again in ShutdownAudio. If one start leaves it at 1, the shutdown makes
        // it 2 and the next start 3, so an object that remembers its number can tell by comparing
        // that its OpenAL names are stale.
        ++audio.generation;
        // The al calls act on the current context, so this comes before alDistanceModel and the
        // look-ups in LoadEfx.
        AudioDetail::Lib().alcMakeContextCurrent(context);
        AudioDetail::Lib().alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        getStringi = reinterpret_cast<LPALCGETSTRINGISOFT>(AudioDetail::Lib().alcGetProcAddress(device, "alcGetStringiSOFT"));
        resetDevice = reinterpret_cast<LPALCRESETDEVICESOFT>(AudioDetail::Lib().alcGetProcAddress(device, "alcResetDeviceSOFT"));
        efx = {};
        audio.effects = audio.options.effects && AudioDetail::Lib().alcIsExtensionPresent(device, "ALC_EXT_EFX") && LoadEfx();
        // A partial set is dropped as a whole, so a non-null alGenEffects means that every
        // function LoadEfx requires is there.
        if (!audio.effects) efx = {};
        return true;
    }

    bool AudioStarted() { return AudioSystem::Get().device != nullptr; }
    bool GetHrtf() { return AudioSystem::Get().hrtf; }
    int CountAudioDeviceOpens() { return AudioSystem::Get().deviceopens; }
    std::uint32_t AudioGeneration() { return AudioSystem::Get().generation; }
    bool AudioEffectsAvailable() { return AudioSystem::Get().effects; }

    bool SetHrtf(bool enable)
    {
        auto& audio = AudioSystem::Get();
        // Switching off what is already off succeeds here without opening a device.
        if (enable == audio.hrtf) return true;
        // InitializeAudio has to come first in this test: it opens the device asked about next and
        // fills resetDevice.
        if (!InitializeAudio() || !AudioDetail::Lib().alcIsExtensionPresent(DeviceOf(audio), "ALC_SOFT_HRTF") || !resetDevice) return false;
        ALCdevice* device = DeviceOf(audio);
        ALCboolean reset;
        if (enable)
        {
            ALCint count = 0;
            AudioDetail::Lib().alcGetIntegerv(device, ALC_NUM_HRTF_SPECIFIERS_SOFT, 1, &count);
            if (count == 0)
            {
                Print("Error: No HRTFs found");
                return false;
            }
            // Id 0 picks the first HRTF the device lists, hence the check above that there is at
            // least one.
            auto attributes = WithFormat(audio, {ALC_HRTF_SOFT, ALC_TRUE, ALC_HRTF_ID_SOFT, 0});
            reset = resetDevice(device, attributes.data());
            // Set only after the device accepted the change, so a failed attempt to switch on can
            // be repeated rather than ending at the early return.
            if (reset) audio.hrtf = true;
        }
        else
        {
            audio.hrtf = false;
            auto attributes = WithFormat(audio, {ALC_HRTF_SOFT, ALC_FALSE});
            reset = resetDevice(device, attributes.data());
        }
        if (reset) return true;
        Print("Error: Failed to reset sound device");
        Print(AudioDetail::Lib().alcGetString(device, AudioDetail::Lib().alcGetError(device)));
        return false;
    }

    void ShutdownAudio()
    {
        auto& audio = AudioSystem::Get();
        if (!audio.device) return;
        // The order matters: a context must stop being current before it is destroyed, and must be
        // destroyed before its device is closed.
        AudioDetail::Lib().alcMakeContextCurrent(nullptr);
        if (audio.context) AudioDetail::Lib().alcDestroyContext(static_cast<ALCcontext*>(audio.context));
        AudioDetail::Lib().alcCloseDevice(DeviceOf(audio));
        audio.context = nullptr;
        audio.device = nullptr;
        audio.hrtf = false;
        audio.effects = false;
        // The slot names belonged to the destroyed context. Kept, they would be handed out by
        // ReverbSlot after a restart.
        audio.reverbslots.clear();
        efx = {};
        // Objects of the closed context keep their names; the new start's objects are another set.
        ++audio.generation;
    }

    bool RenderAudio(float* out, int frames)
    {
        auto& audio = AudioSystem::Get();
        // out needs room for two floats per frame, as WithFormat asks for stereo floats: 512
        // frames fill 1024 values. Zero frames are accepted.
        if (!audio.device || audio.options.output != AudioOutput::Loopback || !renderSamples || !out || frames < 0) return false;
        renderSamples(DeviceOf(audio), out, frames);
        return true;
    }

    void PlaceListener(const Mat4& m)
    {
        if (!AudioStarted()) return;
        AudioDetail::Lib().alListener3f(AL_POSITION, m.t.x, m.t.y, m.t.z);
        Vec3 up = Vec3(m.j.x, m.j.y, m.j.z).Normalize();
        // The minus applies to the normalised row. An identity matrix gives "at" (0, 0, -1) and
        // "up" (0, 1, 0), which is OpenAL's default orientation.
        Vec3 at = -Vec3(m.k.x, m.k.y, m.k.z).Normalize();
        // OpenAL expects six floats in one array, "at" before "up".
        const ALfloat orientation[6] = {at.x, at.y, at.z, up.x, up.y, up.z};
        AudioDetail::Lib().alListenerfv(AL_ORIENTATION, orientation);
    }

    bool GetListenerPosition(float out[3])
    {
        if (!AudioStarted()) return false;
        ALfloat p[3] = {0.0f, 0.0f, 0.0f};
        AudioDetail::Lib().alGetListenerfv(AL_POSITION, p);
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        return true;
    }

    void UpdateAudio(const Mat4* listener)
    {
        if (!AudioStarted()) return;
        UpdateSoundEntities();
        if (listener) PlaceListener(*listener);
        UpdatePlayingSounds();
    }

    void SetSoundEntityUpdate(SoundEntityUpdate update) { AudioSystem::Get().soundentityupdate = update; }

    void AddSoundEntity(const std::shared_ptr<Object>& entity)
    {
        // Entries are not compared with each other: an entity added twice is counted twice and
        // updated twice in each pass.
        if (entity) AudioSystem::Get().soundentities.push_back(entity);
    }

    int CountSoundEntities() { return static_cast<int>(AudioSystem::Get().soundentities.size()); }

    void UpdateSoundEntities()
    {
        auto& audio = AudioSystem::Get();
        // The update may add entities (an entity that emits again): walk a snapshot, keep what joins.
        auto entries = std::move(audio.soundentities);
        // From here on, whatever is in this list was added by the update callback during the walk.
        audio.soundentities.clear();
        std::vector<std::weak_ptr<Object>> kept;
        kept.reserve(entries.size());
        for (auto& entry : entries)
        {
            // The locked pointer keeps the entity alive through its update, even if the callback
            // drops the last other reference.
            auto entity = entry.lock();
            if (!entity) continue;
            // With no update installed, each living entity stays listed.
            if (audio.soundentityupdate ? audio.soundentityupdate(*entity) : true) kept.push_back(std::move(entry));
        }
        // Newcomers follow the survivors and get their first update in the next pass. With A, B
        // and C listed, if B is finished and A adds D, the list ends as A, C, D.
        for (auto& added : audio.soundentities) kept.push_back(std::move(added));
        audio.soundentities = std::move(kept);
    }

    void AddPlayedSound(const std::shared_ptr<Speaker>& speaker)
    {
        if (speaker) AudioSystem::Get().playedsounds.push_back(speaker);
    }

    int CountPlayedSounds() { return static_cast<int>(AudioSystem::Get().playedsounds.size()); }

    void UpdatePlayingSounds()
    {
        auto& list = AudioSystem::Get().playedsounds;
        std::size_t kept = 0;
        // Releasing a speaker may release its sound, whose destruction touches no list here.
        std::vector<std::shared_ptr<Speaker>> released;
        // Compacts the list in place, kept being the next free position. With playing, stopped,
        // playing, gone, the third entry moves to position 1 and the resize below cuts the list to
        // 2, in the old order.
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            auto speaker = list[i].lock();
            // Any state other than SPEAKER_STOPPED keeps the entry.
            if (speaker && speaker->GetState() != SPEAKER_STOPPED)
            {
                if (kept != i) list[kept] = std::move(list[i]);
                ++kept;
                continue;
            }
            if (speaker)
            {
                // The sound may hold the speaker itself, so it is told to let go; otherwise the
                // speaker would outlive its entry here.
                if (auto sound = speaker->GetSound()) sound->ReleasePlaySpeaker(*speaker);
                released.push_back(std::move(speaker));
            }
        }
        list.resize(kept);
        // Speakers whose last reference is held here are destroyed now, when the list already has
        // its final size, and not in the middle of the walk.
        released.clear();
    }
}
