// "MeshClass", "VertexClass" and "LodClass", CreateMesh and the MESH_ constants. Vertices,
// primitives, corners, material slots and texture-coordinate sets count from 1 in scripts.
#include <limits>

#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"
#include "Math/Mat4.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // A script's 1-based number as the engine's 0-based one; 0 and below become a number
        // no list reaches, so the engine's range check answers.
        std::uint32_t Engine(long long n)
        {
            if (n < 1 || n > (1ll << 32)) return std::numeric_limits<std::uint32_t>::max();
            return std::uint32_t(n - 1);
        }

        int EngineInt(long long n)
        {
            if (n < 1 || n > std::numeric_limits<int>::max()) return -1;
            return int(n - 1);
        }

        long long Script(std::uint32_t n) { return (long long)(n) + 1; }
    }

    Lua::Table Vertex::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("position", position);
        t.Set("normal", normal);
        t.Set("texcoords", texcoords);
        t.Set("displacement", displacement);
        t.Set("boneweights", boneweights);
        t.Set("tangent", tangent);
        t.Set("bitangent", bitangent);
        t.Set("boneindices", Lua::AsContainer(std::vector<int>{boneindices[0], boneindices[1], boneindices[2], boneindices[3]}));
        return t;
    }

    Lua::Table Mesh::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Object::debug(ts);
        t.Set("vertices", Lua::AsContainer(vertexlist));
        t.Set("indices", Lua::AsContainer(indexlist));
        t.Set("bounds", boundsvalue);
        return t;
    }

    Lua::Table Lod::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Object::debug(ts);
        t.Set("meshes", Lua::AsContainer(meshes));
        return t;
    }

    void Vertex::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Vertex>(L, "VertexClass");
        t.Constructor<>();
        t.Property("position", &Vertex::position);
        t.Property("normal", &Vertex::normal);
        t.Property("texcoords", &Vertex::texcoords);
        t.Method("debug", [](const Vertex& v, Lua::ThisState ts) { return v.debug(ts); });
        t.Meta("__lt", [](const Vertex& a, const Vertex& b) { return a < b; });
    }

    void Lod::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Lod>(L, "LodClass", Lua::Bases<Object>());
        t.ReadOnly("meshes", [](const Lod& l) { return Lua::AsContainer(l.meshes); });
        t.Method("debug", [](const Lod& l, Lua::ThisState ts) { return l.debug(ts); });
    }

    void Mesh::BindClass(lua_State* L)
    {
        using M = Mesh;
        using I = long long;
        auto t = Lua::Class<Mesh>(L, "MeshClass", Lua::Bases<Object>());
        t.ReadOnly("type", [](const M& m) { return int(m.type); });
        t.ReadOnly("bounds", [](const M& m) { return m.bounds; });
        t.Property("name", [](const M& m) { return m.name; }, [](M& m, const WString& name) { m.name = name; });
        t.Property("extra", [](const M& m) { return m.extra; }, [](M& m, std::shared_ptr<Object> o) { m.extra = std::move(o); });
        t.Method("debug", [](const M& m, Lua::ThisState ts) { return m.debug(ts); });

        t.Method("AddVertex",
                 Lua::Overload([](M& m, float x, float y, float z) { return Script(m.AddVertex(x, y, z, 0, 0, 0, 0, 0, 1.0f)); },
                               [](M& m, float x, float y, float z, float nx, float ny, float nz) {
                                   return Script(m.AddVertex(x, y, z, nx, ny, nz, 0, 0, 1.0f));
                               },
                               [](M& m, float x, float y, float z, float nx, float ny, float nz, float u, float v) {
                                   return Script(m.AddVertex(x, y, z, nx, ny, nz, u, v, 1.0f));
                               },
                               [](M& m, float x, float y, float z, float nx, float ny, float nz, float u, float v, float d) {
                                   return Script(m.AddVertex(x, y, z, nx, ny, nz, u, v, d));
                               },
                               [](M& m, const Vec3& p) { return Script(m.AddVertex(p, Vec3(), Vec2(), 1.0f)); },
                               [](M& m, const Vec3& p, const Vec3& n) { return Script(m.AddVertex(p, n, Vec2(), 1.0f)); },
                               [](M& m, const Vec3& p, const Vec3& n, const Vec2& tc) { return Script(m.AddVertex(p, n, tc, 1.0f)); },
                               [](M& m, const Vec3& p, const Vec3& n, const Vec2& tc, float d) { return Script(m.AddVertex(p, n, tc, d)); }));
        // 0 when the primitive repeats a vertex (the engine's 0xFFFFFFFF plus 1).
        t.Method("AddPrimitive",
                 Lua::Overload([](M& m, I a, I b) { return Script(m.AddPrimitive(Engine(a), Engine(b))) & 0xFFFFFFFF; },
                               [](M& m, I a, I b, I c) { return Script(m.AddPrimitive(Engine(a), Engine(b), Engine(c))) & 0xFFFFFFFF; },
                               [](M& m, I a, I b, I c, I d) {
                                   return Script(m.AddPrimitive(Engine(a), Engine(b), Engine(c), Engine(d))) & 0xFFFFFFFF;
                               }));
        t.Method("CountVertices", [](M& m) { return m.CountVertices(); });
        t.Method("CountPrimitives", [](const M& m) { return m.CountPrimitives(); });
        t.Method("GetPrimitiveVertex", [](M& m, I p, I k) { return Script(m.GetPrimitiveVertex(EngineInt(p), EngineInt(k))); });
        t.Method("SetPrimitiveVertex", [](M& m, I p, I k, I v) { m.SetPrimitiveVertex(EngineInt(p), EngineInt(k), Engine(v)); });
        t.Method("GetVertexPosition", [](M& m, I v) { return m.GetVertexPosition(Engine(v)); });
        t.Method("GetVertexNormal", [](M& m, I v) { return m.GetVertexNormal(Engine(v)); });
        t.Method("GetVertexDisplacement", [](M& m, I v) { return m.GetVertexDisplacement(Engine(v)); });
        t.Method("GetVertexTexCoords", Lua::Overload([](M& m, I v) { return m.GetVertexTexCoords(Engine(v), 0); },
                                                     [](M& m, I v, I set) { return m.GetVertexTexCoords(Engine(v), EngineInt(set)); }));
        t.Method("SetVertexPosition", Lua::Overload([](M& m, I v, float x, float y, float z) { m.SetVertexPosition(Engine(v), x, y, z); },
                                                    [](M& m, I v, const Vec3& p) { m.SetVertexPosition(Engine(v), p); }));
        t.Method("SetVertexNormal", Lua::Overload([](M& m, I v, float x, float y, float z) { m.SetVertexNormal(Engine(v), x, y, z); },
                                                  [](M& m, I v, const Vec3& n) { m.SetVertexNormal(Engine(v), n); }));
        t.Method("SetVertexTexCoords",
                 Lua::Overload([](M& m, I v, float x, float y) { m.SetVertexTexCoords(Engine(v), x, y, 0); },
                               [](M& m, I v, float x, float y, I set) { m.SetVertexTexCoords(Engine(v), x, y, EngineInt(set)); },
                               [](M& m, I v, const Vec2& tc) { m.SetVertexTexCoords(Engine(v), tc, 0); },
                               [](M& m, I v, const Vec2& tc, I set) { m.SetVertexTexCoords(Engine(v), tc, EngineInt(set)); }));
        t.Method("SetVertexColor",
                 Lua::Overload([](M& m, I v, float r, float g, float b) { m.SetVertexColor(Engine(v), r, g, b, 1.0f); },
                               [](M& m, I v, float r, float g, float b, float a) { m.SetVertexColor(Engine(v), r, g, b, a); },
                               [](M& m, I v, const Vec4& c) { m.SetVertexColor(Engine(v), c); }));
        t.Method("SetVertexDisplacement", [](M& m, I v, float d) { m.SetVertexDisplacement(Engine(v), d); });
        t.Method("GetSkinned", [](M& m) { return m.GetSkinned(); });
        t.Method("SetSkinned", [](M& m, bool s) { m.SetSkinned(s); });
        t.Method("GetRenderLayers", [](M& m) { return m.GetRenderLayers(); });
        t.Method("SetRenderLayers", [](M& m, std::uint32_t mask) { m.SetRenderLayers(mask); });
        t.Method("Translate", [](M& m, float x, float y, float z) { m.Translate(x, y, z); });
        t.Method("Rotate", [](M& m, float x, float y, float z) { m.Rotate(x, y, z); });
        t.Method("Scale", [](M& m, float x, float y, float z) { m.Scale(x, y, z); });
        t.Method("Transform", [](M& m, const Mat4& mat) { m.Transform(mat); });
        t.Method("Recenter", [](M& m, bool x, bool y, bool z) { m.Recenter(x, y, z); });
        t.Method("UpdateBounds", [](M& m) { m.UpdateBounds(); });
        t.Method("UpdateNormals", [](M& m) { m.UpdateNormals(); });
        t.Method("UpdateTangents", [](M& m) { return m.UpdateTangents(); });
        t.Method("Copy", [](M& m) { return m.Copy(); });

        for (auto [name, value] : {std::pair{"MESH_POINTS", int(MESH_POINTS)}, {"MESH_LINES", int(MESH_LINES)},
                                   {"MESH_TRIANGLES", int(MESH_TRIANGLES)}, {"MESH_QUADS", int(MESH_QUADS)}})
            Lua::SetGlobal(L, name, value);
        // Indices from scripts are 0-based here, as they are in the engine.
        Lua::SetGlobal(L, "CreateMesh",
                       Lua::Overload([] { return CreateMesh(MESH_TRIANGLES); },
                                     [](int type, const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
                                         return CreateMesh(MeshPrimitives(type), vertices, indices);
                                     }));
    }
}
