/*
 * Holds a model as lists of textures, materials, meshes and nodes, and converts it to and from a
 * binary image. Materials, meshes and nodes add themselves to the GMFFile passed to their
 * constructor, which then owns them, and they refer to one another by 1-based index, not by
 * pointer. Save writes a header with a table of counts and offsets, then the four sections; Load
 * follows that table and rebuilds the objects in the same order, so stored indexes keep their
 * meaning. Malformed data makes Load return false, while a read past the end throws the reader's C
 * string.
 */
#include "PluginSDK/Model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PluginSDK/Memory.h"
#include "PluginSDK/Utilities.h"

namespace Korvelund::PluginSDK
{
    namespace
    {
        float Sign(float x) { return x >= 0 ? 1.0f : -1.0f; }

        // A record's length slot: remembered, filled once the record is written.
        template <class F> void WriteRecord(MemWriter& w, F body)
        {
            // Positions are kept, not pointers, because writing the body can move the block. The
            // length includes its own 8 bytes: a 20-byte body begun at 100 ends at 128 and stores
            // 28. The last Seek puts the next record behind this one.
            std::uint64_t start = w.GetPosition();
            std::uint64_t zero = 0;
            w.Write(&zero, 8);
            body();
            std::uint64_t end = w.GetPosition();
            std::uint64_t length = end - start;
            w.Seek(start);
            w.Write(&length, 8);
            w.Seek(end);
        }

        // The record at the reader's position: its start and length, checked to lie inside
        // the image and to hold at least the length field.
        struct Record
        {
            // Where the length field begins, not the content behind it.
            std::uint64_t start;
            std::uint64_t length;
        };

        bool BeginRecord(MemReader& r, Record& record)
        {
            record.start = r.GetPosition();
            record.length = r.ReadValue<std::uint64_t>();
            // The length was just read, so start is at most the size and the subtraction cannot
            // wrap. Accepted records also keep start + length, used by EndRecord, inside the
            // image. With 100 bytes and a start of 90, a length of 12 is refused.
            return record.length >= 8 && record.length <= r.GetSize() - record.start;
        }

        // The reads stayed within the record: go to its end.
        bool EndRecord(MemReader& r, const Record& record)
        {
            // Reading less than the record holds is allowed, and the rest is skipped; reading into
            // the next record is not.
            if (r.GetPosition() > record.start + record.length) return false;
            r.Seek(record.start + record.length);
            return true;
        }

        // A count of records of at least minimum bytes each that the bytes left can hold.
        bool Plausible(MemReader& r, std::uint64_t count, std::uint64_t minimum)
        {
            // Divides, since count * minimum can wrap: 2^61 records of 8 bytes would come to 0.
            // After a Seek past the end nothing remains, and only a count of 0 passes.
            return count <= r.Remaining() / minimum;
        }
    }

    // With a file, the material must come from new, because Clear deletes it. Without one it is
    // not registered and stays the caller's.
    GMFMaterial::GMFMaterial(GMFFile* file)
    {
        if (!file) return;
        file->materials.push_back(this);
        // Taken after the push, so the first material gets 1 and 0 is left to mean none.
        index = static_cast<std::int32_t>(file->materials.size());
    }

    GMFMaterial::~GMFMaterial()
    {
        // Load marks the blocks it allocates as owned; data without that mark is left to whoever
        // set it.
        if (owned) std::free(data);
    }

    // Registered, numbered and owned in the same way as a material.
    GMFMesh::GMFMesh(GMFFile* file, int vpp) : verticesperprimitive(vpp)
    {
        if (!file) return;
        file->meshes.push_back(this);
        index = static_cast<std::int32_t>(file->meshes.size());
    }

