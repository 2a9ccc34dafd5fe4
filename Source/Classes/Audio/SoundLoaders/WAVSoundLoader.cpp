/*
 * Reads a WAVE stream by walking its chunks to the end, keeping the format fields and the sample
 * bytes, and judges them after the walk. The fmt and data chunks may therefore come in either
 * order, with unknown chunks between them. The stream's real length bounds the walk, not the size
 * written in the RIFF header. What passes the checks is cut to whole frames and goes to
 * HandOverSamples, which fills the sound.
 */
#include "Audio/SoundLoaders/WAVSoundLoader.h"

#include <cstring>

#include "Audio/Sound.h"
#include "Audio/SoundLoaders/SoundLoaderSupport.h"
#include "Core/Buffer.h"
#include "Files/Stream.h"

namespace Korvelund::Core
{
    namespace
    {
        constexpr std::uint16_t FormatPcm = 1;
        constexpr std::uint16_t FormatExtensible = 0xfffe;

        // Built byte by byte, so neither the host's byte order nor the alignment of p matters. The
        // top byte is cast before its shift because 0x80 or more shifted by 24 would not fit an
        // int. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
        std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
        std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
    }

    WAVSoundLoader::WAVSoundLoader() { extensions = {WString(u"wav")}; }

    bool WAVSoundLoader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        auto sound = std::dynamic_pointer_cast<Sound>(asset);
        if (!sound || !stream) return false;
        const std::uint64_t end = stream->GetSize();
        std::uint8_t header[12];
        if (!ReadBytes(*stream, header, 12) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
            return false;

        bool havefmt = false;
        std::uint16_t tag = 0, channels = 0, bits = 0;
        std::uint32_t rate = 0;
        std::shared_ptr<Buffer> data;
        for (;;)
        {
            std::uint64_t position = stream->GetPosition();
            // Testing position against end first keeps the unsigned subtraction from wrapping.
            if (position >= end || end - position < 8) break; // a few trailing bytes are no chunk
            std::uint8_t chunk[8];
            if (!ReadBytes(*stream, chunk, 8)) break;
            const std::uint64_t size = Le32(chunk + 4);
            const std::uint64_t body = position + 8, left = end - body;
            if (std::memcmp(chunk, "fmt ", 4) == 0)
            {
                std::uint8_t fields[40] = {};
                // At least 16 bytes are needed to reach the bits field, and at most 40 are read,
                // the size of the array. Anything longer is passed over by the Seek at the end of
                // the loop.
                if (size < 16 || size > left || !ReadBytes(*stream, fields, size < 40 ? size : 40))
                {
                    ReportSoundError(flags, "Error: Broken fmt chunk.");
                    return false;
                }
                tag = Le16(fields);
                channels = Le16(fields + 2);
                rate = Le32(fields + 4);
                bits = Le16(fields + 14);
                // The extensible form names its sample format in the first bytes of its GUID.
                if (tag == FormatExtensible) tag = size >= 40 ? Le16(fields + 24) : 0;
                havefmt = true;
            }
            else if (std::memcmp(chunk, "data", 4) == 0)
            {
                if (size > left)
                {
                    ReportSoundError(flags, "Error: Data chunk runs past the end of the file.");
                    return false;
                }
                // The size has been held against the bytes left, so a false size in the file
                // cannot ask for more memory than the file is long. A later data chunk replaces an
                // earlier one.
                auto samples = CreateBuffer(size);
                if (size != 0 && !ReadBytes(*stream, samples->Data(), size))
                {
                    ReportSoundError(flags, "Error: Data chunk runs past the end of the file.");
                    return false;
                }
                data = std::move(samples);
            }
            // An unknown chunk that claims more than is left is cut to the end of the stream,
            // which ends the loop at its next test instead of failing the load.
            std::uint64_t next = body + (size < left ? size : left);
            // Chunks are padded to an even size; writers that leave the pad out are read too
            // (no chunk identifier begins with a zero byte).
            if ((size & 1) != 0 && next < end)
            {
                stream->Seek(next);
                std::uint8_t pad = 1;
                // With a body at 44 and a size of 5, next is 49: a zero byte there moves it to 50,
                // while any other byte is taken as the start of the next chunk.
                if (ReadBytes(*stream, &pad, 1) && pad == 0) ++next;
            }
            // Needed even after a chunk that was read: fmt may be read in part, unknown chunks are
            // not read at all, and the pad test may have gone one byte too far.
            stream->Seek(next);
        }

        if (!data)
        {
            ReportSoundError(flags, "Error: No data chunk found.");
            return false;
        }
        if (!havefmt)
        {
            ReportSoundError(flags, "Error: No fmt chunk found.");
            return false;
        }
        // This check and the channel check keep the frame size below at 1, 2 or 4, so the
        // remainder never divides by zero.
        if (bits != 8 && bits != 16)
        {
            ReportSoundError(flags, "Error: Unsupported bit rate " + std::to_string(bits) + ".");
            return false;
        }
        if (channels != 1 && channels != 2)
        {
            ReportSoundError(flags, "Error: Unsupported number of channels " + std::to_string(channels) + ".");
            return false;
        }
        if (tag != FormatPcm)
        {
            // A-law, mu-law and the other coded forms are not plain samples.
            ReportSoundError(flags, "Error: Unsupported WAVE format " + std::to_string(tag) + ".");
            return false;
        }
        if (rate == 0 || rate > 0x7fffffffu)
        {
            ReportSoundError(flags, "Error: Unsupported sample rate " + std::to_string(rate) + ".");
            return false;
        }
        // Whole frames only: a cut-off last frame is dropped.
        const std::uint64_t frame = static_cast<std::uint64_t>(channels) * (bits / 8);
        // For 16-bit stereo a frame is 4 bytes, so 4099 bytes become 4096.
        const std::uint64_t bytes = data->GetSize() - data->GetSize() % frame;
        if (bytes > MaxSoundBytes)
        {
            ReportSoundError(flags, "Error: Sound too large.");
            return false;
        }
        if (bytes != data->GetSize()) data->Resize(bytes);
        return HandOverSamples(*sound, std::move(data), channels, static_cast<int>(rate), bits);
    }
}
