// glTF meshes and nodes: one engine mesh per primitive (Draco-compressed ones decoded), in the
// engine's space (x mirrored, triangles wound the other way), and the node records.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include <draco/compression/decode.h>
#include <draco/mesh/mesh.h>

#include "Files/Console.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Loaders/GLTFDocument.h"
#include "Platform/Memory.h"

namespace Korvelund::Core
{
    using lumetra::table;

    namespace
    {
        // A new vertex's values, copied into new room (faster than constructing each one).
        const Vertex& Blank()
        {
            // Built once, on the first call, and shared from then on; callers copy from the
            // reference, so it has to stay const.
            static const Vertex v;
            return v;
        }

        // A new array's room, before anything is written to it: large pages when it is large.
        template <class T> void Reserve(std::vector<T>& v, std::size_t n)
        {
            // The room is taken before any element is written, so the page advice reaches memory
            // that the vector has not yet filled. Callers resize or append afterwards, up to n
            // without a reallocation.
            v.reserve(n);
            // The threshold is 4 MiB of capacity, not of n: for 32-bit indices that is 1,048,576
            // entries. Smaller arrays get a plain reserve.
            if (v.capacity() * sizeof(T) >= (std::size_t(4) << 20)) Platform::AdviseLargePages(v.data(), v.capacity() * sizeof(T));
        }

        // Takes the first n entries of a JSON array and sets given. A shorter array leaves both
        // out and given untouched, so the caller's defaults stand; entries past n are ignored.
        void ReadFloats(const table* v, float* out, std::size_t n, bool& given)
        {
            if (Elements(v) < n) return;
            for (std::size_t k = 0; k < n; ++k) Number(Element(*v, k), out[k]);
            given = true;
        }

        // The quad flag is tested first and wins over the mode. Line lists, loops and strips (1 to
        // 3) share one kind, as do triangle lists, strips and fans (4 to 6), because Assemble
        // expands them into separate lines or triangles.
        MeshPrimitives KindOf(const GLTFPrimitive& p)
        {
            if (p.quads) return MESH_QUADS;
            switch (p.mode)
            {
            case 0: return MESH_POINTS;
            case 1:
            case 2:
            case 3: return MESH_LINES;
            default: return MESH_TRIANGLES;
            }
        }

