// The CPU filters of image-based light and the sample environment shipped in Data/: its cubes
// are the sky, its irradiance and its GGX chain as the filters make them, and small.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Core/Buffer.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Graphics/ImageBasedLight.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureLoaders/DDSTextureLoader.h"
#include "Graphics/TextureLoaders/TextureData.h"

using namespace Korvelund;

namespace
{
    float HalfToFloat(std::uint16_t h)
    {
        const int e = (h >> 10) & 31, m = h & 1023;
        const float sign = (h & 0x8000) ? -1.0f : 1.0f;
        if (e == 0) return sign * std::ldexp(float(m), -24);
        return sign * std::ldexp(float(m + 1024), e - 25);
    }

    const std::filesystem::path Folder = std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data/Materials/Environment";

    // A shipped cube's levels (level 0 first) as float cubes; empty when it does not load as a
    // half-float cube.
    std::vector<IBL::Cube> Load(const char* name)
    {
        auto data = std::make_shared<Core::TextureData>();
        Core::DDSTextureLoader loader;
        if (!loader.Load(ReadFile(WString((Folder / name).string())), data, LOAD_MIPCHAIN)) return {};
        if (data->type != TEXTURE_CUBE || data->format != 97) return {};
        std::vector<IBL::Cube> levels;
        for (int k = 0; k < data->mipcount; ++k) levels.emplace_back(std::max(1, data->width >> k));
        for (const auto& image : data->images)
        {
            IBL::Cube& cube = levels[std::size_t(image.level)];
            const auto* h = reinterpret_cast<const std::uint16_t*>(image.pixmap->pixels->Data());
            auto& face = cube.faces[std::size_t(image.layer)];
            for (std::size_t i = 0; i < face.size(); ++i) face[i] = HalfToFloat(h[i]);
        }
        return levels;
    }

    // The largest difference relative to max(1, |expected|) over every texel and channel.
    double Difference(const IBL::Cube& a, const IBL::Cube& b)
    {
        double worst = 0;
        for (int f = 0; f < 6; ++f)
            for (std::size_t i = 0; i < a.faces[std::size_t(f)].size(); ++i)
            {
                const double e = b.faces[std::size_t(f)][i];
                worst = std::max(worst, std::fabs(a.faces[std::size_t(f)][i] - e) / std::max(1.0, std::fabs(e)));
            }
        return worst;
    }

    IBL::Cube Constant(int n, const std::array<float, 4>& c)
    {
        IBL::Cube cube(n);
        for (auto& face : cube.faces)
            for (std::size_t i = 0; i < face.size(); ++i) face[i] = c[i % 4];
        return cube;
    }
}

TEST(EnvironmentMapTest, FacesAndDirectionsFollowTheCubeMapLayout)
{
    // The centre of each face looks along its axis; s runs along the GL face's s axis.
    const std::array<double, 3> axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const std::array<double, 3> s[6] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
    for (int f = 0; f < 6; ++f)
    {
        const auto centre = IBL::CubeDirection(f, 0, 0);
        const auto right = IBL::CubeDirection(f, 1, 0);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(centre[std::size_t(k)], axes[f][std::size_t(k)], 1e-12) << f;
            EXPECT_NEAR(right[std::size_t(k)] * std::sqrt(2.0), axes[f][std::size_t(k)] + s[f][std::size_t(k)], 1e-12) << f;
        }
    }
    // A direction samples the texel it came from, on every face.
    IBL::Cube cube(4);
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) cube.At(f, x, y)[0] = float(f * 16 + y * 4 + x);
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_FLOAT_EQ(IBL::SampleCube(cube, IBL::TexelDirection(f, x, y, 4))[0], float(f * 16 + y * 4 + x));
}

TEST(EnvironmentMapTest, FiltersKeepAConstantCube)
{
    const std::array<float, 4> c = {0.25f, 2.0f, 7.5f, 1.0f};
    const auto chain = IBL::BuildCubeChain(Constant(16, c));
    ASSERT_EQ(chain.size(), 5u);
    EXPECT_EQ(chain.back().size, 1);
    for (double roughness : {0.0, 0.3, 1.0})
        EXPECT_LT(Difference(IBL::PrefilterSpecular(chain, 8, roughness, 64), Constant(8, c)), 1e-5) << roughness;
    EXPECT_LT(Difference(IBL::FilterDiffuse(chain, 4), Constant(4, c)), 1e-5);
}

TEST(EnvironmentMapTest, TheDiffuseCubeIsTheCosineMean)
{
    // Light only from +Y: irradiance / pi facing up is the hemisphere's cosine-weighted mean of
    // the +Y face; facing down it is nothing.
    IBL::Cube cube(16);
    for (std::size_t i = 0; i < cube.faces[2].size(); i += 4) cube.faces[2][i] = 1.0f;
    const auto diffuse = IBL::FilterDiffuse(IBL::BuildCubeChain(cube), 8);
    // The +Y face seen from straight up: the integral of cos over the face's solid angle over pi.
    double expected = 0, total = 0;
    const int n = 512;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const double s = 2.0 * (x + 0.5) / n - 1, t = 2.0 * (y + 0.5) / n - 1, r2 = 1 + s * s + t * t;
            const double omega = (4.0 / n / n) / (r2 * std::sqrt(r2));
            expected += omega / std::sqrt(r2);
            total += omega;
        }
    EXPECT_NEAR(total, 4 * 3.14159265358979 / 6, 1e-4);
    EXPECT_NEAR(diffuse.At(2, 3, 3)[0], expected / 3.14159265358979, 0.02);
    EXPECT_EQ(diffuse.At(3, 3, 3)[0], 0.0f);
    // Sideways it sees part of the face.
    EXPECT_GT(diffuse.At(0, 4, 4)[0], 0.05f);
    EXPECT_LT(diffuse.At(0, 4, 4)[0], diffuse.At(2, 3, 3)[0]);
}

TEST(EnvironmentMapTest, TheShippedCubesAreTheSkyAndItsFilters)
{
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) bytes += entry.file_size();
    bytes += std::filesystem::file_size(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data/Materials/BRDF/lut_ggx.dds");
    EXPECT_LT(bytes, 700u * 1024);

    const auto sky = Load("Sky.dds");
    const auto diffuse = Load("SkyDiffuse.dds");
    const auto specular = Load("SkySpecular.dds");
    ASSERT_EQ(sky.size(), 1u);
    ASSERT_EQ(diffuse.size(), 1u);
    ASSERT_EQ(specular.size(), 6u);
    EXPECT_EQ(sky[0].size, 64);
    EXPECT_EQ(diffuse[0].size, 16);
    EXPECT_EQ(specular[0].size, 32);
    // From the sky as shipped (half floats): the files hold what the filters give, to the
    // precision of their halves.
    const auto chain = IBL::BuildCubeChain(sky[0]);
    EXPECT_LT(Difference(diffuse[0], IBL::FilterDiffuse(chain, 16)), 2e-3);
    for (int k = 0; k < 6; ++k)
        EXPECT_LT(Difference(specular[std::size_t(k)], IBL::PrefilterSpecular(chain, 32 >> k, k / 5.0, 256)), 2e-3) << k;
    // The sky is brighter up than down, and the sun stands out.
    const auto up = IBL::SampleCube(sky[0], {0, 1, 0}), down = IBL::SampleCube(sky[0], {0, -1, 0});
    EXPECT_GT(up[2], down[2]);
    float brightest = 0;
    for (const auto& face : sky[0].faces)
        for (std::size_t i = 0; i < face.size(); i += 4) brightest = std::max(brightest, face[i]);
    EXPECT_GT(brightest, 10.0f);
}