    int GMFMesh::AddVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v, float displacement)
    {
        GMFVertex vertex;
        vertex.position[0] = x;
        vertex.position[1] = y;
        vertex.position[2] = z;
        vertex.normal[0] = nx;
        vertex.normal[1] = ny;
        vertex.normal[2] = nz;
        vertex.texcoords[0] = u;
        vertex.texcoords[1] = v;
        vertex.displacement = displacement;
        vertices.push_back(vertex);
        // The vertex's 0-based place in this mesh, as the Add calls below expect it, unlike the
        // 1-based object indexes.
        return static_cast<int>(vertices.size()) - 1;
    }

    int GMFMesh::AddLine(std::uint32_t a, std::uint32_t b)
    {
        indices.insert(indices.end(), {a, b});
        // Gives the 0-based number of the new primitive: the third line makes 6 indices, and 6 / 2
        // - 1 is 2. The number holds when the mesh was made with 2 vertices per primitive; the
        // triangle and quad versions need 3 and 4.
        return static_cast<int>(indices.size()) / verticesperprimitive - 1;
    }

    int GMFMesh::AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        indices.insert(indices.end(), {a, b, c});
        return static_cast<int>(indices.size()) / verticesperprimitive - 1;
    }

    int GMFMesh::AddQuad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
    {
        indices.insert(indices.end(), {a, b, c, d});
        return static_cast<int>(indices.size()) / verticesperprimitive - 1;
    }

    // Only the number is stored, so the material has to belong to the same file as the mesh.
    void GMFMesh::SetMaterial(const GMFMaterial* m) { material = m ? m->index : 0; }

    // Fills bounds with the minimum (0 to 2), maximum (3 to 5), centre (6 to 8), size (9 to 11)
    // and half the diagonal (12). A box from (0,0,0) to (2,4,4) has the centre (1,2,2) and 0.5 *
    // sqrt(4 + 16 + 16) = 3. An empty mesh keeps its former bounds.
    bool GMFMesh::UpdateBounds()
    {
        if (vertices.empty()) return false;
        float lo[3], hi[3];
        for (int k = 0; k < 3; ++k) lo[k] = hi[k] = vertices[0].position[k];
        for (const auto& v : vertices)
            for (int k = 0; k < 3; ++k)
            {
                // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does
                // not spread into the bounds.
                lo[k] = std::fmin(lo[k], v.position[k]);
                hi[k] = std::fmax(hi[k], v.position[k]);
            }
        float size[3];
        for (int k = 0; k < 3; ++k)
        {
            size[k] = hi[k] - lo[k];
            bounds[k] = lo[k];
            bounds[3 + k] = hi[k];
            bounds[6 + k] = size[k] * 0.5f + lo[k];
            bounds[9 + k] = size[k];
        }
        bounds[12] = 0.5f * std::sqrt(size[0] * size[0] + size[1] * size[1] + size[2] * size[2]);
        return true;
    }

    // Gives each vertex the tangent of the first usable primitive that reaches it; later ones do
    // not average into it. A quad is worked out from its first three corners.
    bool GMFMesh::UpdateTangents(int set)
    {
        if ((verticesperprimitive != 3 && verticesperprimitive != 4) || (set != 0 && set != 1)) return false;
        std::vector<bool> done(vertices.size(), false);
        const std::size_t n = vertices.size();
        // Leftover indices that do not fill a primitive are ignored.
        for (std::size_t p = 0; p + static_cast<std::size_t>(verticesperprimitive) <= indices.size();
             p += static_cast<std::size_t>(verticesperprimitive))
        {
            std::uint32_t a = indices[p], b = indices[p + 1], c = indices[p + 2];
            // The Add calls accept indices without comparing them with the vertices, so one out of
            // range is met here and its primitive passed over.
            if (a >= n || b >= n || c >= n) continue;
            if (a == b || b == c || a == c) continue;
            if (done[a] && done[b] && done[c]) continue;
            const GMFVertex &v0 = vertices[a], &v1 = vertices[b], &v2 = vertices[c];
            float e1[3], e2[3];
            for (int k = 0; k < 3; ++k)
            {
                e1[k] = v1.position[k] - v0.position[k];
                e2[k] = v2.position[k] - v0.position[k];
            }
            float ds1 = v1.texcoords[0] - v0.texcoords[0], dt1 = v1.texcoords[1] - v0.texcoords[1];
            float ds2 = v2.texcoords[0] - v0.texcoords[0], dt2 = v2.texcoords[1] - v0.texcoords[1];
            float r = ds1 * dt2 - ds2 * dt1;
            // The corners have no area in texture space, so no direction can be derived; a later
            // primitive may still supply these vertices.
            if (r == 0) continue;
            float t[3];
            // The full formula divides by r, but the length is normalised next, so only r's sign
            // matters. With e1 = (1,0,0), e2 = (0,1,0) and texture steps (1,0) and (0,1), r is 1
            // and t is (1,0,0); mirroring the first step to (-1,0) makes r -1 and t (-1,0,0).
            for (int k = 0; k < 3; ++k) t[k] = Sign(r) * (dt2 * e1[k] - dt1 * e2[k]);
            float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            for (int k = 0; k < 3; ++k) t[k] /= length;
            for (std::uint32_t i : {a, b, c})
                if (!done[i])
                {
                    std::memcpy(vertices[i].tangent, t, sizeof t);
                    done[i] = true;
                }
        }
        return true;
    }

    // Keeps the file for AddLod, which passes it on to each lod.
    GMFNode::GMFNode(GMFFile* f, int k) : file(f), kind(k)
    {
        if (!file) return;
        file->nodes.push_back(this);
        index = static_cast<std::int32_t>(file->nodes.size());
    }

    GMFNode::~GMFNode()
    {
        for (auto* lod : lods) delete lod;
    }

    void GMFNode::SetPosition(double x, double y, double z)
    {
        // Each setter raises its own bit: 1 position, 2 angles, 4 quaternion, 8 scale, 16 matrix.
        // No setter clears another's bit, so setting both angles and quaternion leaves 6. Save
        // writes every array whatever the bits say; they tell a reader which were set.
        flags |= 1;
        position[0] = x;
        position[1] = y;
        position[2] = z;
    }

    void GMFNode::SetRotation(float pitch, float yaw, float roll)
    {
        flags |= 2;
        rotation[0] = pitch;
        rotation[1] = yaw;
        rotation[2] = roll;
    }

    void GMFNode::SetRotation(float x, float y, float z, float w)
    {
        flags |= 4;
        quaternion[0] = x;
        quaternion[1] = y;
        quaternion[2] = z;
        quaternion[3] = w;
    }

    void GMFNode::SetScale(double x, double y, double z)
    {
        flags |= 8;
        scale[0] = x;
        scale[1] = y;
        scale[2] = z;
    }

    void GMFNode::SetMatrix(const float m[16])
    {
        flags |= 16;
        for (int i = 0; i < 16; ++i) matrix[i] = m[i];
    }

    void GMFNode::SetMatrix(const double m[16])
    {
        // Both overloads store doubles, in the order given.
        flags |= 16;
        for (int i = 0; i < 16; ++i) matrix[i] = m[i];
    }

    // Raises no flag, unlike the setters above.
    void GMFNode::SetColor(float r, float g, float b, float a)
    {
        color[0] = r;
        color[1] = g;
        color[2] = b;
        color[3] = a;
    }

    GMFLod* GMFNode::AddLod()
    {
        // Only nodes of kind 1 carry lods, so callers have to expect null from the others. The
        // node owns the result and deletes it.
        if (kind != 1) return nullptr;
        lods.push_back(new GMFLod(file));
        return lods.back();
    }

    GMFFile::GMFFile() = default;

    GMFFile::~GMFFile() { Clear(); }

    // Every pointer the file has handed out is invalid after this. The JSON header stays; Load
    // resets it separately.
    void GMFFile::Clear()
    {
        for (auto* n : nodes) delete n;
        for (auto* m : meshes) delete m;
        for (auto* m : materials) delete m;
        nodes.clear();
        meshes.clear();
        materials.clear();
        textures.clear();
    }

    GTFTexture* GMFFile::AddTexture(const GTFTexture& texture)
    {
        // The file keeps a copy, so later changes have to go through the returned pointer, not the
        // caller's texture.
        textures.push_back(texture);
        return &textures.back();
    }

    // The offsets stored are positions in the writer, and Load seeks to them in its own block, so
    // the image has to begin at position 0.
    bool GMFFile::Save(MemWriter& w, int flags)
    {
        w.Write("GMF2", 4);
        w.WriteValue(version);
        // The dump escapes control characters, so the terminating 0 is the first one in the text
        // and Load's ReadString stops at it.
        w.WriteString(header.dump(9), true);
        std::uint64_t slots[4];
        const std::uint64_t counts[4] = {textures.size(), materials.size(), meshes.size(), nodes.size()};
        std::uint64_t offsets[4];
        for (int i = 0; i < 4; ++i)
        {
            w.WriteValue(counts[i]);
            slots[i] = w.GetPosition();
            // A placeholder: a section's place is known only once the ones before it are written.
            w.WriteValue(std::uint64_t(0));
        }
        offsets[0] = w.GetPosition();
        for (auto& t : textures)
        {
            t.version = GTFVersion;
            t.Write(w);
        }
        offsets[1] = w.GetPosition();
        for (auto* m : materials)
            WriteRecord(w, [&] {
                w.WriteWString(m->path, true);
                // A material without data stores a size of 0, and Load then expects no bytes after
                // it.
                w.WriteValue(m->data ? m->size : std::uint64_t(0));
                if (m->data && m->size) w.Write(m->data, m->size);
            });
        offsets[2] = w.GetPosition();
        for (auto* m : meshes)
        {
            // Runs ahead of the record so that the stored bounds match the vertices being written.
            m->UpdateBounds();
            WriteRecord(w, [&] {
                w.WriteValue(m->verticesperprimitive);
                w.WriteValue(m->material);
                w.Write(m->bounds, sizeof m->bounds);
                w.WriteValue(static_cast<std::uint32_t>(m->vertices.size()));
                // Vertices go out as raw memory, so the layout of GMFVertex is part of the format:
                // a changed member changes the file and what older images load as.
                if (!m->vertices.empty()) w.Write(m->vertices.data(), m->vertices.size() * sizeof(GMFVertex));
                w.WriteValue(static_cast<std::uint32_t>(m->indices.size()));
                if (!m->indices.empty()) w.Write(m->indices.data(), m->indices.size() * 4);
                w.WriteValue(std::int32_t(0));
                w.WriteValue(std::int32_t(0));
            });
            if (flags & 1)
            {
                // Flag 1 gives up geometry as soon as it is written, which lowers peak memory;
                // clear() alone would keep the allocation. The mesh is empty afterwards, and so
                // would be its record in a second save.
                std::vector<GMFVertex>().swap(m->vertices);
                std::vector<std::uint32_t>().swap(m->indices);
            }
        }
        offsets[3] = w.GetPosition();
        for (auto* n : nodes)
            WriteRecord(w, [&] {
                w.WriteValue(n->kind);
                w.WriteValue(n->parent);
                w.WriteWString(n->name, true);
                w.WriteValue(n->flags);
                w.Write(n->position, sizeof n->position);
                w.Write(n->rotation, sizeof n->rotation);
                w.Write(n->quaternion, sizeof n->quaternion);
                w.Write(n->scale, sizeof n->scale);
                w.Write(n->matrix, sizeof n->matrix);
                w.Write(n->color, sizeof n->color);
                // The count is written for every kind, as 0 when there are no lods, so the fixed
                // part of a node record has one size.
                std::int32_t lodcount = n->kind == 1 ? static_cast<std::int32_t>(n->lods.size()) : 0;
                w.WriteValue(lodcount);
                if (n->kind == 1)
                    for (auto* lod : n->lods)
                    {
                        w.WriteValue(static_cast<std::int32_t>(lod->meshes.size()));
                        if (!lod->meshes.empty()) w.Write(lod->meshes.data(), lod->meshes.size() * 4);
                    }
            });
        // The offsets are known now and overwrite the placeholders. The position ends behind the
        // last slot, while GetSize still covers the whole image.
        for (int i = 0; i < 4; ++i)
        {
            w.Seek(slots[i]);
            w.WriteValue(offsets[i]);
        }
        return true;
    }

    bool GMFFile::Save(const std::string& path, int flags)
    {
        // The image is completed in memory before the file is opened, so an exception while
        // building it leaves an existing file untouched.
        MemWriter writer;
        Save(writer, flags);
        std::FILE* f = std::fopen(path.c_str(), "w+be");
        if (!f) return false;
        std::size_t written = writer.GetSize() ? std::fwrite(writer.Data(), 1, writer.GetSize(), f) : 0;
        // Closing flushes the buffered bytes and can itself fail, so success needs both a clean
        // close and the full count.
        bool closed = std::fclose(f) == 0;
        return closed && written == writer.GetSize();
    }

    bool GMFFile::Save(const std::u16string& path, int flags) { return Save(ToString(path), flags); }

    // The two paths are not used. Objects are registered as they are made, so after a failure the
    // file holds those read so far, and the next Clear or the destructor deletes them.
    bool GMFFile::Load(MemReader& r, const std::u16string&, const std::u16string&, bool trustaddresses)
    {
        Clear();
        header = nullptr;
        char magic[4];
        // Magic and version take 4 bytes each; a shorter image is refused here instead of throwing
        // in Read.
        if (r.Remaining() < 8) return false;
        r.Read(magic, 4);
        if (std::memcmp(magic, "GMF2", 4) != 0) return false;
        if (r.ReadValue<std::int32_t>() != GMFVersion) return false;
        std::string text = r.ReadString(0);
        if (!text.empty())
        {
            // A header is a small description: nesting beyond the limit is refused, so that no
            // later walk over it (writing, conversion) recurses without bound.
            // (The parser counts the outermost value's contents as depth 1.)
            int deepest = 0;
            auto limit = [&deepest](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                if (depth > deepest) deepest = depth;
                return depth < GMFHeaderDepth;
            };
            header = nlohmann::json::parse(text, limit, false);
            // The callback only drops the value that lies too deep, and the parse could still
            // succeed with the rest, so deepest is needed to refuse the whole header.
            if (header.is_discarded() || deepest >= GMFHeaderDepth)
            {
                header = nullptr;
                return false;
            }
        }
        std::uint64_t counts[4], offsets[4];
        for (int i = 0; i < 4; ++i)
        {
            counts[i] = r.ReadValue<std::uint64_t>();
            offsets[i] = r.ReadValue<std::uint64_t>();
        }

        r.Seek(offsets[0]);
        // Seek accepts any offset, so this also refuses one past the end unless the section is
        // empty.
        if (!Plausible(r, counts[0], GTFHeaderSize)) return false;
        for (std::uint64_t i = 0; i < counts[0]; ++i)
        {
            GTFTexture t;
            r.Read(&t.Header(), GTFHeaderSize);
            // The sign is tested before the cast, which would turn -1 into 2^64 - 1. Bounding the
            // count by the bytes left also bounds the resize below.
            if (t.mipmaps < 0 || !Plausible(r, static_cast<std::uint64_t>(t.mipmaps), GTFMipmapSize)) return false;
            t.mipmaplist.resize(static_cast<std::size_t>(t.mipmaps));
            if (t.mipmaps > 0) r.Read(t.mipmaplist.data(), t.mipmaplist.size() * GTFMipmapSize);
            // Addresses in bytes from outside this process would be reads of arbitrary memory.
            if (!trustaddresses)
                for (auto& m : t.mipmaplist) m.data = nullptr;
            textures.push_back(std::move(t));
        }

        r.Seek(offsets[1]);
        // The smallest material: 8 bytes of length, 2 for the terminator of an empty path and 8
        // for the data size.
        if (!Plausible(r, counts[1], 18)) return false;
        for (std::uint64_t i = 0; i < counts[1]; ++i)
        {
            Record record;
            if (!BeginRecord(r, record)) return false;
            auto* m = new GMFMaterial(this);
            m->path = r.ReadWString(0);
            std::uint64_t size = r.ReadValue<std::uint64_t>();
            // Tested before malloc, so a false size cannot ask for more memory than the image has
            // bytes.
            if (size > r.Remaining()) return false;
            if (size > 0)
            {
                m->data = std::malloc(static_cast<std::size_t>(size));
                if (!m->data) return false;
                m->owned = true;
                m->size = size;
                r.Read(m->data, size);
            }
            if (!EndRecord(r, record)) return false;
        }

        r.Seek(offsets[2]);
        if (!Plausible(r, counts[2], 8 + 4 + 4 + 52 + 4 + 4)) return false;
        for (std::uint64_t i = 0; i < counts[2]; ++i)
        {
            Record record;
            if (!BeginRecord(r, record)) return false;
            auto* m = new GMFMesh(this, 3);
            m->reserved = 4;
            m->verticesperprimitive = r.ReadValue<std::int32_t>();
            m->material = r.ReadValue<std::int32_t>();
            r.Read(m->bounds, sizeof m->bounds);
            std::uint32_t vertexcount = r.ReadValue<std::uint32_t>();
            // Read is called here only to fail: the count exceeds what is left, so it throws
            // before touching the null destination and the resize is never reached. The index
            // count below is handled likewise.
            if (vertexcount > r.Remaining() / sizeof(GMFVertex)) r.Read(nullptr, std::uint64_t(vertexcount) * sizeof(GMFVertex));
            m->vertices.resize(vertexcount);
            if (vertexcount) r.Read(m->vertices.data(), std::uint64_t(vertexcount) * sizeof(GMFVertex));
            std::uint32_t indexcount = r.ReadValue<std::uint32_t>();
            if (indexcount > r.Remaining() / 4) r.Read(nullptr, std::uint64_t(indexcount) * 4);
            m->indices.resize(indexcount);
            if (indexcount) r.Read(m->indices.data(), std::uint64_t(indexcount) * 4);
            // Save ends a mesh with two integers; one is read here and EndRecord steps over the
            // other.
            r.ReadValue<std::int32_t>();
            if (!EndRecord(r, record)) return false;
        }

        r.Seek(offsets[3]);
        // The fixed fields add up to 246 bytes, counting 2 for the terminator of an empty name and
        // 4 for the lod count.
        if (!Plausible(r, counts[3], 8 + 4 + 4 + 2 + 4 + 24 + 12 + 16 + 24 + 128 + 16 + 4)) return false;
        for (std::uint64_t i = 0; i < counts[3]; ++i)
        {
            Record record;
            if (!BeginRecord(r, record)) return false;
            std::int32_t kind = r.ReadValue<std::int32_t>();
            auto* n = new GMFNode(this, kind);
            n->parent = r.ReadValue<std::int32_t>();
            n->name = r.ReadWString(0);
            n->flags = r.ReadValue<std::int32_t>();
            r.Read(n->position, sizeof n->position);
            r.Read(n->rotation, sizeof n->rotation);
            r.Read(n->quaternion, sizeof n->quaternion);
            r.Read(n->scale, sizeof n->scale);
            r.Read(n->matrix, sizeof n->matrix);
            r.Read(n->color, sizeof n->color);
            if (kind == 1)
            {
                std::int32_t lodcount = r.ReadValue<std::int32_t>();
                // Each lod begins with a 4-byte mesh count, and each mesh index also takes 4
                // bytes, hence the minimum in both tests.
                if (lodcount < 0 || !Plausible(r, static_cast<std::uint64_t>(lodcount), 4)) return false;
                for (std::int32_t l = 0; l < lodcount; ++l)
                {
                    // Not null, since this branch is entered only for kind 1.
                    auto* lod = n->AddLod();
                    std::int32_t meshcount = r.ReadValue<std::int32_t>();
                    if (meshcount < 0 || !Plausible(r, static_cast<std::uint64_t>(meshcount), 4)) return false;
                    lod->meshes.resize(static_cast<std::size_t>(meshcount));
                    if (meshcount) r.Read(lod->meshes.data(), lod->meshes.size() * 4);
                }
            }
            // For other kinds the lod count was not read, and this moves past it.
            if (!EndRecord(r, record)) return false;
        }
        return true;
    }
}
