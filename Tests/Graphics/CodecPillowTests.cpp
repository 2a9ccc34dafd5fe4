// The block decoders against an outside decoder: random blocks of every BC format are
// written as DDS files, decoded by Pillow (python3-pil) and compared with ours. Skipped, with
// a message, where Pillow is missing.
#include <Imath/half.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "Graphics/Codecs/BC6H.h"
#include "Graphics/Codecs/BlockDecoders.h"
#include "Graphics/DdsFile.h"
#include "Graphics/OutsideTools.h"

using namespace Korvelund::Codecs;

namespace
{
    struct Sample
    {
        std::string name;
        const char* fourcc;
        std::uint32_t dxgi;
        int width, height;
        std::vector<std::uint8_t> blocks;
        std::vector<std::uint8_t> ours;  // RGBA, width x height
        std::vector<std::uint8_t> pillow;
        int tolerance = 1;
    };

    // BC6H blocks with every index 0: each pixel is its region's first endpoint, where
    // Pillow's interpolation (without the rounding term) is exact too.
    void ZeroIndices(std::vector<std::uint8_t>& blocks)
    {
        for (std::size_t i = 0; i < blocks.size(); i += 16)
        {
            const int mode = BC6HMode(std::span<const std::uint8_t, 16>(blocks.data() + i, 16));
            const int from = mode >= 10 ? 65 : 82;
            for (int bit = from; bit < 128; ++bit) blocks[i + bit / 8] &= static_cast<std::uint8_t>(~(1u << (bit % 8)));
        }
    }

    // Signed BC6H blocks in the modes whose endpoints Pillow reads as the standard does: it
    // does not sign-extend the endpoints it rebuilds from deltas at 6 to 12 bits, so only
    // the untransformed modes (mode bits 11110 and 00011) and the 16-bit one (01111) compare.
    void SignedModesPillowReads(std::vector<std::uint8_t>& blocks, std::mt19937& rng)
    {
        const std::uint8_t modes[] = {0x1E, 0x03, 0x0F};
        for (std::size_t i = 0; i < blocks.size(); i += 16) blocks[i] = static_cast<std::uint8_t>((blocks[i] & 0xE0) | modes[rng() % 3]);
    }

    std::vector<std::uint8_t> Crop(const std::vector<std::uint8_t>& rgba, int width, int height)
    {
        return std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(width) * height * 4);
    }

    // As Pillow turns BC6H halves into bytes: clamped to 0..1, times 255, truncated.
    std::uint8_t HalfByte(std::uint16_t bits)
    {
        Imath::half h;
        h.setBits(bits);
        const float f = h;
        if (!(f >= 0.0f)) return 0;
        if (f > 1.0f) return 255;
        return static_cast<std::uint8_t>(f * 255.0f);
    }
}

namespace
{
    class CodecPillow : public testing::Test
    {
    protected:
        void SetUp() override
        {
            python = Korvelund::Testing::PillowPython();
            if (python.empty()) GTEST_SKIP() << "Pillow (python3-pil) is missing: the outside comparison of the block decoders did not run";
            ASSERT_NE(mkdtemp(folder), nullptr);
        }
        void TearDown() override
        {
            if (folder[std::strlen(folder) - 1] != 'X') std::system(("rm -rf " + std::string(folder)).c_str());
        }

