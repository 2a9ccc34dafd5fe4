// The material file: JSON text with a "material" object, then, when there is one, a 0 byte and
// a binary block of texture files that the JSON refers to by offset. Reading tries the JSON
// form, then the engine's material loaders, then plug-ins; writing goes to a temporary file
// beside the target, which replaces it only once everything was written.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "Core/Buffer.h"
#include "Engine/Loader.h"
#include "Engine/Plugin.h"
#include "Files/BufferStream.h"
#include "Files/Console.h"
#include "Files/FileOperations.h"
#include "Files/FileSystem.h"
#include "Files/LoaderInput.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/TableFiles.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialFields.h"
#include "Graphics/Pixmap.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureWriter.h"
#include "Platform/FileSystem.h"

namespace Korvelund
{
    using json = nlohmann::json;

    namespace
    {
        // A JSON number as an int: integers clamped to the range, fractions towards zero,
        // NaN as 0.
        int ToInt(const json& value)
        {
            if (value.is_number_integer())
            {
                if (value.is_number_unsigned())
                    return int(std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<int>::max()));
                return int(std::clamp<std::int64_t>(value.get<std::int64_t>(), std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
            }
            const double d = value.get<double>();
            if (std::isnan(d)) return 0;
            return int(std::clamp(d, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
        }

        const json* Member(const json& object, const char* key)
        {
            auto it = object.find(key);
            return it == object.end() ? nullptr : &*it;
        }

        WString Slashes(WString path) { return path.Replace(u"\\", u"/"); }

        // "./x" against the folder of base; without a folder simply "x".
        WString AgainstFolder(const WString& path, const WString& base)
        {
            if (!path.StartsWith(u"./")) return path;
            const WString dir = base.empty() ? WString() : ExtractDir(base);
            if (dir.empty()) return path.substr(2);
            return dir + u"/" + path.substr(2);
        }

        WString Text(const json& value) { return WString(value.get<std::string>()); }

        // The file of a list or named texture entry; the file found by name when none is there.
        WString Locate(const WString& path)
        {
            if (FileType(path) == 1) return path;
            return FindFile(StripDir(path));
        }

        double Stored(float value) { return double(value); }
        json Array(const Vec2& v) { return json::array({Stored(v.x), Stored(v.y)}); }
        json Array(const Vec3& v) { return json::array({Stored(v.x), Stored(v.y), Stored(v.z)}); }
        json Array(const Vec4& v) { return json::array({Stored(v.x), Stored(v.y), Stored(v.z), Stored(v.w)}); }

        const char* const SlotNames[] = {"BASE", "NORMAL", "METALLIC_ROUGHNESS", "DISPLACEMENT", "EMISSION", "BRDF", "OCCLUSION"};

        WString SlotSuffix(int slot)
        {
            switch (slot)
            {
            case 0: return WString();
            case 1: return u"_normal";
            case 2: return u"_orm";
            case 3: return u"_displacement";
            case 4: return u"_emission";
            default: return WString(std::to_string(slot));
            }
        }

        bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

        // The images an in-memory texture is exported with: BC5 (normal slot) or BC7 for
        // uncompressed power-of-two chains, down to the first level below 4 pixels. A level that
        // fails to convert leaves the chain as it was.
        std::vector<std::shared_ptr<Pixmap>> ExportImages(const std::vector<std::shared_ptr<Pixmap>>& chain, int slot)
        {
            const auto& first = chain.front();
            if (!first || first->blocksize != 1 || !IsPowerOfTwo(first->size.x) || !IsPowerOfTwo(first->size.y)) return chain;
            const int format = slot == 1 ? 141 : 145;
            std::vector<std::shared_ptr<Pixmap>> converted;
            for (std::size_t level = 0; level < chain.size(); ++level)
            {
                const auto& image = chain[level];
                if (!image || image->size.x < 4 || image->size.y < 4) break;
                auto result = image->Convert(format);
                if (!result)
                {
                    Print("Failed to convert miplevel " + std::to_string(level) + " to format " + std::to_string(format));
                    return chain;
                }
                converted.push_back(std::move(result));
            }
            return converted.empty() ? chain : converted;
        }

        // A chain of `layers` layers of equal level counts in layer order (the writer's); a
        // chain kept level by level (TEX files) is reordered.
        std::vector<std::shared_ptr<Pixmap>> LayerMajor(const std::vector<std::shared_ptr<Pixmap>>& chain, TextureType type,
                                                        int layers)
        {
            if (type == TEXTURE_3D || layers < 2 || chain.size() % std::size_t(layers) != 0) return chain;
            const std::size_t levels = chain.size() / std::size_t(layers);
            if (levels < 2 || !chain[0] || !chain[1] || chain[0]->size != chain[1]->size) return chain;
            std::vector<std::shared_ptr<Pixmap>> ordered;
            ordered.reserve(chain.size());
            for (std::size_t layer = 0; layer < std::size_t(layers); ++layer)
                for (std::size_t level = 0; level < levels; ++level) ordered.push_back(chain[level * std::size_t(layers) + layer]);
            return ordered;
        }

        // Sets the member, replacing one of the same key.
        void Put(std::vector<std::pair<std::string, json>>& members, std::string key, json value)
        {
            for (auto& member : members)
                if (member.first == key)
                {
                    member.second = std::move(value);
                    return;
                }
            members.emplace_back(std::move(key), std::move(value));
        }

        static_assert(MaterialFields::Slots == Material::TextureSlots, "a file's slots are the material's");

        // An array member of the material's own with an infinity or NaN, which JSON cannot hold:
        // written as null, it would fail the file's next load. (A single value written as null
        // loads back as its default; "extras" are a table, whose rule is null.)
        const std::string* NotFinite(const std::vector<std::pair<std::string, json>>& members)
        {
            const auto finite = [](const json& v) { return !v.is_number_float() || std::isfinite(v.get<double>()); };
            for (const auto& [key, value] : members)
                if (key != "extras" && value.is_array() && !std::all_of(value.begin(), value.end(), finite)) return &key;
            return nullptr;
        }

        // {"material": {members}} as dump(1, '\t') writes it: keys sorted, nulls left out,
        // one tab a level; values by nlohmann's own serializer, so numbers and text are the
        // same bytes.
        std::string MaterialText(const std::vector<std::pair<std::string, json>>& members)
        {
            std::vector<const std::pair<std::string, json>*> sorted;
            sorted.reserve(members.size());
            for (const auto& member : members)
                if (!member.second.is_null()) sorted.push_back(&member);
            // Mostly in order already: an insertion sort moves only what is not.
            for (std::size_t i = 1; i < sorted.size(); ++i)
            {
                auto* member = sorted[i];
                std::size_t j = i;
                for (; j > 0 && member->first < sorted[j - 1]->first; --j) sorted[j] = sorted[j - 1];
                sorted[j] = member;
            }
            std::string out;
            out.reserve(1024);
            nlohmann::detail::serializer<json> serializer(nlohmann::detail::output_adapter<char, std::string>(out), '\t');
            if (sorted.empty())
            {
                out += "{\n\t\"material\": {}\n}";
                return out;
            }
            out += "{\n\t\"material\": {\n";
            for (std::size_t i = 0; i < sorted.size(); ++i)
            {
                const auto& [key, value] = *sorted[i];
                out += "\t\t";
                if (std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }))
                    out.append("\"").append(key).append("\": ");
                else
                {
                    // What needs escaping is escaped as the library does it.
                    serializer.dump(json(key), false, false, 0);
                    out += ": ";
                }
                serializer.dump(value, true, false, 1, 2);
                out += i + 1 < sorted.size() ? ",\n" : "\n";
            }
            out += "\t}\n}";
            return out;
        }
    }

