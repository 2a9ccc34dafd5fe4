// Shared by the sound loaders' fuzz targets: a loopback audio device (no sound card), and the
// checks that every load of arbitrary bytes must pass, through one loader and through the
// whole list.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Audio/AudioDevice.h"
#include "Audio/Sound.h"
#include "Engine/Loader.h"
#include "FuzzSupport.h"

namespace KorvelundFuzz
{
    inline void CheckSound(const Korvelund::Sound& sound, bool loaded)
    {
        if (!loaded)
        {
            FUZZ_CHECK(sound.samples == nullptr || sound.channels == 0);
            return;
        }
        FUZZ_CHECK(sound.samples == nullptr); // uploaded
        FUZZ_CHECK(sound.channels == 1 || sound.channels == 2);
        FUZZ_CHECK(sound.bitrate == 8 || sound.bitrate == 16);
        FUZZ_CHECK(sound.frequency > 0);
        FUZZ_CHECK(std::isfinite(sound.GetLength()) && sound.GetLength() >= 0.0f);
        FUZZ_CHECK(sound.GetBuffer() != 0);
    }

    // The one loader, then the engine's whole list, over the same bytes.
    inline void FuzzSound(Korvelund::Core::Loader& loader, const std::uint8_t* data, std::size_t size)
    {
        using namespace Korvelund;
        static const bool started = [] {
            AudioOptions options;
            options.output = AudioOutput::Loopback;
            SetAudioOptions(options);
            return InitializeAudio();
        }();
        FUZZ_CHECK(started);
        Guard([&] {
            auto sound = std::make_shared<Sound>();
            sound->Reset();
            CheckSound(*sound, loader.Load(StreamOf(data, size), sound, LOAD_QUIET));
            auto all = std::make_shared<Sound>();
            all->Reset();
            const bool loaded = all->Load(StreamOf(data, size), LOAD_QUIET);
            CheckSound(*all, loaded);
            if (!loaded) FUZZ_CHECK(all->channels == 0 && all->samples == nullptr && all->GetLength() == 0.0f);
        });
    }
}