        // A Draco primitive: false fails the load; a point cloud leaves mesh empty.
        bool DecodeDraco(GLTFLoad& load, const GLTFPrimitive& p, std::vector<Vertex>& vertices,
                         std::vector<std::uint32_t>& indices, bool& normals, bool& uvs, bool& decoded)
        {
            const std::uint8_t* data = nullptr;
            std::uint64_t size = 0;
            if (!load.ViewBytes(p.dracoView, data, size)) return false;
            draco::DecoderBuffer buffer;
            buffer.Init(reinterpret_cast<const char*>(data), std::size_t(size));
            // This looks at the header without consuming the buffer, so the same buffer can be
            // handed to the decoder below.
            auto type = draco::Decoder::GetEncodedGeometryType(&buffer);
            if (!type.ok())
            {
                load.Fail("Error: " + type.status().error_msg_string());
                return false;
            }
            // Success with decoded still false: MakePrimitive takes that pair as the sign to make
            // an empty mesh and go on with the load.
            if (type.value() != draco::TRIANGULAR_MESH) return true;
            draco::Decoder decoder;
            auto result = decoder.DecodeMeshFromBuffer(&buffer);
            if (!result.ok())
            {
                load.Fail("Error: " + result.status().error_msg_string());
                return false;
            }
            std::unique_ptr<draco::Mesh> mesh = std::move(result).value();
            // Accepts an attribute only as 32-bit floats with the expected component count. The
            // stride limit of 16 bytes matters for memory: GetValue copies a whole stride into the
            // four-float buffer v below, so a longer one would write past its end.
            const auto check = [&](const draco::PointAttribute* a, int components, const char* name) {
                if (a->data_type() != draco::DT_FLOAT32)
                    load.Fail(std::string("Error: Invalid data type in compressed mesh ") + name + " attribute");
                else if (a->num_components() != components)
                    load.Fail(std::string("Error: Invalid number of components in compressed mesh ") + name + " attribute");
                else if (a->byte_stride() > 16)
                    load.Fail("Error: Attribute byte stride is too long");
                // The result comes from the load's own failure flag, so the three branches above
                // need no return of their own.
                return !load.failed;
            };
            // The attribute pointers belong to the decoded mesh and are valid only while it lives,
            // that is, to the end of this function. Position is required; normals and texture
            // coordinates may be null and are tested before each use.
            const draco::PointAttribute* position = mesh->GetNamedAttribute(draco::GeometryAttribute::POSITION);
            if (!position)
            {
                load.Fail("Error: Compressed mesh has no position attribute");
                return false;
            }
            if (!check(position, 3, "position")) return false;
            const draco::PointAttribute* normal = mesh->GetNamedAttribute(draco::GeometryAttribute::NORMAL);
            if (normal && !check(normal, 3, "normal")) return false;
            const draco::PointAttribute* texcoords = mesh->GetNamedAttribute(draco::GeometryAttribute::TEX_COORD);
            if (texcoords && !check(texcoords, 2, "texcoords")) return false;
            const std::uint32_t points = mesh->num_points();
            Reserve(vertices, points);
            vertices.resize(points, Blank());
            // Four floats make 16 bytes, the longest stride that check lets through.
            float v[4] = {};
            for (std::uint32_t k = 0; k < points; ++k)
            {
                const draco::PointIndex point(k);
                Vertex& vertex = vertices[k];
                // Draco may store a value once for several points, so a point number has to go
                // through mapped_index before it can select a value.
                position->GetValue(position->mapped_index(point), v);
                // Negating x mirrors the point into the engine's space: (1, 2, 3) becomes (-1, 2,
                // 3). Normals get the same change, or they would no longer fit the surface.
                vertex.position = Vec3(-v[0], v[1], v[2]);
                if (normal)
                {
                    normal->GetValue(normal->mapped_index(point), v);
                    vertex.normal = Vec3(-v[0], v[1], v[2]);
                }
                if (texcoords)
                {
                    texcoords->GetValue(texcoords->mapped_index(point), v);
                    vertex.texcoords.x = v[0];
                    vertex.texcoords.y = v[1];
                }
            }
            normals = normal != nullptr;
            uvs = texcoords != nullptr;
            indices.reserve(std::size_t(mesh->num_faces()) * 3);
            for (std::uint32_t f = 0; f < mesh->num_faces(); ++f)
            {
                const auto& face = mesh->face(draco::FaceIndex(f));
                // Mirroring one axis turns a triangle's facing round, so the corners go out
                // backwards: face (0, 1, 2) is stored as 2, 1, 0.
                indices.push_back(face[2].value());
                indices.push_back(face[1].value());
                indices.push_back(face[0].value());
            }
            // Set only once everything has been copied; this tells a real mesh, even one without
            // faces, from the point cloud case above.
            decoded = true;
            return true;
        }

        // Corner k of n as read(k), into out; a plain triangle list's triangles rewound on the
        // way. Gives the largest corner.
        template <class Read> std::uint32_t ReadCorners(std::size_t n, bool rewind, std::uint32_t* out, Read&& read)
        {
            // Stays 0 when there are no corners, so a caller can't tell an empty list from one
            // holding only zeros by this value; Assemble also looks at the count.
            std::uint32_t largest = 0;
            std::size_t k = 0;
            if (rewind)
                for (; k + 3 <= n; k += 3)
                {
                    // Corners 0, 1, 2 are written as 2, 1, 0. The bound k + 3 <= n also holds for
                    // n below 3, where n - 3 would wrap round.
                    const std::uint32_t a = read(k), b = read(k + 1), c = read(k + 2);
                    out[k] = c;
                    out[k + 1] = b;
                    out[k + 2] = a;
                    largest = std::max(largest, std::max(a, std::max(b, c)));
                }
            // Without rewinding this loop copies the whole list; after rewinding it takes the one
            // or two corners left over. With n = 7, corners 0 to 5 are rewound and corner 6 is
            // copied as it is. It still counts towards largest, though Assemble cuts it off later.
            for (; k < n; ++k)
            {
                out[k] = read(k);
                largest = std::max(largest, out[k]);
            }
            return largest;
        }