    bool Material::Load(std::shared_ptr<Stream> stream, int flags) { return LoadFrom(std::move(stream), flags, true); }

    bool Material::LoadFrom(std::shared_ptr<Stream> stream, int flags, bool askplugins)
    {
        if (!stream) return false;
        if (auto origin = std::dynamic_pointer_cast<Package>(stream->GetPackage()))
        {
            package = origin;
            packagepath = origin->path;
        }
        const std::uint64_t start = stream->GetPosition();
        // The bytes to the end in one read: the text is what comes before the first 0 byte,
        // the block what follows it, and plug-ins get them all.
        const std::shared_ptr<Buffer> bytes = Core::LoaderInput(stream);
        if (!bytes) return false;
        const auto* first = reinterpret_cast<const char*>(bytes->Data());
        const std::uint64_t size = bytes->GetSize();
        const auto* zero = size ? static_cast<const char*>(std::memchr(first, 0, std::size_t(size))) : nullptr;
        const std::uint64_t textsize = zero ? std::uint64_t(zero - first) : size;
        // The text is read straight into the members; only the JSON form of an object resets.
        MaterialFields fields;
        const auto outcome = fields.FromText(std::string_view(first, std::size_t(textsize)));
        if (outcome != MaterialFields::Outcome::NotObject)
        {
            if (!std::exchange(resetforload, false)) Reset();
            if (outcome == MaterialFields::Outcome::NoMaterial) return false;
            stream->Seek(start + textsize + (zero ? 1 : 0));
            std::shared_ptr<Stream> block = stream->Eof() ? nullptr : stream;
            try
            {
                return ApplyFields(fields, block, flags, stream->path);
            }
            catch (const json::exception& e)
            {
                // A value of the wrong type inside an array fails this load, never its caller.
                Print(std::string("Error: ") + e.what());
                return false;
            }
        }
        // A loader may leave the material changed: a plug-in's reply starts from a reset.
        resetforload = false;
        stream->Seek(start);
        auto self = As<Material>();
        for (const auto& candidate : Core::GetLoaders(Core::LoaderKind::Material))
        {
            if (Core::LoadGuarded(*candidate, stream, self, flags))
            {
                loader = candidate;
                return true;
            }
            stream->Seek(start);
        }
        if (!askplugins) return false;
        for (const auto& plugin : Core::GetPlugins())
        {
            if (!plugin || !plugin->LoadMaterial) continue;
            // The lock (unless thread-safe) and the context last until the reply has been read.
            Core::PluginCall call(*plugin, true);
            std::uint64_t replysize = 0;
            const WString path = stream->path;
            void* reply = plugin->LoadMaterial(call.Context(), bytes->Data(), bytes->GetSize(), path.c_str(), &replysize);
            if (!reply) continue;
            auto view = CreateBufferStream(CreateStaticBuffer(reply, replysize), WString());
            return LoadFrom(view, flags, false);
        }
        return false;
    }

