/*
 * Owns the GPU buffers that draws share and fills them from the rendering thread's pending data.
 * Update writes the world block, then the marked node and material records and the queued meshes;
 * visibility lists and bones have their own upload calls. Node records and the world block share
 * storage[1], which the uniform-block and texel-buffer functions also read, so they belong after
 * Update. Bones alternate between storage[4] and storage[5], with manager.bonebuffer naming the
 * one to write next. Bind puts the buffers on their binding points and describes the vertex
 * layout.
 */
#include "Rendering/OpenGL/SharedBuffers.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "Core/Buffer.h"
#include "Engine/IDSystem.h"
#include "Render/BonePatch.h"
#include "Render/NodeRecords.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderNode.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "Render/VisibilityListLink.h"
#include "Rendering/OpenGL/GLNames.h"
#include "Rendering/OpenGL/GPUBuffer.h"

namespace Korvelund::Render
{
    namespace
    {
        // Buffer sizes and offsets are handed over as 32-bit values, so byte counts are worked out
        // in 64 bits and compared with this before they are narrowed.
        constexpr std::uint64_t Limit = std::numeric_limits<std::uint32_t>::max();

        template <class T> std::uint64_t Bytes(const std::vector<T>& v) { return std::uint64_t(v.size()) * sizeof(T); }

        // The upload's ranges and counts in the mesh's record of what was written, and its
        // positions' bounds when they are finite and both lists name only its vertices.
        void NoteWritten(const MeshUpload& u, MeshPlacement& mesh)
        {
            auto& w = mesh.written;
            w.vertexbase = mesh.vertexbase;
            w.indexbase = mesh.indexbase;
            w.secondindexbase = mesh.secondindexbase;
            w.indices = u.indices.size();
            // A mesh without a place for its second list had none of it written, so its count is
            // recorded as zero.
            w.secondindices = mesh.secondindexbase >= 0 ? u.secondindices.size() : 0;
            if (u.vertices.empty()) return;
            const std::uint64_t n = u.vertices.size();
            // One index past the vertices means a draw could reach data outside this upload, so
            // the function leaves before bounded is set.
            for (const auto* list : {&u.indices, &u.secondindices})
                for (const std::uint32_t i : *list)
                    if (i >= n) return;
            float lo[3], hi[3];
            for (int k = 0; k < 3; ++k) lo[k] = hi[k] = u.vertices[0].position[k];
            for (const GPUVertex& v : u.vertices)
                for (int k = 0; k < 3; ++k)
                {
                    const float p = v.position[k];
                    // A NaN or infinity would make the minimum and maximum meaningless, so such a
                    // mesh gets no bounds at all.
                    if (!std::isfinite(p)) return;
                    lo[k] = std::min(lo[k], p);
                    hi[k] = std::max(hi[k], p);
                }
            std::copy_n(lo, 3, w.lo);
            std::copy_n(hi, 3, w.hi);
            w.bounded = true;
            using W = MeshPlacement::Written;
            // Small meshes also keep their positions and indices in main memory, three floats per
            // vertex, so 4 vertices give 12 values. This comes after the checks above, so the kept
            // indices all name a kept vertex.
            if (n <= W::SmallVertices && u.indices.size() <= W::SmallIndices && w.secondindices <= W::SmallIndices)
            {
                w.positions.reserve(std::size_t(n) * 3);
                for (const GPUVertex& v : u.vertices) w.positions.insert(w.positions.end(), v.position, v.position + 3);
                w.indices1 = u.indices;
                if (mesh.secondindexbase >= 0) w.indices2 = u.secondindices;
            }
        }

        // Stores values in buffer when they are not empty and differ from before in length or
        // bytes; true when it stored them.
        template <class T> bool Replace(GPUBuffer& buffer, std::span<const T> values, const std::span<const T>* before)
        {
            // An empty or oversized list leaves the buffer's old contents in place. The comparison
            // is against before and not the buffer itself, so before must be the list that was
            // stored last.
            const std::uint64_t size = values.size_bytes();
            if (size == 0 || size > Limit) return false;
            if (before && before->size() == values.size() && std::memcmp(before->data(), values.data(), size) == 0)
                return false;
            buffer.SetData(values.data(), static_cast<std::uint32_t>(size));
            return true;
        }
    }

