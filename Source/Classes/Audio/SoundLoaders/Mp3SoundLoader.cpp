#include "Audio/SoundLoaders/Mp3SoundLoader.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/types.h>
#include <mpg123.h>

#include "Audio/Sound.h"
#include "Audio/Detail/AudioLibraries.h"
#include "Audio/SoundLoaders/DecodedSamples.h"
#include "Audio/SoundLoaders/SoundLoaderSupport.h"
#include "Files/Stream.h"

namespace Korvelund::Core
{
    namespace
    {
        // How far past an ID3v2 tag the first frame may start.
        constexpr std::uint64_t ResyncLimit = 65536;

        // The longest free-format frame: 640 kbit/s of Layer III at 32 kHz is 2880 bytes; mpg123 takes up to 3456.
        constexpr std::uint64_t MaxFreeFrame = 3456;

        struct FrameHeader
        {
            int version = 0; // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
            int layer = 0;   // 1, 2, 3
            int rate = 0;
            int channelmode = 0;
            bool free = false; // bit-rate index 0: the frame length is the distance to the next header
            std::uint64_t padding = 0; // bytes of padding this frame adds
            std::uint64_t bytes = 0; // 0 for free format until the stream's length is known
        };

        bool ParseHeader(const std::uint8_t* p, FrameHeader& h)
        {
            if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0) return false;
            const int version = (p[1] >> 3) & 3, layerbits = (p[1] >> 1) & 3;
            const int bitrateindex = p[2] >> 4, rateindex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
            if (version == 1 || layerbits == 0 || bitrateindex == 15 || rateindex == 3) return false;
            static const int bitrates[2][3][15] = {
                {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                 {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                 {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                 {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                 {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
            static const int rates[3] = {44100, 48000, 32000};
            h.version = version;
            h.layer = 4 - layerbits;
            const bool lsf = version != 3;
            h.rate = rates[rateindex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
            h.channelmode = p[3] >> 6;
            h.free = bitrateindex == 0;
            h.padding = static_cast<std::uint64_t>(padding) * (h.layer == 1 ? 4 : 1);
            if (h.free)
            {
                h.bytes = 0;
                return true;
            }
            const std::uint64_t bitrate = static_cast<std::uint64_t>(bitrates[lsf ? 1 : 0][h.layer - 1][bitrateindex]) * 1000;
            if (h.layer == 1) h.bytes = (12 * bitrate / h.rate + padding) * 4;
            else if (h.layer == 3 && lsf) h.bytes = 72 * bitrate / h.rate + padding;
            else h.bytes = 144 * bitrate / h.rate + padding;
            return h.bytes >= 4;
        }

        bool SameStream(const FrameHeader& a, const FrameHeader& b)
        {
            return a.version == b.version && a.layer == b.layer && a.rate == b.rate && a.free == b.free;
        }

        // Memory reader for mpg123: seekable, so that it reads the encoder's gapless information.
        struct Memory
        {
            const std::uint8_t* data;
            std::uint64_t size, position;
        };

        ssize_t ReadMemory(void* handle, void* destination, size_t n)
        {
            auto* m = static_cast<Memory*>(handle);
            const std::uint64_t left = m->size - m->position;
            if (n > left) n = static_cast<size_t>(left);
            std::memcpy(destination, m->data + m->position, n);
            m->position += n;
            return static_cast<ssize_t>(n);
        }

        off_t SeekMemory(void* handle, off_t offset, int whence)
        {
            auto* m = static_cast<Memory*>(handle);
            std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<std::int64_t>(m->position)
                                                                           : static_cast<std::int64_t>(m->size);
            std::int64_t target = base + static_cast<std::int64_t>(offset);
            if (target < 0 || target > static_cast<std::int64_t>(m->size)) return -1;
            m->position = static_cast<std::uint64_t>(target);
            return static_cast<off_t>(target);
        }

        struct Decoder
        {
            mpg123_handle* handle = nullptr;
            ~Decoder()
            {
                if (handle)
                {
                    AudioDetail::Lib().mpg123_close(handle);
                    AudioDetail::Lib().mpg123_delete(handle);
                }
            }
        };
    }

    Mp3SoundLoader::Mp3SoundLoader() = default;

    std::int64_t Mp3SoundLoader::FindFrames(const std::uint8_t* data, std::uint64_t size, int count)
    {
        std::uint64_t start = 0;
        // ID3v2: "ID3", version, flags, a 28-bit size in four 7-bit bytes, and maybe a footer.
        if (size >= 10 && std::memcmp(data, "ID3", 3) == 0 && (data[6] | data[7] | data[8] | data[9]) < 0x80)
        {
            const std::uint64_t tag = static_cast<std::uint64_t>(data[6]) << 21 | data[7] << 14 | data[8] << 7 | data[9];
            start = 10 + tag + ((data[5] & 0x10) ? 10 : 0);
        }
        const std::uint64_t last = start + ResyncLimit;
        // Whether `count` frames chain from at; a free-format stream's frames are `base` bytes
        // plus their padding.
        auto chains = [&](std::uint64_t at, const FrameHeader& first, std::uint64_t base) {
            std::uint64_t next = at + (first.free ? base + first.padding : first.bytes);
            int frames = 1;
            while (frames < count)
            {
                // A short file: the chain may end exactly at the end, or at an ID3v1 tag.
                if (next == size || (next + 128 == size && std::memcmp(data + next, "TAG", 3) == 0)) break;
                FrameHeader h;
                if (next > size || size - next < 4 || !ParseHeader(data + next, h) || !SameStream(first, h)) return false;
                next += h.free ? base + h.padding : h.bytes;
                ++frames;
            }
            return frames >= count || frames >= 2 || (frames == 1 && next == size && at == start);
        };
        for (std::uint64_t at = start; at < size && at <= last && size - at >= 4; ++at)
        {
            FrameHeader first;
            if (!ParseHeader(data + at, first)) continue;
            if (!first.free)
            {
                if (chains(at, first, 0)) return static_cast<std::int64_t>(at);
                continue;
            }
            // Free format: the length is the distance to a header of the same stream that
            // starts a chain.
            for (std::uint64_t o = at + 4; o <= at + MaxFreeFrame + 4 && o < size && size - o >= 4; ++o)
            {
                FrameHeader h;
                if (data[o] != 0xff || !ParseHeader(data + o, h) || !SameStream(first, h)) continue;
                if (o - at <= first.padding + 4) continue;
                if (chains(at, first, o - at - first.padding)) return static_cast<std::int64_t>(at);
            }
        }
        return -1;
    }

    bool Mp3SoundLoader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        auto sound = std::dynamic_pointer_cast<Sound>(asset);
        if (!sound || !stream) return false;
        const std::uint64_t position = stream->GetPosition(), end = stream->GetSize();
        const std::uint64_t n = end > position ? end - position : 0;
        // Read in steps, so that a stream reporting more than it holds costs no more than it holds.
        // The bytes go when the load ends, whichever way it ends.
        std::vector<std::uint8_t> input;
        while (input.size() < n)
        {
            const std::uint64_t step = n - input.size() < (1u << 20) ? n - input.size() : (1u << 20);
            const std::size_t used = input.size();
            input.resize(used + step);
            const std::uint64_t got = stream->Read(input.data() + used, step);
            input.resize(used + got);
            if (got != step) break;
        }
        const std::int64_t first = FindFrames(input.data(), input.size());
        if (first < 0) return false;
        FrameHeader leading;
        const bool freeformat = ParseHeader(input.data() + first, leading) && leading.free;
        auto undecoded = [&] {
            if (freeformat) ReportSoundError(flags, "Error: Free-format MP3 stream (bit-rate index 0) could not be decoded");
            return false;
        };

        if (!AudioDetail::LoadAudioLibraries()) return false;
        static std::once_flag initialised;
        std::call_once(initialised, [] { AudioDetail::Lib().mpg123_init(); });
        Decoder decoder;
        int error = MPG123_OK;
        decoder.handle = AudioDetail::Lib().mpg123_new(nullptr, &error);
        if (!decoder.handle) return false;
        mpg123_handle* mh = decoder.handle;
        AudioDetail::Lib().mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
        AudioDetail::Lib().mpg123_param(mh, MPG123_RESYNC_LIMIT, 4096, 0.0);
        // 16-bit samples at the stream's own rate and channel count.
        AudioDetail::Lib().mpg123_format_none(mh);
        const long* rates = nullptr;
        std::size_t ratecount = 0;
        AudioDetail::Lib().mpg123_rates(&rates, &ratecount);
        for (std::size_t i = 0; i < ratecount; ++i) AudioDetail::Lib().mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        Memory memory{input.data() + first, input.size() - static_cast<std::uint64_t>(first), 0};
        if (AudioDetail::Lib().mpg123_replace_reader_handle(mh, ReadMemory, SeekMemory, nullptr) != MPG123_OK ||
            AudioDetail::Lib().mpg123_open_handle(mh, &memory) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        // The whole length when the stream says it (an encoder's frame count): one allocation.
        // A frame of at least 24 bytes gives at most 4608 bytes of samples: a forged count is not believed.
        const off_t total = AudioDetail::Lib().mpg123_length(mh);
        const std::uint64_t bound = memory.size / 24 * 4608;
        const std::size_t block = AudioDetail::Lib().mpg123_outblock(mh) > 0 ? AudioDetail::Lib().mpg123_outblock(mh) : 16384;
        DecodedSamples decoded(scratch, total > 0 && static_cast<std::uint64_t>(total) * 4 <= bound
                                   ? static_cast<std::uint64_t>(total) * 4 + block
                                   : 0);
        for (;;)
        {
            std::uint8_t* room = decoded.Room(block);
            if (!room)
            {
                ReportSoundError(flags, "Error: Sound too large.");
                return false;
            }
            std::size_t done = 0;
            const int result = AudioDetail::Lib().mpg123_read(mh, room, block, &done);
            decoded.Keep(done);
            if (result == MPG123_NEW_FORMAT)
            {
                long r = 0;
                int c = 0, e = 0;
                AudioDetail::Lib().mpg123_getformat(mh, &r, &c, &e);
                if (channels != 0 && (r != rate || c != channels))
                {
                    ReportSoundError(flags, "Error: MP3 stream changes its layout");
                    return false;
                }
                rate = r;
                channels = c;
                encoding = e;
                continue;
            }
            if (result == MPG123_DONE) break;
            if (result != MPG123_OK)
            {
                // Damage after good audio keeps what was decoded; none at all declines.
                if (decoded.Size() == 0 || channels == 0) return undecoded();
                break;
            }
        }
        if (decoded.Size() == 0 || channels == 0 || rate <= 0 || encoding != MPG123_ENC_SIGNED_16) return undecoded();
        return decoded.HandOver(*sound, channels, static_cast<int>(rate), 16);
    }
}
