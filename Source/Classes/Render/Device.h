// The GL backend behind the counterparts, installed at start-up (Rendering/OpenGL). The
// counterparts and the rendering thread manager call it on the rendering thread only; the main
// thread never does. Without a backend (recording tests) commands change the counterparts'
// records and draw nothing.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Render/BonePatch.h"
#include "Render/RenderLightShadows.h"
#include "Render/ShaderUniform.h"

namespace Korvelund
{
    class Buffer;
    class Pixmap;
}

namespace Korvelund::Render
{
    class GraphicsCaps;
    struct PostEffectChain;
    class RenderMaterial;
    class RenderPipelineSettings;
    struct RenderRect;
    class RenderBuffer;
    class RenderShader;
    class RenderShaderModule;
    class RenderContext;
    class SharedBuffers;
    class RenderTexture;
    class RenderingThreadManager;
    class VisibilityListLink;

    // The GL objects alive in the driver, by kind (framebuffers and vertex arrays of every
    // context, the shared kinds once).
    struct GLObjectCounts
    {
        int textures = 0, buffers = 0, framebuffers = 0, programs = 0, shaders = 0, samplers = 0, vertexarrays = 0;
        int Total() const { return textures + buffers + framebuffers + programs + shaders + samplers + vertexarrays; }
    };

    class Device
    {
    public:
        virtual ~Device() = default;

        // Start-up: the main context; false with the reason when no context can be made.
        virtual bool Start(RenderingThreadManager& manager, std::string& error) = 0;
        virtual const GraphicsCaps& Caps() const = 0;
        virtual bool HasExtension(const std::string& name) const = 0;
        virtual void* CurrentContext() const = 0;
        virtual bool MakeMainCurrent() = 0;
        // GL errors since the last call become "Error: " messages of the manager.
        virtual void CollectErrors(RenderingThreadManager& manager) = 0;
        // The backend's shared scene buffers, for tests and benchmarks that read them; null
        // when it keeps none.
        virtual SharedBuffers* GetSharedBuffers() const { return nullptr; }
        // The most bytes one readback or compressed upload call of the backend is given (0: its
        // own limit); larger images go in parts. Tests lower it to move small images in parts.
        virtual void SetTransferLimit(std::uint64_t) {}
        virtual void DeleteQueuedObjects(RenderingThreadManager& manager) = 0;
        virtual void Finish() = 0;
        // What the driver holds alive now (none without GL); leaves the main context current.
        virtual GLObjectCounts CountObjects(RenderingThreadManager&) { return {}; }

        // Textures.
        virtual bool InitializeTexture(RenderTexture& texture, int miplevels, bool mipmaps) = 0;
        virtual void ApplyClampMode(RenderTexture& texture) = 0;
        virtual void BuildMipmap(RenderTexture& texture) = 0;
        virtual bool UploadLevel(RenderTexture& texture, const Buffer& pixels, int level, int face) = 0;
        virtual void UploadRegion(RenderTexture& texture, const Pixmap& pixmap, int width, int height, int depth, int dx,
                                  int dy, int dz, int level) = 0;
        virtual std::uint64_t GetHandle(RenderTexture& texture) = 0;
        virtual std::shared_ptr<Pixmap> ReadTexture(RenderTexture& texture, int level, int face) = 0;
        virtual void CopyTexture(RenderTexture& source, RenderTexture& destination, int sx, int sy, int sz, int width,
                                 int height, int depth, int dx, int dy, int dz, int srclevel, int dstlevel) = 0;
        virtual void ReleaseTexture(RenderTexture& texture) = 0;
        // Sets every texel of a texture made without pixels (a render target's attachment): colour
        // and stencil 0, depth 1, so that nothing reads what the memory held before.
        virtual void ClearTexture(RenderTexture&) {}

        // Render buffers.
        virtual std::uint32_t MakeFramebuffer(RenderBuffer& buffer) = 0;
        virtual std::shared_ptr<Pixmap> ReadBuffer(RenderBuffer& buffer, int index) = 0;
        virtual void Blit(RenderBuffer& source, RenderBuffer& destination, int sx, int sy, int swidth, int sheight,
                          int dx, int dy, int dwidth, int dheight, bool color, bool depth) = 0;

        // The shared buffers (made by Start): the frame's uploads, the bindings for drawing, and
        // the double-buffered bone data.
        virtual void UpdateBuffers(RenderingThreadManager& manager) = 0;
        virtual void BindBuffers(RenderingThreadManager& manager) = 0;
        virtual void UpdateBones(RenderingThreadManager& manager, const Buffer& data) = 0;
        // The spans (ascending, within data) of data into the bone buffer UpdateBones would write,
        // toggling the index as it does; all of data when that buffer's size differs.
        virtual void WriteBones(RenderingThreadManager& manager, const Buffer& data, const BoneSpan* spans, std::size_t count)
        {
            (void)spans;
            (void)count;
            UpdateBones(manager, data);
        }
        // Uploads what differs from the previous list's arrays (previous may be null); empty arrays leave
        // the buffers as they were.
        virtual void UploadVisibilityList(RenderingThreadManager&, const VisibilityListLink& list,
                                          const VisibilityListLink* previous) {}

        // Materials: pipeline state on the current context, texture slots on their units.
        virtual void ApplyPipelineSettings(const RenderPipelineSettings& settings, int normalattachment) = 0;
        virtual void BindMaterialTextures(const RenderMaterial& material) = 0;

