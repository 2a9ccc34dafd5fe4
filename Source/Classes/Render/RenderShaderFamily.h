// The rendering thread's shader family: the program of every program key. Main thread: make
// it with std::make_shared<Render::RenderShaderFamily>() and queue SetBindlessTextures and
// SetShader as bound calls through RenderingThreadManager::AddCommand. Everything below runs
// on the rendering thread.
#pragma once
#include <array>
#include <memory>
#include <optional>

#include "Core/Object.h"

namespace Korvelund::Render
{
    class RenderShader;

    class RenderShaderFamily : public Object
    {
    public:
        // Per primitive table and mask half: pass × 24 + vertex kind × 6 + transparency × 2 +
        // dynamic, each with four fragment slots.
        static constexpr int EntryCount = 4 * 24;
        static constexpr int FragmentCount = 4;
        using Entries = std::array<std::array<std::shared_ptr<RenderShader>, FragmentCount>, EntryCount>;

        RenderShaderFamily();
        RenderShaderFamily(const RenderShaderFamily&) = delete;
        RenderShaderFamily& operator=(const RenderShaderFamily&) = delete;
        ~RenderShaderFamily() override;

        // Commands.
        void SetBindlessTextures(bool mode);
        // Primitive 1, 3 or 4 (anything else stores nothing); out-of-range components store
        // nothing. A program without a fragment module stores the group's fragment-0 program
        // instead when that one has a fragment module.
        void SetShader(std::shared_ptr<RenderShader> shader, bool mask, int primitive, int pass, int vertexkind,
                       int transparency, int dynamic, int fragment);

        // Direct operations (rendering thread).
        // The stored program of a key; null when none or the key is out of range.
        std::shared_ptr<RenderShader> GetShader(bool mask, int primitive, int pass, int vertexkind, int transparency,
                                                int dynamic, int fragment) const;
        // The table of a primitive (0 for 1, 1 for 3, 2 for 4), -1 for any other.
        static int TableIndex(int primitive);
        // The entry of a key within a table half, -1 when a component is out of range.
        static int EntryIndex(int pass, int vertexkind, int transparency, int dynamic);

        // Empty until sent: the render side treats a family that never sent it as bindless.
        std::optional<bool> bindlesstextures;
        // [table][mask]
        std::array<std::array<Entries, 2>, 3> programs;
    };
}
