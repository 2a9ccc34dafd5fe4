// The state of the texture module: the textures with pixels waiting for the next frame, and
// the anisotropy of every texture.
#pragma once
#include <memory>
#include <mutex>
#include <set>

namespace Korvelund
{
    class Texture;
}

namespace Korvelund::Core
{
    class TextureState
    {
    public:
        static TextureState& Get();

        // Textures whose pending level buffers the frame step flushes; held weakly.
        std::set<std::weak_ptr<Texture>, std::owner_less<std::weak_ptr<Texture>>> pendingpixels;
        float anisotropy = 1.0f;
        // Registers the drain with the frame step once.
        std::once_flag drain;
    };
}
