// A model's node in a glTF document: one mesh of LOD 0's triangle and quad meshes, each an
// indexed triangle primitive whose attributes and indices go into the side stream, mirrored
// in x (positions, normals, tangents) with the winding that keeps their facing.
#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "Entities/GltfWriting.h"
#include "Core/Buffer.h"
#include "Entities/Model.h"
#include "Files/BufferStream.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"

namespace Korvelund
{
    using json = nlohmann::json;

    namespace
    {
        float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

        // The unit vector, or fallback for a zero or broken one (glTF asks unit length).
        Vec3 Unit(const Vec3& v, const Vec3& fallback)
        {
            const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (!(l > 0.0f) || !std::isfinite(l)) return fallback;
            return Vec3(v.x / l, v.y / l, v.z / l);
        }

        bool NonZero(const Vec3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }

        std::uint64_t Aligned(std::uint64_t at) { return (at + 3) & ~std::uint64_t(3); }

        // Room for n bytes at the end of the side stream: straight in an in-memory stream's
        // buffer, else in a block written when done. The caller fills every byte.
        class Room
        {
        public:
            Room(Stream& side, std::uint64_t n) : side(side), n(n)
            {
                auto* memory = dynamic_cast<BufferStream*>(&side);
                if (memory && memory->data && typeid(*memory->data) == typeid(Buffer) &&
                    memory->GetPosition() == memory->GetSize())
                {
                    memory->data->Reserve(n);
                    direct = memory;
                    bytes = memory->data->Room();
                }
                else
                {
                    block.resize(std::size_t(n));
                    bytes = block.data();
                }
            }
            std::uint8_t* bytes = nullptr;
            // False when the stream did not take the bytes.
            bool Commit()
            {
                if (direct)
                {
                    const std::uint64_t end = direct->GetSize() + n;
                    direct->data->Extend(n);
                    direct->Seek(end);
                    return true;
                }
                return side.Write(block.data(), n) == n;
            }

        private:
            Stream& side;
            std::uint64_t n;
            BufferStream* direct = nullptr;
            std::vector<std::uint8_t> block;
        };

        // One engine mesh as a primitive: its attributes and indices appended to the side
        // stream, each block 4-byte aligned, with a view and an accessor each. False when the
        // stream did not take the bytes.
        bool WritePrimitive(Mesh& mesh, json& primitive, json& views, json& accessors, Stream& side)
        {
            const std::vector<Vertex>& vertices = mesh.vertices;
            const std::size_t count = vertices.size();
            bool normals = false, uvs = false, tangents = false;
            for (const Vertex& v : vertices)
            {
                normals = normals || NonZero(v.normal);
                uvs = uvs || v.texcoords.x != 0.0f || v.texcoords.y != 0.0f;
                tangents = tangents || NonZero(v.tangent);
                if (normals && uvs && tangents) break;
            }
            tangents = tangents && normals && uvs;

            const std::vector<std::uint32_t>& indices = mesh.indices;
            const bool quads = mesh.type == MESH_QUADS;
            const std::size_t primitives = indices.size() / std::size_t(int(mesh.type));
            const std::size_t written = quads ? primitives * 6 : primitives * 3;
            const bool wide = count >= 65536;

            // The blocks' places, from the stream's end.
            const std::uint64_t base = side.GetSize();
            std::uint64_t at = base;
            // The zero bytes before each aligned block.
            std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
            const auto place = [&](std::uint64_t bytes) {
                const std::uint64_t start = Aligned(at);
                if (start > at) gaps.push_back({at, start - at});
                at = start + bytes;
                return start;
            };
            const std::uint64_t positionat = place(count * 12);
            const std::uint64_t normalat = normals ? place(count * 12) : 0;
            const std::uint64_t uvat = uvs ? place(count * 8) : 0;
            const std::uint64_t tangentat = tangents ? place(count * 16) : 0;
            const std::uint64_t indexat = place(written * (wide ? 4 : 2));
            side.Seek(base);
            Room room(side, at - base);
            const auto out = [&](std::uint64_t offset) { return room.bytes + (offset - base); };
            for (const auto& [gap, length] : gaps) std::memset(out(gap), 0, std::size_t(length));

            float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
            {
                float* p = reinterpret_cast<float*>(out(positionat));
                for (std::size_t k = 0; k < count; ++k, p += 3)
                {
                    const Vec3& q = vertices[k].position;
                    p[0] = Finite(-q.x), p[1] = Finite(q.y), p[2] = Finite(q.z);
                    for (int i = 0; i < 3; ++i)
                    {
                        lo[i] = k == 0 ? p[i] : std::min(lo[i], p[i]);
                        hi[i] = k == 0 ? p[i] : std::max(hi[i], p[i]);
                    }
                }
            }
            if (normals)
            {
                float* p = reinterpret_cast<float*>(out(normalat));
                for (const Vertex& v : vertices)
                {
                    const Vec3 n = Unit(v.normal, Vec3(0.0f, 1.0f, 0.0f));
                    *p++ = -n.x, *p++ = n.y, *p++ = n.z;
                }
            }
            if (uvs)
            {
                float* p = reinterpret_cast<float*>(out(uvat));
                for (const Vertex& v : vertices) *p++ = Finite(v.texcoords.x), *p++ = Finite(v.texcoords.y);
            }
            if (tangents)
            {
                float* p = reinterpret_cast<float*>(out(tangentat));
                for (const Vertex& v : vertices)
                {
                    const Vec3 t = Unit(v.tangent, Vec3(1.0f, 0.0f, 0.0f));
                    const Vec3 n = Unit(v.normal, Vec3(0.0f, 1.0f, 0.0f));
                    // Mirrored: n' = (-n.x, n.y, n.z), t' and b' likewise; w is the side of
                    // cross(n', t') that b' lies on (1 without a bitangent).
                    const Vec3& b = v.bitangent;
                    const float cx = n.y * t.z - n.z * t.y, cy = n.z * -t.x - -n.x * t.z, cz = -n.x * t.y - n.y * -t.x;
                    const float handed = cx * -b.x + cy * b.y + cz * b.z;
                    *p++ = -t.x, *p++ = t.y, *p++ = t.z, *p++ = handed < 0.0f ? -1.0f : 1.0f;
                }
            }
            // Indices: triangles reversed, quads as (0, 1, 2) and (3, 0, 2).
            const auto emit = [&](auto* w) {
                const std::uint32_t* i = indices.data();
                using T = std::remove_pointer_t<decltype(w)>;
                if (quads)
                    for (std::size_t p = 0; p < primitives; ++p, i += 4, w += 6)
                        w[0] = T(i[0]), w[1] = T(i[1]), w[2] = T(i[2]), w[3] = T(i[3]), w[4] = T(i[0]), w[5] = T(i[2]);
                else
                    for (std::size_t p = 0; p < primitives; ++p, i += 3, w += 3) w[0] = T(i[2]), w[1] = T(i[1]), w[2] = T(i[0]);
            };
            if (wide)
                emit(reinterpret_cast<std::uint32_t*>(out(indexat)));
            else
                emit(reinterpret_cast<std::uint16_t*>(out(indexat)));
            if (!room.Commit()) return false;

            // The views and accessors of what was written.
            const auto view = [&](std::uint64_t start, std::uint64_t bytes) {
                views.push_back({{"buffer", 0}, {"byteOffset", start}, {"byteLength", bytes}});
                return views.size() - 1;
            };
            const auto accessor = [&](json a) {
                accessors.push_back(std::move(a));
                return accessors.size() - 1;
            };
            json& attributes = primitive["attributes"];
            attributes = json::object();
            {
                json a = {{"bufferView", view(positionat, count * 12)}, {"componentType", 5126}, {"count", count}, {"type", "VEC3"}};
                a["min"] = {GltfWriting::Number(lo[0]), GltfWriting::Number(lo[1]), GltfWriting::Number(lo[2])};
                a["max"] = {GltfWriting::Number(hi[0]), GltfWriting::Number(hi[1]), GltfWriting::Number(hi[2])};
                attributes["POSITION"] = accessor(std::move(a));
            }
            const auto vectors = [&](const char* name, const char* type, std::uint64_t start, std::uint64_t size) {
                attributes[name] = accessor({{"bufferView", view(start, count * size)}, {"componentType", 5126}, {"count", count}, {"type", type}});
            };
            if (normals) vectors("NORMAL", "VEC3", normalat, 12);
            if (uvs) vectors("TEXCOORD_0", "VEC2", uvat, 8);
            if (tangents) vectors("TANGENT", "VEC4", tangentat, 16);
            primitive["indices"] = accessor({{"bufferView", view(indexat, written * (wide ? 4 : 2))},
                                             {"componentType", wide ? 5125 : 5123},
                                             {"count", written},
                                             {"type", "SCALAR"}});
            return true;
        }
    }

