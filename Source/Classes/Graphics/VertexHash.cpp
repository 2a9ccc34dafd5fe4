#include "Graphics/VertexHash.h"

#include <bit>
#include <cmath>

namespace Korvelund
{
    namespace
    {
        // Eight match distances wide: a vertex is listed under one to eight cells.
        constexpr float perCell = 1.0f / (8.0f * VertexHash::distance);
        // A little wider than the match distance, so that rounding in the distance test never
        // accepts a vertex the cells left out.
        constexpr float reach = VertexHash::distance * 1.01f;
        constexpr float limit = 1.0e9f;

        std::uint64_t Mix(std::int32_t x, std::int32_t y, std::int32_t z)
        {
            const std::uint64_t a = std::uint64_t(std::uint32_t(x)) | std::uint64_t(std::uint32_t(y)) << 32;
            std::uint64_t h = (a ^ (a >> 29)) * 0x9E3779B97F4A7C15ull;
            h = (h ^ (h >> 32) ^ std::uint32_t(z)) * 0xC2B2AE3D27D4EB4Full;
            return h ^ (h >> 29);
        }

        bool IsNaN(const Vec3& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }
    }

    inline std::int32_t VertexHash::CellOf(float value)
    {
        // Cell borders sit off round numbers, where many meshes put their vertices.
        const float cell = std::floor(value * perCell + 0.318f);
        if (!(cell > -limit)) return std::int32_t(-limit);
        if (cell > limit) return std::int32_t(limit);
        return std::int32_t(cell);
    }

    inline std::size_t VertexHash::Slot(std::int32_t x, std::int32_t y, std::int32_t z) const
    {
        return std::size_t(Mix(x, y, z) >> shift);
    }

    void VertexHash::Insert(std::uint32_t index, const Vec3& position)
    {
        ++count;
        // A NaN position matches nothing.
        if (IsNaN(position)) return;
        const std::int32_t x0 = CellOf(position.x - reach), x1 = CellOf(position.x + reach);
        const std::int32_t y0 = CellOf(position.y - reach), y1 = CellOf(position.y + reach);
        const std::int32_t z0 = CellOf(position.z - reach), z1 = CellOf(position.z + reach);
        for (std::int32_t x = x0; x <= x1; ++x)
            for (std::int32_t y = y0; y <= y1; ++y)
                for (std::int32_t z = z0; z <= z1; ++z)
                {
                    const std::size_t slot = Slot(x, y, z);
                    Entry& first = slots[slot];
                    if (first.vertex == none)
                    {
                        first.vertex = index;
                        continue;
                    }
                    Entry& last = tails[slot] == none ? first : entries[tails[slot]];
                    // A vertex whose cells share a slot is listed there once.
                    if (last.vertex == index) continue;
                    last.next = std::uint32_t(entries.size());
                    tails[slot] = last.next;
                    entries.push_back(Entry{index, none});
                }
    }

    void VertexHash::Update(const std::vector<Vertex>& vertices)
    {
        // Two slots per vertex at least; a table four times larger is filled anew.
        if (slots.size() < vertices.size() * 2)
        {
            const std::size_t size = std::bit_ceil(std::max<std::size_t>(vertices.size() * 8, 256));
            slots.assign(size, Entry{none, none});
            tails.assign(size, none);
            shift = 64 - unsigned(std::countr_zero(size));
            entries.clear();
            entries.reserve(size / 4);
            count = 0;
        }
        for (std::size_t i = count; i < vertices.size(); ++i) Insert(std::uint32_t(i), vertices[i].position);
    }

    std::uint32_t VertexHash::Find(const std::vector<Vertex>& vertices, const Vec3& position, const Vec3& normal,
                                   const Vec2& texcoords) const
    {
        if (slots.empty() || IsNaN(position)) return none;
        const Entry* e = &slots[Slot(CellOf(position.x), CellOf(position.y), CellOf(position.z))];
        if (e->vertex == none) return none;
        while (true)
        {
            if (Matches(vertices[e->vertex], position, normal, texcoords)) return e->vertex;
            if (e->next == none) return none;
            e = &entries[e->next];
        }
    }
}
