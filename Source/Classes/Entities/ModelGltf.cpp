// A model's node in a glTF document: one mesh of LOD 0's triangle and quad meshes, each an
// indexed triangle primitive whose attributes and indices go into the side stream, mirrored
// in x (positions, normals, tangents) with the winding that keeps their facing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "Entities/GltfWriting.h"
#include "Entities/Model.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"

namespace Korvelund
{
    using json = nlohmann::json;

    namespace
    {
        // Floats (or indices) gathered in a small block and written a block at a time.
        template <typename T>
        class BlockWriter
        {
        public:
            explicit BlockWriter(Stream& stream) : stream(stream) { block.reserve(Capacity); }
            void Put(T v)
            {
                block.push_back(v);
                if (block.size() == Capacity) Flush();
            }
            bool Flush()
            {
                if (!block.empty())
                {
                    const std::uint64_t n = block.size() * sizeof(T);
                    if (stream.Write(block.data(), n) != n) ok = false;
                    block.clear();
                }
                return ok;
            }

        private:
            static constexpr std::size_t Capacity = 16384;
            Stream& stream;
            std::vector<T> block;
            bool ok = true;
        };

        float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

        // The unit vector, or fallback for a zero or broken one (glTF asks unit length).
        Vec3 Unit(const Vec3& v, const Vec3& fallback)
        {
            const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (!(l > 0.0f) || !std::isfinite(l)) return fallback;
            return Vec3(v.x / l, v.y / l, v.z / l);
        }

        bool NonZero(const Vec3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }

        struct Views
        {
            json& views;
            json& accessors;
            Stream& side;

            // The view of the bytes written since start; its index.
            std::size_t View(std::uint64_t start)
            {
                views.push_back({{"buffer", 0}, {"byteOffset", start}, {"byteLength", side.GetSize() - start}});
                return views.size() - 1;
            }
            std::size_t Accessor(json accessor)
            {
                accessors.push_back(std::move(accessor));
                return accessors.size() - 1;
            }
        };

        // One engine mesh as a primitive; false when writing the side stream failed.
        bool WritePrimitive(Mesh& mesh, json& primitive, Views& out, Stream& side)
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

            json& attributes = primitive["attributes"];
            attributes = json::object();
            // POSITION, with the bounds of what was written.
            {
                side.Align(4);
                const std::uint64_t start = side.GetSize();
                float lo[3], hi[3];
                BlockWriter<float> w(side);
                for (std::size_t k = 0; k < count; ++k)
                {
                    const Vec3& p = vertices[k].position;
                    const float c[3] = {Finite(-p.x), Finite(p.y), Finite(p.z)};
                    for (int i = 0; i < 3; ++i)
                    {
                        w.Put(c[i]);
                        if (k == 0)
                            lo[i] = hi[i] = c[i];
                        else
                        {
                            lo[i] = std::min(lo[i], c[i]);
                            hi[i] = std::max(hi[i], c[i]);
                        }
                    }
                }
                if (!w.Flush()) return false;
                const std::size_t view = out.View(start);
                json accessor = {{"bufferView", view}, {"componentType", 5126}, {"count", count}, {"type", "VEC3"}};
                accessor["min"] = {GltfWriting::Number(lo[0]), GltfWriting::Number(lo[1]), GltfWriting::Number(lo[2])};
                accessor["max"] = {GltfWriting::Number(hi[0]), GltfWriting::Number(hi[1]), GltfWriting::Number(hi[2])};
                attributes["POSITION"] = out.Accessor(std::move(accessor));
            }
            const auto vectors = [&](const char* name, const char* type, auto&& put) {
                side.Align(4);
                const std::uint64_t start = side.GetSize();
                BlockWriter<float> w(side);
                for (const Vertex& v : vertices) put(w, v);
                if (!w.Flush()) return false;
                const std::size_t view = out.View(start);
                attributes[name] = out.Accessor({{"bufferView", view}, {"componentType", 5126}, {"count", count}, {"type", type}});
                return true;
            };
            if (normals && !vectors("NORMAL", "VEC3", [](BlockWriter<float>& w, const Vertex& v) {
                    const Vec3 n = Unit(v.normal, Vec3(0.0f, 1.0f, 0.0f));
                    w.Put(-n.x);
                    w.Put(n.y);
                    w.Put(n.z);
                }))
                return false;
            if (uvs && !vectors("TEXCOORD_0", "VEC2", [](BlockWriter<float>& w, const Vertex& v) {
                    w.Put(Finite(v.texcoords.x));
                    w.Put(Finite(v.texcoords.y));
                }))
                return false;
            if (tangents && !vectors("TANGENT", "VEC4", [](BlockWriter<float>& w, const Vertex& v) {
                    const Vec3 t = Unit(v.tangent, Vec3(1.0f, 0.0f, 0.0f));
                    const Vec3 n = Unit(v.normal, Vec3(0.0f, 1.0f, 0.0f));
                    // Mirrored: n' = (-n.x, n.y, n.z), t' and b' likewise; w is the side of
                    // cross(n', t') that b' lies on (1 without a bitangent).
                    const Vec3 b = v.bitangent;
                    const float cx = n.y * t.z - n.z * t.y, cy = n.z * -t.x - -n.x * t.z, cz = -n.x * t.y - n.y * -t.x;
                    const float handed = cx * -b.x + cy * b.y + cz * b.z;
                    w.Put(-t.x);
                    w.Put(t.y);
                    w.Put(t.z);
                    w.Put(handed < 0.0f ? -1.0f : 1.0f);
                }))
                return false;

            // Indices: triangles reversed, quads as (0, 1, 2) and (3, 0, 2).
            side.Align(4);
            const std::uint64_t start = side.GetSize();
            const std::vector<std::uint32_t>& indices = mesh.indices;
            const bool quads = mesh.type == MESH_QUADS;
            const std::size_t primitives = indices.size() / std::size_t(int(mesh.type));
            const std::size_t written = quads ? primitives * 6 : primitives * 3;
            const bool wide = count >= 65536;
            const auto emit = [&](auto& w) {
                const auto* i = indices.data();
                for (std::size_t p = 0; p < primitives; ++p)
                {
                    if (quads)
                    {
                        const auto* q = i + p * 4;
                        for (const std::uint32_t c : {q[0], q[1], q[2], q[3], q[0], q[2]}) w.Put(c);
                    }
                    else
                    {
                        const auto* t = i + p * 3;
                        w.Put(t[2]);
                        w.Put(t[1]);
                        w.Put(t[0]);
                    }
                }
                return w.Flush();
            };
            bool ok;
            if (wide)
            {
                BlockWriter<std::uint32_t> w(side);
                ok = emit(w);
            }
            else
            {
                struct Narrow
                {
                    BlockWriter<std::uint16_t> w;
                    void Put(std::uint32_t v) { w.Put(std::uint16_t(v)); }
                    bool Flush() { return w.Flush(); }
                } w{BlockWriter<std::uint16_t>(side)};
                ok = emit(w);
            }
            if (!ok) return false;
            const std::size_t view = out.View(start);
            primitive["indices"] = out.Accessor(
                {{"bufferView", view}, {"componentType", wide ? 5125 : 5123}, {"count", written}, {"type", "SCALAR"}});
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
                Views out{document["bufferViews"], document["accessors"], *side};
                if (!WritePrimitive(*mesh, primitive, out, *side)) return false;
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
