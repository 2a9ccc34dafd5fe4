#include <Imath/half.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Graphics/Vertex.h"
#include "Graphics/VertexPacking.h"
#include "Math/Mat3.h"
#include "Math/Quat.h"
#include "Render/GPUVertex.h"

using namespace Korvelund;

namespace
{
    Render::GPUVertex Pack(Vertex& v, bool skinned)
    {
        Render::GPUVertex g;
        PackVertices(&v, 1, skinned, &g);
        return g;
    }

    std::array<std::uint8_t, 48> Bytes(const Render::GPUVertex& g)
    {
        std::array<std::uint8_t, 48> b{};
        std::memcpy(b.data(), &g, 48);
        return b;
    }

    std::array<float, 4> Frame(const Render::GPUVertex& g)
    {
        const auto b = Bytes(g);
        std::array<float, 4> q{};
        for (int k = 0; k < 4; ++k)
        {
            Imath::half h;
            h.setBits(static_cast<std::uint16_t>(b[28 + 2 * k] | (b[29 + 2 * k] << 8)));
            q[k] = h;
        }
        return q;
    }
}

TEST(VertexPacking, UnitBytesRoundHalvesAwayFromZeroAndClamp)
{
    const std::pair<float, int> cases[] = {{0.0f, 0}, {1.0f, 255}, {0.5f, 128}, {0.3f, 77}, {0.2f, 51},
                                           {-0.5f, 0}, {2.0f, 255}, {0.001f, 0}, {0.003f, 1},
                                           {254.6f / 255.0f, 255}, {std::nanf(""), 0}};
    for (auto [value, byte] : cases) EXPECT_EQ(PackUnitByte(value), byte) << value;
}

TEST(VertexPacking, SkinnedVerticesSortBonesByFallingWeight)
{
    struct Case
    {
        Vec4 weights;
        std::array<std::uint8_t, 4> bones;
        std::array<std::uint8_t, 4> bonebytes;
        std::array<std::uint8_t, 3> weightbytes;
    };
    const Case cases[] = {
        {{0.5f, 0.3f, 0.2f, 0.0f}, {7, 8, 9, 10}, {7, 8, 9, 10}, {128, 77, 51}},
        {{0.1f, 0.6f, 0.0f, 0.3f}, {1, 2, 3, 4}, {2, 4, 1, 3}, {153, 77, 26}},
        {{0.002f, 0.002f, 0.996f, 0.0f}, {1, 2, 3, 4}, {3, 1, 2, 4}, {254, 0, 0}},
        {{2.0f, 0.0f, 0.0f, 2.0f}, {5, 6, 7, 8}, {5, 8, 6, 7}, {128, 128, 0}}, // normalised by the sum
        {{0.0f, 0.0f, 0.0f, 0.0f}, {1, 2, 3, 4}, {1, 2, 3, 4}, {0, 0, 0}},
        {{-1.0f, 0.5f, 0.0f, 0.0f}, {1, 2, 3, 4}, {2, 1, 3, 4}, {255, 0, 0}},
    };
    for (const Case& c : cases)
    {
        Vertex v;
        v.boneweights = c.weights;
        std::memcpy(v.boneindices, c.bones.data(), 4);
        const auto b = Bytes(Pack(v, true));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(b[36 + k], c.bonebytes[k]) << c.weights.x << " bone " << k;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(b[40 + k], c.weightbytes[k]) << c.weights.x << " weight " << k;
    }
}

TEST(VertexPacking, PlainVerticesCarryColourDisplacementAndChannels)
{
    Vertex v;
    v.color = Vec4(1.0f, 0.5f, 0.0f, 1.0f);
    v.displacement = 0.5f;
    v.texturescale = 2.0f;
    v.channels = Vec4(0.9f, 0.2f, 0.5f, 1.0f);
    v.boneweights = Vec4(-0.5f, 0.25f, -2.0f, 1.0f);
    v.position = Vec3(1.5f, -2.0f, 3.0f);
    v.texcoords = Vec4(0.25f, 0.5f, 0.75f, 1.0f);
    const auto b = Bytes(Pack(v, false));
    EXPECT_EQ((std::array<std::uint8_t, 4>{b[36], b[37], b[38], b[39]}), (std::array<std::uint8_t, 4>{255, 128, 0, 255}));
    EXPECT_EQ((std::array<std::uint8_t, 3>{b[40], b[41], b[42]}), (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(b[43] | (b[44] << 8), 0x3C00);
    EXPECT_EQ((std::array<std::uint8_t, 3>{b[45], b[46], b[47]}), (std::array<std::uint8_t, 3>{51, 128, 255}));
    float floats[7];
    std::memcpy(floats, b.data(), sizeof(floats));
    EXPECT_EQ(std::vector<float>(floats, floats + 7), (std::vector<float>{1.5f, -2.0f, 3.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    // Negative weights are cleared in the mesh's own vertex, skinned or not.
    EXPECT_EQ(v.boneweights, Vec4(0.0f, 0.25f, 0.0f, 1.0f));
}

TEST(VertexPacking, TangentFrameIsAQuaternionWhoseSignCarriesTheHandedness)
{
    struct Case
    {
        Vec3 normal, tangent, bitangent;
        std::array<float, 4> quaternion;
    };
    const float h = 0.70703125f; // sqrt(0.5) as a half
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0, 1}},           // no normal: identity
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0, 1}},           // the identity frame
        {{0, 0, 2}, {3, 0, 0}, {0, 5, 0}, {0, 0, 0, 1}},           // lengths do not matter
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0, 0, 0, -1}},         // mirrored: w negative
        {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, -h, h}},         // turned 90 degrees about z
    };
    for (const Case& c : cases)
    {
        Vertex v;
        v.normal = c.normal;
        v.tangent = c.tangent;
        v.bitangent = c.bitangent;
        const auto q = Frame(Pack(v, false));
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(q[k], c.quaternion[k], 1e-3f) << c.normal.z << " " << c.tangent.y << " " << k;
        if (c.normal.z == 0.0f || c.quaternion[3] < 0.0f) continue;
        // The rotation's rows are the tangent, bitangent and normal directions.
        const Mat3 m(Quat(q[0], q[1], q[2], q[3]));
        const Vec3 rows[3] = {m.i, m.j, m.k}, expected[3] = {c.tangent.Normalize(), c.bitangent.Normalize(), c.normal.Normalize()};
        for (int r = 0; r < 3; ++r)
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(rows[r][a], expected[r][a], 2e-3f) << r << a;
    }
    // A tangent along the normal (or none) still gives a unit rotation whose third row is the normal.
    for (const Vec3& tangent : {Vec3(0, 0, 1), Vec3(0, 0, 0)})
    {
        Vertex v;
        v.normal = Vec3(0, 0, 1);
        v.tangent = tangent;
        v.bitangent = Vec3(0, 1, 0);
        const auto q = Frame(Pack(v, false));
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 2e-3f);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1], 0.0f, 2e-3f);
    }
}
