// The split-sum GGX table: against an integration of its own over the hemisphere of h, the
// closed form at roughness 0, the shipped file, and the DFG table of Filament's cmgen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Core/Buffer.h"
#include "Graphics/ImageBasedLight.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"

using namespace Korvelund;

namespace
{
    constexpr int Size = 256;

    float HalfToFloat(std::uint16_t h)
    {
        const int e = (h >> 10) & 31, m = h & 1023;
        const float sign = (h & 0x8000) ? -1.0f : 1.0f;
        if (e == 0) return sign * std::ldexp(float(m), -24);
        if (e == 31) return m ? NAN : sign * INFINITY;
        return sign * std::ldexp(float(m + 1024), e - 25);
    }

    struct Table
    {
        std::vector<float> values;  // (scale, bias) per texel, row 0 first
        double Scale(int i, int j) const { return values[(std::size_t(j) * Size + std::size_t(i)) * 2]; }
        double Bias(int i, int j) const { return values[(std::size_t(j) * Size + std::size_t(i)) * 2 + 1]; }
    };

    Table Read(const std::shared_ptr<Pixmap>& p)
    {
        Table t;
        const auto* h = reinterpret_cast<const std::uint16_t*>(p->pixels->Data());
        for (std::size_t k = 0; k < std::size_t(Size) * Size * 2; ++k) t.values.push_back(HalfToFloat(h[k]));
        return t;
    }

    const Table& Built()
    {
        static const Table table = Read(IBL::BuildBRDFTable(Size));
        return table;
    }

    // The reference: a midpoint sum over the hemisphere of h in plain angles (theta, phi), without
    // importance sampling: l = reflect(-v, h), dl = 4 (v·h) dh, D the GGX distribution.
    // Accurate where D spans many steps of theta (roughness from about 1/4).
    IBL::BRDFValue Reference(double nv, double roughness, int steps = 1536)
    {
        const double pi = 3.14159265358979323846;
        const double a = roughness * roughness, a2 = a * a;
        const double vx = std::sqrt(1.0 - nv * nv);
        const double dt = pi / 2 / steps, dp = pi / steps;
        IBL::BRDFValue r;
        for (int i = 0; i < steps; ++i)
        {
            const double theta = (i + 0.5) * dt, hz = std::cos(theta), sh = std::sin(theta);
            const double d = hz * hz * (a2 - 1) + 1;
            const double D = a2 / (pi * d * d);
            for (int k = 0; k < steps; ++k)
            {
                // phi in 0 .. pi, doubled by symmetry about the plane of n and v.
                const double hx = sh * std::cos((k + 0.5) * dp);
                const double voh = vx * hx + nv * hz;
                const double nl = 2 * voh * hz - nv;
                if (voh <= 0 || nl <= 0) continue;
                const double vis = 0.5 / (nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2));
                const double f = 2 * D * vis * nl * 4 * voh * sh * dt * dp;
                const double fc = std::pow(1 - voh, 5);
                r.scale += (1 - fc) * f;
                r.bias += fc * f;
            }
        }
        return r;
    }

    // cmgen's table as its C-array output writes it: RG16F texels in GL order.
    bool Cmgen(Table& table)
    {
        const char* tool = "/usr/bin/cmgen";
        if (access(tool, X_OK) != 0) return false;
        char pattern[] = "/tmp/Korvelund-DFG-XXXXXX";
        const std::filesystem::path dir = mkdtemp(pattern);
        const auto out = dir / "dfg.txt";
        const std::string command = std::string(tool) + " -q --size=256 --ibl-dfg=" + out.string() + " >/dev/null 2>&1";
        const bool ran = std::system(command.c_str()) == 0;
        std::ifstream in(out);
        std::string line;
        while (ran && std::getline(in, line))
            for (std::size_t p = 0; (p = line.find("0x", p)) != std::string::npos; p += 6)
                table.values.push_back(HalfToFloat(std::uint16_t(std::stoul(line.substr(p + 2, 4), nullptr, 16))));
        std::filesystem::remove_all(dir);
        return table.values.size() == std::size_t(Size) * Size * 2;
    }
}

