// What the audio tests share: a loopback device started afresh for every test, WAVE files
// made in memory, rendering and the measures taken of the rendered output.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioDevice.h"
#include "Audio/Sound.h"
#include "Audio/Speaker.h"
#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "Files/TempFolder.h"

namespace Korvelund::Testing
{
    // Every test starts with the audio stopped and a loopback device to come.
    class AudioTest : public KorvelundTest::TempFolderTest
    {
    protected:
        void SetUp() override
        {
            TempFolderTest::SetUp();
            ShutdownAudio();
            AudioOptions options;
            options.output = AudioOutput::Loopback;
            SetAudioOptions(options);
        }
        void TearDown() override
        {
            ShutdownAudio();
            SetAudioOptions(AudioOptions());
            TempFolderTest::TearDown();
        }
    };

    struct Chunk
    {
        std::string id;
        std::string body;
    };

    inline void PutLe(std::string& out, std::uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }

    inline std::string FmtBody(int channels, int rate, int bits, int tag = 1)
    {
        std::string b;
        PutLe(b, static_cast<std::uint32_t>(tag), 2);
        PutLe(b, static_cast<std::uint32_t>(channels), 2);
        PutLe(b, static_cast<std::uint32_t>(rate), 4);
        PutLe(b, static_cast<std::uint32_t>(rate * channels * bits / 8), 4);
        PutLe(b, static_cast<std::uint32_t>(channels * bits / 8), 2);
        PutLe(b, static_cast<std::uint32_t>(bits), 2);
        return b;
    }

    // A RIFF WAVE file of the chunks, each padded to an even size.
    inline std::string WaveFile(const std::vector<Chunk>& chunks)
    {
        std::string body = "WAVE";
        for (const auto& c : chunks)
        {
            body += c.id;
            PutLe(body, static_cast<std::uint32_t>(c.body.size()), 4);
            body += c.body;
            if (c.body.size() % 2) body.push_back('\0');
        }
        std::string file = "RIFF";
        PutLe(file, static_cast<std::uint32_t>(body.size()), 4);
        return file + body;
    }

    inline std::string Pcm16(const std::vector<std::int16_t>& samples)
    {
        return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    }

    // A mono sine of `seconds` at `hz`, 16-bit, amplitude `amplitude` of full scale.
    inline std::vector<std::int16_t> Sine(double hz, double seconds, int rate = 44100, double amplitude = 0.5)
    {
        std::vector<std::int16_t> s(static_cast<std::size_t>(std::lround(seconds * rate)));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<std::int16_t>(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * i / rate)));
        return s;
    }

    inline std::shared_ptr<BufferStream> StreamOf(const std::string& bytes, const std::string& path = "")
    {
        auto buffer = CreateBuffer(bytes.size());
        if (!bytes.empty()) buffer->PokeMem(0, bytes.data(), bytes.size());
        return CreateBufferStream(buffer, WString(path));
    }

    // A mono 16-bit sound of the samples, loaded from a WAVE stream.
    inline std::shared_ptr<Sound> SoundOf(const std::vector<std::int16_t>& samples, int rate = 44100, int channels = 1)
    {
        return LoadSound(StreamOf(WaveFile({{"fmt ", FmtBody(channels, rate, 16)}, {"data", Pcm16(samples)}})), LOAD_QUIET);
    }

    // Interleaved stereo frames from the loopback device.
    inline std::vector<float> Render(double seconds, int rate = 44100)
    {
        std::vector<float> out(2 * static_cast<std::size_t>(std::lround(seconds * rate)));
        EXPECT_TRUE(RenderAudio(out.data(), static_cast<int>(out.size() / 2)));
        return out;
    }

    // RMS of one channel (0 left, 1 right) over frames [from, to).
    inline double Rms(const std::vector<float>& frames, int channel, std::size_t from = 0, std::size_t to = SIZE_MAX)
    {
        to = std::min(to, frames.size() / 2);
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += double(frames[2 * i + channel]) * frames[2 * i + channel];
        return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
    }

    inline int ZeroCrossings(const std::vector<float>& frames, int channel, std::size_t from, std::size_t to)
    {
        int n = 0;
        for (std::size_t i = from + 1; i < to && i < frames.size() / 2; ++i)
            if ((frames[2 * (i - 1) + channel] < 0) != (frames[2 * i + channel] < 0)) ++n;
        return n;
    }
}
