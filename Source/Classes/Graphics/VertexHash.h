// A grid of vertex positions for Mesh::FindOrAddVertex: cells a few match distances wide,
// hashed into a table of lists. A vertex is listed under every cell within the match distance
// of it, in ascending order, so a lookup walks one list and still answers the first matching
// vertex of the list. Cells that share a slot share its list, which only adds candidates.
#pragma once
#include <cmath>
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
            std::uint32_t vertex, next;
        };

        // Far out, where floats are wider than a cell, the outermost cells take every position.
        static std::int32_t CellOf(float value);
        std::size_t Slot(std::int32_t x, std::int32_t y, std::int32_t z) const;
        void Insert(std::uint32_t index, const Vec3& position);

        // Each slot's list: its first entry in the slot itself, the rest in entries; tails
        // names the last of entries, or none while the list is the slot's entry alone.
        std::vector<Entry> slots;
        std::vector<std::uint32_t> tails;
        std::vector<Entry> entries;
        // Slots are the top bits of a cell's hash.
        unsigned shift = 64;
        std::size_t count = 0;
    };

    inline bool VertexHash::Matches(const Vertex& vertex, const Vec3& position, const Vec3& normal, const Vec2& texcoords)
    {
        const float dx = vertex.position.x - position.x, dy = vertex.position.y - position.y,
                    dz = vertex.position.z - position.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        // Far beyond the distance, the root need not be taken.
        if (!(d2 <= 1.01f * distance * distance) || !(std::sqrt(d2) <= distance)) return false;
        if (!(vertex.normal.Dot(normal) >= 0.99f)) return false;
        const float du = vertex.texcoords.x - texcoords.x, dv = vertex.texcoords.y - texcoords.y;
        return std::sqrt(du * du + dv * dv) <= distance;
    }
}