TEST(BRDFTableTest, TheTableIsTheSplitSumAtTexelCentres)
{
    const auto table = IBL::BuildBRDFTable(Size);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->format, 83);
    EXPECT_EQ(table->size, iVec2(Size, Size));
    const Table& t = Built();
    // Where the lobe is wide: the sum over l.
    for (int j : {64, 100, 150, 200, 255})
        for (int i : {0, 1, 7, 32, 90, 128, 200, 255})
        {
            const auto r = Reference((i + 0.5) / Size, (j + 0.5) / Size);
            EXPECT_NEAR(t.Scale(i, j), r.scale, 1.0 / 512) << i << ", " << j;
            EXPECT_NEAR(t.Bias(i, j), r.bias, 1.0 / 512) << i << ", " << j;
        }
    // Roughness near 0: D is a spike at h = n, so scale = 1 - (1 - n·v)^5 and bias = (1 - n·v)^5.
    for (int i : {0, 1, 10, 64, 128, 255})
    {
        const double fc = std::pow(1 - (i + 0.5) / Size, 5);
        EXPECT_NEAR(t.Scale(i, 0), 1 - fc, 1.0 / 512) << i;
        EXPECT_NEAR(t.Bias(i, 0), fc, 1.0 / 512) << i;
    }
    // Every texel is finite and scale + bias (the white-metal albedo) is at most 1.
    for (int j = 0; j < Size; ++j)
        for (int i = 0; i < Size; ++i)
        {
            ASSERT_TRUE(std::isfinite(t.Scale(i, j)) && std::isfinite(t.Bias(i, j))) << i << ", " << j;
            ASSERT_GE(t.Scale(i, j), 0.0);
            ASSERT_GE(t.Bias(i, j), 0.0);
            ASSERT_LE(t.Scale(i, j) + t.Bias(i, j), 1.0 + 1.0 / 512) << i << ", " << j;
        }
    // The integrator's own value at a grazing texel converges: more steps move it by little.
    const auto coarse = IBL::IntegrateBRDF(0.5 / Size, 90.5 / Size, 128);
    const auto fine = IBL::IntegrateBRDF(0.5 / Size, 90.5 / Size, 1024);
    EXPECT_NEAR(coarse.scale, fine.scale, 1.0 / 1024);
    EXPECT_NEAR(coarse.bias, fine.bias, 1.0 / 1024);
    EXPECT_EQ(IBL::BuildBRDFTable(0), nullptr);
}

TEST(BRDFTableTest, TheShippedFileIsTheToolsTable)
{
    const auto path = std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data/Materials/BRDF/lut_ggx.dds";
    ASSERT_TRUE(std::filesystem::exists(path));
    auto pixmap = LoadPixmap(WString(path.string()), LOAD_QUIET);
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->format, 83);
    ASSERT_EQ(pixmap->size, iVec2(Size, Size));
    const Table shipped = Read(pixmap);
    const Table& built = Built();
    double worst = 0;
    for (std::size_t k = 0; k < built.values.size(); ++k) worst = std::max(worst, double(std::fabs(shipped.values[k] - built.values[k])));
    EXPECT_EQ(worst, 0.0);
}

TEST(BRDFTableTest, FilamentsDFGTableAgrees)
{
    Table dfg;
    if (!Cmgen(dfg)) GTEST_SKIP() << "cmgen (libfilament-tools) is not installed";
    // cmgen writes the same layout: channel 0 is scale, channel 1 bias; n·v along a row,
    // roughness (alpha = roughness²) from row 0 up, both at texel centres.
    const Table& t = Built();
    double worst = 0, worstgrazing = 0;
    for (int j = 0; j < Size; ++j)
        for (int i = 0; i < Size; ++i)
        {
            const double e = std::max(std::fabs(t.Scale(i, j) - dfg.Scale(i, j)), std::fabs(t.Bias(i, j) - dfg.Bias(i, j)));
            (i >= Size / 4 ? worst : worstgrazing) = std::max(i >= Size / 4 ? worst : worstgrazing, e);
        }
    EXPECT_LE(worst, 2.0 / 255);
    // Below n·v = 1/4 cmgen's fixed sample set misses part of the lobe (our table agrees with
    // the reference there); it stays near.
    EXPECT_LE(worstgrazing, 0.03);
}
