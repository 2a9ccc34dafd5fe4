// A grid of vertex positions for Mesh::FindOrAddVertex: cells a few match distances wide, in
// one open-addressed table probed linearly. A vertex is entered under every cell within the
// match distance of it, and vertices are entered in ascending order with nothing ever removed,
// so along any probe run an entry stands after every entry that was there before it: the first
// matching entry met is the lowest-numbered matching vertex. An entry carries a tag of its
// cell, so a probe reads a vertex only when it was entered under the cell of the position.
#pragma once
#include <cstdint>
#include <vector>

#include "Graphics/Vertex.h"

namespace Korvelund
{
    class VertexHash
    {
    public:
        static constexpr float distance = 0.01f;
        static constexpr std::uint32_t none = 0xFFFFFFFF;
        // The largest float whose square root is at most distance: a squared length at or
        // below it is a length within the distance, so the root need not be taken.
        static constexpr float squared = 0x1.a36e3p-14f;

        // The match rule itself: position within 0.01, normal dot at least 0.99, set-0 texture
        // coordinates within 0.01.
        static bool Matches(const Vertex& vertex, const Vec3& position, const Vec3& normal, const Vec2& texcoords);

        // Adds the vertices the grid does not hold yet (it holds the first Count()).
        void Update(const std::vector<Vertex>& vertices);
        // The lowest-numbered matching vertex of the list the grid was updated with, or none.
        std::uint32_t Find(const std::vector<Vertex>& vertices, const Vec3& position, const Vec3& normal,
                           const Vec2& texcoords) const;
        std::size_t Count() const { return count; }

    private:
        struct Entry
        {
            std::uint32_t vertex, tag;
        };

        // Far out, where floats are wider than a cell, the outermost cells take every position.
        static std::int32_t CellOf(float value);
        // The cell's hash: its top bits are the home slot, its low half the tag.
        static std::uint64_t Hash(std::int32_t x, std::int32_t y, std::int32_t z);
        void Insert(std::uint32_t index, const Vec3& position);
        // A larger table, filled anew with the first count vertices.
        void Grow(const std::vector<Vertex>& vertices);

        std::vector<Entry> table;
        // Homes are the top bits of a cell's hash.
        unsigned shift = 64;
        std::size_t used = 0;
        std::size_t count = 0;
    };

    inline bool VertexHash::Matches(const Vertex& vertex, const Vec3& position, const Vec3& normal, const Vec2& texcoords)
    {
        const float dx = vertex.position.x - position.x, dy = vertex.position.y - position.y,
                    dz = vertex.position.z - position.z;
        if (!(dx * dx + dy * dy + dz * dz <= squared)) return false;
        if (!(vertex.normal.Dot(normal) >= 0.99f)) return false;
        const float du = vertex.texcoords.x - texcoords.x, dv = vertex.texcoords.y - texcoords.y;
        return du * du + dv * dv <= squared;
    }
}
