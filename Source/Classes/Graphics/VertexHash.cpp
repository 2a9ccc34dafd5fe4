#include "Graphics/VertexHash.h"

#include <cmath>

namespace Korvelund
{
    namespace
    {
        constexpr float cellsize = 2.0f * VertexHash::distance;
        // A little wider than the match distance, so that rounding in the distance test never
        // accepts a vertex the cells left out.
        constexpr float reach = VertexHash::distance * 1.01f;
        constexpr double limit = 4.0e18;

        std::uint64_t Mix(std::int64_t x, std::int64_t y, std::int64_t z)
        {
            std::uint64_t h = std::uint64_t(x) * 0x9E3779B97F4A7C15ull;
            h ^= std::uint64_t(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
            h ^= std::uint64_t(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
            return h ^ (h >> 29);
        }
    }

    bool VertexHash::Matches(const Vertex& vertex, const Vec3& position, const Vec3& normal, const Vec2& texcoords)
    {
        const float dx = vertex.position.x - position.x, dy = vertex.position.y - position.y,
                    dz = vertex.position.z - position.z;
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) <= distance)) return false;
        if (!(vertex.normal.Dot(normal) >= 0.99f)) return false;
        const float du = vertex.texcoords.x - texcoords.x, dv = vertex.texcoords.y - texcoords.y;
        return std::sqrt(du * du + dv * dv) <= distance;
    }

    std::int64_t VertexHash::CellOf(float value)
    {
        double cell = std::floor(double(value) / double(cellsize));
        if (!(cell > -limit)) return std::int64_t(-limit);
        if (cell > limit) return std::int64_t(limit);
        return std::int64_t(cell);
    }

    std::size_t VertexHash::Slot(std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        const std::size_t mask = cells.size() - 1;
        std::size_t slot = std::size_t(Mix(x, y, z)) & mask;
        while (cells[slot].head != none && (cells[slot].x != x || cells[slot].y != y || cells[slot].z != z))
            slot = (slot + 1) & mask;
        return slot;
    }

    void VertexHash::Grow()
    {
        std::vector<Cell> old = std::move(cells);
        cells.assign(old.empty() ? 64 : old.size() * 2, Cell());
        for (const Cell& cell : old)
            if (cell.head != none) cells[Slot(cell.x, cell.y, cell.z)] = cell;
    }

    void VertexHash::Insert(std::uint32_t index, const Vec3& position)
    {
        next.push_back(none);
        // A NaN position matches nothing.
        if (std::isnan(position.x) || std::isnan(position.y) || std::isnan(position.z)) return;
        if ((used + 1) * 2 > cells.size()) Grow();
        const std::int64_t x = CellOf(position.x), y = CellOf(position.y), z = CellOf(position.z);
        Cell& cell = cells[Slot(x, y, z)];
        if (cell.head == none)
        {
            cell = Cell{x, y, z, index, index};
            ++used;
        }
        else
        {
            next[cell.tail] = index;
            cell.tail = index;
        }
    }

    void VertexHash::Update(const std::vector<Vertex>& vertices)
    {
        next.reserve(vertices.size());
        for (std::size_t i = next.size(); i < vertices.size(); ++i) Insert(std::uint32_t(i), vertices[i].position);
    }

    std::uint32_t VertexHash::Find(const std::vector<Vertex>& vertices, const Vec3& position, const Vec3& normal,
                                   const Vec2& texcoords) const
    {
        if (cells.empty() || std::isnan(position.x) || std::isnan(position.y) || std::isnan(position.z)) return none;
        const std::int64_t x0 = CellOf(position.x - reach), x1 = CellOf(position.x + reach);
        const std::int64_t y0 = CellOf(position.y - reach), y1 = CellOf(position.y + reach);
        const std::int64_t z0 = CellOf(position.z - reach), z1 = CellOf(position.z + reach);
        std::uint32_t best = none;
        for (std::int64_t x = x0; x <= x1; ++x)
            for (std::int64_t y = y0; y <= y1; ++y)
                for (std::int64_t z = z0; z <= z1; ++z)
                {
                    const Cell& cell = cells[Slot(x, y, z)];
                    for (std::uint32_t i = cell.head; i != none && i < best; i = next[i])
                        if (Matches(vertices[i], position, normal, texcoords))
                        {
                            best = i;
                            break;
                        }
                }
        return best;
    }
}