    bool Model::AddGltfNode(json& document, int flags, std::shared_ptr<Stream> side, json& root)
    {
        json node = json::object();
        WriteGltfNode(node);
        if (!lods.empty() && lods[0] && !lods[0]->meshes.empty() && side)
        {
            json primitives = json::array();
            for (const auto& mesh : lods[0]->meshes)
            {
                // Points and lines are left out, and so are meshes with nothing to draw.
                if (!mesh || int(mesh->type) < MESH_TRIANGLES || mesh->vertices.empty()) continue;
                const std::size_t corners = std::size_t(int(mesh->type));
                if (mesh->indices.size() < corners) continue;
                // An index that names no vertex would make the file invalid: the mesh is left out.
                const std::uint32_t count = std::uint32_t(std::min<std::size_t>(mesh->vertices.size(), 0xFFFFFFFFu));
                if (std::any_of(mesh->indices.begin(), mesh->indices.end(), [&](std::uint32_t i) { return i >= count; }))
                    continue;
                json primitive = {{"mode", 4}};
                if (const auto material = mesh->GetMaterial(0)) primitive["materialID"] = GltfMaterialKey(material);
                if (!document["buffers"].is_array())
                    document["buffers"] = json::array({{{"uri", GltfWriting::PercentEncode(StripDir(side->path).ToUtf8String())}}});
                if (!document["bufferViews"].is_array()) document["bufferViews"] = json::array();
                if (!document["accessors"].is_array()) document["accessors"] = json::array();
                if (!WritePrimitive(*mesh, primitive, document["bufferViews"], document["accessors"], *side)) return false;
                primitives.push_back(std::move(primitive));
            }
            // A mesh object needs a primitive: without one the node names no mesh.
            if (!primitives.empty())
            {
                json mesh = {{"primitives", std::move(primitives)}};
                if (!name.empty()) mesh["name"] = name.ToUtf8String();
                json& meshes = document["meshes"];
                if (meshes.is_null()) meshes = json::array();
                meshes.push_back(std::move(mesh));
                node["mesh"] = meshes.size() - 1;
            }
        }
        return AppendGltfNode(std::move(node), document, flags, side, root);
    }
}