        // The primitives of the mode over the corner sequence (largest: its largest corner), in
        // the engine's winding. A plain triangle list's corners were rewound as they were read:
        // the list becomes out.
        bool Assemble(GLTFLoad& load, const GLTFPrimitive& p, MeshPrimitives kind, std::vector<std::uint32_t>* corners,
                      std::uint32_t largest, std::size_t vertexcount, std::vector<std::uint32_t>& out)
        {
            // Without an index list the corners are the vertices in their own order, 0 to
            // vertexcount - 1, and at(k) is simply k.
            const std::size_t n = corners ? corners->size() : vertexcount;
            // One comparison covers the whole list, because ReadCorners has already found its
            // largest entry. The n > 0 test lets an empty list through: largest is 0 then, which
            // would be refused when there are no vertices either.
            if (corners && n > 0 && largest >= vertexcount)
            {
                load.Fail("Error: Primitive index out of range.");
                return false;
            }
            const auto at = [&](std::size_t k) { return corners ? (*corners)[k] : std::uint32_t(k); };
            if (kind == MESH_QUADS)
            {
                // Six stored indices a0..a5 per quad (two triangles): the quad (a3, a0, a1, a2).
                out.reserve(n / 6 * 4);
                // Stored indices 10 to 15 give the quad (13, 10, 11, 12); the last two of the six
                // are not used. An incomplete group at the end is dropped, so 13 indices give two
                // quads. This relies on the corners being in file order, which is why ReadCorners
                // does not rewind quads.
                for (std::size_t k = 0; k + 6 <= n; k += 6)
                    for (std::size_t c : {3, 0, 1, 2}) out.push_back(at(k + c));
                return true;
            }
            // Upper bounds that keep the appends below from reallocating. A loop of n points needs
            // at most 2n entries, and a strip or fan 3(n - 2): five strip corners give 9 entries
            // in room for 15.
            out.reserve(p.mode == 0 ? n : p.mode <= 3 ? 2 * n + 2 : p.mode == 4 ? n : 3 * n);
            switch (p.mode)
            {
            case 0:
                for (std::size_t k = 0; k < n; ++k) out.push_back(at(k));
                break;
            case 1:
                // Separate segments, two corners each; an odd corner at the end is left out.
                for (std::size_t k = 0; k + 2 <= n; k += 2)
                {
                    out.push_back(at(k));
                    out.push_back(at(k + 1));
                }
                break;
            case 2:
            case 3:
                // Each neighbouring pair becomes a segment: four points give 0-1, 1-2, 2-3.
                // Writing k + 1 < n rather than k < n - 1 keeps an empty list from wrapping round.
                for (std::size_t k = 0; k + 1 < n; ++k)
                {
                    out.push_back(at(k));
                    out.push_back(at(k + 1));
                }
                // Only mode 2 is closed, here with 3-0 for four points. With two points the
                // closing segment would repeat the single one already there.
                if (p.mode == 2 && n > 2)
                {
                    out.push_back(at(n - 1));
                    out.push_back(at(0));
                }
                break;
            case 5:
                // glTF's triangle k of a strip: (k, k + 1, k + 2), every second one (k + 1, k, k + 2).
                for (std::size_t k = 0; k + 3 <= n; ++k)
                {
                    // The swap on odd k keeps neighbouring triangles facing the same way; the
                    // insert then reverses them for the mirrored space. Triangle 0 comes out as
                    // (2, 1, 0) and triangle 1 as (3, 1, 2).
                    const std::uint32_t a = at(k % 2 ? k + 1 : k), b = at(k % 2 ? k : k + 1), c = at(k + 2);
                    out.insert(out.end(), {c, b, a});
                }
                break;
            // The hub comes first and the two rim corners are exchanged: the first two triangles
            // are (0, 2, 1) and (0, 3, 2).
            case 6:
                // glTF's triangle k of a fan: (k + 1, k + 2, 0).
                for (std::size_t k = 0; k + 3 <= n; ++k) out.insert(out.end(), {at(0), at(k + 2), at(k + 1)});
                break;
            // Mode 4 lands here, as ReadMeshes refuses modes above 6. Without indices the
            // triangles are wound here, as (0, 2, 1), which is the same cyclic order as the (2, 1,
            // 0) that ReadCorners gives.
            default:
                if (corners)
                {
                    // Cuts the one or two leftover corners, then hands the storage over instead of
                    // copying it. The caller's corners must not be read after this.
                    corners->resize(n / 3 * 3);
                    out = std::move(*corners);
                }
                else
                    for (std::size_t k = 0; k + 3 <= n; k += 3)
                        out.insert(out.end(), {std::uint32_t(k), std::uint32_t(k + 2), std::uint32_t(k + 1)});
                break;
            }
            return true;
        }

