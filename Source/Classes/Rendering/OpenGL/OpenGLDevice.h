// The OpenGL backend of the render counterparts: EGL contexts from the platform layer, entry
// points through libepoxy, direct-state-access calls throughout. Rendering thread only.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Render/Device.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/ReadBands.h"

namespace Korvelund::Render
{
    class SharedBuffers;
    class ShadowPools;

    class OpenGLDevice final : public Device
    {
    public:
        OpenGLDevice();
        ~OpenGLDevice() override;

        bool Start(RenderingThreadManager& manager, std::string& error) override;
        const GraphicsCaps& Caps() const override { return caps; }
        bool HasExtension(const std::string& name) const override;
        void* CurrentContext() const override;
        bool MakeMainCurrent() override;
        void CollectErrors(RenderingThreadManager& manager) override;
        void DeleteQueuedObjects(RenderingThreadManager& manager) override;
        void Finish() override;
        GLObjectCounts CountObjects(RenderingThreadManager& manager) override;

        bool InitializeTexture(RenderTexture& texture, int miplevels, bool mipmaps) override;
        void ApplyClampMode(RenderTexture& texture) override;
        void BuildMipmap(RenderTexture& texture) override;
        bool UploadLevel(RenderTexture& texture, const Buffer& pixels, int level, int face) override;
        void UploadRegion(RenderTexture& texture, const Pixmap& pixmap, int width, int height, int depth, int dx, int dy,
                          int dz, int level) override;
        std::uint64_t GetHandle(RenderTexture& texture) override;
        std::shared_ptr<Pixmap> ReadTexture(RenderTexture& texture, int level, int face) override;
        void CopyTexture(RenderTexture& source, RenderTexture& destination, int sx, int sy, int sz, int width, int height,
                         int depth, int dx, int dy, int dz, int srclevel, int dstlevel) override;
        void ReleaseTexture(RenderTexture& texture) override;
        void ClearTexture(RenderTexture& texture) override;

        std::uint32_t MakeFramebuffer(RenderBuffer& buffer) override;
        std::shared_ptr<Pixmap> ReadBuffer(RenderBuffer& buffer, int index) override;
        void Blit(RenderBuffer& source, RenderBuffer& destination, int sx, int sy, int swidth, int sheight, int dx, int dy,
                  int dwidth, int dheight, bool color, bool depth) override;

        void UpdateBuffers(RenderingThreadManager& manager) override;
        void BindBuffers(RenderingThreadManager& manager) override;
        void UpdateBones(RenderingThreadManager& manager, const Buffer& data) override;
        void WriteBones(RenderingThreadManager& manager, const Buffer& data, const BoneSpan* spans, std::size_t count) override;
        void UploadVisibilityList(RenderingThreadManager& manager, const VisibilityListLink& list,
                                  const VisibilityListLink* previous) override;
        void ApplyPipelineSettings(const RenderPipelineSettings& settings, int normalattachment) override;
        void BindMaterialTextures(const RenderMaterial& material) override;
        // The shared buffers, made by Start.
        SharedBuffers* GetSharedBuffers() const override { return sharedbuffers.get(); }
        // At most a GLsizei's worth.
        void SetTransferLimit(std::uint64_t bytes) override
        {
            transferlimit = bytes == 0 || bytes > MaxCallBytes ? MaxCallBytes : bytes;
        }

        bool CreateContext(RenderContext& context, std::string& error) override;
        bool MakeCurrent(RenderContext& context) override;
        bool DrawFrame(RenderingThreadManager& manager, RenderBuffer& target, VisibilityListLink* list) override;
        bool Present(RenderContext& context, bool vsync) override;
        std::shared_ptr<Pixmap> ReadContext(RenderContext& context) override;
        void DestroyContext(RenderContext& context) override;