    bool Material::LoadJson(json& material, std::shared_ptr<Stream> block, int flags, const WString& base)
    {
        MaterialFields fields;
        fields.FromDocument(material);
        return ApplyFields(fields, std::move(block), flags, base);
    }

    bool Material::ApplyFields(const MaterialFields& fields, std::shared_ptr<Stream> block, int flags, const WString& base)
    {
        using F = MaterialFields;
        const auto number = [&](F::Key key, auto apply) {
            if (auto* v = fields.Get(key); v && v->is_number()) apply(*v);
        };
        const auto boolean = [&](F::Key key, auto apply) {
            if (auto* v = fields.Get(key); v && v->is_boolean()) apply(v->get<bool>());
        };
        const std::uint64_t origin = block ? block->GetPosition() : 0;
        const std::uint64_t blocksize = block ? block->GetSize() : 0;
        number(F::VertexEffect, [&](const json& v) { SetVertexEffect(ToInt(v)); });
        number(F::SpecularWeight, [&](const json& v) { SetSpecularWeight(v.get<float>()); });
        number(F::RefractionModel, [&](const json& v) { SetRefractionModel(Korvelund::RefractionModel(ToInt(v))); });
        number(F::DisplacementBlend, [&](const json& v) { SetDisplacementBlend(v.get<float>()); });
        number(F::BlendSmoothing, [&](const json& v) { SetBlendSmoothing(v.get<float>()); });
        number(F::Saturation, [&](const json& v) { SetSaturation(v.get<float>()); });
        boolean(F::NonDirectional, [&](bool b) { SetDirectional(!b); });
        boolean(F::PickMode, [&](bool b) { SetPickMode(b); });
        boolean(F::AlphaMask, [&](bool b) { SetAlphaMask(b); });
        boolean(F::DepthMask, [&](bool b) { SetDepthMask(b); });
        number(F::AlphaCutoff, [&](const json& v) { SetAlphaCutoff(v.get<float>()); });
        number(F::Occlusion, [&](const json& v) { SetOcclusion(v.get<float>()); });
        number(F::NormalScale, [&](const json& v) { SetNormalScale(v.get<float>()); });
        boolean(F::BackFaceCulling, [&](bool b) { SetBackFaceCullMode(b); });

        // "texture" + N: a path, or an offset into the binary block; applied by slot.
        for (int n = 0; n < TextureSlots; ++n)
        {
            const json* value = MaterialFields::Get(fields.textures, n);
            if (!value) continue;
            std::shared_ptr<Texture> loaded;
            if (value->is_string())
            {
                WString path = Slashes(Text(*value));
                if (path.empty()) continue;
                path = AgainstFolder(path, pathtext);
                loaded = LoadTexture(path, flags);
            }
            else if (value->is_number() && block)
            {
                const double d = value->get<double>();
                if (!(d >= 0.0) || d >= 18446744073709551615.0) continue;
                const std::uint64_t offset = value->is_number_unsigned() ? value->get<std::uint64_t>() : std::uint64_t(d);
                if (offset >= blocksize - origin) continue;
                block->Seek(origin + offset);
                // Its pixels are kept: a save writes them into the block again.
                loaded = LoadTexture(block, flags | LOAD_MIPCHAIN);
                if (const json* name = MaterialFields::Get(fields.texturenames, n); loaded && name && name->is_string())
                    loaded->name = Text(*name);
            }
            else
                continue;
            if (!loaded) continue;
            if (n == 0) SetColor(1.0f, 1.0f, 1.0f, 1.0f);
            if (n == 2)
            {
                SetMetalness(1.0f);
                SetRoughness(1.0f);
            }
            if (n == 4) SetEmission(1.0f, 1.0f, 1.0f);
            SetTexture(loaded, n);
        }

        // The older list form: the position in the list is the slot; "slot" only picks the side effects.
        if (auto* list = fields.Get(F::Textures); list && list->is_array())
        {
            for (std::size_t k = 0; k < list->size(); ++k)
            {
                const json& element = (*list)[k];
                if (!element.is_object()) continue;
                WString path;
                if (auto* file = Member(element, "file"); file && file->is_string()) path = Slashes(Text(*file));
                if (path.empty())
                    if (auto* p = Member(element, "path"); p && p->is_string()) path = Text(*p);
                path = AgainstFolder(path, base);
                int code = 0;
                if (auto* slot = Member(element, "slot"))
                {
                    if (slot->is_number())
                        code = ToInt(*slot);
                    else if (slot->is_boolean())
                        code = slot->get<bool>() ? 1 : 0;
                    else if (slot->is_string())
                        for (int i = 0; i < 7; ++i)
                            if (slot->get<std::string>() == SlotNames[i]) code = i;
                }
                if (path.empty()) continue;
                path = Locate(path);
                if (path.empty()) continue;
                auto loaded = LoadTexture(path, flags);
                if (code == 0 && loaded) SetColor(1.0f, 1.0f, 1.0f, 1.0f);
                if (code == 3)
                    if (auto* scale = Member(element, "scale"); scale && scale->is_number()) SetDisplacement(scale->get<float>(), 0.0f);
                if (code == 4 && loaded) SetEmission(1.0f, 1.0f, 1.0f);
                if (k < std::size_t(TextureSlots)) SetTexture(loaded, int(k));
            }
        }

        // The older named form for slots 0 to 5.
        const F::Key named[] = {F::BaseTexture, F::NormalTexture, F::MetallicRoughnessTexture, F::DisplacementTexture, F::EmissionTexture,
                                F::BrdfTexture};
        for (int j = 0; j < 6; ++j)
        {
            const json* entry = fields.Get(named[j]);
            if (!entry || !entry->is_object()) continue;
            WString path;
            if (auto* file = Member(*entry, "file"); file && file->is_string()) path = Text(*file);
            if (path.empty())
                if (auto* p = Member(*entry, "path"); p && p->is_string()) path = Text(*p);
            path = AgainstFolder(path, base);
            std::shared_ptr<Texture> loaded;
            if (!path.empty())
                if (WString found = Locate(path); !found.empty()) loaded = LoadTexture(found, flags);
            SetTexture(loaded, j);
            if (j == 0) SetColor(1.0f, 1.0f, 1.0f, 1.0f);
            if (j == 2)
            {
                SetMetalness(1.0f);
                SetRoughness(1.0f);
            }
            if (j == 3)
                if (auto* scale = Member(*entry, "scale"); scale && scale->is_number()) SetDisplacement(scale->get<float>(), 0.0f);
            if (j == 4) SetEmission(1.0f, 1.0f, 1.0f);
        }

        // Shader family: a bare name is one of the engine's families.
        const json* family = fields.Get(F::Family);
        if (!family || !family->is_string())
            if (auto* older = fields.Get(F::OlderFamily); older && older->is_string()) family = older;
        if (family && family->is_string())
        {
            WString path = Text(*family);
            if (ExtractExt(path).empty()) path = u"Shaders/" + path + u".fam";
            path = AgainstFolder(path, base);
            SetShaderFamily(LoadShaderFamily(path));
        }

        if (auto* v = fields.Get(F::Displacement); v && v->size == 2 && v->items[0].is_number() && v->items[1].is_number())
            SetDisplacement(v->items[0].get<float>(), v->items[1].get<float>());
        boolean(F::BackFaceLighting, [&](bool b) { SetBackFaceLighting(b); });
        if (auto* v = fields.Get(F::Extras); v && v->is_object()) properties = lumetra::table(*v);
        number(F::Metallic, [&](const json& v) { SetMetalness(v.get<float>()); });
        number(F::Roughness, [&](const json& v) { SetRoughness(v.get<float>()); });
        boolean(F::Transparent, [&](bool b) { SetTransparent(b); });
        boolean(F::Tessellation, [&](bool b) { SetTessellation(b); });
        number(F::Thickness, [&](const json& v) { SetThickness(v.get<float>()); });
        boolean(F::Shadow, [&](bool b) { SetShadow(b); });
        if (auto* v = fields.Get(F::TextureScroll); v && v->size >= 3)
            SetTextureScrollSpeed(v->items[0].get<float>(), v->items[1].get<float>(), v->items[2].get<float>());
        if (auto* v = fields.Get(F::Color))
        {
            if (v->size == 4)
                SetColor(v->items[0].get<float>(), v->items[1].get<float>(), v->items[2].get<float>(), v->items[3].get<float>());
            else
                Print("Warning: Color attribute must be size 4.");
        }
        // The older name first: "specularcolor" wins.
        for (const F::ArrayKey key : {F::Specular, F::SpecularColor})
            if (auto* v = fields.Get(key))
            {
                if (v->size == 3)
                    SetSpecularColor(Vec3(v->items[0].get<float>(), v->items[1].get<float>(), v->items[2].get<float>()));
                else
                    Print("Warning: Specular color attribute must be size 3");
            }
        if (auto* v = fields.Get(F::Emission))
        {
            if (v->size == 3)
                SetEmission(v->items[0].get<float>(), v->items[1].get<float>(), v->items[2].get<float>());
            else
                Print("Warning: Emission attribute must be size 3");
        }
        // The default family, as quiet as the load.
        if (!GetShaderFamily()) SetShaderFamily(LoadShaderFamily(u"Shaders/PBR.fam", flags & LOAD_QUIET));
        return true;
    }

