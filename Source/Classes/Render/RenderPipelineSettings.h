// The GL state and shader permutation of a draw: a material's record of it, copied by value
// into commands, batches and culling materials. Its order is the key order of shader batches.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Object.h"

namespace Korvelund::Render
{
    class RenderCamera;
    class RenderShaderFamily;

    class RenderPipelineSettings
    {
    public:
        RenderPipelineSettings() = default;
        RenderPipelineSettings(const RenderPipelineSettings&) = default;
        RenderPipelineSettings& operator=(const RenderPipelineSettings&) = default;

        // Strict weak order: order, sortdescending, permutation, rowflagc, wireframeexempt, blend,
        // batchkey, sortdistance (falling when sortdescending), keya, keyc, keyb, polygonmode,
        // flaga, rowflagb, flagc, alphamask, depthwrite, cullbackfaces, backfacelighting,
        // frontface, verticesperprimitive, tessellation, flagb, then the family's address
        // (expired counts as null). auxref, spare and depthtest take no part.
        bool operator<(const RenderPipelineSettings& other) const;
        // Neither sorts before the other.
        bool Equivalent(const RenderPipelineSettings& other) const { return !(*this < other) && !(other < *this); }

        // Sets patch size, polygon mode, front face, blending of attachments 0-7 (the normal
        // attachment, -1 for none, writes its value unblended), face culling and the depth test on
        // the current context. Rendering thread, with GL running.
        void Apply(int normalattachment) const;
        // The same for a pass of the camera: its normal attachment writes unblended.
        void Apply(const RenderCamera& camera) const;

        std::int32_t batchkey = 0;
        std::int32_t keya = 1;
        std::weak_ptr<Object> auxref;
        std::int32_t frontface = 0x901;  // GL_CCW
        std::int32_t spare = 0;
        bool depthwrite = true;          // depthtest and the material's depth mask
        bool alphamask = false;
        bool depthtest = true;
        std::int32_t permutation = 1;    // 1-4
        bool wireframeexempt = false;
        bool blend = false;
        bool flaga = false;
        bool cullbackfaces = true;
        bool backfacelighting = false;
        std::int32_t keyb = 1;
        std::weak_ptr<RenderShaderFamily> shaderfamily;
        std::int32_t verticesperprimitive = 3;
        bool rowflagc = false;
        bool rowflagb = false;
        bool tessellation = false;
        bool flagb = true;
        float sortdistance = 0;
        std::int32_t order = 0;
        bool sortdescending = false;
        bool flagc = false;
        std::int32_t polygonmode = 0x1B02; // GL_FILL
        std::int32_t keyc = 1;
    };
}
