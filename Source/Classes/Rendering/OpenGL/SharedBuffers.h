// The buffers all scene data reaches the GPU through: eight shader storage buffers (0 visibility
// 16-bit values, 1 world block and node records, 2 material records, 3 visibility 32-bit values,
// 4 and 5 bone data, 6 per-mesh values, 7 spare), the vertex, index and indirect-draw buffers.
// Made at GL start-up; rendering thread only.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace Korvelund
{
    class Buffer;
}

namespace Korvelund::Render
{
    class GPUBuffer;
    struct BoneSpan;
    class MaterialRecords;
    struct MeshUpload;
    class NodeRecords;
    class RenderNode;
    class RenderWorld;
    class RenderingThreadManager;
    class VisibilityListLink;

    class SharedBuffers
    {
    public:
        static constexpr std::uint32_t WorldBlockSize = 128;
        static constexpr std::uint32_t MaterialRecordSize = 224;
        static constexpr std::uint32_t VertexSize = 48;
        // The world-block word that names the bone buffer the shaders read.
        static constexpr int BoneBufferWord = 8;
        // The storage binding (4 or 5) that the last bone upload wrote, for the manager's
        // bone-buffer index (the one the next upload writes).
        static constexpr std::uint32_t LastBoneBinding(int bonebuffer) { return 4u + std::uint32_t((bonebuffer & 1) ^ 1); }

        SharedBuffers();
        SharedBuffers(const SharedBuffers&) = delete;
        SharedBuffers& operator=(const SharedBuffers&) = delete;
        ~SharedBuffers();

        // The capacity a buffer of capacity grows to for needed bytes: the larger of needed and
        // capacity × 1.3; capacity itself when it is enough.
        static std::uint64_t GrowSize(std::uint64_t capacity, std::uint64_t needed);
        // Grows buffer by that rule; false when needed does not fit in 32 bits.
        static bool Grow(GPUBuffer& buffer, std::uint64_t needed);

        // The frame's uploads: the world block (the manager's worldinfo, with word 8 naming the
        // bone buffer written last), the
        // changed materials, then the pending mesh uploads in two passes (sizes first, so each
        // of the vertex and index buffers grows at most once), then one memory barrier.
        void Update(RenderingThreadManager& manager);
        // Binds storage 0-7, and the vertex layout, vertex and index buffers on vertexarray.
        void Bind(std::uint32_t vertexarray);
        // The bytes of a camera's record the fragment programs read as the uniform block
        // "PassCameraRecord": its node part up to its view-projection.
        static constexpr std::uint32_t CameraRecordBytes = 0x1C0;
        // Binds CameraRecordBytes of storage 1 from the record at unit `camera` as uniform block
        // 0: the range itself, or where that cannot be bound (unaligned, past the buffer's end)
        // a copy of its bytes in storage, zeros past the end.
        void BindCameraRecord(int camera);
        // Binds material record `material` of storage 2 as uniform block 2, the same way.
        void BindMaterialRecord(int material);
        // Binds the world block (the first WorldBlockSize bytes of storage 1) as uniform block 1.
        void BindWorldBlock();
        // Uniform block 3 of the PBR fragment programs ("PassDirectionalLights"): a count, then
        // the first DirectionalRecordBytes of the camera's directional light's record and of its
        // four cascades' records (zeros for none), as many lights as DirectionalBlockLights.
        static constexpr std::uint32_t DirectionalRecordBytes = 52 * 16;
        static constexpr std::size_t DirectionalBlockLights = 1;
        static constexpr std::uint32_t DirectionalBlockBytes = 16 + 5 * DirectionalRecordBytes;
        // The directional lights a camera's fragments add, as its programs read them from storage:
        // the record indices of the directional block of its light grid (from gridoffset in the
        // cluster stream; words outside the stream read as -1), in order, those whose records lie
        // in storage 1 of recordbytes bytes.
        static std::vector<int> DirectionalLights(std::span<const std::int32_t> stream, std::uint32_t gridoffset,
                                                  std::uint64_t recordbytes);
        // The frame's blocks start empty: each camera's is filled again.
        void ResetDirectionalBlocks();
        // Fills the block of camera `key` for the frame, once, with lights (no more than
        // DirectionalBlockLights; the count alone for none): the bytes from storage 1, the cascades'
        // record indices (floats 96-99 of a light's record) from records, the rendering thread's
        // copy of it.
        void FillDirectionalBlock(const void* key, const std::vector<int>& lights, const NodeRecords& records);
        // Binds the block filled for `key` as uniform block 3; false when none was filled this frame.
        bool BindDirectionalBlock(const void* key);