        // Window contexts.
        virtual bool CreateContext(RenderContext& context, std::string& error) = 0;
        virtual bool MakeCurrent(RenderContext& context) = 0;
        // Draws one frame into the frame target (a window's context, current, or a buffer that
        // stands for one on the main context) with the visibility list; without a list the
        // target is only cleared. False when the list's world is gone.
        virtual bool DrawFrame(RenderingThreadManager& manager, RenderBuffer& target, VisibilityListLink* list) = 0;
        virtual bool Present(RenderContext& context, bool vsync) = 0;
        virtual std::shared_ptr<Pixmap> ReadContext(RenderContext& context) = 0;
        virtual void DestroyContext(RenderContext& context) = 0;

        // Programs and their modules (a backend without them links nothing).
        virtual std::uint32_t CreateProgram() { return 0; }
        virtual void DetachShaders(RenderShader&) {}
        // A fresh program object in place of a linked one whose modules change or are built
        // again; the old one is kept, neither linked again nor deleted, while the device lives.
        virtual std::uint32_t ReplaceProgram(std::uint32_t program) { return program; }
        // A new shader object for the module's data: false, with its "Error: " lines posted,
        // when the driver refuses it.
        virtual bool CompileModule(RenderShaderModule&) { return false; }
        // Compiles and attaches the modules, links, validates and fills the uniform table and
        // the work group size.
        virtual bool LinkProgram(RenderShader&) { return false; }
        virtual int UniformBlockSize(RenderShader&, const std::string&) { return -1; }
        virtual void SendUniform(RenderShader&, int, UniformCall, const void*, int) {}
        // What the driver holds for a uniform (floats for float types, ints otherwise).
        virtual bool ReadUniform(RenderShader&, int, std::array<float, 16>&, std::array<std::int32_t, 4>&) { return false; }
        virtual void ApplyPostEffects(PostEffectChain&) {}
        // One face and level of a cube drawn by the linked IBL filter program from the source
        // cube (unit 0) into the buffer; false when nothing was drawn.
        virtual bool FilterEnvironmentFace(RenderShader&, RenderTexture&, RenderBuffer&, int, float, int) { return false; }
        // The rectangles, in order, with the linked 2D program into the buffer, or framebuffer 0
        // without one, of width × height pixels.
        virtual void DrawRects(RenderShader&, const std::vector<RenderRect>&, RenderBuffer*, int, int) {}

        // Shadow maps in texture-array pools (no bindless handles): a run of count layers of the
        // depth pool for the map size, made or grown as needed (never beyond the layer limit);
        // pool -1 when the run cannot be had. Released runs are taken again by later requests.
        virtual ShadowLayers AcquireShadowLayers(int size, int count) { return {}; }
        // A light record names the pool as its map's: a directional light's cascade's (cascade
        // true) or a light's of the type. Programs that look up shadows sample the pools so named.
        virtual void UseShadowPool(int pool, int lighttype, bool cascade) {}
        virtual void ReleaseShadowLayers(const ShadowLayers&) {}
        // The pool's depth array texture (the same object while the pool grows), null for none.
        virtual std::shared_ptr<RenderTexture> GetShadowPool(int pool) { return nullptr; }
        // A copy of the cube map (every level) in a cube of the probe pool for its size, format and
        // levels; the previous run is reused when it is of that pool. Pool -1 when none.
        virtual ShadowLayers StoreProbeMap(RenderTexture& cube, const ShadowLayers& previous) { return {}; }
        virtual std::shared_ptr<RenderTexture> GetProbePool(int pool) { return nullptr; }
        // At most this many layers per depth pool and cubes per probe pool (0: the driver's
        // limit); tests lower it.
        virtual void SetShadowPoolLimit(int layers) {}
        // Whether a shadow face clears only the part of its layer that earlier faces wrote (the
        // GL device: on unless turned off); off, every face clears its whole layer.
        virtual bool ShadowClearRects() const { return false; }
        virtual void SetShadowClearRects(bool on) {}
        // Every depth pool on texture unit ShadowPoolUnit + pool, every probe pool on
        // ProbePoolUnit + pool (sampler2DArrayShadow and samplerCubeArray in the shaders).
        static constexpr int ShadowPoolUnit = 24;
        static constexpr int ProbePoolUnit = 30;
        virtual void BindShadowPools() {}
        // Layers of the depth pool in use, or allocated (0 for no pool).
        virtual int CountShadowLayers(int pool, bool inuse) { return 0; }
        // Whether the PBR programs read every light from storage rather than a camera's
        // directional light from a block that holds one and the others through texel views: from
        // the first camera that has more directional lights (or storage past the views' reach),
        // for good; tests set it either way (the programs are built again).
        virtual bool LightsFromStorage() const { return false; }
        virtual void SetLightsFromStorage(bool on) {}
        // A camera pass hands its draws to the driver (glFlush) each time it has drawn at least
        // this many indices since the last (0: never). A software rasterizer shades nothing of
        // a pass before it is handed over, so a pass drawn in parts is shaded while its later
        // draws are set up; the device sets it for one, tests set it either way.
        virtual int PassFlushIndices() const { return 0; }
        virtual void SetPassFlushIndices(int indices) {}
        // A camera's depth prepass draws plain opaque meshes with the depth program's
        // position-only stand-in; on by default, tests turn it off for their reference.
        virtual bool PrepassPositions() const { return false; }
        virtual void SetPrepassPositions(bool on) {}
        // A frame draws its lights' shadow faces largest layers first (else in its list's order);
        // on by default, tests turn it off for their reference.
        virtual bool LargestShadowsFirst() const { return false; }
        virtual void SetLargestShadowsFirst(bool on) {}
        // A camera's colour pass draws plain opaque instances with the colour program's stand-in
        // that takes its storage reads as uniforms; on by default, tests turn it off for their
        // reference.
        virtual bool ColourRows() const { return false; }
        virtual void SetColourRows(bool on) {}
    };
}
