// Image-based light computed on the CPU: the split-sum GGX BRDF table and the filters that make
// an environment's diffuse and prefiltered specular cubes. The GPU filter program
// ("Shaders/PostEffects/IBLFilter.frag") samples the same distribution.
#pragma once
#include <array>
#include <memory>
#include <vector>

namespace Korvelund
{
    class Pixmap;

    namespace IBL
    {
        // The split sum's second factor at n·v and roughness (alpha = roughness²): scale is
        // the integral of (1 - Fc)·D·V·(n·l) and bias that of Fc·D·V·(n·l) over the hemisphere,
        // with Fc = (1 - v·h)^5 and V the height-correlated Smith visibility.
        struct BRDFValue
        {
            double scale = 0.0, bias = 0.0;
        };
        // Stratified in the GGX distribution of h (rings of equal weight, steps ×
        // steps / 4 points), each ring only over the azimuths whose l lies above the surface.
        BRDFValue IntegrateBRDF(double nv, double roughness, int steps = 128);

        // The table, size × size texels of two half floats (format 83): texel (i, j) holds
        // (scale, bias) at n·v = (i + 1/2) / size and roughness = (j + 1/2) / size, row j = 0
        // first. Threads: 0 for every core. Null for a size below 1.
        std::shared_ptr<Pixmap> BuildBRDFTable(int size = 256, int steps = 128, int threads = 0);

        // A cube of linear RGBA floats: faces in the order +X, -X, +Y, -Y, +Z, -Z, each size ×
        // size texels, row 0 first, as GL samples a cube map.
        struct Cube
        {
            int size = 0;
            std::array<std::vector<float>, 6> faces;
            explicit Cube(int size = 0);
            float* At(int face, int x, int y) { return faces[std::size_t(face)].data() + (std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4; }
            const float* At(int face, int x, int y) const
            {
                return faces[std::size_t(face)].data() + (std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4;
            }
        };

        // The unit direction through (s, t) of a face, s and t from -1 to 1 across the face.
        std::array<double, 3> CubeDirection(int face, double s, double t);
        // The direction of a texel centre.
        std::array<double, 3> TexelDirection(int face, int x, int y, int size);

        // The chain of box-filtered halvings of a cube, level 0 first, down to 1 × 1.
        std::vector<Cube> BuildCubeChain(const Cube& cube);
        // Bilinear sample of one level of a chain in a direction (within the face it hits).
        std::array<float, 4> SampleCube(const Cube& level, const std::array<double, 3>& direction);

        // The GGX prefilter of a cube at roughness, size × size per face: for every texel,
        // n = v = r, `samples` directions importance-sampled about n, weighted by n·l, each read
        // from the chain level whose texel matches its sample's solid angle. Roughness 0 reads
        // the source in the texel's direction.
        Cube PrefilterSpecular(const std::vector<Cube>& chain, int size, double roughness, int samples);
        // The irradiance over pi (the cosine-weighted mean of the cube), size × size per face,
        // summed over every texel of the chain level nearest `sourcesize`.
        Cube FilterDiffuse(const std::vector<Cube>& chain, int size, int sourcesize = 16);

        // The faces as RGBA half-float pixmaps (format 97), in face order.
        std::vector<std::shared_ptr<Pixmap>> CubeToPixmaps(const Cube& cube);
    }
}
