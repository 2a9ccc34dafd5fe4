#include "Audio/SoundLoaders/OggSoundLoader.h"

#include <cstring>

#include <vorbis/vorbisfile.h>

#include "Audio/Sound.h"
#include "Audio/SoundLoaders/SoundLoaderSupport.h"
#include "Files/Stream.h"

namespace Korvelund::Core
{
    namespace
    {
        constexpr int ChunkBytes = 16384;

        std::size_t ReadCallback(void* destination, std::size_t size, std::size_t count, void* source)
        {
            auto* stream = static_cast<Stream*>(source);
            const std::uint64_t position = stream->GetPosition(), end = stream->GetSize();
            const std::uint64_t left = end > position ? end - position : 0;
            if (left == 0 || size == 0) return 0;
            std::uint64_t wanted = static_cast<std::uint64_t>(size) * count;
            if (wanted > left) wanted = left;
            return static_cast<std::size_t>(stream->Read(destination, wanted));
        }

        // ov_clear on every way out.
        struct VorbisFile
        {
            OggVorbis_File file{};
            bool open = false;
            ~VorbisFile()
            {
                if (open) ov_clear(&file);
            }
        };
    }

    OggSoundLoader::OggSoundLoader() = default;

    bool OggSoundLoader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        auto sound = std::dynamic_pointer_cast<Sound>(asset);
        if (!sound || !stream) return false;
        const std::uint64_t start = stream->GetPosition();
        char signature[4];
        if (stream->Read(signature, 4) != 4 || std::memcmp(signature, "OggS", 4) != 0) return false;
        stream->Seek(start);

        // Only a read function: the stream is taken as not seekable and read once, front to back.
        ov_callbacks callbacks{ReadCallback, nullptr, nullptr, nullptr};
        VorbisFile vorbis;
        if (ov_open_callbacks(stream.get(), &vorbis.file, nullptr, 0, callbacks) != 0)
        {
            ReportSoundError(flags, "Error: No Vorbis audio in the Ogg stream");
            return false;
        }
        vorbis.open = true;
        const vorbis_info* info = ov_info(&vorbis.file, -1);
        if (!info || info->rate <= 0 || info->rate > 0x7fffffff)
        {
            ReportSoundError(flags, "Error: Vorbis decoding error");
            return false;
        }
        const int channels = info->channels;
        const long rate = info->rate;
        if (channels != 1 && channels != 2)
        {
            ReportSoundError(flags, "Error: Unsupported number of channels " + std::to_string(channels) + ".");
            return false;
        }

        decoded.clear();
        for (;;)
        {
            if (decoded.size() + ChunkBytes > MaxSoundBytes)
            {
                ReportSoundError(flags, "Error: Sound too large.");
                return false;
            }
            const std::size_t used = decoded.size();
            if (decoded.capacity() < used + ChunkBytes) decoded.reserve((used + ChunkBytes) * 2);
            decoded.resize(used + ChunkBytes);
            int link = 0;
            long n = ov_read(&vorbis.file, reinterpret_cast<char*>(decoded.data() + used), ChunkBytes, 0, 2, 1, &link);
            if (n < 0)
            {
                decoded.clear();
                ReportSoundError(flags, "Error: Vorbis decoding error");
                return false;
            }
            decoded.resize(used + static_cast<std::size_t>(n));
            if (n == 0) break;
            // A chained stream whose later part has another layout cannot be one buffer.
            const vorbis_info* part = ov_info(&vorbis.file, link);
            if (part && (part->channels != channels || part->rate != rate))
            {
                decoded.clear();
                ReportSoundError(flags, "Error: Vorbis stream changes its layout");
                return false;
            }
        }
        if (decoded.empty()) return false;
        return HandOverSamples(*sound, decoded.data(), decoded.size(), channels, static_cast<int>(rate), 16);
    }
}
