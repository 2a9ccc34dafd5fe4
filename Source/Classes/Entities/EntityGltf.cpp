// glTF 2.0 export of an entity hierarchy: the document frame, one node per entity, the
// materials, textures and images the primitives use, and the files (JSON with its side file
// and images, or one GLB container) written beside the old ones and renamed into place.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Core/Buffer.h"
#include "Core/String.h"
#include "Entities/Entity.h"
#include "Entities/GltfWriting.h"
#include "Files/BufferStream.h"
#include "Files/Console.h"
#include "Files/FileOperations.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Platform/FileSystem.h"

namespace Korvelund
{
    using json = nlohmann::json;
    using GltfWriting::Number;

    namespace
    {
        // In the little-endian order that PutU32 writes, these are the ASCII texts "glTF", "JSON"
        // and "BIN" with a zero byte, as the GLB format defines them.
        constexpr std::uint32_t GlbMagic = 0x46546C67;
        constexpr std::uint32_t ChunkJson = 0x4E4F534A;
        constexpr std::uint32_t ChunkBin = 0x004E4942;

        // The save in progress on this thread: the materials its primitives named.
        struct GltfSave
        {
            // Keyed by GltfMaterialKey, which is made from the address. The shared pointers keep
            // the materials alive, so no address can pass to another material during the save.
            std::map<std::string, std::shared_ptr<Material>> materials;
        };
        // Null outside a save. Being per thread, it keeps saves on different threads from mixing
        // their materials.
        thread_local GltfSave* currentsave = nullptr;

        // Restores the previous save on every way out, including early returns and exceptions, so
        // a save started inside another leaves the outer one working.
        struct SaveScope
        {
            GltfSave* previous;
            explicit SaveScope(GltfSave& save) : previous(currentsave) { currentsave = &save; }
            ~SaveScope() { currentsave = previous; }
        };

        // NaN counts as equal.
        bool Differs(float a, float b) { return !std::isnan(a) && a != b; }

        std::string Dump(const json& document)
        {
            // Invalid UTF-8 in names or script tables becomes U+FFFD rather than an exception.
            return document.dump(1, '\t', false, json::error_handler_t::replace);
        }

        // A script table as JSON; text that is not UTF-8 keeps its place as U+FFFD.
        json TableJson(const lumetra::table& t)
        {
            // The library throws on text that is not UTF-8. In that case the table goes through
            // its text form, is repaired there and is parsed again.
            try
            {
                return t.to_json();
            }
            catch (const json::exception&)
            {
                return json::parse(GltfWriting::ValidUtf8(t.to_json_string("", true)));
            }
        }

        json Floats(std::initializer_list<float> values, float fallback)
        {
            json a = json::array();
            for (float v : values) a.push_back(Number(v, fallback));
            return a;
        }

        // Components clamped into 0..1 (glTF's range for colour factors); NaN becomes fallback.
        float Unit(float v, float fallback)
        {
            // Tested first, because clamp would let a NaN through unchanged.
            if (std::isnan(v)) return fallback;
            return std::clamp(v, 0.0f, 1.0f);
        }

        // What one material's textures need from the save.
        struct ImageWriter
        {
            json& document;
            bool glb;
            WString outdir;  // real path of the output's folder
            WString outname; // the output's name without folder and extension
            std::shared_ptr<BufferStream> side;
            bool quiet;
            // Counts textures without a path over the whole save, which keeps their names apart:
            // "house_texture0", "house_texture1".
            int pathless = 0;
            // Set when a second image in that format was written; SaveGltf reads them to fill
            // extensionsUsed.
            bool dds = false, basis = false;

            // The array is made on first use, so a document without images or textures does not
            // get empty arrays, which glTF does not allow.
            json& Array(const char* key)
            {
                json& a = document[key];
                if (!a.is_array()) a = json::array();
                return a;
            }