        // Programs, modules and post effects (OpenGLShaders.cpp, OpenGLPostEffects.cpp).
        std::uint32_t CreateProgram() override;
        void DetachShaders(RenderShader& shader) override;
        std::uint32_t ReplaceProgram(std::uint32_t program) override;
        bool CompileModule(RenderShaderModule& module) override;
        bool LinkProgram(RenderShader& shader) override;
        int UniformBlockSize(RenderShader& shader, const std::string& name) override;
        void SendUniform(RenderShader& shader, int location, UniformCall call, const void* values, int count) override;
        bool ReadUniform(RenderShader& shader, int location, std::array<float, 16>& floats,
                         std::array<std::int32_t, 4>& ints) override;
        void ApplyPostEffects(PostEffectChain& chain) override;
        bool FilterEnvironmentFace(RenderShader& program, RenderTexture& source, RenderBuffer& target, int face,
                                   float roughness, int samples) override;
        // The 2D overlay's rectangles (OpenGLRects.cpp).
        void DrawRects(RenderShader& program, const std::vector<RenderRect>& rects, RenderBuffer* target, int width,
                       int height) override;
        // Shadow-map and probe pools (ShadowPools.h), made on first use.
        ShadowLayers AcquireShadowLayers(int size, int count) override;
        void UseShadowPool(int pool, int lighttype, bool cascade) override;
        void ReleaseShadowLayers(const ShadowLayers& layers) override;
        std::shared_ptr<RenderTexture> GetShadowPool(int pool) override;
        ShadowLayers StoreProbeMap(RenderTexture& cube, const ShadowLayers& previous) override;
        std::shared_ptr<RenderTexture> GetProbePool(int pool) override;
        void SetShadowPoolLimit(int layers) override;
        bool ShadowClearRects() const override { return shadowclearrects; }
        void SetShadowClearRects(bool on) override { shadowclearrects = on; }
        bool PrepassPositions() const override { return prepasspositions; }
        void SetPrepassPositions(bool on) override { prepasspositions = on; }
        bool LargestShadowsFirst() const override { return largestshadowsfirst; }
        void SetLargestShadowsFirst(bool on) override { largestshadowsfirst = on; }
        bool ColourRows() const override { return colourrows; }
        void SetColourRows(bool on) override { colourrows = on; }
        int CountShadowLayers(int pool, bool inuse) override;
        bool LightsFromStorage() const override { return lightstorage; }
        void SetLightsFromStorage(bool on) override;
        int PassFlushIndices() const override { return passflushindices; }
        void SetPassFlushIndices(int indices) override { passflushindices = indices > 0 ? indices : 0; }
        // The flush interval of a software rasterizer (llvmpipe, softpipe).
        static constexpr int SoftwarePassFlushIndices = 8000;
        void BindShadowPools() override;
        ShadowPools& GetShadowPools();
        // The pools the shadow lookups of GLSL programs may find a map in: the lights' pools
        // in bits 0-7, the cascades' in bits 8-15, the light types with maps in bits 16-18
        // (ShadowPools::Users, Kinds); bit 24 LightsFromStorage. Modules that look up
        // shadows are compiled with them (SHADOW_LIGHT_POOLS, SHADOW_CASCADE_POOLS,
        // SHADOW_LIGHT_KINDS, LIGHTS_FROM_STORAGE) and again when a record names a
        // pool new to its kind or bit 24 changes.
        int PoolMasks() const;

        // One full-screen pass: the screen quad from the shared buffers once uploaded.
        void DrawScreenQuad(RenderShader& program);

        // Appended by the debug callback; moved into the manager's messages each frame.
        std::vector<std::string> errors;

    private:
        void SetUpContext();
        template <class SetInt, class SetFloat>
        void SetSampling(const RenderTexture& texture, float anisotropy, SetInt seti, SetFloat setf) const;
        void CheckErrors();
        // Drops the debug output since mark and reports a failure of its own instead.
        void Fail(std::size_t mark, const std::string& message);
        // The bands of an image of `rows` rows of `rowbytes`; empty after an "Error: " line
        // when one row is more than a call can read.
        std::vector<ReadBand> ReadBands(int rows, std::uint64_t rowbytes);

        RenderingThreadManager* manager = nullptr;
        GraphicsCaps caps;
        std::set<std::string> extensions;
        bool debugoutput = false;
        std::uint32_t vertexarray = 0;
        std::unique_ptr<SharedBuffers> sharedbuffers;
        std::unique_ptr<ShadowPools> shadowpools;
        int shadowpoollimit = 0;
        bool shadowclearrects = true;
        bool prepasspositions = true;
        bool colourrows = true;
        bool largestshadowsfirst = true;
        // Programs replaced by ReplaceProgram. Linking a program again or deleting it frees the
        // code llvmpipe may still hold bound for another context that drew with it, and that
        // context's next draw then crashes or never returns; these stay until the contexts go.
        // Programs are replaced only when a pool mask grows or a module takes new data, so there
        // are few.
        std::vector<std::uint32_t> retiredprograms;
        // Modules compiled with pool masks, and the masks they were last rebuilt for.
        std::vector<std::weak_ptr<RenderShaderModule>> poolmodules;
        int builtpoolmasks = 0;
        // Builds the pool modules again when PoolMasks differs from the masks they were built with.
        void RebuildPoolPrograms();
        bool lightstorage = false;
        int passflushindices = 0;
        // The most bytes one readback or compressed upload call is given; a larger image is read
        // in bands of rows, a larger compressed volume uploaded slice by slice.
        std::uint64_t transferlimit = MaxCallBytes;
    };
}
