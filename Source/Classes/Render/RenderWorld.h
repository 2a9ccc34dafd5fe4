// The rendering thread's counterpart of a World. Main thread: make it with
// std::make_shared<Render::RenderWorld>() (which makes its culling world), keep it for the
// world's lifetime, queue SetOctree then Initialize, and afterwards its setters as bound calls
// through RenderingThreadManager::AddCommand. Everything else runs on the rendering thread.
//
// Nodes of the world put themselves in `invalidated` (records to upload this frame) and
// `moving` (transforms to interpolate); `frame` numbers the world's frames.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"
#include "Render/RenderStats.h"

namespace Korvelund
{
    class World;
}

namespace Korvelund::Render
{
    class CullingWorldLink;
    class RenderNode;
    class RenderOctreeNode;
    // Environment and sky
    class RenderMesh;
    class RenderTexture;

    class RenderWorld : public Object
    {
    public:
        // Makes the culling world (when the culling layer gave a maker).
        RenderWorld();
        RenderWorld(const RenderWorld&) = delete;
        RenderWorld& operator=(const RenderWorld&) = delete;
        ~RenderWorld() override;

        // Clamped to at least 0 (NaN becomes 0), passed on to the culling world.
        virtual void SetCullingFactor(float factor);
        virtual void SetParameters(const Vec4& parameters);
        virtual void SetShadowQuality(float quality);
        // Joins the manager's list of render worlds, whose invalidated nodes each frame uploads.
        virtual void Initialize();
        virtual void SetDetail(float detail, int level);
        virtual void SetIblIntensity(float intensity);
        virtual void SetAmbientLight(const Vec3& ambient);
        // On a change of the flag: stores it and resets the statistics and the frame-rate window.
        virtual void RecordStats(bool record);
        // The root's culling twin goes to the culling world (null clears it).
        virtual void SetOctree(std::shared_ptr<RenderOctreeNode> root);
        // Clears every moving node's flag and empties the list (its storage stays).
        virtual void ClearMovedNodes();
        // Empties the invalidated list, clearing its nodes' flags.
        void ClearInvalidated();

        // Rendering thread: the nodes whose records the next upload writes (each once, by the
        // node's inInvalidated flag), and the nodes whose transform changed since the previous
        // world frame.
        std::vector<std::shared_ptr<RenderNode>> invalidated;
        std::vector<std::shared_ptr<RenderNode>> moving;
        // The world's frame number (the frame routine advances it once per frame).
        std::uint32_t frame = 0;

        float shadowquality = 1.0f;
        float cullingfactor = 0.0f;
        Vec4 parameters;
        float detail = 0.0f;
        int detaillevel = 8;
        float iblintensity = 1.0f;
        Vec3 ambientlight{0.25f, 0.25f, 0.25f};
        bool recordstats = false;
        RenderStats stats;
        std::int64_t statswindowstart = 0;
        std::int32_t statswindowframes = 0;
        // Written by the world's set-up before its first command.
        std::weak_ptr<World> owner;
        std::shared_ptr<CullingWorldLink> cullingworld;

        // Environment and sky
        // Kinds 0-6 (others are ignored). The background (0) also goes into slot 0 of the sky
        // quad's first material and, as that material, to the culling world (null clears it).
        virtual void SetEnvironmentMap(std::shared_ptr<RenderTexture> texture, int kind);
        virtual void SetTessellation(float value);
        std::array<std::shared_ptr<RenderTexture>, 7> environmentmaps;
        float tessellation = 0.0f;
        // Set by commands of the world's environment and first frame.
        std::shared_ptr<RenderMesh> skyquad;
        std::shared_ptr<RenderMesh> skybox;
        std::shared_ptr<RenderMesh> cubemesh;
        std::shared_ptr<RenderMesh> spheremesh;

    private:
        void QueueCulling(std::function<void()> command);
    };
}