            // The texture's pixels as RGB or RGBA; null when none can be had.
            static std::shared_ptr<Pixmap> Pixels(const Texture& texture, bool pathfirst)
            {
                std::shared_ptr<Pixmap> pixmap;
                const auto first = [&]() -> std::shared_ptr<Pixmap> {
                    return texture.mipchain.empty() ? nullptr : texture.mipchain[0];
                };
                if (pathfirst && !texture.path.empty()) pixmap = LoadPixmap(texture.path, LOAD_UNMANAGED | LOAD_QUIET);
                if (!pixmap) pixmap = first();
                if (!pixmap && !pathfirst && !texture.path.empty())
                    pixmap = LoadPixmap(texture.path, LOAD_UNMANAGED | LOAD_QUIET);
                if (!pixmap || !pixmap->pixels) return nullptr;
                // Taken before the conversion, because the test below is about the source format.
                // BC5 holds only two channels, so the z of a normal has to be rebuilt after
                // converting.
                const int format = pixmap->format;
                if (format == TEXTURE_RGBA || format == TEXTURE_RGB) return pixmap;
                auto converted = pixmap->Convert(TEXTURE_RGBA);
                if (!converted) return nullptr;
                if (format == TEXTURE_BC5 || format == 142) converted->ReconstructNormalZ();
                return converted;
            }

            // The texture written as an image (and, for DDS and Basis files beside a JSON
            // output, the file copied with its second image); -1 when it is left out.
            int Write(const Texture& texture, int slot)
            {
                const WString ext = ExtractExt(texture.path).Lower();
                json texobject = json::object();
                std::vector<json> images;
                if (glb)
                {
                    json image = json::object();
                    // The image is appended behind the geometry and earlier images already in the
                    // stream; its view starts here.
                    const std::uint64_t start = side->GetSize();
                    side->Seek(start);
                    image["mimeType"] = "image/png";
                    // PNG and JPEG files go in as they are, when their bytes are what they say.
                    std::shared_ptr<Buffer> bytes;
                    bool jpeg = false;
                    if (ext == u"jpg" || ext == u"jpeg" || ext == u"png")
                    {
                        // The signature decides, not the extension: a ".png" file that holds JPEG
                        // data is embedded as image/jpeg, and one with neither signature is
                        // encoded anew as PNG. A failed load gives a size of 0, so the null
                        // pointer is never read.
                        bytes = LoadBuffer(texture.path);
                        const std::uint8_t* b = bytes ? bytes->Data() : nullptr;
                        const std::uint64_t n = bytes ? bytes->GetSize() : 0;
                        jpeg = n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
                        const bool png = n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1A\n", 8) == 0;
                        if (!jpeg && !png) bytes.reset();
                    }
                    if (bytes)
                    {
                        if (side->Write(bytes->Data(), bytes->GetSize()) != bytes->GetSize()) return -1;
                        if (jpeg) image["mimeType"] = "image/jpeg";
                    }
                    else
                    {
                        const auto pixmap = Pixels(texture, true);
                        if (!pixmap || !pixmap->Save(side, u"png")) return -1;
                    }
                    // The length is whatever was added since the start: from 1000 to a stream size
                    // of 1500 gives 500. There is only buffer 0, for geometry and images alike.
                    json view = {{"buffer", 0}, {"byteOffset", start}, {"byteLength", side->GetSize() - start}};
                    json& views = Array("bufferViews");
                    views.push_back(std::move(view));
                    image["bufferView"] = views.size() - 1;
                    images.push_back(std::move(image));
                }
                else
                {
                    WString name;
                    if (texture.path.empty())
                        name = outname + u"_texture" + WString(std::to_string(pathless++));
                    else
                    {
                        // Inside the output's folder by its relative path, else by its name alone.
                        const WString real = RealPath(texture.path);
                        // The closing slash keeps a folder "/models2" from passing as part of
                        // "/models". With the output in "/models", "/models/tex/wood.png" gives
                        // "tex/wood", and "/lib/wood.png" gives just "wood".
                        const WString prefix = outdir + u"/";
                        if (real.size() > prefix.size() && real.compare(0, prefix.size(), prefix) == 0)
                            name = StripExt(WString(real.substr(prefix.size())));
                        else
                            name = StripAll(real);
                        // A path that strips down to nothing still needs a file name, so the slot
                        // supplies one.
                        if (name.empty()) name = u"texture" + WString(std::to_string(slot));
                    }
                    const WString base = outdir + u"/" + name;
                    // A DDS or Basis file goes beside the image under its own name (a file of
                    // that name there is taken as it is); the copy comes first, so that a
                    // texture left out leaves no image file behind.
                    json second;
                    if (ext == u"dds" || ext == u"basis")
                    {
                        const WString copy = ExtractDir(base) + u"/" + StripDir(texture.path);
                        if (FileType(copy, false) != 1)
                        {
                            CreateDir(ExtractDir(base), true);
                            if (!CopyFile(texture.path, copy))
                            {
                                if (!quiet) Print(u"Error: Failed to copy file \"" + copy + u"\".");
                                return -1;
                            }
                        }
                        // The URI is relative to the output: "tex/wood" with a source file
                        // "wood.dds" gives "tex/wood.dds".
                        const WString beside = ExtractDir(name).empty() ? StripDir(texture.path)
                                                                        : ExtractDir(name) + u"/" + StripDir(texture.path);
                        second = {{"uri", GltfWriting::PercentEncode(beside.ToUtf8String())}};
                    }
                    WString used;
                    // An image already there under the texture's name is used as it is and not
                    // written again. Textures without a path are not looked up, because a numbered
                    // name says nothing about what an older file holds.
                    if (!texture.path.empty())
                        for (const char16_t* e : {u"jpg", u"jpeg", u"png"})
                            if (FileType(base + u"." + e, false) == 1)
                            {
                                used = e;
                                break;
                            }
                    if (used.empty())
                    {
                        const auto pixmap = Pixels(texture, false);
                        if (!pixmap) return -1;
                        // Encoded in memory first, so a failed encoding never touches the file on
                        // disk.
                        auto encoded = CreateBufferStream();
                        if (!pixmap->Save(encoded, u"png") || !encoded->data) return -1;
                        CreateDir(ExtractDir(base), true);
                        const Platform::Bytes piece[] = {{encoded->data->Data(), std::size_t(encoded->data->GetSize())}};
                        if (!Platform::ReplaceFile(ToNativePath(base + u".png"), piece, 1)) return -1;
                        used = u"png";
                    }
                    images.push_back({{"uri", GltfWriting::PercentEncode((name + u"." + used).ToUtf8String())}});
                    if (!second.is_null()) images.push_back(std::move(second));
                }
                // Everything could be had: the images, then the texture that names them.
                json& imagelist = Array("images");
                // The size before the push is the index the image is about to get.
                texobject["source"] = imagelist.size();
                imagelist.push_back(std::move(images[0]));
                // The plain image stays the texture's source and the DDS or Basis file is named
                // only in the extension, so readers that do not know the extension still find an
                // image.
                if (images.size() > 1)
                {
                    const char* extension = ext == u"dds" ? "MSFT_texture_dds" : "KHR_texture_basisu";
                    texobject["extensions"][extension]["source"] = imagelist.size();
                    imagelist.push_back(std::move(images[1]));
                    (ext == u"dds" ? dds : basis) = true;
                }
                if (!texture.name.empty()) texobject["name"] = texture.name.ToUtf8String();
                json& textures = Array("textures");
                textures.push_back(std::move(texobject));
                return int(textures.size() - 1);
            }
        };

