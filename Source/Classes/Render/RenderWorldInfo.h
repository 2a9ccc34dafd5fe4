// The world block the shaders read (the first 128 bytes of storage 1) and the render hooks of
// a render world. Rendering thread.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <memory>

namespace Korvelund
{
    class Object;
}

namespace Korvelund::Render
{
    // 32 words, each read as a float by the shaders; integers are stored by their bit pattern.
    struct WorldInfo
    {
        std::array<float, 32> words{};

        void SetFloat(int word, float value) { words[std::size_t(word)] = value; }
        void SetBits(int word, std::uint32_t bits) { words[std::size_t(word)] = std::bit_cast<float>(bits); }
        std::uint32_t Bits(int word) const { return std::bit_cast<std::uint32_t>(words[std::size_t(word)]); }
    };
    static_assert(sizeof(WorldInfo) == 128);

    // Called with the hook's extra object (null when it was given none) and the object of the
    // pass that runs the hooks.
    using RenderHook = void (*)(std::shared_ptr<Object> extra, std::shared_ptr<Object> pass);

    struct RenderHookRecord
    {
        RenderHook callback = nullptr;
        // False: the hook runs once.
        bool keep = true;
        std::weak_ptr<Object> extra;
        // An extra object was given: once it is released the hook is dropped unrun.
        bool hasextra = false;
    };
}
