/*
 * Drives one OpenAL source per speaker. The setters store their value in the object and, while
 * Live() holds, pass it to the source, so a speaker without a usable source still remembers most
 * settings but makes no sound. State runs both ways: Play, Pause and Stop record it, and GetState
 * corrects the record from what the source reports. SetSound builds on Stop and Play to change
 * buffers, and Copy rebuilds a speaker through the public setters.
 */
#include "Audio/Speaker.h"

#include "Audio/AudioDevice.h"
#include "Audio/AudioFilter.h"
#include "Audio/Detail/AudioLibraries.h"
#include "Audio/Sound.h"
#include "Files/Console.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    Speaker::Speaker() = default;

    // The source is deleted only while Live(): after a restart of the audio the same number could
    // name another speaker's source.
    Speaker::~Speaker()
    {
        state = SPEAKER_STOPPED;
        if (Live())
        {
            AudioDetail::Lib().alSourceStop(source);
            AudioDetail::Lib().alDeleteSources(1, &source);
        }
        time = 0.0f;
        source = 0;
    }

    // The source number alone is not enough, since it stays stored after the audio is shut down.
    // The generation taken at creation tells whether it still belongs to the running audio.
    bool Speaker::Live() const { return source != 0 && generation == AudioGeneration(); }

    Lua::Table Speaker::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Object::debug(ts);
        table.Set("sound", sound);
        return table;
    }

    std::shared_ptr<Speaker> CreateSpeaker(std::shared_ptr<Sound> sound)
    {
        if (!InitializeAudio()) return nullptr;
        auto speaker = std::make_shared<Speaker>();
        // Out of sources, OpenAL writes no name: the speaker keeps 0 and stays silent.
        ALuint source = 0;
        AudioDetail::Lib().alGenSources(1, &source);
        speaker->source = source;
        // Must be set before SetSound, which checks Live(): with a generation that does not match,
        // the sound would be stored but its buffer not attached.
        speaker->generation = AudioGeneration();
        if (sound) speaker->SetSound(std::move(sound));
        if (speaker->Live()) AudioDetail::Lib().alSourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
        return speaker;
    }

    Vec2 Speaker::GetRange() const { return Vec2(range, range); }
    bool Speaker::GetLooping() const { return looping; }
    std::uint32_t Speaker::GetSource() const { return source; }

    // Asking for the current filter succeeds at once, even without a source. An unknown filter
    // leaves the current one attached, while a known one whose slot cannot be had detaches it;
    // both return false.
    bool Speaker::SetFilter(int f)
    {
        if (f == filter) return true;
        if (!Live() || !AudioEffectsAvailable()) return false;
        ALCint sends = 0;
        AudioDetail::Lib().alcGetIntegerv(AudioDetail::Device(), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
        // The reverb is reached through an auxiliary send, so a device that offers none cannot
        // have a filter.
        if (sends == 0) return false;
        if (f == AUDIOFILTER_NONE)
        {
            AudioDetail::Lib().alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
            filter = AUDIOFILTER_NONE;
            return true;
        }
        if (!GetReverbPreset(f))
        {
            Print("Error: Unknown audio filter");
            return false;
        }
        std::uint32_t slot = ReverbSlot(f);
        if (slot == 0)
        {
            // This call goes one level deep: it either detaches the old filter or returns at the
            // first line because none is set.
            SetFilter(AUDIOFILTER_NONE);
            return false;
        }
        AudioDetail::Lib().alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
        filter = f;
        return true;
    }

    // The position is set while the copy is still 2D, so it is just stored; SetRange sends it to
    // the source if the range is positive. The time handed over is the one last recorded, not the
    // current offset: a speaker started at 0 and now 10 seconds in gives 0, one paused at 2.5
    // gives 2.5.
    std::shared_ptr<Speaker> Speaker::Copy()
    {
        auto copy = CreateSpeaker(nullptr);
        if (!copy) return nullptr;
        copy->SetPosition(position);
        copy->SetVolume(volume);
        copy->SetSound(sound);
        copy->SetLooping(looping);
        copy->SetPitch(pitch);
        copy->SetRange(range);
        copy->SetVelocity(velocity);
        copy->SetTime(time);
        return copy;
    }

    void Speaker::SetTime(float seconds)
    {
        if (Live()) AudioDetail::Lib().alSourcef(source, AL_SEC_OFFSET, seconds);
    }

    float Speaker::GetTime()
    {
        if (!Live()) return 0.0f;
        // A read that fails writes nothing: the answer stays 0.
        ALfloat offset = 0.0f;
        AudioDetail::Lib().alGetSourcef(source, AL_SEC_OFFSET, &offset);
        return offset;
    }

    // OpenAL starts a source that is already playing again from the beginning, so calling this
    // twice rewinds the sound.
    void Speaker::Play()
    {
        // Without a source nothing would play: a one-shot would never read stopped.
        if (!sound || !Live()) return;
        state = SPEAKER_PLAYING;
        time = GetTime();
        AudioDetail::Lib().alSourcePlay(source);
    }

    // With a live source the record lasts until the next GetState, which replaces it with the
    // source's own state.
    void Speaker::SetPlaying()
    {
        if (!sound) return;
        state = SPEAKER_PLAYING;
        time = GetTime();
    }

    // The state is recorded even when nothing is playing. If the source has already run to its
    // end, GetState goes on answering paused until Resume, Play or Stop.
    void Speaker::Pause()
    {
        state = SPEAKER_PAUSED;
        time = GetTime();
        if (Live()) AudioDetail::Lib().alSourcePause(source);
    }

    void Speaker::Resume()
    {
        // GetState asks the source instead of trusting the record. Without this test a playing
        // source would be rewound, whereas alSourcePlay on a paused one carries on from where it
        // was.
        if (!sound || !Live() || GetState() == SPEAKER_PLAYING) return;
        state = SPEAKER_PLAYING;
        AudioDetail::Lib().alSourcePlay(source);
    }

    void Speaker::Stop()
    {
        state = SPEAKER_STOPPED;
        if (Live()) AudioDetail::Lib().alSourceStop(source);
        time = 0.0f;
    }

    void Speaker::SetDirection(const Vec3& d)
    {
        direction = d;
        if (!Live()) return;
        AudioDetail::Lib().alSource3f(source, AL_DIRECTION, d.x, d.y, d.z);
        AudioDetail::Lib().alSourcef(source, AL_CONE_OUTER_GAIN, coneoutergain);
    }

    // OpenAL takes full cone angles in degrees. With 45 and 90 the sound is at full volume within
    // 22.5 degrees of the direction, fades from there, and has the outer gain beyond 45 degrees.
    void Speaker::SetConeAngles(float inner, float outer)
    {
        coneinner = inner;
        coneouter = outer;
        if (!Live()) return;
        AudioDetail::Lib().alSourcef(source, AL_CONE_INNER_ANGLE, inner);
        AudioDetail::Lib().alSourcef(source, AL_CONE_OUTER_ANGLE, outer);
        AudioDetail::Lib().alSourcef(source, AL_CONE_OUTER_GAIN, coneoutergain);
    }

    void Speaker::SetSound(std::shared_ptr<Sound> s)
    {
        if (!Live())
        {
            sound = std::move(s);
            return;
        }
        // OpenAL refuses a new buffer on a playing or paused source: stop it, swap, and play
        // the new sound if the old one was playing.
        const ALint wanted = s ? static_cast<ALint>(s->GetBuffer()) : 0;
        ALint current = 0;
        AudioDetail::Lib().alGetSourcei(source, AL_BUFFER, &current);
        // The same sound on its own buffer keeps playing where it is.
        if (s == sound && current == wanted) return;
        ALint value = AL_INITIAL;
        AudioDetail::Lib().alGetSourcei(source, AL_SOURCE_STATE, &value);
        const bool playing = value == AL_PLAYING;
        // Stop also records the stopped state and clears the time, so a paused speaker comes out
        // of the swap stopped, not paused.
        if (value == AL_PLAYING || value == AL_PAUSED) Stop();
        sound = std::move(s);
        AudioDetail::Lib().alSourcei(source, AL_BUFFER, wanted);
        if (playing && sound) Play();
    }

    // A failed read leaves value at 0, which matches no case, so the recorded state is returned
    // unchanged.
    int Speaker::GetState()
    {
        if (!Live()) return state;
        ALint value = 0;
        AudioDetail::Lib().alGetSourcei(source, AL_SOURCE_STATE, &value);
        switch (value)
        {
        case AL_INITIAL: state = SPEAKER_STOPPED; break;
        case AL_PLAYING: state = SPEAKER_PLAYING; break;
        case AL_PAUSED: state = SPEAKER_PAUSED; break;
        case AL_STOPPED:
            if (state != SPEAKER_PAUSED) state = SPEAKER_STOPPED;
            break;
        default: break;
        }
        return state;
    }

    void Speaker::SetVolume(float v)
    {
        volume = v;
        if (Live()) AudioDetail::Lib().alSourcef(source, AL_GAIN, v);
    }

    void Speaker::SetPitch(float p)
    {
        if (p == pitch) return;
        pitch = p;
        if (Live()) AudioDetail::Lib().alSourcef(source, AL_PITCH, p);
    }

    void Speaker::SetVelocity(const Vec3& v)
    {
        if (v == velocity) return;
        velocity = v;
        if (Live()) AudioDetail::Lib().alSource3f(source, AL_VELOCITY, v.x, v.y, v.z);
    }

    // Under OpenAL's linear distance model these settings give a gain of 1 - distance / range:
    // with a range of 20, a listener 5 away hears 0.75 and one at 20 hears nothing.
    void Speaker::SetRange(float r)
    {
        range = r;
        if (!Live()) return;
        if (r > 0.0f)
        {
            AudioDetail::Lib().alSourcef(source, AL_REFERENCE_DISTANCE, 0.0f);
            AudioDetail::Lib().alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
            AudioDetail::Lib().alSourcef(source, AL_MAX_DISTANCE, r);
            AudioDetail::Lib().alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
            // SetPosition does not touch the source of a 2D speaker, so the stored position has to
            // be sent when the speaker becomes 3D.
            AudioDetail::Lib().alSource3f(source, AL_POSITION, position.x, position.y, position.z);
            AudioDetail::Lib().alSourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
        }
        else
        {
            AudioDetail::Lib().alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
            // Relative to the listener, the origin is the listener itself. The position member is
            // left alone, ready for a later positive range.
            AudioDetail::Lib().alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
            AudioDetail::Lib().alSourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
        }
    }

    void Speaker::SetLooping(bool l)
    {
        looping = l;
        if (Live()) AudioDetail::Lib().alSourcei(source, AL_LOOPING, l ? AL_TRUE : AL_FALSE);
    }

    void Speaker::SetPosition(const Vec3& p)
    {
        position = p;
        // A 2D speaker stays at the listener; SetRange places it when it becomes 3D.
        if (range > 0.0f && Live()) AudioDetail::Lib().alSource3f(source, AL_POSITION, p.x, p.y, p.z);
    }

    // The value read replaces the stored one, so SetPitch compares with it and Copy passes it on.
    // Without a source, or when the read fails, the last stored pitch is returned.
    float Speaker::GetPitch()
    {
        if (Live()) AudioDetail::Lib().alGetSourcef(source, AL_PITCH, &pitch);
        return pitch;
    }

    float Speaker::GetVolume()
    {
        if (Live()) AudioDetail::Lib().alGetSourcef(source, AL_GAIN, &volume);
        return volume;
    }
}