    bool Material::SavedMembers(std::vector<std::pair<std::string, json>>& members, const std::shared_ptr<Stream>& block,
                                const WString& path)
    {
        // Every key is set once here, in key order but for the family and the textures, so
        // that the writer has little to sort.
        members.reserve(members.size() + 40);
        auto put = [&](std::string key, json value) { members.emplace_back(std::move(key), std::move(value)); };
        put("alphacutoff", Stored(alphacutoff));
        put("alphamask", alphamask);
        put("backfaceculling", backfaceculling);
        put("backfacelighting", backfacelighting);
        put("blendsmoothing", Stored(blendsmoothing));
        if (!(color.x == 1.0f && color.y == 1.0f && color.z == 1.0f && color.w == 1.0f)) put("color", Array(color));
        put("displacement", Array(displacement));
        put("displacementblend", Stored(displacementblend));
        put("emission", Array(emission));
        if (properties.is_object() && !properties.empty())
        {
            try
            {
                put("extras", properties.to_json());
            }
            catch (const json::exception& e)
            {
                // Text that is not UTF-8 (a text material file's bytes) has no JSON form.
                Print(std::string("Error: Material properties cannot be saved: ") + e.what());
                return false;
            }
        }
        put("metallic", Stored(metalness));
        put("nondirectional", !directional);
        put("normalscale", Stored(normalscale));
        put("occlusion", Stored(occlusion));
        put("pickmode", pickmode);
        put("refractionmodel", int(refractionmodel));
        put("roughness", Stored(roughness));
        put("saturation", Stored(saturation));
        put("shadow", shadow);
        put("specular", nullptr);
        put("specularcolor", Array(specularcolor));
        put("specularweight", Stored(specularweight));
        put("tessellation", tessellation);
        put("texturescroll", Array(texturescroll));
        put("thickness", Stored(thickness));
        put("transparent", transparent);
        put("vertexeffect", vertexeffect);

        // The target's folder as on disk, looked up once a path needs it; path is absolute.
        std::optional<WString> cased;
        const auto folder = [&]() -> const WString& {
            if (!cased) cased = path.empty() ? WString() : CasedPath(ExtractDir(path));
            return *cased;
        };
        if (shaderfamily && !shaderfamily->path.empty())
        {
            WString q = CasedPath(shaderfamily->path);
            if (q.empty()) q = shaderfamily->path;
            // Folders that differ in more than letter case differ on disk too.
            const WString dir = ExtractDir(q);
            const bool beside = dir.Lower() == ExtractDir(path).Lower() && dir == folder();
            // A family of the engine's data folder by its path there, as loads look it up.
            const WString data = beside ? WString() : EngineDataRelative(q);
            const WString written = beside ? u"./" + StripDir(q) : !data.empty() ? data : RelativePath(q);
            put("shaderfamily", written.ToUtf8String());
        }
        for (int n = 0; n < TextureSlots; ++n)
        {
            const auto& t = textures[std::size_t(n)];
            if (!t) continue;
            const std::string key = "texture" + std::to_string(n);
            WString p = t->path;
            const bool inside = ExtractExt(p).Lower() == u"mat";
            if (inside) p.clear();
            if (!p.empty())
            {
                WString q = CasedPath(p);
                if (q.empty()) q = p;
                WString written;
                if (const WString& f = folder(); !f.empty() && q.StartsWith(f) && q.size() > f.size() && q[f.size()] == u'/')
                    written = u"./" + q.substr(f.size() + 1);
                else
                    written = RelativePath(q);
                put(key, written.ToUtf8String());
            }
            else if (inside && block)
            {
                if (t->mipchain.empty())
                {
                    Print("Error: Texture " + std::to_string(n) + " of the material has no pixels to save");
                    return false;
                }
                const std::uint64_t offset = block->GetSize();
                block->Seek(offset);
                const int layers = t->type == TEXTURE_3D ? t->size.z : t->CountLayers(0);
                if (!SaveTexture(block, t->type, LayerMajor(t->mipchain, t->type, layers), layers, SAVE_DEFAULT))
                {
                    Print("Error: Texture " + std::to_string(n) + " of the material could not be saved");
                    return false;
                }
                put(key, offset);
            }
            if (!t->name.empty()) put("texturename" + std::to_string(n), t->name.ToUtf8String());
        }
        return true;
    }