        // Builds the glTF material. What glTF can express goes into its own fields, and the rest
        // of the engine's form is kept under extras. displacement is set to true when that
        // extension is used and is never reset here.
        json ConvertMaterial(const Material& material, ImageWriter& images, bool& displacement)
        {
            json m = json::object();
            json form = json::object();
            if (const_cast<Material&>(material).SaveJson(form, nullptr, 0, WString()) && form.is_object())
            {
                // These values have a place in glTF itself, and the textures are written as
                // images, so they are taken out of the engine's form to avoid storing them twice.
                for (const char* key : {"backfaceculling", "metallic", "roughness", "color", "emission", "transparent"})
                    form.erase(key);
                for (int n = 0; n < 32; ++n) form.erase("texture" + std::to_string(n));
                if (!form.empty()) m["extras"]["morva"] = std::move(form);
            }
            WString name = material.name;
            if (name.empty()) name = StripAll(material.GetPath());
            if (!name.empty()) m["name"] = name.ToUtf8String();

            json& pbr = m["pbrMetallicRoughness"];
            pbr = json::object();
            const Vec4 c = material.GetColor();
            // glTF's factor is linear, as the engine's colour is: written as it is.
            if (Differs(c.x, 1.0f) || Differs(c.y, 1.0f) || Differs(c.z, 1.0f) || Differs(c.w, 1.0f))
                pbr["baseColorFactor"] = Floats({Unit(c.x, 1), Unit(c.y, 1), Unit(c.z, 1), Unit(c.w, 1)}, 1.0f);
            // Written in every case, since a missing metallicFactor means 1 in glTF.
            pbr["metallicFactor"] = Number(Unit(material.GetMetalness(), 0.0f));
            pbr["roughnessFactor"] = Number(Unit(material.GetRoughness(), 1.0f));
            const Vec3 e = material.GetEmission();
            if (Differs(e.x, 0.0f) || Differs(e.y, 0.0f) || Differs(e.z, 0.0f))
                m["emissiveFactor"] = Floats({Unit(e.x, 0), Unit(e.y, 0), Unit(e.z, 0)}, 0.0f);
            m["doubleSided"] = !material.GetBackFaceCullMode();
            // Transparency wins over the alpha mask when a material has both.
            if (material.GetTransparent())
                m["alphaMode"] = "BLEND";
            else if (material.GetAlphaMask())
            {
                m["alphaMode"] = "MASK";
                // A cutoff that is not finite becomes 0.5, glTF's default; a negative one becomes
                // 0.
                const float cutoff = material.GetAlphaCutoff();
                m["alphaCutoff"] = Number(std::isfinite(cutoff) ? std::max(cutoff, 0.0f) : 0.5f);
            }
            else
                m["alphaMode"] = "OPAQUE";

            // The first five slots; a texture used twice by this material is written once.
            std::map<const Texture*, int> written;
            for (int slot = 0; slot < 5; ++slot)
            {
                const auto texture = material.GetTexture(slot);
                if (!texture) continue;
                int index;
                if (auto it = written.find(texture.get()); it != written.end())
                    index = it->second;
                else
                {
                    index = images.Write(*texture, slot);
                    // A failure is remembered too, as -1, so the same texture in a later slot is
                    // not tried again.
                    written[texture.get()] = index;
                }
                // A texture left out gets no reference.
                if (index < 0) continue;
                // The TEXTURE constants are compared with the slot index plus one.
                switch (slot + 1)
                {
                case TEXTURE_BASE: pbr["baseColorTexture"]["index"] = index; break;
                case TEXTURE_NORMAL: m["normalTexture"]["index"] = index; break;
                case TEXTURE_METALLICROUGHNESS:
                    pbr["metallicRoughnessTexture"]["index"] = index;
                    // glTF reads occlusion from the red channel and roughness and metalness from
                    // green and blue, so one image can serve both uses.
                    if (material.GetOcclusion() > 0.0f) m["occlusionTexture"]["index"] = index;
                    break;
                case TEXTURE_DISPLACEMENT:
                {
                    const Vec2 d = material.GetDisplacement();
                    m["extensions"]["MORVA_material_displacement"]["displacementTexture"] = {
                        {"index", index}, {"strength", Number(d.x)}, {"offset", Number(d.y)}};
                    displacement = true;
                    break;
                }
                default: m["emissiveTexture"]["index"] = index; break;
                }
            }
            return m;
        }

