// The main thread's side of a frame (World::Render calls it; until a world exists the event
// pump calls it whenever it has work): runs the drains in their order (pending texture pixels
// first, then meshes, then bones), submits the rendering thread's batch, then takes the
// results of the finished frames: prints their messages, emits their events, hands each
// capture to its render buffer's owner, gives pooled buffers back to the engine's pool and
// lets go of released windows. Main thread only.
#pragma once
#include <functional>
#include <memory>

namespace Korvelund
{
    class Object;
}

namespace Korvelund::Render
{
    class RenderThreadResult;

    enum class FrameDrain : int
    {
        TexturePixels = 0,
        Meshes = 1,
        Bones = 2,
    };

    // Adds a drain; drains run in FrameDrain order, those of one kind in the order added.
    // Returns an id for RemoveFrameDrain.
    int AddFrameDrain(FrameDrain order, std::function<void()> drain);
    void RemoveFrameDrain(int id);

    // One main-thread frame. In multithreaded mode the results taken are those of the frames
    // before this one (waiting for the previous frame when it is still being drawn), so
    // captures asked for in one step arrive in the next; single-threaded, this frame's own.
    void StepFrame();

    // True when StepFrame has work: commands queued, captures pending, frames not taken back.
    bool FrameStepPending();

    // A world's frame (World::Render) runs the drains itself, at its own place among its
    // steps, then StepFrame(false); while that world lives the event pump steps no frames.
    void RunFrameDrains();
    void StepFrame(bool drains);
    void SetRenderingWorld(const std::shared_ptr<Object>& world);
    bool WorldRenders();
    // Applies the results that are complete, without waiting and without submitting.
    void TakeFinishedResults();
    // The world's part of each applied result (statistics, rotations, the animation list),
    // after the common part; installed by the world module.
    using WorldResultHandler = void (*)(RenderThreadResult& result);
    void SetWorldResultHandler(WorldResultHandler handler);
}
