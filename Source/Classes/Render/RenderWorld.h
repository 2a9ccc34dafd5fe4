// The rendering thread's counterpart of a World. Main thread: make it with
// std::make_shared<Render::RenderWorld>() (which makes its culling world), keep it for the
// world's lifetime, queue SetOctree then Initialize, and afterwards its setters as bound calls
// through RenderingThreadManager::AddCommand. Everything else runs on the rendering thread.
//
// Nodes of the world put themselves in `moving` (transforms to interpolate) and write their
// records into the manager's node records; `frame` numbers the world's frames.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"
#include "Render/RenderStats.h"
#include "Render/RenderWorldInfo.h"

namespace Korvelund
{
    class World;
}

namespace Korvelund::Render
{
    class CullingWorldLink;
    class RenderNode;
    class RenderOctreeNode;
    class RenderCamera;
    class RenderLight;
    // Environment and sky
    class RenderMesh;
    class RenderTexture;
    class SkeletonSlotSet;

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
        // Joins the manager's list of render worlds.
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

        // Rendering thread: the nodes whose transform changed since the previous world frame.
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
        bool statswindowopen = false;
        std::int64_t statswindowstart = 0;
        std::int32_t statswindowframes = 0;
        // Written by the world's set-up before its first command.
        std::weak_ptr<World> owner;
        std::shared_ptr<CullingWorldLink> cullingworld;
        // The skeletons the current visibility list saw (rendering thread).
        std::shared_ptr<SkeletonSlotSet> visibleset;

        // Environment and sky
        // Kinds 0-6 (others are ignored). The background (0) also goes into slot 0 of the sky
        // quad's first material and, as that material, to the culling world (null clears it).
        virtual void SetEnvironmentMap(std::shared_ptr<RenderTexture> texture, int kind);
        virtual void SetTessellation(float value);
        std::array<std::shared_ptr<RenderTexture>, 7> environmentmaps;
        float tessellation = 0.0f;
        // What the draw programs read of the world's terrain painting and quality settings.
        Vec4 paintbrushposition;
        int shaderquality = 0;
        // Set by commands of the world's environment and first frame.
        std::shared_ptr<RenderMesh> skyquad;
        std::shared_ptr<RenderMesh> skybox;
        std::shared_ptr<RenderMesh> cubemesh;
        std::shared_ptr<RenderMesh> spheremesh;

        // Frame work: the clock, the interpolation factor, the world block and the render hooks
        // (the manager's frame runs UpdateTime, FillWorldInfo and CountFrame for the current world).
        // The clock's next step: factor = elapsed milliseconds × 0.06 clamped to 0..1.05 (0 on
        // the first step, 1 single-threaded); the moving nodes are interpolated with it.
        virtual void UpdateTime();
        // Words 0, 1, 4-7 and 15-23 of the block (the others keep what they held), then counts the frame.
        virtual void FillWorldInfo(WorldInfo& info);
        // Words 17-19 and 20-21.
        virtual void SetExtraInfo(const Vec3& extra, const Vec2& extra2);
        // Appends a hook to those of the id (a null callback is ignored).
        virtual void AddRenderHook(int id, RenderHook callback, std::shared_ptr<Object> extra, bool keep);
        // A pass runs the hooks of an id: first the object's own (the World hands its hooks of
        // ids 3 and 4 to AddHook; called with the pass and their extra), then the render hooks
        // in order: one whose extra object was released is dropped unrun, one added with keep
        // false is dropped after it ran; a render hook that throws is reported.
        void CallRenderHooks(int id, std::shared_ptr<Object> pass = nullptr);
        // Whether a pass of the id may run a hook: a render hook of the id is in, or a hook was
        // ever given to AddHook for it.
        bool MayCallRenderHooks(int id) const;
        using Object::AddHook;
        void AddHook(HookID id, HookCallback callback, std::shared_ptr<Object> extra = nullptr) override;
        // While statistics are recorded: counts the frame in the frame-rate window, and once
        // 1000 ms passed since it opened stores the rate and opens the next.
        void CountFrame();
        bool firststep = true;
        // PreciseMillisecs at construction, and rounded.
        double creationtime = 0.0;
        std::int64_t creationmillisecs = 0;
        double previousstep = 0.0;
        double currentstep = 0.0;
        std::int64_t currentmillisecs = 0;
        float interpolation = 1.0f;
        // Counts the blocks filled (word 7 has the count before the block).
        std::uint32_t framecounter = 0;
        Vec3 extrainfo;
        Vec2 extrainfo2;
        std::map<int, std::vector<RenderHookRecord>> renderhooks;
        // Bit id (ids 0-63) once a hook was given to AddHook for it; bit 63 for any other id.
        std::uint64_t hookedids = 0;

        // Cameras: entered by their Initialize, leaving with their Remove.
        std::vector<std::shared_ptr<RenderCamera>> cameras;
        // Lights: entered by their Initialize (the frame drops the ones that have gone).
        std::vector<std::weak_ptr<RenderLight>> lights;

    private:
        void QueueCulling(std::function<void()> command);
    };
}
