// The audio module's state (Core::ModuleState): the device, the context and the lists the
// per-frame update walks. OpenAL handles are kept opaque so that no OpenAL header spreads.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Audio/AudioDevice.h"

namespace Korvelund
{
    class Speaker;

    class AudioSystem
    {
    public:
        static AudioSystem& Get();
        static const std::shared_ptr<AudioSystem>& Shared();

        AudioOptions options;
        // ALCdevice* and ALCcontext*; null until the audio has started.
        void* device = nullptr;
        void* context = nullptr;
        bool hrtf = false;
        bool effects = false;
        std::uint32_t generation = 0;
        int deviceopens = 0;
        // Reverb slot per filter; 0 for one not made (or that failed).
        std::map<int, std::uint32_t> reverbslots;
        std::vector<std::weak_ptr<Object>> soundentities;
        SoundEntityUpdate soundentityupdate = nullptr;
        std::vector<std::weak_ptr<Speaker>> playedsounds;
    };
}