        // Builds the engine mesh for one primitive and puts it in p.meshes[0]. Vertices and
        // indices come either from DecodeDraco or from the accessors followed by Assemble; both
        // ways join at CreateMesh. False means that the load has failed, while true can also mean
        // that the primitive was skipped and has no mesh.
        bool MakePrimitive(GLTFLoad& load, const GLTFMesh& source, GLTFPrimitive& p)
        {
            const MeshPrimitives kind = KindOf(p);
            std::vector<Vertex> vertices;
            std::vector<std::uint32_t> corners, indices;
            std::uint32_t largest = 0;
            // These record what the file supplied: normals and uvs decide what is computed at the
            // end, skinned whether the mesh is marked so, and hascorners whether Assemble gets an
            // index list.
            bool normals = false, skinned = false, hascorners = false, uvs = false;
            // With a Draco view the primitive's accessors are not consulted. The decoded faces are
            // already wound for the engine, so Assemble is passed over too.
            if (p.dracoView >= 0)
            {
                bool decoded = false;
                if (!DecodeDraco(load, p, vertices, indices, normals, uvs, decoded)) return false;
                if (!decoded)
                {
                    p.meshes[0] = CreateMesh(kind);
                    p.meshes[0]->name = WString(source.name);
                    return true;
                }
            }
            else
            {
                // The attributes are read in this fixed order, whatever their order in the file.
                // The first one read creates the vertices, normally POSITION, and later ones fill
                // fields in them or lengthen the array.
                static const char* const order[] = {"POSITION", "NORMAL",   "TEXCOORD_0", "INDICES",    "TANGENT",
                                                    "COLOR_0",  "JOINTS_0", "WEIGHTS_0",  "TEXCOORD_1", "DISPLACEMENT"};
                for (const char* name : order)
                {
                    const bool isindices = std::strcmp(name, "INDICES") == 0;
                    int accessor = -1;
                    if (isindices)
                        accessor = p.indices;
                    else if (auto it = p.attributes.find(name); it != p.attributes.end())
                        accessor = it->second;
                    // An absent attribute is skipped, but one that is present with a negative
                    // index fails the load: ReadMeshes stores -1 for an index it couldn't read. A
                    // negative p.indices just means that there is no index list.
                    if (accessor < 0)
                    {
                        if (!isindices && p.attributes.count(name))
                        {
                            load.Fail("Error: Accessor index out of range.");
                            return false;
                        }
                        continue;
                    }
                    GLTFAccessorData a;
                    // Access can turn an accessor down without failing the load, and the entry is
                    // then passed over. For INDICES this leaves hascorners false, so the primitive
                    // is treated as having no index list.
                    if (!load.Access(accessor, a))
                    {
                        if (load.failed) return false;
                        continue;
                    }
                    const std::size_t n = std::size_t(a.count);
                    if (isindices)
                    {
                        // The glTF component types for unsigned byte, unsigned short and unsigned
                        // int, in that order. The reader choice below relies on nothing else
                        // getting past this test.
                        if (a.components != 1 || (a.componentType != 5121 && a.componentType != 5123 && a.componentType != 5125))
                        {
                            load.Fail("Error: Primitive indices must be unsigned integer scalars.");
                            return false;
                        }
                        Reserve(corners, n);
                        corners.resize(n);
                        // Plain triangle lists are rewound as they are read.
                        const bool rewind = !p.quads && p.mode == 4;
                        // Each reader passed in gives its own instance of ReadCorners, so the
                        // element format is chosen once and not again for every corner. The rewind
                        // condition has to match the default case of Assemble, which takes the
                        // list as already rewound.
                        const auto read = [&](auto element) { largest = ReadCorners(n, rewind, corners.data(), element); };
                        if (a.componentType == 5125 && a.stride == 4)
                            read([&](std::size_t k) {
                                // Copied bytewise because the data need not be aligned for a
                                // 32-bit read; the 16-bit readers do the same.
                                std::uint32_t v;
                                std::memcpy(&v, a.data + 4 * k, 4);
                                return v;
                            });
                        else if (a.componentType == 5123 && a.stride == 2)
                            read([&](std::size_t k) {
                                std::uint16_t v;
                                std::memcpy(&v, a.data + 2 * k, 2);
                                return std::uint32_t(v);
                            });
                        else if (a.componentType == 5123)
                            read([&](std::size_t k) {
                                std::uint16_t v;
                                std::memcpy(&v, a.data + k * a.stride, 2);
                                return std::uint32_t(v);
                            });
                        else if (a.componentType == 5121)
                            read([&](std::size_t k) { return std::uint32_t(a.data[k * a.stride]); });
                        else
                            read([&](std::size_t k) {
                                // Only 32-bit indices with a stride other than 4 get here; the
                                // branches above take the rest.
                                std::int32_t i[4] = {};
                                float f[4] = {};
                                DecodeElement(a, std::int64_t(k), i, f);
                                return std::uint32_t(i[0]);
                            });
                        // Set even for an empty list. That primitive then has no corners at all,
                        // whereas one without indices uses its vertices in order.
                        hascorners = true;
                        continue;
                    }
                    enum Kind { Position, Normal, Uv0, Uv1, Color, Joints, Weights, Displacement, Tangent };
                    const std::string attribute = name;
                    // From here to the end of the loop body this kind hides the primitive's own
                    // kind, which is in force again after the loop. Displacement is the fallback,
                    // so a name added to order needs a branch here as well.
                    const Kind kind = attribute == "POSITION"     ? Position
                                      : attribute == "NORMAL"     ? Normal
                                      : attribute == "TEXCOORD_0" ? Uv0
                                      : attribute == "TEXCOORD_1" ? Uv1
                                      : attribute == "COLOR_0"    ? Color
                                      : attribute == "JOINTS_0"   ? Joints
                                      : attribute == "WEIGHTS_0"  ? Weights
                                      : attribute == "TANGENT"    ? Tangent
                                                                  : Displacement;
                    // Being present is enough: normals from the file are kept and UpdateNormals is
                    // not run.
                    if (kind == Normal) normals = true;
                    if (kind == Uv0) uvs = true;
                    // Floats (5126) with exactly the field's component count can be copied
                    // straight out of the buffer. Other layouts, such as texture coordinates held
                    // as shorts, go through DecodeElement further down.
                    const bool plain = a.componentType == 5126 && ((a.components == 3 && (kind == Position || kind == Normal)) ||
                                                                   (a.components == 2 && (kind == Uv0 || kind == Uv1)));
                    // The first attribute read makes the vertices as it goes (below).
                    if (vertices.size() < n && !(plain && vertices.empty()))
                    {
                        // The array only grows, to the longest attribute read. With 100 positions
                        // and 80 normals, vertices 80 to 99 keep the blank normal. Page advice is
                        // asked for only while the array is new.
                        if (vertices.empty()) Reserve(vertices, n);
                        vertices.resize(n, Blank());
                    }
                    // Tangents are computed again at the end; unsigned-byte colours are not read.
                    if (kind == Tangent || (kind == Color && a.componentType == 5121)) continue;
                    if (plain)
                    {
                        // One loop per field, each with its element size fixed.
                        const auto each = [&](auto size, auto&& set) {
                            // The size arrives as a type, so the length of v and of the copy are
                            // compile-time constants. The step is the accessor's stride, which
                            // lets interleaved attributes through.
                            const std::uint8_t* d = a.data;
                            float v[decltype(size)::value];
                            if (vertices.empty())
                            {
                                // Each new vertex is the blank one with this field set.
                                Reserve(vertices, n);
                                for (std::size_t k = 0; k < n; ++k, d += a.stride)
                                {
                                    std::memcpy(v, d, sizeof v);
                                    set(vertices.emplace_back(Blank()), v);
                                }
                                return;
                            }
                            // The array holds at least n vertices here, since the resize above has
                            // lengthened any shorter one that wasn't empty.
                            for (std::size_t k = 0; k < n; ++k, d += a.stride)
                            {
                                std::memcpy(v, d, sizeof v);
                                set(vertices[k], v);
                            }
                        };
                        using Three = std::integral_constant<int, 3>;
                        using Two = std::integral_constant<int, 2>;
                        switch (kind)
                        {
                        case Position: each(Three(), [](Vertex& x, const float* v) { x.position = Vec3(-v[0], v[1], v[2]); }); break;
                        case Normal: each(Three(), [](Vertex& x, const float* v) { x.normal = Vec3(-v[0], v[1], v[2]); }); break;
                        case Uv0: each(Two(), [](Vertex& x, const float* v) { x.texcoords.x = v[0], x.texcoords.y = v[1]; }); break;
                        // Only the second texture coordinate set is left for this case, as plain
                        // admits just four kinds. It shares texcoords with the first set: x and y
                        // hold set 0, z and w hold set 1.
                        default: each(Two(), [](Vertex& x, const float* v) { x.texcoords.z = v[0], x.texcoords.w = v[1]; }); break;
                        }
                        continue;
                    }
                    std::int32_t i[4] = {};
                    float f[4] = {};
                    for (std::size_t k = 0; k < n; ++k)
                    {
                        // DecodeElement fills both arrays' roles: joints are taken from the
                        // integers in i, the other fields from the floats in f.
                        DecodeElement(a, std::int64_t(k), i, f);
                        Vertex& v = vertices[k];
                        switch (kind)
                        {
                        case Position: v.position = Vec3(-f[0], f[1], f[2]); break;
                        case Normal: v.normal = Vec3(-f[0], f[1], f[2]); break;
                        case Uv0:
                            v.texcoords.x = f[0];
                            v.texcoords.y = f[1];
                            break;
                        case Uv1:
                            v.texcoords.z = f[0];
                            v.texcoords.w = f[1];
                            break;
                        // Three-component colours carry no alpha, so they are made opaque.
                        case Color: v.color = Vec4(f[0], f[1], f[2], a.components == 3 ? 1.0f : f[3]); break;
                        case Joints:
                            for (int c = 0; c < 4; ++c) v.boneindices[c] = std::uint8_t(i[c] & 0xFF);
                            break;
                        case Weights:
                        {
                            // Weights are scaled to add up to 1: (2, 1, 1, 0) has the sum 4 and
                            // becomes (0.5, 0.25, 0.25, 0). A sum of zero can't be divided by, so
                            // those weights are stored as read, and a mesh whose vertices are all
                            // like that is not marked as skinned.
                            const float sum = f[0] + f[1] + f[2] + f[3];
                            if (sum > 0.0f)
                            {
                                v.boneweights = Vec4(f[0] / sum, f[1] / sum, f[2] / sum, f[3] / sum);
                                skinned = true;
                            }
                            else
                                v.boneweights = Vec4(f[0], f[1], f[2], f[3]);
                            break;
                        }
                        case Displacement:
                            // The value is the sole component or the fourth of four; with two or
                            // three components the field stays blank.
                            if (a.components == 1)
                                v.displacement = f[0];
                            else if (a.components == 4)
                                v.displacement = f[3];
                            break;
                        default: break;
                        }
                    }
                }
                // Assemble builds quads from groups of six stored indices, so vertex order alone
                // can't stand in for them. The load goes on, with p.meshes[0] left as it was.
                if (kind == MESH_QUADS && !hascorners)
                {
                    load.Say("Error: Quad primitive of mesh \"" + source.name + "\" has no indices; it is skipped.");
                    return true;
                }
                // Runs after the loop so that the range check uses the final vertex count, which
                // attributes read after INDICES may have raised.
                if (!Assemble(load, p, kind, hascorners ? &corners : nullptr, largest, vertices.size(), indices)) return false;
            }
            // Both arrays are moved in and must not be used below. A null result is reported as a
            // bad index; for Draco primitives this is the first range check in this function, as
            // they skip Assemble.
            auto mesh = CreateMesh(kind, std::move(vertices), std::move(indices));
            if (!mesh)
            {
                load.Fail("Error: Primitive index out of range.");
                return false;
            }
            mesh->name = WString(source.name);
            if (p.material >= 0)
            {
                // A bad material index is only reported, and the mesh is kept without that
                // material. The material objects have to be in the document before this runs.
                if (std::size_t(p.material) < load.doc.materialobjects.size())
                    mesh->SetMaterial(load.doc.materialobjects[p.material], 0);
                else
                    load.Say("Error: Primitive material index out of range.");
            }
            if (skinned) mesh->SetSkinned(true);
            // Points and lines have no faces to take a normal from, so they are left alone. This
            // comes before the tangents, which are then computed with the final normals in place.
            if (!normals && (kind == MESH_TRIANGLES || kind == MESH_QUADS)) mesh->UpdateNormals();
            // Without texture coordinates every tangent would stay as it is.
            if (uvs) mesh->UpdateTangents();
            // Stored last, so a primitive that fails on the way leaves no half-finished mesh
            // behind.
            p.meshes[0] = mesh;
            return true;
        }
    }

