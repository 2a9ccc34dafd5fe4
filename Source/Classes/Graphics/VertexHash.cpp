#include "Graphics/VertexHash.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Korvelund
{
    namespace
    {
        // Eight match distances wide: a vertex is entered under one to eight cells.
        constexpr float perCell = 1.0f / (8.0f * VertexHash::distance);
        // A little wider than the match distance, so that rounding in the distance test never
        // accepts a vertex the cells left out.
        constexpr float reach = VertexHash::distance * 1.01f;
        constexpr float limit = 1.0e9f;
        // A vertex adds up to eight entries, and at most five eighths of the table are used.
        constexpr std::size_t mostPerVertex = 8;
        constexpr std::size_t loadNumerator = 5, loadDenominator = 8;
        constexpr std::size_t growth = 4;

        bool IsNaN(const Vec3& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }
    }

    inline std::int32_t VertexHash::CellOf(float value)
    {
        // Cell borders sit off round numbers, where many meshes put their vertices. Truncation
        // is as good as the floor here: it only has to keep the order (the cell about 0 is twice
        // as wide).
        float f = value * perCell + 0.318f;
        f = f > -limit ? f : -limit;
        f = f < limit ? f : limit;
        return std::int32_t(f);
    }

    inline std::uint64_t VertexHash::Hash(std::int32_t x, std::int32_t y, std::int32_t z)
    {
        std::uint64_t h = std::uint64_t(std::uint32_t(x)) * 0x9E3779B97F4A7C15ull ^
                          std::uint64_t(std::uint32_t(y)) * 0xC2B2AE3D27D4EB4Full ^
                          std::uint64_t(std::uint32_t(z)) * 0x165667B19E3779F9ull;
        h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 32);
    }

    void VertexHash::Insert(std::uint32_t index, const Vec3& position)
    {
        // A NaN position matches nothing.
        if (IsNaN(position)) return;
        // Two cells an axis at most: the reach is a quarter of a cell, and where a float step
        // is wider than the reach, the position plus or minus the reach is the position itself.
        // The bounds only hold a vertex to the eight entries the load check counts on.
        const std::int32_t x0 = CellOf(position.x - reach), x1 = std::min(CellOf(position.x + reach), x0 + 1);
        const std::int32_t y0 = CellOf(position.y - reach), y1 = std::min(CellOf(position.y + reach), y0 + 1);
        const std::int32_t z0 = CellOf(position.z - reach), z1 = std::min(CellOf(position.z + reach), z0 + 1);
        const std::size_t mask = table.size() - 1;
        for (std::int32_t x = x0; x <= x1; ++x)
            for (std::int32_t y = y0; y <= y1; ++y)
                for (std::int32_t z = z0; z <= z1; ++z)
                {
                    const std::uint64_t h = Hash(x, y, z);
                    std::size_t slot = std::size_t(h >> shift);
                    while (table[slot].vertex != none) slot = (slot + 1) & mask;
                    table[slot] = Entry{index, std::uint32_t(h)};
                    ++used;
                }
    }

    void VertexHash::Grow(const std::vector<Vertex>& vertices)
    {
        const std::size_t size = std::max<std::size_t>(table.size() * growth, 1024);
        table.assign(size, Entry{none, 0});
        shift = 64 - unsigned(std::countr_zero(size));
        used = 0;
        for (std::size_t i = 0; i < count; ++i) Insert(std::uint32_t(i), vertices[i].position);
    }

    void VertexHash::Update(const std::vector<Vertex>& vertices)
    {
        for (; count < vertices.size(); ++count)
        {
            while ((used + mostPerVertex) * loadDenominator > table.size() * loadNumerator) Grow(vertices);
            Insert(std::uint32_t(count), vertices[count].position);
        }
    }

    std::uint32_t VertexHash::Find(const std::vector<Vertex>& vertices, const Vec3& position, const Vec3& normal,
                                   const Vec2& texcoords) const
    {
        // A NaN position lands in some cell, but matches nothing there.
        if (count == 0) return none;
        const std::size_t mask = table.size() - 1;
        const std::uint64_t h = Hash(CellOf(position.x), CellOf(position.y), CellOf(position.z));
        const std::uint32_t tag = std::uint32_t(h);
        for (std::size_t slot = std::size_t(h >> shift);; slot = (slot + 1) & mask)
        {
            const Entry e = table[slot];
            if (e.vertex == none) return none;
            if (e.tag == tag && Matches(vertices[e.vertex], position, normal, texcoords))
                return e.vertex;
        }
    }
}
