// A full-screen image process run after a camera has drawn its scene: subpasses, each a
// program of the shared vertex module and a fragment module, reading scene buffers or the
// effect's own textures and writing into those. Read from a ".fx" JSON file into the records
// of its rendering-thread counterpart; the effect itself draws nothing.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "Assets/Asset.h"

struct lua_State;

namespace Korvelund
{
    class Shader;
    namespace Render
    {
        class RenderPostEffect;
    }

    class PostEffect : public Asset
    {
    public:
        static constexpr int ParameterCount = 64;
        // The vertex module of every subpass program.
        static constexpr const char16_t* VertexModule = u"Shaders/PostEffects/PostEffect.vert";

        PostEffect();
        ~PostEffect() override;

        // A new id, zero parameters, no programs, and a fresh counterpart (the old one is
        // released on the rendering thread).
        void Reset() override;
        // Reset, then the file again.
        bool Reload(int flags) override;
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // Raises "Post Effects cannot be copied".
        std::shared_ptr<Asset> Copy() override;

        int GetId() const { return id; }
        const std::array<float, ParameterCount>& GetParameters() const { return parameters; }
        const std::vector<std::array<std::shared_ptr<Shader>, 4>>& GetSubpassShaders() const { return subpassshaders; }
        const std::shared_ptr<Render::RenderPostEffect>& GetRenderEffect() const { return rendereffect; }

        // "PostEffectClass" and LoadPostEffect.
        static void BindClass(lua_State* L);

        // The cameras that use the effect (entered by cameras).
        std::vector<std::weak_ptr<Object>> cameras;

    private:
        int id = 0;
        std::array<float, ParameterCount> parameters{};
        std::vector<std::array<std::shared_ptr<Shader>, 4>> subpassshaders;
        std::shared_ptr<Render::RenderPostEffect> rendereffect;
    };

    // The scene-buffer code of a sampler name ("PREVPASS" -2 ... "AVGLUMINANCE" -10), 0 when unknown.
    int PostEffectSamplerCode(const std::string& name);

    // Cached by path; null, with an "Error: " line whatever the flags, when it cannot be loaded.
    std::shared_ptr<PostEffect> LoadPostEffect(const WString& path, int flags = LOAD_DEFAULT);
}
