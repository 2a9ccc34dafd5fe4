// korvelund-ibl: writes the renderer's image-based-light files into a data folder.
//   korvelund-ibl [DATA]   (default: the source tree's Data/)
// Materials/BRDF/lut_ggx.dds         the split-sum GGX table, 256 x 256, two half floats
// Materials/Environment/Sky.dds      the sample's sky cube, 64 x 64 per face, RGBA half floats
// Materials/Environment/SkyDiffuse.dds   its irradiance over pi, 16 x 16
// Materials/Environment/SkySpecular.dds  its GGX prefilter, 32 x 32 down to 1 x 1, roughness
//                                        level / (levels - 1)
// The cubes are filtered on the CPU (IBL::PrefilterSpecular, the distribution and sampling of
// the GPU filter program).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Core/WString.h"
#include "Graphics/ImageBasedLight.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureWriter.h"

using namespace Korvelund;

namespace
{
    // A clear sky over a dark ground with a sun: linear radiance.
    IBL::Cube MakeSky(int size)
    {
        IBL::Cube sky(size);
        const double sl = std::sqrt(0.4 * 0.4 + 0.6 * 0.6 + 0.5 * 0.5);
        const std::array<double, 3> sun = {0.4 / sl, 0.6 / sl, 0.5 / sl};
        for (int f = 0; f < 6; ++f)
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                {
                    const auto d = IBL::TexelDirection(f, x, y, size);
                    double c[3];
                    if (d[1] >= 0.0)
                    {
                        // Horizon haze to a deep zenith.
                        const double k = std::pow(d[1], 0.5);
                        const double zenith[3] = {0.10, 0.25, 0.75}, horizon[3] = {0.75, 0.82, 0.95};
                        for (int i = 0; i < 3; ++i) c[i] = horizon[i] + (zenith[i] - horizon[i]) * k;
                    }
                    else
                    {
                        const double k = std::min(1.0, -d[1] * 4.0);
                        const double ground[3] = {0.16, 0.14, 0.11}, edge[3] = {0.45, 0.45, 0.45};
                        for (int i = 0; i < 3; ++i) c[i] = edge[i] + (ground[i] - edge[i]) * k;
                    }
                    const double cosine = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
                    const double glow = std::pow(std::max(0.0, cosine), 64.0) * 2.0;
                    const double disc = cosine > std::cos(3.0 * 3.14159265358979 / 180.0) ? 30.0 : 0.0;
                    float* o = sky.At(f, x, y);
                    const double tint[3] = {1.0, 0.95, 0.85};
                    for (int i = 0; i < 3; ++i) o[i] = float(c[i] + (glow + disc) * tint[i]);
                    o[3] = 1.0f;
                }
        return sky;
    }

    bool Save(const std::filesystem::path& path, TextureType type, const std::vector<std::shared_ptr<Pixmap>>& images,
              int layers)
    {
        std::filesystem::create_directories(path.parent_path());
        if (!SaveTexture(WString(path.string()), type, images, layers, SAVE_QUIET))
        {
            std::fprintf(stderr, "Error: Failed to save texture \"%s\"\n", path.string().c_str());
            return false;
        }
        std::printf("%s\n", path.string().c_str());
        return true;
    }
}

int main(int argc, char** argv)
{
    const std::filesystem::path data = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data";
    bool ok = Save(data / "Materials/BRDF/lut_ggx.dds", TEXTURE_2D, {IBL::BuildBRDFTable(256)}, 1);

    const auto sky = MakeSky(64);
    const auto chain = IBL::BuildCubeChain(sky);
    ok = Save(data / "Materials/Environment/Sky.dds", TEXTURE_CUBE, IBL::CubeToPixmaps(sky), 6) && ok;
    ok = Save(data / "Materials/Environment/SkyDiffuse.dds", TEXTURE_CUBE, IBL::CubeToPixmaps(IBL::FilterDiffuse(chain, 16)), 6) && ok;

    // Layer-major: every level of +X, then of -X ...
    constexpr int top = 32, levels = 6;
    std::vector<std::vector<std::shared_ptr<Pixmap>>> perlevel;
    for (int k = 0; k < levels; ++k)
        perlevel.push_back(IBL::CubeToPixmaps(IBL::PrefilterSpecular(chain, top >> k, double(k) / (levels - 1), 256)));
    std::vector<std::shared_ptr<Pixmap>> specular;
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < levels; ++k) specular.push_back(perlevel[std::size_t(k)][std::size_t(f)]);
    ok = Save(data / "Materials/Environment/SkySpecular.dds", TEXTURE_CUBE, specular, 6) && ok;
    return ok ? 0 : 1;
}