    SharedBuffers::SharedBuffers()
    {
        // Only the first two storage buffers start with room; the others begin at zero bytes and
        // get their size from the first upload.
        const std::uint32_t capacities[8] = {131072, 4194304, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 8; ++i) storage[i] = std::make_shared<GPUBuffer>(capacities[i], GL_SHADER_STORAGE_BUFFER);
        vertex = std::make_shared<GPUBuffer>(786432, GL_ARRAY_BUFFER);
        index = std::make_shared<GPUBuffer>(32768, GL_ELEMENT_ARRAY_BUFFER);
        indirect = std::make_shared<GPUBuffer>(20480, GL_DRAW_INDIRECT_BUFFER);
        GLuint views[2] = {};
        glCreateTextures(GL_TEXTURE_BUFFER, 2, views);
        for (GLuint v : views) NoteGLName(GLKind::Texture, v);
        recordtexels = views[0];
        clustertexels = views[1];
    }

    // Deleting GL names needs a current context, which a destructor cannot count on, so the names
    // are queued under the lock. Without a manager there is no queue to put them in.
    SharedBuffers::~SharedBuffers()
    {
        auto* m = RenderingThreadManager::Instance();
        if (!m) return;
        std::lock_guard guard(m->deletionlock);
        for (GLuint v : {recordtexels, clustertexels})
            if (v) m->releasetextures.push_back(v);
    }

    // The buffers are attached again on each call, so a storage buffer that has got another GL
    // name since the last one is picked up. A record texel is 16 bytes, a cluster texel one 32-bit
    // integer.
    void SharedBuffers::BindLightTexels()
    {
        if (!recordtexels || !clustertexels) return;
        glTextureBuffer(recordtexels, GL_RGBA32UI, storage[1]->GetHandle());
        glTextureBuffer(clustertexels, GL_R32I, storage[3]->GetHandle());
        glBindTextureUnit(RecordTexelUnit, recordtexels);
        glBindTextureUnit(ClusterTexelUnit, clustertexels);
    }

