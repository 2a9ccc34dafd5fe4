// 1,000 speakers created, configured, played and walked by UpdatePlayingSounds, then released,
// against the same sequence of direct OpenAL calls, on a loopback device (no mixing runs).
#include <benchmark/benchmark.h>

#include <vector>

#include <AL/al.h>
#include <AL/alext.h>

#include "Audio/AudioDevice.h"
#include "Audio/Sound.h"
#include "Audio/Speaker.h"
#include "Core/Buffer.h"
#include "Engine/GameEngine.h"

using namespace Korvelund;

namespace
{
    // Both benchmarks handle this many per iteration and report iterations * count items, so their
    // rates compare directly.
    constexpr int count = 1000;

    std::shared_ptr<Sound> TheSound()
    {
        // Built on the first call and then shared by both benchmarks, so the set-up runs once.
        static std::shared_ptr<Sound> sound = [] {
            Core::GameEngine::Get();
            AudioOptions options;
            options.output = AudioOutput::Loopback;
            // The loopback choice must be in place before InitializeAudio, which starts the audio
            // with the options set so far.
            SetAudioOptions(options);
            InitializeAudio();
            auto s = std::make_shared<Sound>();
            s->Reset();
            // One second of sound: 44100 frames of one 16-bit channel take 44100 * 2 = 88200
            // bytes.
            s->samples = CreateBuffer(44100 * 2);
            s->channels = 1;
            s->bitrate = 16;
            s->frequency = 44100;
            // Comes after the format fields are filled in. DirectOpenAL plays the same data
            // through GetBuffer.
            s->Upload();
            return s;
        }();
        return sound;
    }

    void Engine(benchmark::State& state)
    {
        auto sound = TheSound();
        std::vector<std::shared_ptr<Speaker>> speakers;
        // Reserved before the loop, and clear() keeps the capacity, so the vector does not
        // reallocate while timed.
        speakers.reserve(count);
        for (auto _ : state)
        {
            for (int i = 0; i < count; ++i)
            {
                auto s = CreateSpeaker(sound);
                s->SetVolume(0.5f);
                s->SetPitch(1.5f);
                s->SetLooping(true);
                s->SetRange(20.0f);
                s->SetPosition(Vec3(float(i), 0.0f, -1.0f));
                s->Play();
                AddPlayedSound(s);
                speakers.push_back(std::move(s));
            }
            UpdatePlayingSounds();
            // Drops this function's references between the two walks: the first meets 1,000
            // speakers still held here, the second runs after their release, so clean-up done
            // there is timed too.
            speakers.clear();
            UpdatePlayingSounds();
        }
        state.SetItemsProcessed(state.iterations() * count);
    }

    void DirectOpenAL(benchmark::State& state)
    {
        // TheSound() also runs the audio set-up, which has to come before the al calls below
        // because they need a current context.
        const ALint buffer = static_cast<ALint>(TheSound()->GetBuffer());
        std::vector<ALuint> sources(count);
        for (auto _ : state)
        {
            for (int i = 0; i < count; ++i)
            {
                ALuint s = 0;
                alGenSources(1, &s);
                alSourcei(s, AL_BUFFER, buffer);
                alSourcei(s, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
                alSourcef(s, AL_GAIN, 0.5f);
                alSourcef(s, AL_PITCH, 1.5f);
                alSourcei(s, AL_LOOPING, AL_TRUE);
                alSourcef(s, AL_REFERENCE_DISTANCE, 0.0f);
                alSourcef(s, AL_ROLLOFF_FACTOR, 1.0f);
                alSourcef(s, AL_MAX_DISTANCE, 20.0f);
                alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
                // The origin is written first and replaced two calls later. The repeated calls
                // belong to the sequence being timed.
                alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
                alSourcei(s, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
                alSource3f(s, AL_POSITION, float(i), 0.0f, -1.0f);
                // The offset is not used afterwards; the query is there for its cost.
                ALfloat offset = 0;
                alGetSourcef(s, AL_SEC_OFFSET, &offset);
                alSourcePlay(s);
                sources[i] = s;
            }
            for (ALuint s : sources)
            {
                // Stands in for the walk of UpdatePlayingSounds: one state query per source.
                ALint playing = 0;
                alGetSourcei(s, AL_SOURCE_STATE, &playing);
                benchmark::DoNotOptimize(playing);
            }
            for (ALuint s : sources)
            {
                // The sources loop, so they would not end by themselves.
                alSourceStop(s);
                alDeleteSources(1, &s);
            }
        }
        state.SetItemsProcessed(state.iterations() * count);
    }
}

// The time shown is for all 1,000 speakers: 500 us per iteration is 0.5 us per speaker.
BENCHMARK(Engine)->Name("Speakers/Engine/1000")->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectOpenAL)->Name("Speakers/DirectOpenAL/1000")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