        // Writes the low byte first on any machine, as GLB requires: 0x12345678 becomes 78 56 34
        // 12.
        void PutU32(std::uint8_t* at, std::uint32_t v)
        {
            at[0] = std::uint8_t(v);
            at[1] = std::uint8_t(v >> 8);
            at[2] = std::uint8_t(v >> 16);
            at[3] = std::uint8_t(v >> 24);
        }
    }

    // Gives the text that a primitive stores as "materialID" until SaveGltf replaces it with an
    // index. During a save it also records the material; a null material is not recorded, so its
    // primitive ends up without one.
    std::string Entity::GltfMaterialKey(const std::shared_ptr<Material>& material)
    {
        std::string key = Hex(std::uint64_t(reinterpret_cast<std::uintptr_t>(material.get())));
        if (currentsave && material) currentsave->materials.emplace(key, material);
        return key;
    }

    // Fills the node with the entity's name, local transform and extras. Values equal to the
    // defaults are left out, and x is mirrored because glTF uses a right-handed space.
    void Entity::WriteGltfNode(json& node)
    {
        if (!node.is_object()) node = json::object();
        if (!name.empty()) node["name"] = name.ToUtf8String();
        const Vec3& p = localposition;
        // A position of (1, 2, 3) is written as (-1, 2, 3).
        if (Differs(p.x, 0.0f) || Differs(p.y, 0.0f) || Differs(p.z, 0.0f))
            node["translation"] = Floats({-p.x, p.y, p.z}, 0.0f);
        const Vec3& r = localrotation;
        // The Euler angles decide whether a rotation is written at all; the quaternion gives its
        // value.
        if (Differs(r.x, 0.0f) || Differs(r.y, 0.0f) || Differs(r.z, 0.0f))
        {
            Quat q = localquaternion;
            const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            // glTF wants unit quaternions. The negated test also catches NaN, and such a length or
            // zero gives the identity. A quaternion of (0, 0, 0, 2) is divided by 2, while one
            // within 1e-5 of unit length keeps its exact values.
            if (!(length > 0.0f) || !std::isfinite(length))
                q = Quat();
            else if (std::fabs(length - 1.0f) > 1e-5f)
                q = Quat(q.x / length, q.y / length, q.z / length, q.w / length);
            node["rotation"] = Floats({-q.x, q.y, q.z, q.w}, 0.0f);
        }
        const Vec3& s = localscale;
        if (Differs(s.x, 1.0f) || Differs(s.y, 1.0f) || Differs(s.z, 1.0f)) node["scale"] = Floats({s.x, s.y, s.z}, 1.0f);

        json morva = propertyjson.is_null() ? json() : TableJson(propertyjson);
        // Engine values go over script properties of the same name. A property value that is not
        // an object is replaced by one when the first key is put.
        const auto put = [&](const char* key, json value) {
            if (!morva.is_object()) morva = json::object();
            morva[key] = std::move(value);
        };
        const Vec4& c = colorvalue;
        if (Differs(c.x, 1.0f) || Differs(c.y, 1.0f) || Differs(c.z, 1.0f) || Differs(c.w, 1.0f))
            put("color", Floats({c.x, c.y, c.z, c.w}, 1.0f));
        if (mass > 0.0f) put("mass", Number(mass));
        if (GetHidden()) put("hidden", true);
        if (!GetShadows()) put("shadows", false);
        if (!GetGravityMode()) put("gravity", false);
        node["extras"]["morva"] = std::move(morva);
        if (extras.is_object() && !extras.empty()) node["extras"]["user"] = TableJson(extras);
    }