    // Tells whether both buffers can be read in full through a buffer texture, whose size the
    // driver limits in texels. The record buffer's initial 4194304 bytes are 262144 texels of 16
    // bytes, so a driver limit of 65536 gives false.
    bool SharedBuffers::LightTexelsFit()
    {
        if (!texelslimit)
        {
            GLint limit = 0;
            glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &limit);
            // Zero means not asked yet, so the stored limit is at least 1 and the query runs once.
            texelslimit = std::max<GLint>(limit, 1);
        }
        return recordtexels && clustertexels && std::int64_t(storage[1]->GetSize() / 16) <= texelslimit &&
               std::int64_t(storage[3]->GetSize() / 4) <= texelslimit;
    }

    // Grows by three tenths or straight to the need, whichever is more: 1000 bytes become 1300 for
    // a need of 1100 and 2000 for a need of 2000. A buffer of zero bytes gets exactly what is
    // needed, and nothing ever shrinks.
    std::uint64_t SharedBuffers::GrowSize(std::uint64_t capacity, std::uint64_t needed)
    {
        if (capacity >= needed) return capacity;
        return std::max(needed, static_cast<std::uint64_t>(static_cast<double>(capacity) * 1.3));
    }

    // False means the need does not fit 32 bits and the buffer is untouched. Callers then write
    // only some ranges, so they depend on Resize keeping the bytes already there.
    bool SharedBuffers::Grow(GPUBuffer& buffer, std::uint64_t needed)
    {
        if (needed > Limit) return false;
        const std::uint64_t size = GrowSize(buffer.GetSize(), needed);
        // The extra three tenths can pass the 32-bit range even when the need does not, hence the
        // second cap.
        if (size != buffer.GetSize()) buffer.Resize(static_cast<std::uint32_t>(std::min(size, Limit)));
        return true;
    }

    // Bones for the frame have to be uploaded before this: the block's bone word is taken from
    // manager.bonebuffer, which each bone upload flips.
    void SharedBuffers::Update(RenderingThreadManager& manager)
    {
        // The current render world's block (zero without one).
        static_assert(sizeof(manager.worldinfo) == WorldBlockSize);
        // Word 8: the bone buffer written last (4 or 5), the one the shaders read.
        manager.worldinfo.SetBits(BoneBufferWord, LastBoneBinding(manager.bonebuffer));
        storage[1]->Write(0, manager.worldinfo.words.data(), WorldBlockSize);
        UploadNodes(manager);
        UploadMaterials(manager.materialrecords);
        UploadMeshes(manager.meshuploads);
        // Makes earlier shader writes visible to whatever reads the buffers next, whichever way it
        // reads them.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    // Writes only the marked runs, in units of 64 bytes: 3 units from unit 10 are 192 bytes at
    // offset 640. The buffer is grown once, to the end of the last marked unit, so no write inside
    // the callback can pass its end.
    void SharedBuffers::UploadNodes(RenderingThreadManager& manager)
    {
        auto& records = manager.noderecords;
        if (!records.CountMarked()) return;
        auto& buffer = *storage[1];
        if (!Grow(buffer, std::uint64_t(records.MarkedEnd()) * 64)) return records.ClearMarks();
        records.TakeRuns([&](int first, const float* run, int units) {
            buffer.Write(static_cast<std::uint32_t>(std::uint64_t(first) * 64), run, static_cast<std::uint32_t>(std::uint64_t(units) * 64));
        });
    }

    void SharedBuffers::UploadMaterials(MaterialRecords& records)
    {
        if (!records.CountMarked()) return;
        auto& buffer = *storage[2];
        // Records that cannot fit 32-bit offsets are dropped together with their marks, so the
        // same failure is not repeated on each update.
        if (!Grow(buffer, std::uint64_t(records.MarkedEnd()) * MaterialRecordSize)) return records.ClearMarks();
        // Without bindless textures the texture-handle words (bytes 96-223) hold the bound
        // slots' markers: the draw code binds slot k to unit 16 + k (RenderMaterial::BindTextures).
        records.TakeRuns([&](int first, const GPUMaterial* run, int count) {
            buffer.Write(static_cast<std::uint32_t>(std::uint64_t(first) * MaterialRecordSize), run,
                         static_cast<std::uint32_t>(std::uint64_t(count) * MaterialRecordSize));
        });
    }

    void SharedBuffers::UploadMeshes(std::vector<MeshUpload>& pending)
    {
        // The queue is moved out and then cleared, because a moved-from vector is not guaranteed
        // to be empty. The local vector has to live to the end, as the placed entries point into
        // it.
        auto uploads = std::move(pending);
        pending.clear();
        // A placed record: the mesh is alive and has a vertex and an index range.
        struct Placed
        {
            const MeshUpload* upload;
            std::shared_ptr<MeshPlacement> mesh;
        };
        std::vector<Placed> placed;
        placed.reserve(uploads.size());
        std::uint64_t vertexneed = 0, indexneed = 0;
        for (const auto& u : uploads)
        {
            // The lock keeps the mesh alive until its record is filled in; a mesh that died or
            // lost its place while queued is skipped.
            auto mesh = u.mesh.lock();
            if (!mesh || mesh->vertexbase < 0 || mesh->indexbase < 0) continue;
            vertexneed = std::max(vertexneed, (std::uint64_t(mesh->vertexbase) + u.vertices.size()) * VertexSize);
            indexneed = std::max(indexneed, (std::uint64_t(mesh->indexbase) + u.indices.size()) * 4);
            placed.push_back({&u, std::move(mesh)});
        }
        if (placed.empty()) return;
        // One growth to the largest end spares a resize per mesh. The results are not needed,
        // since each write below checks its own range, and a mesh that fits still goes up when
        // another does not.
        Grow(*vertex, vertexneed);
        Grow(*index, indexneed);
        for (const auto& [u, mesh] : placed)
        {
            const auto write = [](GPUBuffer& buffer, std::uint64_t offset, const void* data, std::uint64_t size) {
                if (size == 0) return true;
                if (!Grow(buffer, offset + size)) return false;
                buffer.Write(static_cast<std::uint32_t>(offset), data, static_cast<std::uint32_t>(size));
                return true;
            };
            // The old record is dropped before the first write, so a mesh whose upload fails part
            // way does not keep bounds that belong to earlier data.
            mesh->written = MeshPlacement::Written();
            bool whole = write(*vertex, std::uint64_t(mesh->vertexbase) * VertexSize, u->vertices.data(), Bytes(u->vertices));
            // The write stands before && so that it runs even when the vertices failed; the other
            // order would skip it.
            whole = write(*index, std::uint64_t(mesh->indexbase) * 4, u->indices.data(), Bytes(u->indices)) && whole;
            // Second indices were left out of the need computed above, so this write may have to
            // grow the index buffer itself.
            if (mesh->secondindexbase >= 0)
                whole = write(*index, std::uint64_t(mesh->secondindexbase) * 4, u->secondindices.data(), Bytes(u->secondindices)) &&
                        whole;
            // The extra values do not count towards whole, because the record below describes
            // vertices and indices only.
            if (!u->values.empty() && mesh->extrabase >= 0)
                write(*storage[6], std::uint64_t(mesh->extrabase) * 4, u->values.data(), Bytes(u->values));
            if (whole) NoteWritten(*u, *mesh);
        }
    }

    // previous must be the list uploaded just before this one, or null to store everything. Each
    // of the three streams is compared by itself, so a change in the clusters alone sends only
    // those, and the counters tell how often each was sent.
    void SharedBuffers::UploadVisibilityList(const VisibilityListLink& list, const VisibilityListLink* previous)
    {
        const auto stream = list.GetDrawStream();
        const auto clusters = list.GetClusterStream();
        const auto commands = list.GetDrawCommands();
        std::span<const std::uint16_t> oldstream;
        std::span<const std::int32_t> oldclusters;
        std::span<const std::uint32_t> oldcommands;
        if (previous)
        {
            oldstream = previous->GetDrawStream();
            oldclusters = previous->GetClusterStream();
            oldcommands = previous->GetDrawCommands();
        }
        if (Replace(*storage[0], stream, previous ? &oldstream : nullptr)) ++listuploads[0];
        if (Replace(*storage[3], clusters, previous ? &oldclusters : nullptr)) ++listuploads[1];
        if (Replace(*indirect, commands, previous ? &oldcommands : nullptr)) ++listuploads[2];
    }

    // Copies what lies inside the source and fills the rest with zeros, so a reader sees a
    // complete record. With a source of 100 bytes, offset 80 and 32 bytes wanted, 20 are copied
    // and 12 cleared. A negative offset clears everything. The clear works on 32-bit texels, so
    // its start and length must be multiples of 4.
    void SharedBuffers::CopyOrZero(std::uint32_t from, std::uint64_t size, std::int64_t offset, std::uint32_t to, std::uint64_t at,
                                   std::uint64_t bytes)
    {
        const std::uint64_t start = std::uint64_t(std::max<std::int64_t>(offset, 0));
        const std::uint64_t inside = offset >= 0 && start < size ? std::min<std::uint64_t>(bytes, size - start) : 0;
        if (from && inside) glCopyNamedBufferSubData(from, to, GLintptr(start), GLintptr(at), GLsizeiptr(inside));
        if (inside < bytes)
            glClearNamedBufferSubData(to, GL_R32UI, GLintptr(at + inside), GLsizeiptr(bytes - inside), GL_RED_INTEGER,
                                      GL_UNSIGNED_INT, nullptr);
    }

    // Binds a record as a uniform block straight from the storage buffer when its offset meets the
    // driver's alignment and it lies fully inside. With an alignment of 256, camera 4 (byte 256)
    // is bound in place, while camera 3 (byte 192) goes through the copy.
    void SharedBuffers::BindRecord(std::uint32_t binding, int from, std::int64_t offset, std::uint32_t bytes,
                                   std::shared_ptr<GPUBuffer>& copy)
    {
        const GLuint records = storage[std::size_t(from)]->GetHandle();
        const std::uint64_t size = storage[std::size_t(from)]->GetSize();
        if (!uniformalignment) glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uniformalignment);
        const std::uint64_t at = std::uint64_t(std::max<std::int64_t>(offset, 0));
        if (offset >= 0 && records && uniformalignment > 0 && at % std::uint64_t(uniformalignment) == 0 && at + bytes <= size)
        {
            glBindBufferRange(GL_UNIFORM_BUFFER, binding, records, GLintptr(at), bytes);
            return;
        }
        // One copy buffer per block is enough, since GL runs the copies in order with the draws.
        // It is a snapshot: later changes to the record show only after the next bind.
        if (!copy) copy = std::make_shared<GPUBuffer>(bytes, GL_UNIFORM_BUFFER);
        const GLuint name = copy->GetHandle();
        CopyOrZero(records, size, offset, name, 0, bytes);
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, name);
    }

    void SharedBuffers::BindCameraRecord(int camera)
    {
        // A negative index becomes offset -1, which binds a block of zeros instead of some other
        // record.
        BindRecord(0, 1, camera < 0 ? -1 : std::int64_t(camera) * 64, CameraRecordBytes, camerarecord);
    }

    void SharedBuffers::BindWorldBlock() { BindRecord(1, 1, 0, WorldBlockSize, worldblock); }

    void SharedBuffers::BindMaterialRecord(int material)
    {
        BindRecord(2, 2, material < 0 ? -1 : std::int64_t(material) * MaterialRecordSize, MaterialRecordSize, materialrecord);
    }

    // Reads the directional lights' record indices out of the cluster stream. With gridoffset 100,
    // stream[100] = 20 leads to the count at stream[120] and the indices from stream[121] on. A
    // word outside the stream reads as -1, which ends up as no lights.
    std::vector<int> SharedBuffers::DirectionalLights(std::span<const std::int32_t> stream, std::uint32_t gridoffset,
                                                      std::uint64_t recordbytes)
    {
        const auto word = [&](std::int64_t at) -> std::int64_t {
            const std::int64_t w = std::int64_t(gridoffset) + at;
            return at >= 0 && w < std::int64_t(stream.size()) ? stream[std::size_t(w)] : -1;
        };
        std::vector<int> lights;
        const std::int64_t directional = word(0);
        if (directional <= 0) return lights;
        // As many as the shaders take from a block, each whole record past the world block.
        const std::int64_t count = std::min<std::int64_t>(word(directional), 4096);
        const std::int64_t units = std::int64_t(recordbytes / 16);
        for (std::int64_t k = 0; k < count; ++k)
        {
            const std::int64_t light = word(directional + 1 + k);
            // Sizes are compared in units of 16 bytes, four to a record unit. Light 8 needs (8 +
            // 14) * 4 = 88 of them, so the buffer must hold at least 1408 bytes for it to count.
            if (light >= 2 && (light + 14) * 4 <= units) lights.push_back(int(light));
        }
        return lights;
    }

    // Forgets the keys but keeps the buffers, which the next fills overwrite from the front.
    void SharedBuffers::ResetDirectionalBlocks() { directionalused = 0; }

    // Gathers each light's record and those of its four cascades into one uniform block, after a
    // 16-byte header with the count. A key that was filled since the last reset is left alone. The
    // records are copied from storage[1], so the node upload has to come first.
    void SharedBuffers::FillDirectionalBlock(const void* key, const std::vector<int>& lights, const NodeRecords& records)
    {
        for (std::size_t i = 0; i < directionalused; ++i)
            if (directionalblocks[i].first == key) return;
        if (directionalused == directionalblocks.size())
            directionalblocks.emplace_back(nullptr, std::make_shared<GPUBuffer>(DirectionalBlockBytes, GL_UNIFORM_BUFFER));
        auto& [owner, block] = directionalblocks[directionalused++];
        owner = key;
        const GLuint to = block->GetHandle();
        // Lights past the block's capacity are left out, and the header holds the reduced count,
        // so readers stay within what was filled.
        const std::size_t count = std::min(lights.size(), DirectionalBlockLights);
        const std::int32_t header[4] = {std::int32_t(count), 0, 0, 0};
        block->Write(0, header, sizeof(header));
        const GLuint from = storage[1]->GetHandle();
        // Storage reads past the buffer's last whole word give zeros.
        const std::uint64_t size = storage[1]->GetSize() & ~std::uint64_t(3);
        const auto copy = [&](std::int64_t record, std::uint32_t at) {
            CopyOrZero(from, size, record < 0 ? -1 : record * 64, to, at, DirectionalRecordBytes);
        };
        for (std::size_t l = 0; l < count; ++l)
        {
            const int light = lights[l];
            // Each light takes five records in a row: light 1 starts at 16 + 5 *
            // DirectionalRecordBytes, and its cascade 2 lies three records after that.
            const std::uint32_t base = 16 + std::uint32_t(l) * 5 * DirectionalRecordBytes;
            copy(light, base);
            // Row 0 of the light's view-projection: its cascades' record indices.
            std::int32_t ids[4] = {-1, -1, -1, -1};
            // The row holds integers in float storage, so the bits are copied and not converted.
            // If the row is unavailable the indices stay -1 and the cascades are filled with
            // zeros.
            if (const float* row = records.Units(light + 6, 1)) std::memcpy(ids, row, sizeof(ids));
            for (int k = 0; k < 4; ++k) copy(ids[k], base + std::uint32_t(k + 1) * DirectionalRecordBytes);
        }
    }

    // False means no block was filled for the key since the last reset; binding 3 then keeps what
    // it had.
    bool SharedBuffers::BindDirectionalBlock(const void* key)
    {
        for (std::size_t i = 0; i < directionalused; ++i)
            if (directionalblocks[i].first == key)
            {
                glBindBufferBase(GL_UNIFORM_BUFFER, 3, directionalblocks[i].second->GetHandle());
                return true;
            }
        return false;
    }

    void SharedBuffers::Bind(std::uint32_t vertexarray)
    {
        for (GLuint i = 0; i < 8; ++i) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, storage[i]->GetHandle());
        glBindBuffer(GL_ARRAY_BUFFER, vertex->GetHandle());
        if (vertexarray)
        {
            glBindVertexArray(vertexarray);
            struct Attribute
            {
                GLint components;
                GLenum type;
                GLuint offset;
                bool integer;
            };
            // The offsets are packed: 3 floats end at byte 12, 4 more at 28, two integers at 36,
            // and three groups of four bytes at 48. They have to match GPUVertex member for
            // member.
            static constexpr Attribute layout[6] = {{3, GL_FLOAT, 0, false},         {4, GL_FLOAT, 12, false},
                                                    {2, GL_UNSIGNED_INT, 28, true},  {4, GL_UNSIGNED_BYTE, 36, true},
                                                    {4, GL_UNSIGNED_BYTE, 40, true}, {4, GL_UNSIGNED_BYTE, 44, true}};
            for (GLuint i = 0; i < 6; ++i)
            {
                const auto& a = layout[i];
                glEnableVertexArrayAttrib(vertexarray, i);
                // The integer format hands the values to the shader as integers; the other call
                // would turn them into floats.
                if (a.integer)
                    glVertexArrayAttribIFormat(vertexarray, i, a.components, a.type, a.offset);
                else
                    glVertexArrayAttribFormat(vertexarray, i, a.components, a.type, GL_FALSE, a.offset);
                glVertexArrayAttribBinding(vertexarray, i, 0);
            }
            glVertexArrayVertexBuffer(vertexarray, 0, vertex->GetHandle(), 0, VertexSize);
            glVertexArrayElementBuffer(vertexarray, index->GetHandle());
        }
        // The element buffer binding belongs to the bound vertex array, so this has to come after
        // glBindVertexArray.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index->GetHandle());
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, indirect->GetHandle());
    }

    // Stores the whole bone data in the buffer whose turn it is and flips the turn. Empty or
    // oversized data returns before the flip, so the buffer written last stays the current one.
    void SharedBuffers::UpdateBones(RenderingThreadManager& manager, const Buffer& data)
    {
        const std::uint64_t size = data.GetSize();
        if (size == 0 || size > Limit) return;
        const auto bytes = static_cast<std::uint32_t>(size);
        auto& target = storage[4 + (manager.bonebuffer & 1)];
        const bool grown = target->GetSize() < bytes;
        target->SetData(const_cast<Buffer&>(data).Data(), bytes);
        manager.bonebuffer = (manager.bonebuffer & 1) ^ 1;
        if (!grown) return;
        // After the flip this is the buffer to be written next. It is brought to the same size,
        // its new tail filled from the fresh data: at 1000 bytes with 1300 needed, bytes 1000 to
        // 1299 are copied.
        auto& other = storage[4 + manager.bonebuffer];
        const std::uint32_t old = other->GetSize();
        if (old >= bytes) return;
        other->Resize(bytes);
        target->CopyTo(old, bytes - old, other, old);
    }

    // Writes only the given spans into the buffer whose turn it is. That buffer was last written
    // two uploads ago, so the spans must also cover what changed in the upload between. A size
    // that differs from the data's falls back to a full upload.
    void SharedBuffers::WriteBones(RenderingThreadManager& manager, const Buffer& data, const BoneSpan* spans, std::size_t count)
    {
        auto& target = storage[4 + (manager.bonebuffer & 1)];
        if (target->GetSize() != data.GetSize()) return UpdateBones(manager, data);
        const std::uint8_t* bytes = const_cast<Buffer&>(data).Data();
        const auto fits = [&](const BoneSpan& span) { return std::uint64_t(span.offset) + span.bytes <= data.GetSize(); };
        // Many spans (a slot each, typically) go through one mapping of the range they cover
        // rather than a driver call each; the bytes between them stay as they are.
        std::uint8_t* mapped = nullptr;
        std::uint32_t first = 0;
        if (count > 2 && target->GetHandle())
        {
            std::uint64_t end = 0;
            first = std::numeric_limits<std::uint32_t>::max();
            for (std::size_t i = 0; i < count; ++i)
                if (fits(spans[i]) && spans[i].bytes)
                {
                    first = std::min(first, spans[i].offset);
                    end = std::max(end, std::uint64_t(spans[i].offset) + spans[i].bytes);
                }
            // With no usable span end stays 0 and first at its maximum, so nothing is mapped.
            // Spans at 64, 256 and 512 of 64 bytes each map bytes 64 to 575, and the second goes
            // to mapped + 192.
            if (end > first)
                mapped = static_cast<std::uint8_t*>(
                    glMapNamedBufferRange(target->GetHandle(), first, GLsizeiptr(end - first), GL_MAP_WRITE_BIT));
        }
        for (std::size_t i = 0; i < count; ++i)
        {
            if (!fits(spans[i]) || !spans[i].bytes) continue;
            if (mapped)
                std::memcpy(mapped + (spans[i].offset - first), bytes + spans[i].offset, spans[i].bytes);
            else
                target->Write(spans[i].offset, bytes + spans[i].offset, spans[i].bytes);
        }
        // GL must not draw from a buffer under an ordinary mapping, so it ends before the turn is
        // flipped.
        if (mapped) glUnmapNamedBuffer(target->GetHandle());
        manager.bonebuffer = (manager.bonebuffer & 1) ^ 1;
    }
}