    // Only records what the JSON says; no vertex data is touched until MakeMeshes. It returns
    // nothing, so a caller learns of a failure from load.failed, and the mesh being read at that
    // moment is not added.
    void ReadMeshes(GLTFLoad& load, const table& root)
    {
        const table* meshes = Member(root, "meshes");
        for (std::size_t k = 0, n = Elements(meshes); k < n; ++k)
        {
            static const table empty;
            const table* e = Element(*meshes, k);
            if (!IsObject(e))
            {
                load.Say("Error: Mesh must be object.");
                // An entry that is not an object still gets a record, without primitives. Nodes
                // refer to meshes by position, so in [A, 5, B] mesh B has to stay number 2.
                e = &empty;
            }
            GLTFMesh mesh;
            Text(Member(*e, "name"), mesh.name);
            const table* primitives = Member(*e, "primitives");
            for (std::size_t j = 0, m = Elements(primitives); j < m; ++j)
            {
                const table* pe = Element(*primitives, j);
                // Unlike a mesh, a bad primitive is dropped without a placeholder.
                if (!IsObject(pe)) continue;
                GLTFPrimitive p;
                if (const table* attributes = Member(*pe, "attributes"); IsObject(attributes))
                    for (const auto& [key, value] : *attributes->map)
                        if (key.type == 1)
                        {
                            // The entry is kept as -1 rather than left out, so that MakePrimitive
                            // can tell a bad index from a missing attribute and fail the load.
                            int accessor = -1;
                            // An index that is not an unsigned integer is out of range.
                            if (!UnsignedInt(&value, accessor)) accessor = -1;
                            p.attributes[key.text.str()] = accessor;
                        }
                const table* ext = Member(*pe, "extensions");
                if (IsObject(ext))
                    if (const table* d = Member(*ext, "MORVA_mesh_displacement"); IsObject(d))
                    {
                        int accessor = -1;
                        // Stored beside the ordinary attributes, where MakePrimitive's loop finds
                        // it by name; it replaces an entry of the same name. A bad index here is
                        // ignored instead of being recorded as -1.
                        if (UnsignedInt(Member(*d, "DISPLACEMENT"), accessor)) p.attributes["DISPLACEMENT"] = accessor;
                    }
                UnsignedInt(Member(*pe, "indices"), p.indices);
                UnsignedInt(Member(*pe, "material"), p.material);
                // Without a mode the record's default stays. The limit of 6 is what lets KindOf
                // and Assemble treat their default cases as triangles.
                if (const table* mode = Member(*pe, "mode"))
                    if (!UnsignedInt(mode, p.mode) || p.mode > 6)
                    {
                        load.Fail("Error: Unknown primitive mode.");
                        return;
                    }
                if (IsObject(ext))
                {
                    if (const table* q = Member(*ext, "MORVA_primitive_quads"); IsObject(q))
                    {
                        p.quads = 1;
                        // Has to follow the reading of the primitive's own indices, because the
                        // list named by the extension takes its place: with 3 there and 7 here, 7
                        // is used.
                        UnsignedInt(Member(*q, "indices"), p.indices);
                    }
                    if (const table* d = Member(*ext, "KHR_draco_mesh_compression"))
                    {
                        // The extension's attributes must be an object, but its entries are not
                        // read: DecodeDraco finds the attributes by their Draco type.
                        if (!IsObject(d) || !UnsignedInt(Member(*d, "bufferView"), p.dracoView) ||
                            !IsObject(Member(*d, "attributes")))
                        {
                            load.Fail("Error: Invalid KHR_draco_mesh_compression extension.");
                            return;
                        }
                    }
                }
                mesh.primitives.push_back(std::move(p));
            }
            load.doc.meshes.push_back(std::move(mesh));
        }
    }

