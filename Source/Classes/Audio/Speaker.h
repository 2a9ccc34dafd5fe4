// A sound source: one OpenAL source playing one Sound with its own volume, pitch, looping,
// position and range, and optionally a reverb filter. 2D (at the listener) until it is given
// a positive range, which makes it a 3D source at its position.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Object.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"

struct lua_State;

namespace Korvelund
{
    class Sound;

    enum SpeakerState : int
    {
        SPEAKER_STOPPED = 0,
        SPEAKER_PLAYING = 1,
        SPEAKER_PAUSED = 2,
    };

    class Speaker : public Object
    {
    public:
        Speaker();
        Speaker(const Speaker&) = delete;
        Speaker& operator=(const Speaker&) = delete;

        // Object's table plus "sound".
        Lua::Table debug(Lua::ThisState ts) const override;
        // Stops and deletes the source.
        ~Speaker() override;

        // (range, range).
        virtual Vec2 GetRange() const;
        virtual bool GetLooping() const;
        // True when the speaker now sends to that filter (AUDIOFILTER_NONE detaches it).
        virtual bool SetFilter(int filter);
        virtual std::uint32_t GetSource() const;
        // A new speaker with this one's position, volume, sound, looping, pitch, range, velocity
        // and recorded time; not started, without filter or cone. Null without audio.
        virtual std::shared_ptr<Speaker> Copy();
        virtual void SetTime(float seconds);
        // The playback offset in seconds; 0 when it cannot be read.
        virtual float GetTime();
        // Only with a sound and a source.
        virtual void Play();
        // Only with a sound: records the state without touching the source.
        virtual void SetPlaying();
        virtual void Pause();
        // Only with a sound and a source, and when not playing.
        virtual void Resume();
        virtual void Stop();
        virtual void SetDirection(const Vec3& direction);
        virtual void SetConeAngles(float inner, float outer);
        virtual void SetSound(std::shared_ptr<Sound> sound);
        // The source's state; a paused speaker that the source reports stopped stays paused.
        virtual int GetState();
        virtual void SetVolume(float volume);
        // Only when it differs from the stored pitch.
        virtual void SetPitch(float pitch);
        // Only when it differs from the stored velocity.
        virtual void SetVelocity(const Vec3& velocity);
        // > 0: world-positioned and spatialised, reaching that far; otherwise at the listener.
        virtual void SetRange(float range);
        virtual void SetLooping(bool looping);
        // Moves the source only while it is 3D; a 2D one stays at the listener.
        virtual void SetPosition(const Vec3& position);
        // Read back from the source.
        virtual float GetPitch();
        virtual float GetVolume();

        const std::shared_ptr<Sound>& GetSound() const { return sound; }
        int GetFilter() const { return filter; }
        const Vec3& GetPosition() const { return position; }
        const Vec3& GetVelocity() const { return velocity; }
        const Vec3& GetDirection() const { return direction; }

        // "Speaker", CreateSpeaker and the SPEAKER_ constants and AUDIOFILTER_NONE.
        static void BindClass(lua_State* L);

        // The entity that emitted the speaker.
        std::weak_ptr<Object> entity;

    private:
        // False for a source of an earlier start of the audio (after ShutdownAudio).
        bool Live() const;

        int filter = 0;
        std::uint32_t source = 0;
        std::uint32_t generation = 0;
        float volume = 1.0f;
        float pitch = 1.0f;
        float range = 0.0f;
        Vec3 velocity;
        bool looping = false;
        Vec3 position;
        Vec3 direction;
        std::shared_ptr<Sound> sound;
        int state = SPEAKER_STOPPED;
        float time = 0.0f;
        float coneinner = 45.0f;
        float coneouter = 90.0f;
        float coneoutergain = 0.0f;

        friend std::shared_ptr<Speaker> CreateSpeaker(std::shared_ptr<Sound> sound);
    };

    // A stopped 2D speaker, with the sound when one is given; null when the audio cannot start.
    std::shared_ptr<Speaker> CreateSpeaker(std::shared_ptr<Sound> sound = nullptr);
}
