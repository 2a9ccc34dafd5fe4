#include "Graphics/PostEffect.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "Assets/AssetKind.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/TableFiles.h"
#include "Graphics/RenderCommands.h"
#include "Graphics/Shader.h"
#include "Graphics/ShaderModule.h"
#include "Render/RenderPostEffect.h"

namespace Korvelund
{
    namespace
    {
        using json = nlohmann::json;

        int& IdCounter()
        {
            static int counter = 0;
            return counter;
        }

        WString Shown(const WString& path) { return ShownAssetPath(path, CurrentDir()); }

        const AssetKind& PostEffectKind()
        {
            static const AssetKind kind = [] {
                AssetKind k = AssetKind::Of<PostEffect>(u"posteffect");
                k.urlKeepsCase = true;
                k.reportsfailure = [](const WString& real, int) {
                    Print(u"Error: Failed to load posteffect \"" + Shown(real) + u"\".");
                    return false;
                };
                return k;
            }();
            return kind;
        }

        constexpr std::pair<const char*, int> SamplerCodes[] = {
            {"PREVPASS", -2}, {"NORMAL", -3}, {"DEPTH", -4}, {"METALLICROUGHNESS", -5}, {"ALBEDO", -6},
            {"TRANSPARENCY", -7}, {"TRANSPARENCY_NORMAL", -8}, {"ZPOSITION", -9}, {"AVGLUMINANCE", -10}};

        // A JSON integer in the range of int (an integral float such as 2.0 is not one).
        bool IsInt(const json& v)
        {
            if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= 0x7fffffffu;
            if (v.is_number_integer())
            {
                const auto n = v.get<std::int64_t>();
                return n >= INT32_MIN && n <= INT32_MAX;
            }
            return false;
        }

        // A number as an int; false for one that is not finite or does not fit.
        bool ToInt(const json& v, int& out)
        {
            if (IsInt(v))
            {
                out = int(v.get<std::int64_t>());
                return true;
            }
            if (!v.is_number_float()) return false;
            const double d = v.get<double>();
            if (!std::isfinite(d) || d < double(INT32_MIN) || d > double(INT32_MAX)) return false;
            out = int(d);
            return true;
        }

        // An entry as an error line quotes it: a bounded excerpt.
        std::string Describe(const json& v) { return v.is_string() ? TextExcerpt(v.get_ref<const std::string&>()) : JsonExcerpt(v); }

        // Far more nesting than an effect's subpasses and their entries need.
        constexpr int MaxEffectDepth = 64;
    }

    int PostEffectSamplerCode(const std::string& name)
    {
        for (auto [n, code] : SamplerCodes)
            if (name == n) return code;
        return 0;
    }

    PostEffect::PostEffect()
    {
        id = ++IdCounter();
        Reset();
    }

    PostEffect::~PostEffect() = default;

    void PostEffect::Reset()
    {
        id = ++IdCounter();
        parameters.fill(0.0f);
        subpassshaders.clear();
        if (rendereffect) QueueRenderCommand([counterpart = std::move(rendereffect)] { counterpart->Release(); });
        rendereffect = std::make_shared<Render::RenderPostEffect>();
        rendereffect->id = id;
    }

    bool PostEffect::Reload(int flags)
    {
        if (pathtext.empty() && loadingstream) pathtext = loadingstream->path;
        Print(u"Loading posteffect \"" + Shown(pathtext) + u"\"");
        Reset();
        auto stream = loadingstream ? loadingstream : ReadFile(pathtext);
        if (!stream) return false;
        return Load(stream, flags);
    }

    std::shared_ptr<Asset> PostEffect::Copy() { RuntimeError("Post Effects cannot be copied"); }

