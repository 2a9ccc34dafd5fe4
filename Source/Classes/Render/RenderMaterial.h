// The rendering thread's material: the counterpart of a Material. Main thread: make it with
// std::make_shared<Render::RenderMaterial>(), queue Initialize first, then its setters as bound
// calls (a copy of the shared_ptr and the arguments by value) through
// RenderingThreadManager::AddCommand, and Release from the Material's destructor; never call a
// setter or read a field directly (GetRenderMaterialId is the one read allowed from any thread).
// Everything else runs on the rendering thread.
//
// Each setter writes the material's 224-byte record and its pipeline settings, queues the
// material for the next frame's upload into the shared material buffer (storage binding 2, at
// index × 224) and forwards the settings to its culling twin.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "Core/Object.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"
#include "Render/GPUMaterial.h"
#include "Render/RenderPipelineSettings.h"

namespace Korvelund::Render
{
    class CullingMaterialLink;
    class RenderShader;
    class RenderShaderFamily;
    class RenderTexture;

    class RenderMaterial : public Object
    {
    public:
        // While one lives on the rendering thread (the commands of one load), each material's
        // record upload and settings for its culling twin go out once, when the outermost ends.
        class Batch
        {
        public:
            Batch();
            ~Batch();
            Batch(const Batch&) = delete;
            Batch& operator=(const Batch&) = delete;

        private:
            bool outermost;
        };

        static constexpr int TextureSlots = 64;
        // Without bindless textures, slots 0-7 are bound to texture units FirstTextureUnit + k
        // (16-23; units 24-31 hold the shadow and probe pools, 0-15 the camera's textures).
        static constexpr int FirstTextureUnit = 16;
        static constexpr int BoundTextureSlots = 8;

        RenderMaterial();
        RenderMaterial(const RenderMaterial&) = delete;
        RenderMaterial& operator=(const RenderMaterial&) = delete;
        ~RenderMaterial() override;

        // Commands.
        // Takes a record index, makes the culling twin, takes the default material's family.
        void Initialize();
        // Gives the record index back (-1 afterwards).
        void Release();
        // Uploads the record again in the next frame.
        void Refresh();
        void SetColor(Vec4 color);
        void SetMetalness(float metalness);
        void SetRoughness(float roughness);
        void SetDisplacement(Vec2 displacement);
        void SetEmission(float r, float g, float b);
        void SetTextureScrollSpeed(float x, float y, float z);
        // The alpha test's cutoff; 0 switches the test off.
        void SetAlphaMask(float cutoff);
        void SetSpecularColor(Vec3 color);
        void SetSpecularWeight(float weight);
        void SetSaturation(float saturation);
        void SetBlendSmoothing(float smoothing);
        // Values below 0 store 0.
        void SetThickness(float thickness);
        void SetOcclusion(float occlusion);
        void SetNormalScale(float scale);
        void SetDirectional(bool directional);
        // 0 realistic, 1 simple.
        void SetRefractionModel(int model);
        void SetTransparent(bool transparent);
        void SetShadow(bool shadow);
        void SetBackFaceCullMode(bool cull);
        void SetBackFaceLighting(bool lit);
        void SetTessellation(bool tessellation);
        void SetDepthTest(bool test);
        void SetDepthMask(bool mask);
        void DisableWireframe();
        // Accepted and ignored.
        void SetDisplacementBlend(float blend);
        // A null family takes the default material's family (none before the defaults exist).
        void SetShaderFamily(std::shared_ptr<RenderShaderFamily> family);
        // Slots 0-63; others are ignored.
        void SetTexture(std::shared_ptr<RenderTexture> texture, int slot);
        // Stored for the mesh layers only.
        void SetVertexEffect(int effect);

        // Direct operations (rendering thread).
        // SetTexture without being recorded as a command: a render texture re-sending itself.
        void ReplaceTexture(std::shared_ptr<RenderTexture> texture, int slot);
        // The program of pass a, row b, column c in the block the kind selects (alpha-masked set
        // while the alpha test is on); null when there is none.
        std::shared_ptr<RenderShader> GetShader(int a, int kind, int b, int ignored, bool tessellated, int c) const;
        // Binds texture slots 0-7 to units 16-23 (empty slots unbind their unit). Needs GL.
        void BindTextures() const;
        // The record as the shaders read it.
        const GPUMaterial& GetBlock() const { return block; }

        // Any thread: the record index, -1 without one.
        int GetRenderMaterialId() const { return index.load(std::memory_order_acquire); }

        std::atomic<int> index{-1};
        bool transparent = false;
        bool depthmask = true;
        Vec2 displacement;
        RenderPipelineSettings settings;
        std::shared_ptr<CullingMaterialLink> cullingmaterial;
        bool emissive = false;
        GPUMaterial block;
        std::array<std::shared_ptr<RenderTexture>, TextureSlots> textures;
        std::shared_ptr<RenderShaderFamily> shaderfamily;
        bool shadow = true;
        bool cullingtransparent = true;
        int refractionmodel = 0;
        int vertexeffect = 0;

    private:
        // Queues the record's upload and sends the settings to the culling twin, at once or, in
        // a batch, when it ends.
        void Invalidate();
        // What a deferred Invalidate left to do.
        void Flush();
        bool invalidated = false;
        void SendSettings();
        void SetFlag(std::uint32_t bit, bool on);
        // A record value: recorded, stored, invalidated.
        void SetValue(const char* name, float& field, float value);
    };

    // The program a pass picks from a family for some settings: column 8·d + 4·e + permutation - 1
    // of row b of pass a, in the block the kind selects; null for a null family.
    std::shared_ptr<RenderShader> SelectShader(const std::shared_ptr<RenderShaderFamily>& family,
                                               const RenderPipelineSettings& settings, int a, int kind, int b, int d,
                                               bool tessellated, int e);
}