    bool Material::SaveJson(json& material, std::shared_ptr<Stream> block, int, const WString& path)
    {
        if (!material.is_object()) material = json::object();
        std::vector<std::pair<std::string, json>> members;
        if (!SavedMembers(members, block, path.empty() ? path : RealPath(path))) return false;
        for (auto& [key, value] : members) material[key] = std::move(value);
        for (auto it = material.begin(); it != material.end();)
            it = it->is_null() ? material.erase(it) : std::next(it);
        return true;
    }

    bool Material::Save(const WString& target, int flags)
    {
        if ((flags & SAVE_QUIET) == 0) Print(u"Saving material \"" + RelativePath(target) + u"\"");
        const WString real = RealPath(target);
        if (real.empty()) return false;
        // The block's name makes the texture writer write DDS data into it.
        auto block = CreateBufferStream(CreateBuffer(0), u"block.dds");
        std::vector<std::pair<std::string, json>> members;
        if (!SavedMembers(members, block, real)) return false;

        if ((flags & SAVE_EMBED_TEXTURES) != 0)
        {
            for (int n = 0; n < TextureSlots; ++n)
            {
                const auto& t = textures[std::size_t(n)];
                // A texture from inside a material file is in the block already, from its pixels.
                if (!t || t->path.empty() || ExtractExt(t->path).Lower() == u"mat") continue;
                auto bytes = LoadBuffer(t->path);
                if (!bytes)
                {
                    Print(u"Error: Failed to load texture data \"" + t->path + u"\"");
                    return false;
                }
                const std::uint64_t offset = block->GetSize();
                block->Seek(offset);
                block->Write(bytes, 0, bytes->GetSize());
                Put(members, "texture" + std::to_string(n), offset);
            }
        }
        else
        {
            // Textures made in memory go beside the file as DDS files of their own.
            for (int n = 0; n < TextureSlots; ++n)
            {
                const auto& t = textures[std::size_t(n)];
                if (!t || !t->path.empty() || t->mipchain.empty()) continue;
                const WString suffix = SlotSuffix(n) + u".dds";
                // A texture that cannot be exported fails the save: the file would lose it.
                if (!SaveTexture(StripExt(real) + suffix, TEXTURE_2D, ExportImages(t->mipchain, n), 1, SAVE_DEFAULT))
                {
                    Print(u"Error: Failed to save material \"" + RelativePath(target) + u"\": texture " + WString(std::to_string(n)) +
                          u" could not be exported");
                    return false;
                }
                Put(members, "texture" + std::to_string(n), (u"./" + StripAll(real) + suffix).ToUtf8String());
            }
        }

        if (const std::string* key = NotFinite(members))
        {
            Print(u"Error: Failed to save material \"" + RelativePath(target) + u"\": \"" + WString(*key) + u"\" is not a finite number");
            return false;
        }
        std::string text;
        try
        {
            text = MaterialText(members);
        }
        catch (const json::exception& e)
        {
            Print(std::string("Error: ") + e.what());
            return false;
        }
        // The text, then a 0 byte and the block when there is one, in one write to a file that
        // replaces the old one only once it is whole.
        const std::uint8_t zero = 0;
        std::shared_ptr<Buffer> blockbytes;
        if (block->GetSize() > 0)
        {
            block->Seek(0);
            blockbytes = Core::LoaderInput(block);
        }
        const Platform::Bytes pieces[] = {{text.data(), text.size()},
                                          {&zero, blockbytes ? std::size_t(1) : std::size_t(0)},
                                          {blockbytes ? blockbytes->Data() : nullptr, blockbytes ? std::size_t(blockbytes->GetSize()) : 0}};
        if ((block->GetSize() > 0 && !blockbytes) || !Platform::ReplaceFile(ToNativePath(real), pieces, std::size(pieces)))
        {
            Print(u"Error: Failed to write material \"" + RelativePath(target) + u"\"");
            return false;
        }
        return true;
    }
}