        // Texel views of storage 1 (RGBA32UI, a 16-byte row each) on unit RecordTexelUnit and of
        // storage 3 (R32I) on unit ClusterTexelUnit, through which the fragment programs read
        // the lights of their clusters (attached again each time, so they follow the buffers).
        static constexpr std::uint32_t ClusterTexelUnit = 9, RecordTexelUnit = 10;
        void BindLightTexels();
        // Whether the views show all of storage 1 and 3 (GL_MAX_TEXTURE_BUFFER_SIZE texels at most).
        bool LightTexelsFit();

        // Stores the data in storage 4 or 5 (by the manager's bone-buffer index) and toggles the
        // index; when that grew the buffer, the other one grows too and takes the new bytes.
        void UpdateBones(RenderingThreadManager& manager, const Buffer& data);
        // Only the spans of data (ascending, within it) into that buffer, toggling the index; all
        // of data, as UpdateBones, when the buffer's size differs from it.
        void WriteBones(RenderingThreadManager& manager, const Buffer& data, const BoneSpan* spans, std::size_t count);

        // The steps of Update: the marked material records (storage 2 grows to the highest
        // marked index + 1 records), and the mesh records, emptied.
        void UploadMaterials(MaterialRecords& records);
        // The node records written since the last upload (the manager's node records), each at
        // index × 64 of storage 1 (which grows once to the last), consecutive units in one
        // write; the marks are cleared.
        void UploadNodes(RenderingThreadManager& manager);
        void UploadMeshes(std::vector<MeshUpload>& uploads);
        // The list's draw stream into storage 0, cluster stream into storage 3 and draw commands
        // into the indirect buffer, each replaced whole when it is not empty and differs from the
        // previous list's in length or bytes (every one when previous is null).
        void UploadVisibilityList(const VisibilityListLink& list, const VisibilityListLink* previous);

        // Arrays the visibility-list upload wrote so far: draw stream, cluster stream, commands.
        std::array<std::uint64_t, 3> listuploads{};

        std::array<std::shared_ptr<GPUBuffer>, 8> storage;
        std::shared_ptr<GPUBuffer> vertex;
        std::shared_ptr<GPUBuffer> index;
        std::shared_ptr<GPUBuffer> indirect;
        // The copies BindCameraRecord and BindMaterialRecord bind when the range cannot be.
        std::shared_ptr<GPUBuffer> camerarecord, materialrecord, worldblock;
        // GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT (0 until asked).
        int uniformalignment = 0;
        // The directional blocks: the first directionalused were filled this frame, for their keys.
        std::vector<std::pair<const void*, std::shared_ptr<GPUBuffer>>> directionalblocks;
        std::size_t directionalused = 0;
        // The texel views (texture names) and GL_MAX_TEXTURE_BUFFER_SIZE (0 until asked).
        std::uint32_t recordtexels = 0, clustertexels = 0;
        std::int64_t texelslimit = 0;

    private:
        // Copies `bytes` of buffer `from` (size bytes long) at offset (below 0: none) to `at` in
        // buffer `to`, zeros for what lies outside it.
        static void CopyOrZero(std::uint32_t from, std::uint64_t size, std::int64_t offset, std::uint32_t to, std::uint64_t at,
                               std::uint64_t bytes);
        // Binds `bytes` of storage `from` at offset (below 0: none) as uniform block `binding`,
        // through copy where the range cannot be bound.
        void BindRecord(std::uint32_t binding, int from, std::int64_t offset, std::uint32_t bytes, std::shared_ptr<GPUBuffer>& copy);
    };
}