    // Adds the node and then its children, depth first. A parent 0 with children A and B, where A
    // has a child C, gives A = 1, C = 2, B = 3, and the parent lists 1 and 3.
    bool Entity::AppendGltfNode(json&& node, json& document, int flags, const std::shared_ptr<Stream>& side, json& root)
    {
        if (!kids.empty()) node["children"] = json::array();
        json& nodes = document["nodes"];
        if (nodes.is_null()) nodes = json::array();
        nodes.push_back(std::move(node));
        // An index and not a reference, because adding nodes can move the whole array in memory.
        const std::size_t self = nodes.size() - 1;
        // A copy: a kid's writer must not change the list under the loop.
        const auto list = kids;
        for (const auto& kid : list)
        {
            if (!kid) continue;
            json& current = document["nodes"];
            // The child's index is noted before the child adds itself. Any override of AddGltfNode
            // must therefore append its own node before adding others, or the parent would point
            // to the wrong one.
            current[self]["children"].push_back(current.size());
            if (!kid->AddGltfNode(document, flags, side, root)) return false;
        }
        return true;
    }

    bool Entity::AddGltfNode(json& document, int flags, std::shared_ptr<Stream> side, json& root)
    {
        json node = json::object();
        WriteGltfNode(node);
        return AppendGltfNode(std::move(node), document, flags, side, root);
    }

