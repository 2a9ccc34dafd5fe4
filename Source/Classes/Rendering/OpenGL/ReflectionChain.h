// The camera's screen-space-reflection mip chain, filled after its scene is drawn.
#pragma once
#include <memory>

namespace Korvelund::Render
{
    class RenderBuffer;
    class RenderCamera;
    class RenderingThreadManager;

    // Level 0 of the camera's reflection texture becomes a copy of the source's colour and depth
    // (resolved when the source is multisampled); levels 1-7 are drawn by the horizontal and the
    // vertical blur program in turn, each reading the level above with "level". Nothing without
    // ssr or the chain's buffers; only the copy without both blur programs.
    void BuildReflectionChain(const std::shared_ptr<RenderBuffer>& source, const std::shared_ptr<RenderCamera>& camera,
                              RenderingThreadManager& manager);
}