        // Decodes every sample's DDS with Pillow, as RGBA, into its pillow bytes.
        void DecodeWithPillow(std::vector<Sample>& samples)
        {
            std::string arguments;
            for (std::size_t i = 0; i < samples.size(); ++i)
            {
                const std::string in = std::string(folder) + "/" + std::to_string(i) + ".dds";
                std::ofstream(in, std::ios::binary)
                    << Korvelund::Testing::DdsFile(samples[i].width, samples[i].height, samples[i].fourcc, samples[i].dxgi,
                                                  samples[i].blocks.data(), samples[i].blocks.size());
                arguments += " " + in + " " + in + ".rgba";
            }
            const std::string script = std::string(folder) + "/decode.py";
            std::ofstream(script) << "import sys\nfrom PIL import Image\n"
                                     "for src, dst in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                                     "    im = Image.open(src)\n"
                                     "    im.load()\n"
                                     "    open(dst, 'wb').write(im.convert('RGBA').tobytes())\n";
            ASSERT_EQ(std::system((python + " " + script + arguments).c_str()), 0);
            for (std::size_t i = 0; i < samples.size(); ++i)
            {
                std::ifstream in(std::string(folder) + "/" + std::to_string(i) + ".dds.rgba", std::ios::binary);
                samples[i].pillow.assign(std::istreambuf_iterator<char>(in), {});
            }
        }

        std::string python;
        char folder[32] = "/tmp/korvelund-pillow-XXXXXX";
    };

    std::vector<std::uint8_t> ChannelPair(std::uint8_t red, std::uint8_t green)
    {
        std::vector<std::uint8_t> b(16, 0);
        b[0] = b[1] = red;
        b[8] = b[9] = green;
        return b;
    }
}

