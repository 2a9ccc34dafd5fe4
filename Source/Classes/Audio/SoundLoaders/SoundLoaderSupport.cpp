/*
 * Steps the sound loaders share: a read that succeeds only in full, error text that LOAD_QUIET
 * silences, and the final handover that describes the samples to the sound and uploads them.
 */
#include "Audio/SoundLoaders/SoundLoaderSupport.h"

#include "Assets/Asset.h"
#include "Audio/Sound.h"
#include "Core/Buffer.h"
#include "Files/Console.h"
#include "Files/Stream.h"

namespace Korvelund::Core
{
    bool ReadBytes(Stream& stream, void* destination, std::uint64_t n)
    {
        // A stream with too little left fails before anything is read.
        const std::uint64_t position = stream.GetPosition(), end = stream.GetSize();
        if (position > end || end - position < n) return false;
        return stream.Read(destination, n) == n;
    }

    void ReportSoundError(int flags, const std::string& text)
    {
        if ((flags & LOAD_QUIET) == 0) Print(text);
    }

    bool HandOverSamples(Sound& sound, std::shared_ptr<Buffer> samples, int channels, int frequency, int bits)
    {
        if (!samples || channels <= 0 || frequency <= 0 || bits <= 0 || samples->GetSize() > MaxSoundBytes) return false;
        // Taken before the move below, which leaves samples null.
        const std::uint64_t bytes = samples->GetSize();
        sound.samples = std::move(samples);
        sound.channels = channels;
        sound.frequency = frequency;
        sound.bitrate = bits;
        const bool stereo = channels == 2;
        // Depths other than 8 and 16 get a 32-bit format here; Upload decides whether the layout
        // is accepted.
        sound.format = bits == 8 ? (stereo ? SOUND_STEREO8 : SOUND_MONO8)
                       : bits == 16 ? (stereo ? SOUND_STEREO16 : SOUND_MONO16)
                                    : (stereo ? SOUND_STEREO32 : SOUND_MONO32);
        // 16-bit stereo at 44100 Hz is 176400 bytes a second, so 352800 bytes last 2 seconds.
        // Fewer than 8 bits make this 0, hence the test before dividing.
        const std::uint64_t persecond = static_cast<std::uint64_t>(bits / 8) * static_cast<std::uint64_t>(channels) *
                                        static_cast<std::uint64_t>(frequency);
        sound.length = persecond ? static_cast<float>(static_cast<double>(bytes) / static_cast<double>(persecond)) : 0.0f;
        return sound.Upload();
    }
}