    // Builds the whole document and its side data in memory and writes the main output only at the
    // end. The extension alone selects GLB. In a JSON save, images are written on the way, while
    // the materials are converted.
    bool Entity::SaveGltf(const WString& path, int flags)
    {
        const bool quiet = (flags & SAVE_QUIET) != 0;
        const bool glb = ExtractExt(path).Lower() == u"glb";
        const WString real = RealPath(path);
        // A path without a file name, such as a folder with a closing slash, cannot be written.
        if (real.empty() || StripDir(real).empty())
        {
            if (!quiet) Print(u"Error: Failed to write file \"" + path + u"\".");
            return false;
        }
        const WString outdir = ExtractDir(real);
        // "house.gltf" gets "house.bin" in the same folder.
        const WString binreal = outdir + u"/" + StripAll(real) + u".bin";
        // The side data is gathered in memory for both outputs; files are written at the end.
        const auto side = CreateBufferStream(nullptr, binreal);

        json document = json::object();
        document["asset"] = {{"generator", "Morva Engine glTF Exporter"}, {"version", "2.0"}};
        document["scene"] = 0;
        // The scene's root is node 0, which holds because this entity is the first to add its
        // node.
        document["scenes"] = json::array({{{"nodes", json::array({0})}}});
        document["nodes"] = json::array();

        GltfSave save;
        std::string text;
        try
        {
            // Must be in place before the nodes are written, because GltfMaterialKey records
            // materials only while a save is current.
            SaveScope scope(save);
            if (!AddGltfNode(document, flags, side, document))
            {
                if (!quiet) Print(u"Error: Failed to write the glTF nodes of \"" + path + u"\".");
                return false;
            }

            // Each distinct material once, in the order the primitives name them.
            ImageWriter images{document, glb, outdir, StripAll(real), side, quiet};
            bool displacement = false;
            std::map<std::string, int> materialindex;
            // The pointer stays valid while "materials", "images" and other keys are added, since
            // the library keeps an object's values in a map.
            if (json* meshes = document.contains("meshes") ? &document["meshes"] : nullptr; meshes && meshes->is_array())
                for (json& mesh : *meshes)
                {
                    if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
                    for (json& primitive : mesh["primitives"])
                    {
                        if (!primitive.is_object()) continue;
                        const auto id = primitive.find("materialID");
                        if (id == primitive.end()) continue;
                        // Copied before the erase, which ends the life of the value. The temporary
                        // key is removed even when no material is known for it, so it never gets
                        // into the file.
                        const std::string key = id->is_string() ? id->get<std::string>() : std::string();
                        primitive.erase(id);
                        const auto known = save.materials.find(key);
                        if (known == save.materials.end() || !known->second) continue;
                        auto it = materialindex.find(key);
                        if (it == materialindex.end())
                        {
                            json m = ConvertMaterial(*known->second, images, displacement);
                            json& materials = document["materials"];
                            if (!materials.is_array()) materials = json::array();
                            materials.push_back(std::move(m));
                            it = materialindex.emplace(key, int(materials.size() - 1)).first;
                        }
                        primitive["material"] = it->second;
                    }
                }

            json used = json::array();
            if (images.dds) used.push_back("MSFT_texture_dds");
            if (images.basis) used.push_back("KHR_texture_basisu");
            if (displacement) used.push_back("MORVA_material_displacement");
            if (!used.empty())
            {
                json& list = document["extensionsUsed"];
                // Mesh writers may have named extensions already; the new ones are added without
                // duplicates.
                if (!list.is_array()) list = json::array();
                for (auto& name : used)
                    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
            }

            // Taken only now, because embedded images have been appended since the geometry was
            // written.
            const std::uint64_t sidesize = side->GetSize();
            // Embedded images without geometry still need the buffer they lie in.
            if (glb && sidesize > 0 && !(document.contains("buffers") && document["buffers"].is_array() &&
                                         !document["buffers"].empty()))
                document["buffers"] = json::array({json::object()});
            if (document.contains("buffers") && document["buffers"].is_array())
                for (json& buffer : document["buffers"])
                {
                    if (!buffer.is_object()) continue;
                    buffer["byteLength"] = sidesize;
                    // In a GLB file, a first buffer without a URI means the BIN chunk.
                    if (glb) buffer.erase("uri");
                }
            text = Dump(document);
        }
        catch (const std::exception& e)
        {
            if (!quiet) Print(u"Error: Failed to write file \"" + path + u"\": " + WString(String(e.what())));
            return false;
        }

        const std::shared_ptr<Buffer> bytes = side->data;
        const std::uint8_t* sidedata = bytes ? static_cast<const std::uint8_t*>(bytes->Data()) : nullptr;
        const std::size_t sidesize = bytes ? std::size_t(side->GetSize()) : 0;
        const std::string target = ToNativePath(real);
        if (glb)
        {
            // JSON padded with spaces before its final "}", BIN padded with zeros.
            const std::size_t jsonpad = (4 - text.size() % 4) % 4;
            if (jsonpad > 0 && !text.empty() && text.back() == '}')
                text.insert(text.size() - 1, jsonpad, ' ');
            else
                text.append(jsonpad, ' ');
            const std::size_t binpad = (4 - sidesize % 4) % 4;
            // The file header takes 12 bytes and each chunk header 8. A text of 100 and side data
            // of 10 give 12 + 8 + 100 + 8 + 10 + 2 = 140.
            const std::uint64_t total = 12 + 8 + text.size() + 8 + sidesize + binpad;
            // GLB stores its lengths in 32 bits, so a larger total could not be written down.
            if (total > 0xFFFFFFFFull)
            {
                if (!quiet) Print(u"Error: Failed to write file \"" + path + u"\": a GLB file holds at most 4 GiB.");
                return false;
            }
            // The first 20 bytes are the file header followed by the JSON chunk's header.
            std::uint8_t header[20], binheader[8];
            const std::uint8_t zeros[4] = {0, 0, 0, 0};
            PutU32(header, GlbMagic);
            PutU32(header + 4, 2);
            PutU32(header + 8, std::uint32_t(total));
            PutU32(header + 12, std::uint32_t(text.size()));
            PutU32(header + 16, ChunkJson);
            // The chunk length includes the padding.
            PutU32(binheader, std::uint32_t(sidesize + binpad));
            PutU32(binheader + 4, ChunkBin);
            const Platform::Bytes pieces[] = {
                {header, sizeof header}, {text.data(), text.size()}, {binheader, sizeof binheader},
                {sidedata, sidesize},    {zeros, binpad}};
            if (!Platform::ReplaceFile(target, pieces, std::size(pieces)))
            {
                if (!quiet) Print(u"Error: Failed to write file \"" + path + u"\".");
                return false;
            }
            return true;
        }

        // The JSON file and its side file, both new beside the old pair, then renamed in turn.
        const bool withbin = document.contains("buffers") && document["buffers"].is_array() && !document["buffers"].empty();
        const std::string bintarget = ToNativePath(binreal);
        // A folder in either place fails the save before anything is replaced.
        for (const std::string* place : {&target, &bintarget})
            if (const auto status = Platform::StatPath(*place); status && status->kind == Platform::PathKind::Folder)
            {
                if (!quiet) Print(u"Error: Failed to write file \"" + (place == &target ? path : binreal) + u"\".");
                return false;
            }
        // The old files stay in place until the new ones are complete on disk.
        const std::string newmain = target + ".new", newbin = bintarget + ".new";
        const Platform::Bytes mainpiece[] = {{text.data(), text.size()}};
        if (!Platform::ReplaceFile(newmain, mainpiece, 1))
        {
            if (!quiet) Print(u"Error: Failed to write file \"" + path + u"\".");
            return false;
        }
        if (withbin)
        {
            const Platform::Bytes binpiece[] = {{sidedata, sidesize}};
            // The side file goes into place first and the JSON last, so new JSON never appears
            // without the data it names. If this step fails, both new files are removed and the
            // old JSON is left as it was.
            if (!Platform::ReplaceFile(newbin, binpiece, 1) || !Platform::RenameReplace(newbin, bintarget))
            {
                Platform::RemoveFile(newmain);
                Platform::RemoveFile(newbin);
                if (!quiet) Print(u"Error: Failed to write file \"" + binreal + u"\".");
                return false;
            }
        }
        if (!Platform::RenameReplace(newmain, target))
        {
            Platform::RemoveFile(newmain);
            if (!quiet) Print(u"Error: Failed to write file \"" + path + u"\".");
            return false;
        }
        return true;
    }
}