TEST_F(CodecPillow, RandomBlocksOfEveryFormatDecodeAsPillowDecodesThem)
{
    std::mt19937 rng(614);
    auto random = [&](std::size_t n)
    {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(rng());
        return v;
    };

    // Which range this Pillow decodes signed BC5 to: 9.4 halves it (endpoint 127 gives 191,
    // -127 gives 64) and leaves blue 0, later ones read an endpoint s as s + 128 as we do.
    std::vector<Sample> calibration{{"BC5 signed", "BC5S", 0, 4, 4, ChannelPair(127, 0x81), {}, {}}};
    DecodeWithPillow(calibration);
    ASSERT_EQ(calibration[0].pillow.size(), 64u);
    const bool halvedsigned = calibration[0].pillow[0] == 191 && calibration[0].pillow[1] == 64;
    ASSERT_TRUE(halvedsigned || (calibration[0].pillow[0] == 255 && calibration[0].pillow[1] <= 1));

    std::vector<Sample> samples;
    samples.reserve(64);
    const int sizes[][2] = {{64, 32}, {6, 5}};
    for (auto [w, h] : sizes)
    {
        const std::uint64_t n8 = BlockDataSize(w, h, 8), n16 = BlockDataSize(w, h, 16);
        const std::size_t rgba = static_cast<std::size_t>(w) * ((h + 3) / 4 * 4) * 4;
        auto add = [&](std::string name, const char* fourcc, std::uint32_t dxgi, std::vector<std::uint8_t> blocks)
        {
            samples.push_back({name + " " + std::to_string(w) + "x" + std::to_string(h), fourcc, dxgi, w, h,
                               std::move(blocks), std::vector<std::uint8_t>(rgba), {}});
            return &samples.back();
        };
        Sample* s = add("BC1", "DXT1", 0, random(n8));
        ASSERT_TRUE(DecompressImageBC1(w, h, s->blocks, s->ours));
        s = add("BC2", "DXT3", 0, random(n16));
        ASSERT_TRUE(DecompressImageBC2(w, h, s->blocks, s->ours, 1));
        s = add("BC3", "DXT5", 0, random(n16));
        ASSERT_TRUE(DecompressImageBC3(w, h, s->blocks, s->ours));
        s = add("BC4", "ATI1", 0, random(n8));
        ASSERT_TRUE(DecompressImageBC4(s->blocks, s->ours, w, h));
        s = add("BC5", "ATI2", 0, random(n16));
        ASSERT_TRUE(DecompressImageBC5(s->blocks, s->ours, w, h));
        std::vector<std::uint8_t> signedblocks = random(n16);
        if (halvedsigned)
        {
            // 9.4 gives the six-value mode's -1 and 1 entries as 0 and 255, outside its
            // halved range: only eight-value blocks (first endpoint the greater) compare.
            for (std::size_t i = 0; i < signedblocks.size(); i += 8)
            {
                auto e0 = static_cast<std::int8_t>(signedblocks[i]), e1 = static_cast<std::int8_t>(signedblocks[i + 1]);
                if (e0 == e1) e1 = static_cast<std::int8_t>(e0 == -128 ? 127 : e0 - 1);
                signedblocks[i] = static_cast<std::uint8_t>(std::max(e0, e1));
                signedblocks[i + 1] = static_cast<std::uint8_t>(std::min(e0, e1));
            }
        }
        s = add("BC5 signed", "BC5S", 0, signedblocks);
        ASSERT_TRUE(DecompressImageBC5Signed(s->blocks, s->ours, w, h));
        if (halvedsigned)
            for (std::size_t p = 0; p < s->ours.size(); p += 4)
            {
                for (int c = 0; c < 2; ++c) s->ours[p + c] = static_cast<std::uint8_t>((s->ours[p + c] + 128) / 2);
                s->ours[p + 2] = 0;
            }
        for (int kind = 0; kind < 4; ++kind)
        {
            // Unsigned and signed, random indices (Pillow's interpolation may be 1 lower) and
            // all indices 0 (exact).
            const bool issigned = kind >= 2, zero = kind % 2 == 1;
            std::vector<std::uint8_t> blocks = random(n16);
            if (issigned) SignedModesPillowReads(blocks, rng);
            if (zero) ZeroIndices(blocks);
            s = add(std::string(issigned ? "BC6H signed" : "BC6H") + (zero ? " index 0" : ""), "DX10", issigned ? 96 : 95,
                    blocks);
            s->tolerance = zero ? 0 : 1;
            std::vector<std::uint16_t> halves(static_cast<std::size_t>(w) * h * 3);
            ASSERT_TRUE(DecompressImageBC6H(w, h, s->blocks, halves, issigned));
            for (std::size_t p = 0; p < halves.size() / 3; ++p)
            {
                for (int c = 0; c < 3; ++c) s->ours[p * 4 + c] = HalfByte(halves[p * 3 + c]);
                s->ours[p * 4 + 3] = 255;
            }
        }
        if (w % 4 == 0 && h % 4 == 0)
        {
            // A first byte of 0 starts a reserved mode: a failure here, black for Pillow.
            std::vector<std::uint8_t> blocks = random(n16);
            for (std::size_t i = 0; i < blocks.size(); i += 16) blocks[i] |= static_cast<std::uint8_t>(1u << (rng() % 8));
            s = add("BC7", "DX10", 98, blocks);
            s->tolerance = 0;
            ASSERT_TRUE(bc7_decompress_image(s->ours, s->blocks, w, h));
        }
    }
    DecodeWithPillow(samples);

    for (Sample& s : samples)
    {
        std::vector<std::uint8_t> ours = Crop(s.ours, s.width, s.height);
        ASSERT_EQ(s.pillow.size(), ours.size()) << s.name;
        int worst = 0, differing = 0;
        for (std::size_t p = 0; p < ours.size(); p += 4)
        {
            const std::uint8_t* a = ours.data() + p;
            const std::uint8_t* b = s.pillow.data() + p;
            // Pillow's three-colour BC1 index 3 is transparent; ours is opaque black.
            if (s.name.rfind("BC1", 0) == 0 && b[3] == 0)
            {
                EXPECT_TRUE(a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 255) << s.name << " pixel " << p / 4;
                continue;
            }
            int d = 0;
            for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(a[c] - b[c]));
            worst = std::max(worst, d);
            differing += d != 0;
        }
        std::printf("%-22s %5zu pixels, %4d differ, by at most %d\n", s.name.c_str(), ours.size() / 4, differing, worst);
        EXPECT_LE(worst, s.tolerance) << s.name;
    }
}