    bool PostEffect::Load(std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return false;
        const json file = LoadJson(stream);
        if (!file.is_object()) return false;
        if (!JsonDepthWithin(file, MaxEffectDepth))
        {
            Print(u"Error: Post effect \"" + Shown(stream->path.empty() ? pathtext : stream->path) + u"\" nests deeper than " +
                  WString(MaxEffectDepth) + u" levels");
            return false;
        }
        auto root = file.find("posteffect");
        if (root == file.end() || !root->is_object()) return false;
        const json& effect = *root;
        auto subpasses = effect.find("subpasses");
        if (subpasses == effect.end() || !subpasses->is_array()) return false;
        auto& record = *rendereffect;
        // Two loads of one file give two revisions: cameras copy the effect again.
        record.revision = id;

        if (auto list = effect.find("parameters"); list != effect.end() && list->is_array())
        {
            const std::size_t n = std::min<std::size_t>(list->size(), ParameterCount);
            for (std::size_t i = 0; i < n; ++i)
            {
                const json& e = (*list)[i];
                if (!e.is_object()) continue;
                auto v = e.find("value");
                if (v == e.end() || !v->is_number()) continue;
                if (v->is_number_float())
                    parameters[i] = float(v->get<double>());
                else
                    parameters[i] = std::bit_cast<float>(std::uint32_t(v->is_number_unsigned() ? v->get<std::uint64_t>()
                                                                                               : std::uint64_t(v->get<std::int64_t>())));
            }
        }

        if (auto list = effect.find("textures"); list != effect.end() && list->is_array())
            for (const json& e : *list)
            {
                if (!e.is_object()) continue;
                Render::PostEffectTexture t;
                if (auto s = e.find("size"); s != e.end() && s->is_array() && s->size() > 1 && (*s)[0].is_number() &&
                                             (*s)[1].is_number())
                    t.size = Vec2(float((*s)[0].get<double>()), float((*s)[1].get<double>()));
                if (auto m = e.find("miplevels"); m != e.end() && IsInt(*m) && m->get<std::int64_t>() >= 0)
                    t.miplevels = int(m->get<std::int64_t>());
                if (auto f = e.find("format"); f != e.end() && IsInt(*f) && f->get<std::int64_t>() >= 0)
                    t.format = int(f->get<std::int64_t>());
                record.textures.push_back(std::move(t));
            }

        if (auto d = effect.find("deferIndirectLighting"); d != effect.end() && d->is_boolean())
            record.deferindirectlighting = d->get<bool>();

        auto moduleOf = [flags](const WString& path) { return LoadShaderModule(path, flags); };
        for (const json& pass : *subpasses)
        {
            Render::PostEffectSubpass subpass;
            std::array<std::shared_ptr<Shader>, 4> programs;
            if (!pass.is_object())
            {
                Print("Error: Post effect subpass is not an object");
                return false;
            }
            auto shader = pass.find("shader");
            if (shader == pass.end() || !(shader->is_object() || shader->is_string()))
            {
                Print("Error: Post effect subpass has no \"shader\"");
                return false;
            }
            if (auto b = pass.find("blend"); b != pass.end() && b->is_array() && b->size() == 2)
            {
                int x = 0, y = 0;
                if (ToInt((*b)[0], x) && ToInt((*b)[1], y)) subpass.blend = {x, y};
            }
            // The program of a fragment module with the shared vertex module.
            auto program = [&](const std::shared_ptr<ShaderModule>& vertex, const std::string& fragmentpath) -> std::shared_ptr<Shader> {
                auto fragment = moduleOf(WString(fragmentpath));
                if (!fragment) return nullptr;
                auto s = CreateShader();
                s->SetModule(vertex, 0);
                s->SetModule(fragment, 4);
                return s;
            };
            if (shader->is_string())
            {
                auto vertex = moduleOf(VertexModule);
                if (!vertex) return false;
                programs[0] = program(vertex, shader->get<std::string>());
                if (!programs[0]) return false;
            }
            else if (auto f32 = shader->find("float32"); f32 != shader->end() && f32->is_object())
            {
                auto vertex = moduleOf(VertexModule);
                if (!vertex) return false;
                for (auto [name, slot] : {std::pair{"fragment", 0}, {"fragmentMS", 1}})
                    if (auto f = f32->find(name); f != f32->end() && f->is_string())
                    {
                        programs[slot] = program(vertex, f->get<std::string>());
                        if (!programs[slot]) return false;
                    }
            }
            for (int slot = 0; slot < 2; ++slot)
                if (programs[slot]) subpass.shaders[slot] = programs[slot]->GetRenderShader();
            subpassshaders.push_back(programs);

            if (auto list = pass.find("colorattachments"); list != pass.end() && list->is_array())
            {
                const std::size_t n = std::min<std::size_t>(list->size(), 4);
                for (std::size_t j = 0; j < n; ++j)
                {
                    const json& e = (*list)[j];
                    int index = -1;
                    if (!ToInt(e, index) || index < 0 || index >= int(record.textures.size()))
                    {
                        Print("Error: Color attachment index out of range (" + Describe(e) + ")");
                        return false;
                    }
                    subpass.colorattachments[j] = index;
                }
            }

            if (auto list = pass.find("samplers"); list != pass.end() && list->is_array())
            {
                const std::size_t n = std::min<std::size_t>(list->size(), 8);
                for (std::size_t k = 0; k < n; ++k)
                {
                    const json& e = (*list)[k];
                    if (IsInt(e) && e.get<std::int64_t>() >= 0)
                    {
                        const int index = int(e.get<std::int64_t>());
                        if (index >= int(record.textures.size()))
                        {
                            Print("Error: Sampler index out of range (" + std::to_string(index) + ")");
                            return false;
                        }
                        subpass.samplers[k] = index;
                    }
                    else if (e.is_string())
                    {
                        const int code = PostEffectSamplerCode(e.get<std::string>());
                        if (!code)
                        {
                            Print("Error: Unknown sampler \"" + Describe(e) + "\"");
                            return false;
                        }
                        subpass.samplers[k] = code;
                    }
                    else
                    {
                        // Negative, fractional and other values name no texture and no buffer.
                        Print("Error: Sampler index out of range (" + Describe(e) + ")");
                        return false;
                    }
                }
            }

            if (auto m = pass.find("mipLevel"); m != pass.end() && IsInt(*m) && m->get<std::int64_t>() >= 0)
                subpass.miplevel = int(m->get<std::int64_t>());
            record.subpasses.push_back(std::move(subpass));
        }
        return true;
    }

    std::shared_ptr<PostEffect> LoadPostEffect(const WString& path, int flags)
    {
        return LoadAssetAs<PostEffect>(path, flags, PostEffectKind());
    }
}
