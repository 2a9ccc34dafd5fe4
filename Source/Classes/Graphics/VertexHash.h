// A grid of vertex positions for Mesh::FindOrAddVertex: cells twice the match distance wide,
// each holding its vertices in ascending order, so a lookup visits at most a few cells and
// still answers the first matching vertex of the list.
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

        // The match rule itself: position within 0.01, normal dot at least 0.99, set-0 texture
        // coordinates within 0.01.
        static bool Matches(const Vertex& vertex, const Vec3& position, const Vec3& normal, const Vec2& texcoords);

        // Adds the vertices the grid does not hold yet (it holds the first Count()).
        void Update(const std::vector<Vertex>& vertices);
        // The lowest-numbered matching vertex of the list the grid was updated with, or none.
        std::uint32_t Find(const std::vector<Vertex>& vertices, const Vec3& position, const Vec3& normal,
                           const Vec2& texcoords) const;
        std::size_t Count() const { return next.size(); }

    private:
        struct Cell
        {
            std::int64_t x = 0, y = 0, z = 0;
            std::uint32_t head = none, tail = none;
        };

        static std::int64_t CellOf(float value);
        std::size_t Slot(std::int64_t x, std::int64_t y, std::int64_t z) const;
        void Insert(std::uint32_t index, const Vec3& position);
        void Grow();

        std::vector<Cell> cells;
        std::size_t used = 0;
        // The next vertex of the same cell, in ascending order.
        std::vector<std::uint32_t> next;
    };
}
