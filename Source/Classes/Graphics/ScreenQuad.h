// The renderer's screen quad: four vertices without geometry and the triangles 0, 2, 1 and
// 3, 2, 0, drawn by the full-screen passes, which place the corners themselves.
#pragma once
#include <memory>

namespace Korvelund
{
    class Mesh;

    std::shared_ptr<Mesh> CreateScreenQuad();
    // Main thread, once per process, from the first frame step after a frame went to the
    // rendering thread (earlier and later calls do nothing): makes the quad, uploads it at once,
    // keeps it and hands its render mesh to the rendering thread manager.
    void EnsureScreenQuad();
}
