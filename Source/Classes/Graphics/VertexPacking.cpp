#include "Graphics/VertexPacking.h"

#include <Imath/half.h>

#include <cstring>

#include "Graphics/Vertex.h"
#include "Math/Mat3.h"
#include "Math/MathFunctions.h"
#include "Math/Quat.h"
#include "Render/GPUVertex.h"

namespace Korvelund
{
    namespace
    {
        std::uint16_t Half(float v) { return Imath::half(v).bits(); }

        // Rows i (tangent), j (bitangent), k (normal) of the vertex's frame; false when reflected.
        Quat TangentFrame(const Vertex& v)
        {
            const Vec3& normal = v.normal;
            if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) return Quat();
            const Vec3 k = normal.Normalize();
            Vec3 i = v.tangent.Normalize();
            Vec3 j = k.Cross(i).Normalize();
            if (j.x == 0.0f && j.y == 0.0f && j.z == 0.0f)
            {
                // No tangent, or one along the normal: any direction across the normal will do.
                const Vec3 axis = std::fabs(k.x) < 0.9f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
                j = k.Cross(axis).Normalize();
            }
            i = j.Cross(k).Normalize();
            const bool reflected = j.Dot(v.bitangent) < 0.0f;
            Quat q = Mat3(i, j, k).GetQuaternion();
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
            v.boneweights = Vec4(w[0], w[1], w[2], w[3]);
            if (skinned)
            {
                const float sum = w[0] + w[1] + w[2] + w[3];
                std::uint8_t bone[4] = {v.boneindices[0], v.boneindices[1], v.boneindices[2], v.boneindices[3]};
                for (float& x : w)
                {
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
                    g.weights[k] = PackUnitByte(w[k]);
                }
            }
            else
            {
                g.bones[0] = PackUnitByte(v.color.x);
                g.bones[1] = PackUnitByte(v.color.y);
                g.bones[2] = PackUnitByte(v.color.z);
                g.bones[3] = PackUnitByte(v.color.w);
                g.weights[0] = g.weights[1] = g.weights[2] = 0;
            }
            const std::uint16_t displacement = Half(v.texturescale * v.displacement);
            g.weights[3] = static_cast<std::uint8_t>(displacement & 0xFF);
            g.extra[0] = static_cast<std::uint8_t>(displacement >> 8);
            g.extra[1] = PackUnitByte(v.channels.y);
            g.extra[2] = PackUnitByte(v.channels.z);
            g.extra[3] = PackUnitByte(v.channels.w);
        }
    }

    std::uint8_t PackUnitByte(float v)
    {
        const int r = Round(v * 255.0f);
        return static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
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
