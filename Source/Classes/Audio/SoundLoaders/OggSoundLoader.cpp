/*
 * Recognises a stream by its OggS signature, estimates the decoded size from the last page, then
 * pulls samples through vorbisfile into the scratch block and hands them to the sound. The
 * estimate only sizes the first allocation; the loop decodes until ov_read answers 0. LastGranule
 * moves the stream, so Load must seek back to the start before vorbisfile opens it.
 */
#include "Audio/SoundLoaders/OggSoundLoader.h"

#include <cstring>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "Audio/Sound.h"
#include "Audio/Detail/AudioLibraries.h"
#include "Audio/SoundLoaders/DecodedSamples.h"
#include "Audio/SoundLoaders/SoundLoaderSupport.h"
#include "Files/Stream.h"

namespace Korvelund::Core
{
    namespace
    {
        constexpr int ChunkBytes = 16384;

        // The request is cut to what the stream has left, so its end reads as 0 bytes, which
        // vorbisfile takes as end of file. The answer counts bytes, which equals items because
        // vorbisfile asks with a size of 1.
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

        // The granule position of the last page in the stream's last 64 KiB: the stream's length
        // in frames; 0 when none is found.
        std::uint64_t LastGranule(Stream& stream, std::uint64_t start)
        {
            const std::uint64_t end = stream.GetSize();
            // The fixed part of an Ogg page header is 27 bytes. Leaving here also keeps the
            // subtractions below from wrapping.
            if (end <= start + 27) return 0;
            const std::uint64_t from = end - start > 65536 ? end - 65536 : start;
            std::vector<std::uint8_t> tail(end - from);
            stream.Seek(from);
            if (stream.Read(tail.data(), tail.size()) != tail.size()) return 0;
            // Scanning backwards makes the first match the last page. The first i is the last
            // offset where a whole fixed header fits: with a tail of 100 bytes it is 73.
            for (std::size_t i = tail.size() - 27 + 1; i-- > 0;)
            {
                if (std::memcmp(tail.data() + i, "OggS", 4) != 0 || tail[i + 4] != 0) continue;
                std::uint64_t granule = 0;
                // The position is stored little-endian in header bytes 6 to 13, so the highest
                // byte is shifted in first: 44 AC followed by six zero bytes gives 44100.
                for (int b = 7; b >= 0; --b) granule = granule << 8 | tail[i + 6 + b];
                // All bits set is Ogg's mark for a page on which no packet ends, so it is no
                // length.
                return granule == ~std::uint64_t(0) ? 0 : granule;
            }
            return 0;
        }

        // ov_clear on every way out.
        struct VorbisFile
        {
            OggVorbis_File file{};
            // Set only once ov_open_callbacks has succeeded; a failed open leaves nothing for
            // ov_clear to release.
            bool open = false;
            ~VorbisFile()
            {
                if (open) AudioDetail::Lib().ov_clear(&file);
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
        if (!ReadBytes(*stream, signature, 4) || std::memcmp(signature, "OggS", 4) != 0) return false;
        const std::uint64_t frames = LastGranule(*stream, start);
        stream->Seek(start);

        // Only a read function: the stream is taken as not seekable and read once, front to back.
        ov_callbacks callbacks{ReadCallback, nullptr, nullptr, nullptr};
        VorbisFile vorbis;
        if (!AudioDetail::LoadAudioLibraries()) return false;
        // No bytes are passed as already read (null and 0), so vorbisfile must meet the signature
        // again in the stream itself.
        if (AudioDetail::Lib().ov_open_callbacks(stream.get(), &vorbis.file, nullptr, 0, callbacks) != 0)
        {
            ReportSoundError(flags, "Error: No Vorbis audio in the Ogg stream");
            return false;
        }
        vorbis.open = true;
        const vorbis_info* info = AudioDetail::Lib().ov_info(&vorbis.file, -1);
        // HandOver takes the rate as an int, so a long that would not fit is refused here.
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

        // The last page's position counts the frames: one allocation, when it is believable
        // (Vorbis packs no more than about 64 times over).
        const std::uint64_t expected = frames * static_cast<std::uint64_t>(channels) * 2;
        const std::uint64_t size = stream->GetSize() - start;
        // One second of stereo at 44100 Hz expects 176400 bytes, believed when the stream holds at
        // least 2756. The extra chunk is there because Room is asked for a full chunk even before
        // the read that answers 0; without it the block would double at the very end.
        DecodedSamples decoded(scratch, expected != 0 && expected / 64 <= size ? expected + ChunkBytes : 0);
        for (;;)
        {
            std::uint8_t* room = decoded.Room(ChunkBytes);
            if (!room)
            {
                ReportSoundError(flags, "Error: Sound too large.");
                return false;
            }
            int link = 0;
            // The arguments 0, 2, 1 ask for little-endian, two-byte, signed samples. A call may
            // deliver less than a chunk, so only n bytes are kept.
            long n = AudioDetail::Lib().ov_read(&vorbis.file, reinterpret_cast<char*>(room), ChunkBytes, 0, 2, 1, &link);
            // Every negative answer, a gap in the data (OV_HOLE) included, fails the load, whereas
            // the MP3 loader keeps what it decoded before the damage.
            if (n < 0)
            {
                ReportSoundError(flags, "Error: Vorbis decoding error");
                return false;
            }
            if (n == 0) break;
            decoded.Keep(static_cast<std::uint64_t>(n));
            // A chained stream whose later part has another layout cannot be one buffer.
            const vorbis_info* part = AudioDetail::Lib().ov_info(&vorbis.file, link);
            // A later link with the same channels and rate is simply appended to the samples.
            if (part && (part->channels != channels || part->rate != rate))
            {
                ReportSoundError(flags, "Error: Vorbis stream changes its layout");
                return false;
            }
        }
        // Valid headers without any audio decline silently.
        if (decoded.Size() == 0) return false;
        return decoded.HandOver(*sound, channels, static_cast<int>(rate), 16);
    }
}
