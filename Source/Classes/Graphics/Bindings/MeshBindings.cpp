// "MeshClass", "VertexClass" and "LodClass", CreateMesh and the MESH_ constants. Vertices,
// primitives, corners, material slots and texture-coordinate sets count from 1 in scripts.
#include <limits>

#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Math/Mat4.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Numbers described as counting from 1 are shifted by the lambdas below; the index list of
        // CreateMesh is the exception. The error texts quoted here come from the mesh, so they
        // have to be kept equal to it by hand.
        const Lua::ApiDoc docs[] = {
            {"MeshClass.type", "",
             "The primitive type: the number of vertices per primitive.", "MESH_"},
            {"MeshClass.bounds", "",
             "The bounding box of the vertices (an `Aabb`), as last grown or updated; `SetVertexPosition` leaves it unchanged until `UpdateBounds`."},
            {"MeshClass.material", "",
             "The material in slot 1, or nil."},
            {"MeshClass.name", "",
             "The mesh's name (read and write; default empty)."},
            {"MeshClass.extra", "",
             "Any object the program keeps with the mesh (read and write; default nil)."},
            {"MeshClass.AddVertex", "x, y, z [, nx, ny, nz [, u, v [, displacement]]] | position [, normal [, texcoords [, displacement]]]",
             "Appends a vertex and grows the bounds; normal and texture coordinates default to 0, displacement to 1. On a point mesh the vertex is also its own primitive. Returns the new vertex's number (from 1)."},
            {"MeshClass.AddPrimitive", "a, b | a, b, c | a, b, c, d",
             "Appends a line, triangle or quad of vertex numbers (from 1; not checked against the vertex count) and returns its number (from 1); the count of corners must match the mesh's type, else it raises \"Wrong number of primtive indices.\". A repeated vertex prints \"Error: Primtive uses same vertex multiple times\", adds nothing and returns 0."},
            {"MeshClass.CountVertices", "",
             "The number of vertices."},
            {"MeshClass.CountPrimitives", "",
             "The number of primitives (without indices, the vertices taken in groups of the type)."},
            {"MeshClass.GetPrimitiveVertex", "primitive, corner",
             "The vertex number (from 1) at a corner (from 1) of a primitive (from 1); a number out of range raises \"Index out of range\"."},
            {"MeshClass.SetPrimitiveVertex", "primitive, corner, vertex",
             "Makes a corner (from 1) of a primitive (from 1) use another vertex (from 1; not checked against the vertex count); a primitive or corner out of range, or a mesh without indices, raises \"Index out of range\"."},
            {"MeshClass.GetVertexPosition", "vertex",
             "The position of a vertex (from 1) as a `Vec3`; out of range raises \"Vertex index out of range\"."},
            {"MeshClass.GetVertexNormal", "vertex",
             "The normal of a vertex (from 1) as a `Vec3` (zero for none); out of range raises \"Index out of range\"."},
            {"MeshClass.GetVertexDisplacement", "vertex",
             "The displacement weight of a vertex (from 1; 0 keeps it in place); out of range raises \"Vertex index out of range\"."},
            {"MeshClass.GetVertexTexCoords", "vertex [, set]",
             "The texture coordinates of a vertex (from 1) in a set, 1 (default) or 2, as a `Vec2`; a vertex or set out of range raises \"Index out of range\"."},
            {"MeshClass.SetVertexPosition", "vertex, x, y, z | vertex, position",
             "Moves a vertex (from 1); the bounds stay as they are until `UpdateBounds`. Out of range raises \"Index out of range\"."},
            {"MeshClass.SetVertexNormal", "vertex, x, y, z | vertex, normal",
             "Sets the normal of a vertex (from 1); out of range raises \"Index out of range\"."},
            {"MeshClass.SetVertexTexCoords", "vertex, u, v [, set] | vertex, texcoords [, set]",
             "Sets the texture coordinates of a vertex (from 1) in a set, 1 (default) or 2; a vertex or set out of range raises \"Index out of range\"."},
            {"MeshClass.SetVertexColor", "vertex, r, g, b [, a] | vertex, color",
             "Sets the colour of a vertex (from 1; components 0 to 1, alpha default 1); out of range raises \"Index out of range\"."},
            {"MeshClass.SetVertexDisplacement", "vertex, displacement",
             "Sets how far a displacement map moves a vertex (from 1): 0 keeps it in place, 1 (default) moves it fully. Out of range raises \"Index out of range\"."},
            {"MeshClass.GetMaterial", "[slot]",
             "The material in a slot, 1 (default) to 4, or nil; a slot out of range raises \"Index out of range\"."},
            {"MeshClass.SetMaterial", "material [, slot]",
             "Puts a material into a slot, 1 (default) to 4; nil or an object that is not a material empties it. A slot out of range raises \"Index out of range\"."},
            {"MeshClass.GetSkinned", "",
             "True when the mesh is drawn deformed by a skeleton's bones."},
            {"MeshClass.SetSkinned", "skinned",
             "Switches drawing deformed by the bones of the model's skeleton on or off (default off)."},
            {"MeshClass.GetRenderLayers", "",
             "The render-layer mask (default all bits set)."},
            {"MeshClass.SetRenderLayers", "mask",
             "Sets the bit mask of the render layers the mesh belongs to, handed to its culling surface on the rendering thread."},
            {"MeshClass.Translate", "x, y, z",
             "Moves every vertex and the bounds by an offset in world units."},
            {"MeshClass.Rotate", "pitch, yaw, roll",
             "Rotates every vertex, normal and tangent about the origin by angles in degrees; the bounds are recomputed."},
            {"MeshClass.Scale", "x, y, z",
             "Scales every vertex about the origin by a factor per axis (normals are not renormalized); the bounds are recomputed."},
            {"MeshClass.Transform", "matrix",
             "Transforms positions as points and normals and tangents as vectors by a `Mat4` (not renormalized); the bounds are recomputed."},
            {"MeshClass.Recenter", "x, y, z",
             "Moves the vertices so that the bounds' centre is 0 on each axis whose flag is true."},
            {"MeshClass.UpdateBounds", "",
             "Recomputes the bounding box from the vertices (empty without vertices)."},
            {"MeshClass.UpdateNormals", "",
             "Adds the unit normals of the triangles or quads that use each vertex to its current normal and normalizes the sum (start from zero normals for plain face-averaged ones), then updates the tangents of a textured mesh; points and lines are left alone. A corner naming a missing vertex raises \"Index out of range\"."},
            {"MeshClass.UpdateTangents", "",
             "Recomputes the tangents and bitangents of a triangle or quad mesh from positions and texture coordinates (set 1) and returns true; false, changing nothing, for points and lines. A corner naming a missing vertex raises \"Index out of range\"."},
            {"MeshClass.Copy", "",
             "A new mesh with the bounds, vertices, primitives, skinning and materials of this one (not its name)."},
            {"CreateMesh", " | type, vertices, indices",
             "An empty triangle mesh, or a mesh of a type made of a list of `VertexClass` values and a list of 0-based vertex indices. Nil when the type is unknown, the index count is not a multiple of the type, or an index names a missing vertex.", "MESH_"},
            {"VertexClass.new", "",
             "A vertex at the origin without a normal, with white colour and displacement 1."},
            {"VertexClass.position", "",
             "The position (a `Vec3`, read and write)."},
            {"VertexClass.normal", "",
             "The normal (a `Vec3`, read and write); zero stands for none."},
            {"VertexClass.texcoords", "",
             "The two texture-coordinate sets as a `Vec4`: x, y are set 1 and z, w set 2 (read and write)."},
            {"VertexClass.__lt", "a, b",
             "Orders vertices field by field (position first), so lists of vertices can be sorted; NaN sorts after every number."},
            {"LodClass.meshes", "",
             "A read-only list of the meshes drawn at this level of detail, indexed from 1."},
        };
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        // A script's 1-based number as the engine's 0-based one; 0 and below become a number
        // no list reaches, so the engine's range check answers.
        std::uint32_t Engine(long long n)
        {
            // The upper limit is 2^32 and not 2^32 - 1, because 1 is taken off afterwards:
            // 4294967296 still fits, as 0xFFFFFFFF. Without the test 4294967297 would wrap to 0
            // and quietly name the first vertex.
            if (n < 1 || n > (1ll << 32)) return std::numeric_limits<std::uint32_t>::max();
            return std::uint32_t(n - 1);
        }

        // The counterpart of Engine for arguments handed on as a signed int: primitives, corners,
        // texture-coordinate sets and material slots. Here -1 is the number that has to fail the
        // mesh's range check.
        int EngineInt(long long n)
        {
            // Tested while the number is still 64 bits wide. 2147483648 would still fit after the
            // shift, but it is turned away along with everything above it; the largest number
            // accepted, 2147483647, becomes 2147483646.
            if (n < 1 || n > std::numeric_limits<int>::max()) return -1;
            return int(n - 1);
        }

        // The way back from the engine's number to the script's: 0 becomes 1. It widens before
        // adding, because in 32 bits 0xFFFFFFFF + 1 would wrap to 0; here it becomes 0x100000000,
        // and AddPrimitive cuts that down itself.
        long long Script(std::uint32_t n) { return (long long)(n) + 1; }

        // Gives null for a value that holds no Object and for an object of another class, so a
        // texture passed as a material empties the slot instead of raising an error.
        std::shared_ptr<Material> AsMaterial(const Lua::Value& v)
        {
            if (!v.Is<std::shared_ptr<Object>>()) return nullptr;
            // Shares ownership with the script's object, so the mesh does not depend on the script
            // keeping its variable.
            return std::dynamic_pointer_cast<Material>(v.As<std::shared_ptr<Object>>());
        }
    }

    // Starts from an empty table, not from Object::debug as the mesh and the level of detail do,
    // because a vertex is a plain value without that base.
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
        // The four indices are gathered into a vector so that they can be shown as one list. They
        // are the stored numbers, without the shift to counting from 1.
        t.Set("boneindices", Lua::AsContainer(std::vector<int>{boneindices[0], boneindices[1], boneindices[2], boneindices[3]}));
        return t;
    }

    // Adds the mesh's own fields to the table the base class has filled, so a key used here that
    // the base also sets would replace the base's value.
    Lua::Table Mesh::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Object::debug(ts);
        t.Set("vertices", Lua::AsContainer(vertexlist));
        // These are the raw engine indices. A 0 in this list is the vertex that a script calls 1
        // in GetVertexPosition or AddPrimitive.
        t.Set("indices", Lua::AsContainer(indexlist));
        t.Set("bounds", boundsvalue);
        // Shows the first slot only, the same one as the material property; the other slots are
        // read with GetMaterial.
        t.Set("material", materialslots[0]);
        return t;
    }

    // Extends the base table in the same way as Mesh::debug, with the list that the meshes
    // property also gives.
    Lua::Table Lod::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Object::debug(ts);
        t.Set("meshes", Lua::AsContainer(meshes));
        return t;
    }

    // Registered without bases, as vertices are values: CreateMesh takes a vector of Vertex, not
    // of pointers. The constructor lets a script make the vertices for that list one by one.
    void Vertex::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Vertex>(L, "VertexClass");
        t.Constructor<>();
        // Bound by member pointer, so reads and writes go straight to the field with no check or
        // shift. Since the vertex is not tied to a mesh here, no bounds are updated.
        t.Property("position", &Vertex::position);
        t.Property("normal", &Vertex::normal);
        t.Property("texcoords", &Vertex::texcoords);
        t.Method("debug", [](const Vertex& v, Lua::ThisState ts) { return v.debug(ts); });
        // Lets table.sort work on a list of vertices without a comparison function. Lua's sort
        // needs a consistent order and may raise an error without one, so operator< has to give
        // NaN a fixed place.
        t.Meta("__lt", [](const Vertex& a, const Vertex& b) { return a < b; });
    }

    // Offers scripts a read-only look at a level of detail: no constructor and no setter are bound
    // here.
    void Lod::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Lod>(L, "LodClass", Lua::Bases<Object>());
        t.ReadOnly("meshes", [](const Lod& l) { return Lua::AsContainer(l.meshes); });
        t.Method("debug", [](const Lod& l, Lua::ThisState ts) { return l.debug(ts); });
    }

    // Index arguments are taken as long long, so that a number too big for 32 bits arrives whole
    // and is turned away by Engine or EngineInt instead of wrapping into a valid index. Vertex
    // numbers go through Engine, the other numbers through EngineInt, and new or read indices come
    // back through Script. A new method with an index has to do the same.
    void Mesh::BindClass(lua_State* L)
    {
        using M = Mesh;
        using I = long long;
        auto t = Lua::Class<Mesh>(L, "MeshClass", Lua::Bases<Object>());
        // Cast to int so that it can be compared with the MESH_ constants, which are registered as
        // integers too.
        t.ReadOnly("type", [](const M& m) { return int(m.type); });
        t.ReadOnly("bounds", [](const M& m) { return m.bounds; });
        // Index 0 is slot 1. A change has to go through SetMaterial, which also tests the kind of
        // object.
        t.ReadOnly("material", [](const M& m) { return m.materials[0]; });
        t.Property("name", [](const M& m) { return m.name; }, [](M& m, const WString& name) { m.name = name; });
        // The setter takes the pointer by value and moves it into the mesh, which saves a change
        // of the reference count. Unlike SetMaterial it does not look at the kind of object, since
        // anything derived from Object will do.
        t.Property("extra", [](const M& m) { return m.extra; }, [](M& m, std::shared_ptr<Object> o) { m.extra = std::move(o); });
        t.Method("debug", [](const M& m, Lua::ThisState ts) { return m.debug(ts); });

        // Number forms exist for 3, 6, 8 and 9 arguments, so a normal or a pair of texture
        // coordinates is given whole or not at all; the vector forms take one to four. Missing
        // normals are stored as zero, which suits UpdateNormals, as it adds face normals to what
        // is there. On an empty mesh the engine's index 0 comes back as 1.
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
                                   // A refused primitive comes back as 0xFFFFFFFF, which Script
                                   // makes 0x100000000, and the mask cuts that to 0. A normal
                                   // result passes unchanged: index 11 becomes 12. Two corners
                                   // below 1 both turn into 0xFFFFFFFF and so count as a repeated
                                   // vertex.
                                   return Script(m.AddPrimitive(Engine(a), Engine(b), Engine(c), Engine(d))) & 0xFFFFFFFF;
                               }));
        t.Method("CountVertices", [](M& m) { return m.CountVertices(); });
        t.Method("CountPrimitives", [](const M& m) { return m.CountPrimitives(); });
        // Primitive and corner are shifted down and the vertex found is shifted up: (1, 3) reads
        // corner index 2 of primitive index 0, and a stored index 7 is returned as 8. The result
        // can be passed to GetVertexPosition as it is.
        t.Method("GetPrimitiveVertex", [](M& m, I p, I k) { return Script(m.GetPrimitiveVertex(EngineInt(p), EngineInt(k))); });
        // The vertex goes through Engine and not EngineInt because it is stored as an unsigned
        // 32-bit index, while primitive and corner are used to find the place.
        t.Method("SetPrimitiveVertex", [](M& m, I p, I k, I v) { m.SetPrimitiveVertex(EngineInt(p), EngineInt(k), Engine(v)); });
        // Vertex 0 becomes 0xFFFFFFFF, beyond the end of the list, so the mesh raises its own
        // range error.
        t.Method("GetVertexPosition", [](M& m, I v) { return m.GetVertexPosition(Engine(v)); });
        t.Method("GetVertexNormal", [](M& m, I v) { return m.GetVertexNormal(Engine(v)); });
        t.Method("GetVertexDisplacement", [](M& m, I v) { return m.GetVertexDisplacement(Engine(v)); });
        // The short form reads set index 0, the script's set 1. Set 0 becomes -1 and fails the
        // mesh's range check.
        t.Method("GetVertexTexCoords", Lua::Overload([](M& m, I v) { return m.GetVertexTexCoords(Engine(v), 0); },
                                                     [](M& m, I v, I set) { return m.GetVertexTexCoords(Engine(v), EngineInt(set)); }));
        // Both forms leave the bounds alone, so a script that moves many vertices can call
        // UpdateBounds once after the last of them instead of paying for it each time.
        t.Method("SetVertexPosition", Lua::Overload([](M& m, I v, float x, float y, float z) { m.SetVertexPosition(Engine(v), x, y, z); },
                                                    [](M& m, I v, const Vec3& p) { m.SetVertexPosition(Engine(v), p); }));
        t.Method("SetVertexNormal", Lua::Overload([](M& m, I v, float x, float y, float z) { m.SetVertexNormal(Engine(v), x, y, z); },
                                                  [](M& m, I v, const Vec3& n) { m.SetVertexNormal(Engine(v), n); }));
        // The set is the last argument of both styles: (v, x, y, 2) with numbers and (v, tc, 2)
        // with a Vec2. Left out, it is index 0, the set from which tangents are computed.
        t.Method("SetVertexTexCoords",
                 Lua::Overload([](M& m, I v, float x, float y) { m.SetVertexTexCoords(Engine(v), x, y, 0); },
                               [](M& m, I v, float x, float y, I set) { m.SetVertexTexCoords(Engine(v), x, y, EngineInt(set)); },
                               [](M& m, I v, const Vec2& tc) { m.SetVertexTexCoords(Engine(v), tc, 0); },
                               [](M& m, I v, const Vec2& tc, I set) { m.SetVertexTexCoords(Engine(v), tc, EngineInt(set)); }));
        // Three numbers give an opaque colour, since alpha is written as 1 and the old alpha is
        // not kept; the Vec4 form brings its own alpha.
        t.Method("SetVertexColor",
                 Lua::Overload([](M& m, I v, float r, float g, float b) { m.SetVertexColor(Engine(v), r, g, b, 1.0f); },
                               [](M& m, I v, float r, float g, float b, float a) { m.SetVertexColor(Engine(v), r, g, b, a); },
                               [](M& m, I v, const Vec4& c) { m.SetVertexColor(Engine(v), c); }));
        t.Method("SetVertexDisplacement", [](M& m, I v, float d) { m.SetVertexDisplacement(Engine(v), d); });
        // Without a slot this gives the same material as the material property. Slot 4, the last,
        // becomes index 3.
        t.Method("GetMaterial", Lua::Overload([](M& m) { return m.GetMaterial(0); }, [](M& m, I slot) { return m.GetMaterial(EngineInt(slot)); }));
        // Anything that is not a material empties the slot.
        t.Method("SetMaterial", Lua::Overload(
                                    [](M& m, Lua::Value v) { m.SetMaterial(AsMaterial(v), 0); },
                                    [](M& m, Lua::Value v, I slot) {
                                        // The object is tested separately from the slot: a wrong
                                        // object empties a valid slot, but slot 0 becomes -1 and
                                        // raises the range error even when the material is good.
                                        m.SetMaterial(AsMaterial(v), EngineInt(slot));
                                    }));
        t.Method("GetSkinned", [](M& m) { return m.GetSkinned(); });
        t.Method("SetSkinned", [](M& m, bool s) { m.SetSkinned(s); });
        t.Method("GetRenderLayers", [](M& m) { return m.GetRenderLayers(); });
        // The mask is a set of bits, not an index, so it is passed on without the shift used for
        // vertex numbers.
        t.Method("SetRenderLayers", [](M& m, std::uint32_t mask) { m.SetRenderLayers(mask); });
        t.Method("Translate", [](M& m, float x, float y, float z) { m.Translate(x, y, z); });
        t.Method("Rotate", [](M& m, float x, float y, float z) { m.Rotate(x, y, z); });
        t.Method("Scale", [](M& m, float x, float y, float z) { m.Scale(x, y, z); });
        t.Method("Transform", [](M& m, const Mat4& mat) { m.Transform(mat); });
        t.Method("Recenter", [](M& m, bool x, bool y, bool z) { m.Recenter(x, y, z); });
        t.Method("UpdateBounds", [](M& m) { m.UpdateBounds(); });
        t.Method("UpdateNormals", [](M& m) { m.UpdateNormals(); });
        // The bool is returned to the script, unlike for the other two updates, because points and
        // lines have no tangents and answer false.
        t.Method("UpdateTangents", [](M& m) { return m.UpdateTangents(); });
        t.Method("Copy", [](M& m) { return m.Copy(); });

        // The value of a constant is also the number of vertices per primitive, by which
        // CreateMesh divides its index list; changing the enum changes what scripts read from
        // type.
        for (auto [name, value] : {std::pair{"MESH_POINTS", int(MESH_POINTS)}, {"MESH_LINES", int(MESH_LINES)},
                                   {"MESH_TRIANGLES", int(MESH_TRIANGLES)}, {"MESH_QUADS", int(MESH_QUADS)}})
            Lua::SetGlobal(L, name, value);
        // Indices from scripts are 0-based here, as they are in the engine.
        Lua::SetGlobal(L, "CreateMesh",
                       Lua::Overload([] { return CreateMesh(MESH_TRIANGLES); },
                                     [](int type, const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
                                         // The indices skip Engine, so (MESH_TRIANGLES, {a, b, c},
                                         // {0, 1, 2}) makes the triangle that AddPrimitive(1, 2,
                                         // 3) would. Four indices are no multiple of 3 and give
                                         // nil. The type is cast here without a test, and an
                                         // unknown one is left for CreateMesh to answer with nil.
                                         return CreateMesh(MeshPrimitives(type), vertices, indices);
                                     }));
    }
}
