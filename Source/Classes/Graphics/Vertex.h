// One mesh vertex: a plain 136-byte record, stored by value and written byte for byte into
// scene side files, so its layout is fixed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"
#include "Scripting/Binding/Value.h"

struct lua_State;

namespace Korvelund
{
    class Vertex
    {
    public:
        Vec3 position;
        // The zero vector stands for no normal.
        Vec3 normal;
        // Two texture-coordinate sets: x, y = set 0; z, w = set 1.
        Vec4 texcoords;
        Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
        // 0 keeps the vertex in place.
        float displacement = 1.0f;
        // World length per unit of texture-coordinate length.
        float texturescale = 1.0f;
        Vec3 tangent;
        Vec3 bitangent;
        Vec4 boneweights;
        std::uint8_t boneindices[4] = {0, 0, 0, 0};
        // The normal of hard-edge vertices; the mesh only stores it.
        Vec3 edgenormal;
        // Four per-vertex values, each 0..1.
        Vec4 channels;

        Vertex() = default;
        // Set 1 of the texture coordinates stays 0.
        Vertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords, float displacement);

        // The defaults back, except texture scale and channels.
        void Reset();

        // A strict weak order, field by field (NaN sorts after every number; two NaNs are equal).
        bool operator<(const Vertex& b) const;

        // "position", "normal", "texcoords", "displacement", "boneweights", "tangent",
        // "bitangent" and "boneindices" (keys 1..4).
        Lua::Table debug(Lua::ThisState ts) const;
        // VertexClass: the fields, debug and <.
        static void BindClass(lua_State* L);
    };

    static_assert(sizeof(Vertex) == 136);
    static_assert(offsetof(Vertex, position) == 0);
    static_assert(offsetof(Vertex, normal) == 12);
    static_assert(offsetof(Vertex, texcoords) == 24);
    static_assert(offsetof(Vertex, color) == 40);
    static_assert(offsetof(Vertex, displacement) == 56);
    static_assert(offsetof(Vertex, texturescale) == 60);
    static_assert(offsetof(Vertex, tangent) == 64);
    static_assert(offsetof(Vertex, bitangent) == 76);
    static_assert(offsetof(Vertex, boneweights) == 88);
    static_assert(offsetof(Vertex, boneindices) == 104);
    static_assert(offsetof(Vertex, edgenormal) == 108);
    static_assert(offsetof(Vertex, channels) == 120);
}
