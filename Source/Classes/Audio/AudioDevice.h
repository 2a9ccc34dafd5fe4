// The process-wide audio: one OpenAL device and context, opened on first need and kept until
// the process ends (or ShutdownAudio), the listener, and the per-frame upkeep of speakers.
// Everything here runs on the main thread; OpenAL mixes on its own thread.
#pragma once
#include <cstdint>
#include <memory>

namespace Korvelund
{
    class Mat4;
    class Object;
    class Speaker;

    // Where InitializeAudio sends its output. The default device is the system's; a loopback
    // device mixes only when RenderAudio asks, so its output can be read back (tests).
    enum class AudioOutput
    {
        Default,
        Loopback,
    };

    struct AudioOptions
    {
        AudioOutput output = AudioOutput::Default;
        // Mixing rate of a loopback device.
        int frequency = 44100;
        // False makes the device read as one without effects (no reverb).
        bool effects = true;
    };

    // Taken by the next start of the audio (after ShutdownAudio when it is running).
    void SetAudioOptions(const AudioOptions& options);
    AudioOptions GetAudioOptions();

    // Starts the audio once; true when a device and context exist.
    bool InitializeAudio();
    bool AudioStarted();
    // Switches head-related transfer functions on or off; true when the device now has that state.
    bool SetHrtf(bool enable);
    bool GetHrtf();
    // Destroys the context and closes the device; the next InitializeAudio starts over.
    void ShutdownAudio();
    // How many times a device was opened in this process.
    int CountAudioDeviceOpens();
    // Counts starts: objects of OpenAL made under an earlier start must not touch the current one.
    std::uint32_t AudioGeneration();
    // True when the device reports effects (and they are not turned off by the options).
    bool AudioEffectsAvailable();

    // Mixes frames of interleaved stereo floats into out; false unless the output is a
    // running loopback device.
    bool RenderAudio(float* out, int frames);

    // Places the listener at the viewer matrix: position from its last row, "up" its second
    // row, "at" the negated third, both normalised.
    void PlaceListener(const Mat4& matrix);
    // The listener's position; false (out untouched) while no device is open.
    bool GetListenerPosition(float out[3]);
    // Per update: sound entities, the listener (left where it is without a matrix) and the
    // played sounds. Nothing before the audio has started.
    void UpdateAudio(const Mat4* listener);

    // Sound entities: objects that emitted speakers. The entity module installs the update
    // that moves an entity's speakers to it and answers whether it still has any.
    using SoundEntityUpdate = bool (*)(Object& entity);
    void SetSoundEntityUpdate(SoundEntityUpdate update);
    void AddSoundEntity(const std::shared_ptr<Object>& entity);
    int CountSoundEntities();
    // Keeps entries whose entity lives and still has speakers, in order.
    void UpdateSoundEntities();

    // One entry per Sound::Play.
    void AddPlayedSound(const std::shared_ptr<Speaker>& speaker);
    int CountPlayedSounds();
    // Drops the entries of stopped or gone speakers; a stopped one-shot's sound lets it go.
    void UpdatePlayingSounds();
}
