/*
 * Turns mesh vertices into the renderer's compact records, one at a time and in order.
 * PackVertices clears an output record and PackOne fills it: position and texture coordinates are
 * copied, the normal, tangent and bitangent become one quaternion, and the remaining values shrink
 * to bytes or halves. The input is not read-only, since negative bone weights are corrected in
 * place.
 */
#include "Graphics/VertexPacking.h"

#include <Imath/half.h>

#include <cmath>
#include <cstring>

#include "Graphics/Vertex.h"
#include "Math/Detail/MatrixMath.h"
#include "Math/Quat.h"
#include "Render/GPUVertex.h"

namespace Korvelund
{
    namespace
    {
        std::uint16_t Half(float v) { return Imath::half(v).bits(); }

        // clamp(Round(v × 255), 0, 255), with NaN as 0: clamped before rounding, which gives the
        // same bytes without Round's range checks.
        inline std::uint8_t UnitByte(float v)
        {
            const float x = v * 255.0f;
            // Written as a negated comparison so that NaN, which fails it, returns 0 here too.
            if (!(x > 0.0f)) return 0;
            if (x >= 255.0f) return 255;
            return static_cast<std::uint8_t>(std::round(x));
        }

        // Through the reciprocal of the length; zero stays zero.
        inline Vec3 Unit(const Vec3& v)
        {
            const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (l == 0.0f) return Vec3();
            const float s = 1.0f / l;
            return Vec3(v.x * s, v.y * s, v.z * s);
        }

        // Rows i (tangent), j (bitangent), k (normal) of the vertex's frame; false when reflected.
        Quat TangentFrame(const Vertex& v)
        {
            const Vec3& normal = v.normal;
            if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) return Quat();
            const Vec3 k = Unit(normal);
            Vec3 i = Unit(v.tangent);
            // Normal (0, 0, 1) and tangent (1, 0, 0) give j = (0, 1, 0). A zero tangent, or one
            // parallel to the normal, gives zero and takes the fallback below.
            Vec3 j = Unit(k.Cross(i));
            if (j.x == 0.0f && j.y == 0.0f && j.z == 0.0f)
            {
                // No tangent, or one along the normal: any direction across the normal will do.
                const Vec3 axis = std::fabs(k.x) < 0.9f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
                // The 0.9 test picks an axis well away from the normal; a parallel one would make
                // this product zero again.
                j = Unit(k.Cross(axis));
            }
            // Recomputed from j and k, so the rows are perpendicular even when the stored tangent
            // leans towards the normal.
            i = Unit(j.Cross(k));
            const bool reflected = j.Dot(v.bitangent) < 0.0f;
            // The rows are unit already: the quaternion straight from them.
            const float rows[9] = {i.x, i.y, i.z, j.x, j.y, j.z, k.x, k.y, k.z};
            float e[4];
            Detail::RowsQuat(rows, e);
            Quat q(e[0], e[1], e[2], e[3]);
            // q and -q are the same rotation, which leaves the sign of w free to carry the
            // handedness: first w is made non-negative, then the whole quaternion is negated for a
            // reflected frame. So w = 0.8 becomes -0.8 when reflected.
            if (q.w < 0.0f) q = Quat(-q.x, -q.y, -q.z, -q.w);
            if (reflected) q = Quat(-q.x, -q.y, -q.z, -q.w);
            return q;
        }

        void PackOne(Vertex& v, bool skinned, Render::GPUVertex& g)
        {
            std::memcpy(g.position, &v.position.x, sizeof(g.position));
            std::memcpy(g.texcoords, &v.texcoords.x, sizeof(g.texcoords));
            const Quat q = TangentFrame(v);
            g.tangentframe[0] = std::uint32_t(Half(q.x)) | (std::uint32_t(Half(q.y)) << 16);
            g.tangentframe[1] = std::uint32_t(Half(q.z)) | (std::uint32_t(Half(q.w)) << 16);

            float w[4] = {v.boneweights.x, v.boneweights.y, v.boneweights.z, v.boneweights.w};
            for (float& x : w)
                if (x < 0.0f) x = 0.0f;
            // Written back before normalising and sorting, so the mesh keeps its own weight scale
            // and bone order.
            v.boneweights = Vec4(w[0], w[1], w[2], w[3]);
            if (skinned)
            {
                const float sum = w[0] + w[1] + w[2] + w[3];
                std::uint8_t bone[4] = {v.boneindices[0], v.boneindices[1], v.boneindices[2], v.boneindices[3]};
                for (float& x : w)
                {
                    // Weights 2, 1, 1, 0 become 0.5, 0.25, 0.25, 0 and then bytes 128, 64, 64, 0.
                    // A zero sum is left undivided.
                    if (sum != 0.0f) x /= sum;
                    if (x < 0.01f) x = 0.0f;
                }
                // Insertion sort by falling weight; equal weights keep their order.
                for (int a = 1; a < 4; ++a)
                    for (int b = a; b > 0 && w[b] > w[b - 1]; --b)
                    {
                        std::swap(w[b], w[b - 1]);
                        std::swap(bone[b], bone[b - 1]);
                    }
                for (int k = 0; k < 4; ++k)
                {
                    g.bones[k] = bone[k];
                    g.weights[k] = UnitByte(w[k]);
                }
            }
            else
            {
                g.bones[0] = UnitByte(v.color.x);
                g.bones[1] = UnitByte(v.color.y);
                g.bones[2] = UnitByte(v.color.z);
                g.bones[3] = UnitByte(v.color.w);
                g.weights[0] = g.weights[1] = g.weights[2] = 0;
            }
            // The half is split over two byte fields, low byte first: 1.0 is 0x3C00, stored as
            // 0x00 and 0x3C. It must follow the skinned branch, whose fourth and smallest weight
            // byte it replaces.
            const std::uint16_t displacement = Half(v.texturescale * v.displacement);
            g.weights[3] = static_cast<std::uint8_t>(displacement & 0xFF);
            g.extra[0] = static_cast<std::uint8_t>(displacement >> 8);
            g.extra[1] = UnitByte(v.channels.y);
            g.extra[2] = UnitByte(v.channels.z);
            g.extra[3] = UnitByte(v.channels.w);
        }
    }

    std::uint8_t PackUnitByte(float v)
    {
        return UnitByte(v);
    }

    void PackVertices(Vertex* vertices, std::size_t count, bool skinned, Render::GPUVertex* out)
    {
        for (std::size_t n = 0; n < count; ++n)
        {
            out[n] = Render::GPUVertex();
            PackOne(vertices[n], skinned, out[n]);
        }
    }
}
