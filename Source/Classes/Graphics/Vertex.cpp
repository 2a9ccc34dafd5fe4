/*
 * Builds, resets and orders mesh vertices. The ordering walks the fields in a fixed sequence and
 * stops at the first difference, with Compare giving NaN a fixed place so that the order stays
 * consistent for sorting. Colour, texture scale, edge normal and channels take no part, so
 * vertices differing just there count as equivalent.
 */
#include "Graphics/Vertex.h"

#include <cmath>

namespace Korvelund
{
    namespace
    {
        // -1, 0 or 1; NaN after every number, two NaNs equal.
        int Compare(float a, float b)
        {
            const bool na = std::isnan(a), nb = std::isnan(b);
            if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
            return a < b ? -1 : (b < a ? 1 : 0);
        }

        template <class V> int CompareAll(const V& a, const V& b, int n)
        {
            // Steps from x through n consecutive floats, so V must store its components in order
            // without gaps.
            const float* pa = &a.x;
            const float* pb = &b.x;
            for (int i = 0; i < n; ++i)
                if (int c = Compare(pa[i], pb[i])) return c;
            return 0;
        }
    }

    Vertex::Vertex(const Vec3& position_, const Vec3& normal_, const Vec2& texcoords_, float displacement_)
        : position(position_), normal(normal_), texcoords(texcoords_.x, texcoords_.y, 0.0f, 0.0f),
          displacement(displacement_)
    {
    }

    void Vertex::Reset()
    {
        // Saved first, because the assignment below overwrites the whole record.
        const float scale = texturescale;
        const Vec4 keptchannels = channels;
        *this = Vertex();
        texturescale = scale;
        channels = keptchannels;
    }

    bool Vertex::operator<(const Vertex& b) const
    {
        if (int c = CompareAll(position, b.position, 3)) return c < 0;
        if (int c = CompareAll(normal, b.normal, 3)) return c < 0;
        if (int c = Compare(displacement, b.displacement)) return c < 0;
        if (int c = CompareAll(texcoords, b.texcoords, 4)) return c < 0;
        if (int c = CompareAll(tangent, b.tangent, 3)) return c < 0;
        if (int c = CompareAll(bitangent, b.bitangent, 3)) return c < 0;
        // Heavier weights and larger bone indices first.
        if (int c = CompareAll(boneweights, b.boneweights, 4)) return c > 0;
        for (int i = 0; i < 4; ++i)
            if (boneindices[i] != b.boneindices[i]) return boneindices[i] > b.boneindices[i];
        // Equal in the compared fields: neither vertex sorts before the other.
        return false;
    }
}