    // Copies the node records as the file gives them: transforms are not mirrored here, and mesh,
    // skin and child numbers are not checked against the lists they point into.
    void ReadNodes(GLTFLoad& load, const table& root)
    {
        const table* nodes = Member(root, "nodes");
        for (std::size_t k = 0, n = Elements(nodes); k < n; ++k)
        {
            static const table empty;
            const table* e = Element(*nodes, k);
            if (!IsObject(e))
            {
                load.Say("Error: Node must be object.");
                // As with meshes, a placeholder keeps the later nodes at their positions, which
                // the children lists refer to.
                e = &empty;
            }
            GLTFNode node;
            UnsignedInt(Member(*e, "mesh"), node.mesh);
            UnsignedInt(Member(*e, "skin"), node.skin);
            if (const table* extras = Member(*e, "extras")) node.extras = extras->copy(true);
            Text(Member(*e, "name"), node.name);
            if (const table* children = Member(*e, "children"))
                for (std::size_t j = 0, m = Elements(children); j < m; ++j)
                {
                    int child = -1;
                    // A bad child stays in the list as -1, so whoever walks the children has to
                    // test for it before using it as an index.
                    if (!UnsignedInt(Element(*children, j), child)) child = -1;
                    node.children.push_back(child);
                }
            // The flags tell a value from the file from a default. A node may end up with both a
            // matrix and separate parts; nothing is combined or preferred here.
            ReadFloats(Member(*e, "rotation"), node.rotation, 4, node.hasRotation);
            ReadFloats(Member(*e, "scale"), node.scale, 3, node.hasScale);
            ReadFloats(Member(*e, "translation"), node.translation, 3, node.hasTranslation);
            ReadFloats(Member(*e, "matrix"), node.matrix, 16, node.hasMatrix);
            load.doc.nodes.push_back(std::move(node));
        }
    }

    // Second step, after ReadMeshes and once the buffers and material objects are in place. It
    // stops at the first primitive that fails, and meshes made before that stay in the document. A
    // document without meshes succeeds.
    bool MakeMeshes(GLTFLoad& load)
    {
        for (GLTFMesh& mesh : load.doc.meshes)
            for (GLTFPrimitive& p : mesh.primitives)
                if (!MakePrimitive(load, mesh, p)) return false;
        return true;
    }
}
