// glTF materials, samplers, images and textures into engine materials and textures.
#include <cstring>
#include <map>

#include "Core/Buffer.h"
#include "Entities/ModelBase.h"
#include "Files/BufferStream.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Base64.h"
#include "Graphics/Material.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Loaders/GLTFDocument.h"
#include "Loaders/GLTFModelLoader.h"

namespace Korvelund::Core
{
    using lumetra::table;

    namespace
    {
        // Copies the first n numbers of a JSON array into out. An array with fewer than atleast
        // elements changes nothing, so the defaults set in the GLTFMaterial record stand; elements
        // past n are ignored. A three-number baseColorFactor, for example, is dropped whole
        // because four are asked for.
        void Floats(const table* v, float* out, std::size_t n, std::size_t atleast)
        {
            if (Elements(v) < atleast) return;
            for (std::size_t k = 0; k < n; ++k) Number(Element(*v, k), out[k]);
        }

        // The texture reference's "index", when it is an unsigned integer.
        void TextureIndex(const table* reference, int& out) { UnsignedInt(Member(*reference, "index"), out); }

        // Makes a texture from image bytes held in memory. The bytes go into a buffer of their
        // own, so the caller's data need only last for the call; LoadImage passes a decoded string
        // that ends right after it. An unreadable image gives null, and LOAD_QUIET is added to the
        // load's own flags for this one call.
        std::shared_ptr<Texture> LoadBytes(const std::uint8_t* data, std::size_t size, int flags)
        {
            auto buffer = CreateBuffer(size);
            if (size) buffer->PokeMem(0, data, size);
            auto stream = CreateBufferStream(buffer, WString());
            stream->Seek(0);
            auto texture = LoadTexture(stream, flags | LOAD_QUIET);
            // The empty path marks the texture as embedded: LoadGLTFTexture tests for it when
            // deciding whether to give the texture its glTF name.
            if (texture) texture->SetPath(WString());
            return texture;
        }

        // Gives the texture of one image record, loading it on the first request. The sources are
        // tried in a fixed order: a data URI, then a file, then a buffer view, and a record with a
        // URI never falls back to its view. The index is used unchecked, so callers must have
        // compared it with the number of images, as LoadGLTFTexture does.
        std::shared_ptr<Texture> LoadImage(GLTFLoad& load, int index)
        {
            GLTFImage& image = load.doc.images[index];
            if (image.tried) return image.texture;
            // Set before the work starts, so an image that fails is not read again for the next
            // texture that uses it; later requests get the stored null.
            image.tried = true;
            const std::string& uri = image.uri;
            // compare stops at the end of a short string, so an empty or very short URI is simply
            // unequal here.
            if (uri.compare(0, 5, "data:") == 0)
            {
                // Only these three exact prefixes are decoded. A data URI of another type, or one
                // with extra parameters before the comma, leaves the texture null.
                for (const char* prefix : {"data:image/jpeg;base64,", "data:image/png;base64,", "data:image/vnd-ms.dds;base64,"})
                {
                    const std::size_t n = std::strlen(prefix);
                    if (uri.compare(0, n, prefix) != 0) continue;
                    const std::string bytes = Base64Decode(uri.substr(n));
                    image.texture = LoadBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), load.flags);
                    break;
                }
            }
            else if (!uri.empty())
            {
                // A file URI is relative to the document's folder and is percent-decoded first:
                // "my%20map.png" beside "Models/car.gltf" becomes "Models/my map.png". A document
                // path without a folder leaves the file name as it is.
                const WString dir = ExtractDir(load.doc.path);
                const WString file = WString(PercentDecode(uri));
                image.texture = LoadTexture(dir.empty() ? file : dir + u"/" + file, load.flags);
            }
            else if (image.bufferView >= 0)
            {
                // The view's bytes, checked against its buffer.
                const std::uint8_t* data = nullptr;
                std::uint64_t size = 0;
                if (load.ViewBytes(image.bufferView, data, size)) image.texture = LoadBytes(data, size, load.flags);
            }
            return image.texture;
        }

        // Resolves a material's texture index to an engine texture and puts the record's extras,
        // MIME type and name on it. Null means the material goes without that texture; a bad index
        // prints a line but does not fail the load. As with images, the result is kept in the
        // record, failure included.
        std::shared_ptr<Texture> LoadGLTFTexture(GLTFLoad& load, int index)
        {
            if (index < 0) return nullptr;
            if (std::size_t(index) >= load.doc.textures.size())
            {
                load.Say("Error: Texture index out of range.");
                return nullptr;
            }
            GLTFTexture& t = load.doc.textures[index];
            if (t.tried) return t.texture;
            t.tried = true;
            const int images = int(load.doc.images.size());
            // The extension's image is preferred, and the plain source is loaded only if that one
            // is absent, out of range or fails. An image index out of range is passed over without
            // a message.
            if (t.alternateSource >= 0 && t.alternateSource < images) t.texture = LoadImage(load, t.alternateSource);
            if (!t.texture && t.source >= 0 && t.source < images) t.texture = LoadImage(load, t.source);
            if (!t.texture) return nullptr;
            // The texture object belongs to the image record, so two glTF textures with the same
            // source share it along with its properties.
            if (IsObject(&t.extras)) t.texture->properties = t.extras.copy(true);
            if (t.source >= 0 && t.source < images && !load.doc.images[t.source].mimeType.empty())
            {
                // A key can only be set on an object, and a texture without extras may not have
                // one yet.
                if (!t.texture->properties.is_object()) t.texture->properties = table();
                t.texture->properties["mimeType"] = load.doc.images[t.source].mimeType;
            }
            // Textures made by LoadBytes have an empty path and take the glTF name; one loaded
            // from a file keeps the name it came with.
            if (t.texture->path.empty()) t.texture->name = t.name;
            return t.texture;
        }
    }

    // Changes nothing in the material; a numeric rotation only adds a message. Messages are
    // collected in a set, so many rotated textures in one document still give one line.
    void GLTFModelLoader::LoadTextureTransform(GLTFLoad& load, GLTFMaterial& material, const table* extensions, int slot)
    {
        if (!IsObject(extensions)) return;
        const table* transform = Member(*extensions, "KHR_texture_transform");
        if (!IsObject(transform)) return;
        if (const table* rotation = Member(*transform, "rotation"); rotation && rotation->is_number())
            load.Collect("Rotation in KHR_texture_transform glTF extension is not supported");
    }

    // Turns the JSON arrays into records without loading an image; that waits for MakeMaterials.
    // Records refer to each other by array position, so a sampler, image, texture or material that
    // cannot be read still adds a record with default values. Skipping it would shift the later
    // indices. An index of -1 means none was given.
    void ReadMaterials(GLTFLoad& load, const table& root)
    {
        GLTFDocument& doc = load.doc;
        if (const table* samplers = Member(root, "samplers"))
            for (std::size_t k = 0, n = Elements(samplers); k < n; ++k)
            {
                GLTFSampler s;
                if (const table* e = Element(*samplers, k))
                {
                    UnsignedInt(Member(*e, "wrapS"), s.wrapS);
                    UnsignedInt(Member(*e, "wrapT"), s.wrapT);
                    UnsignedInt(Member(*e, "minFilter"), s.minFilter);
                    UnsignedInt(Member(*e, "magFilter"), s.magFilter);
                }
                doc.samplers.push_back(s);
            }
        if (const table* images = Member(root, "images"))
            for (std::size_t k = 0, n = Elements(images); k < n; ++k)
            {
                GLTFImage image;
                if (const table* e = Element(*images, k))
                {
                    UnsignedInt(Member(*e, "bufferView"), image.bufferView);
                    Text(Member(*e, "mimeType"), image.mimeType);
                    Text(Member(*e, "uri"), image.uri);
                }
                doc.images.push_back(std::move(image));
            }
        if (const table* textures = Member(root, "textures"))
            for (std::size_t k = 0, n = Elements(textures); k < n; ++k)
            {
                GLTFTexture t;
                if (const table* e = Element(*textures, k))
                {
                    UnsignedInt(Member(*e, "source"), t.source);
                    UnsignedInt(Member(*e, "sampler"), t.sampler);
                    if (const table* ext = Member(*e, "extensions"); IsObject(ext))
                    {
                        // The names are tried in this order, so if both extensions give a source,
                        // the one from KHR_texture_basisu is kept.
                        for (const char* name : {"MSFT_texture_dds", "KHR_texture_basisu"})
                            if (const table* alt = Member(*ext, name); IsObject(alt))
                                UnsignedInt(Member(*alt, "source"), t.alternateSource);
                    }
                    if (const table* extras = Member(*e, "extras")) t.extras = *extras;
                    std::string name;
                    if (Text(Member(*e, "name"), name)) t.name = WString(name);
                }
                doc.textures.push_back(std::move(t));
            }
        const table* materials = Member(root, "materials");
        // materials is null when the document has none; the dereference in the loop is reached
        // only when Elements returns more than zero.
        for (std::size_t k = 0, n = Elements(materials); k < n; ++k)
        {
            const table* e = Element(*materials, k);
            static const table empty;
            if (!IsObject(e))
            {
                load.Say("Error: Material must be object.");
                // The load goes on with an empty object, so the bad entry becomes a default
                // material and keeps its place in the list.
                e = &empty;
            }
            const table& m = *e;
            GLTFMaterial r;
            Text(Member(m, "name"), r.name);
            Text(Member(m, "alphaMode"), r.alphaMode);
            Boolean(Member(m, "doubleSided"), r.doubleSided);
            Number(Member(m, "alphaCutoff"), r.alphaCutoff);
            // Blended materials cast no shadow by default. This must come before the extras are
            // read, so that a "shadow" value there can turn it on again.
            if (r.alphaMode == "BLEND") r.shadow = false;
            const table* ext = Member(m, "extensions");
            if (IsObject(ext))
            {
                if (IsObject(Member(*ext, "KHR_materials_unlit"))) r.unlit = true;
                if (const table* sg = Member(*ext, "KHR_materials_pbrSpecularGlossiness"); IsObject(sg))
                {
                    r.specularGlossiness = true;
                    Floats(Member(*sg, "diffuseFactor"), r.diffuseFactor, 4, 4);
                    if (const table* dt = Member(*sg, "diffuseTexture"); IsObject(dt))
                    {
                        TextureIndex(dt, r.diffuseTexture);
                        if (const table* st = Member(*sg, "specularGlossinessTexture"); IsObject(st))
                            TextureIndex(st, r.specularGlossinessTexture);
                    }
                    Floats(Member(*sg, "specularFactor"), r.specularFactor, 3, 3);
                    Number(Member(*sg, "glossinessFactor"), r.glossinessFactor);
                }
            }
            if (const table* pbr = Member(m, "pbrMetallicRoughness"); IsObject(pbr))
            {
                if (const table* t = Member(*pbr, "baseColorTexture"); IsObject(t))
                {
                    load.loader->LoadTextureTransform(load, r, Member(*t, "extensions"), 0);
                    TextureIndex(t, r.baseColorTexture);
                    for (float& c : r.baseColorFactor) c = 1.0f;
                }
                if (const table* t = Member(*pbr, "metallicRoughnessTexture"); IsObject(t))
                {
                    load.loader->LoadTextureTransform(load, r, Member(*t, "extensions"), 2);
                    TextureIndex(t, r.metallicRoughnessTexture);
                    r.metallicFactor = r.roughnessFactor = 1.0f;
                }
                // The factors are read after the textures, whose branches set them to 1; in the
                // other order a factor given in the file would be lost.
                Floats(Member(*pbr, "baseColorFactor"), r.baseColorFactor, 4, 4);
                Number(Member(*pbr, "metallicFactor"), r.metallicFactor);
                Number(Member(*pbr, "roughnessFactor"), r.roughnessFactor);
            }
            if (IsObject(ext))
                if (const table* tr = Member(*ext, "KHR_materials_transmission"); IsObject(tr))
                {
                    // Replaces the file's own alphaMode, so MakeMaterials will take neither its
                    // BLEND nor its MASK branch for this material. The shadow default chosen from
                    // the earlier value stays.
                    r.alphaMode = "TRANSMISSION";
                    float t = 0.0f;
                    if (Number(Member(*tr, "transmissionFactor"), t))
                    {
                        float* c = r.baseColorFactor;
                        // Works on the base colour, so it has to follow the pbrMetallicRoughness
                        // block. The three weights add up to 1. For white (1, 1, 1) and a factor
                        // of 0.5, a is 1 - 1 * 0.5 = 0.5, each channel becomes 1 - 0.5 = 0.5 and
                        // alpha becomes 0.5.
                        const float a = 1.0f - (0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]) * t;
                        c[0] = std::max(c[0] - a, 0.0f);
                        c[1] = std::max(c[1] - a, 0.0f);
                        c[2] = std::max(c[2] - a, 0.0f);
                        c[3] = a;
                    }
                }
            if (const table* t = Member(m, "emissiveTexture"); IsObject(t))
            {
                load.loader->LoadTextureTransform(load, r, Member(*t, "extensions"), 4);
                TextureIndex(t, r.emissiveTexture);
                // The default emission is 0, so a texture without a factor gets 1 instead. The
                // file's emissiveFactor is read next and replaces this if present.
                for (float& c : r.emissiveFactor) c = 1.0f;
            }
            Floats(Member(m, "emissiveFactor"), r.emissiveFactor, 3, 3);
            if (const table* t = Member(m, "normalTexture"); IsObject(t))
            {
                load.loader->LoadTextureTransform(load, r, Member(*t, "extensions"), 1);
                TextureIndex(t, r.normalTexture);
            }
            if (const table* t = Member(m, "occlusionTexture"); IsObject(t)) TextureIndex(t, r.occlusionTexture);
            if (const table* extras = Member(m, "extras"); IsObject(extras))
            {
                // The JSON is const, so the engine's own member is taken out of a copy; what
                // remains becomes the material's properties.
                table rest = extras->copy(true);
                if (const table* morva = Member(rest, "morva"))
                {
                    if (!IsObject(morva))
                    {
                        // Unlike a material that is not an object, this fails the whole load. The
                        // current material and those after it get no record.
                        load.Fail("Error: Material extras member \"morva\" must be object.");
                        return;
                    }
                    Boolean(Member(*morva, "tessellation"), r.tessellation);
                    Boolean(Member(*morva, "shadow"), r.shadow);
                    Boolean(Member(*morva, "pickmode"), r.pickmode);
                    std::string family;
                    if (Text(Member(*morva, "shaderfamily"), family)) r.shaderfamily = WString(family);
                    // morva points into rest, so every read through it must be done before this
                    // erase.
                    rest.map->erase(lumetra::tablekey("morva"));
                }
                r.extras = rest;
            }
            if (IsObject(ext))
                if (const table* d = Member(*ext, "MORVA_material_displacement"); IsObject(d))
                    if (const table* t = Member(*d, "displacementTexture"); IsObject(t))
                        if (UnsignedInt(Member(*t, "index"), r.displacementTexture))
                        {
                            Number(Member(*t, "strength"), r.displacementStrength);
                            Number(Member(*t, "offset"), r.displacementOffset);
                        }
            doc.materials.push_back(std::move(r));
        }
    }

    // Makes one engine material per record, in order, and adds it both to the model base and to
    // materialobjects. No record is skipped, because materialobjects is indexed by glTF material
    // number. ReadMaterials must have run first; the textures are loaded from here on demand.
    void MakeMaterials(GLTFLoad& load)
    {
        GLTFDocument& doc = load.doc;
        // Each family once per load; the default one without a look at the disk.
        std::map<WString, std::shared_ptr<ShaderFamily>> families;
        // The result is stored even when it is null, so a family that cannot be loaded is tried
        // once and not again for each material that names it. Of the load's flags only the quiet
        // one is passed on.
        const auto familyOf = [&](const WString& path) {
            auto it = families.find(path);
            if (it == families.end())
                it = families.emplace(path, path == u"Shaders/PBR.fam" ? LoadDefaultShaderFamily()
                                                                        : LoadShaderFamily(path, load.flags & LOAD_QUIET)).first;
            return it->second;
        };
        for (GLTFMaterial& r : doc.materials)
        {
            // Unlit wins over specular-glossiness in the choice of family, but the colours further
            // down depend on specularGlossiness alone.
            WString family = r.unlit ? u"Shaders/Unlit.fam" : r.specularGlossiness ? u"Shaders/SpecularGloss.fam" : u"Shaders/PBR.fam";
            auto material = CreateMaterial();
            load.base->materials.push_back(material);
            if (IsObject(&r.extras)) material->properties = r.extras;
            material->SetDisplacement(r.displacementStrength, r.displacementOffset);
            // The texture slots used here are 0 for base or diffuse colour, 1 for normals, 2 for
            // metallic-roughness or specular-glossiness, 3 for displacement and 4 for emission. A
            // null texture is passed on as it is.
            if (r.displacementTexture >= 0) material->SetTexture(LoadGLTFTexture(load, r.displacementTexture), 3);
            material->SetTessellation(r.tessellation);
            material->SetShadow(r.shadow);
            material->SetPickMode(r.pickmode);
            if (!r.shaderfamily.empty())
            {
                WString path = r.shaderfamily;
                // "./Glass.fam" in "Models/car.gltf" becomes "Models/Glass.fam". A path without
                // the leading "./" is used as written.
                if (path.compare(0, 2, u"./") == 0)
                {
                    const WString dir = ExtractDir(doc.path);
                    path = (dir.empty() ? WString() : dir + u"/") + WString(path.substr(2));
                }
                // The family chosen above is replaced only if this test passes, so a wrong path in
                // the extras still leaves the material with a working choice.
                if (FileType(path, true) == 1) family = path;
            }
            material->name = WString(r.name);
            if (r.specularGlossiness)
            {
                material->SetSpecularColor(Vec3(r.specularFactor[0], r.specularFactor[1], r.specularFactor[2]));
                material->SetGlossiness(r.glossinessFactor);
                material->SetColor(r.diffuseFactor[0], r.diffuseFactor[1], r.diffuseFactor[2], r.diffuseFactor[3]);
            }
            else
            {
                // glTF's factor is linear already.
                material->SetColor(r.baseColorFactor[0], r.baseColorFactor[1], r.baseColorFactor[2], r.baseColorFactor[3]);
                material->SetRoughness(r.roughnessFactor);
                material->SetMetalness(r.metallicFactor);
            }
            if (r.doubleSided) material->SetBackFaceCullMode(false);
            // Values other than these two, "OPAQUE" and "TRANSMISSION" among them, change nothing
            // here.
            if (r.alphaMode == "BLEND")
                material->SetTransparent(true);
            else if (r.alphaMode == "MASK")
            {
                material->SetAlphaMask(true);
                material->SetAlphaCutoff(r.alphaCutoff);
            }
            if (r.diffuseTexture >= 0) material->SetTexture(LoadGLTFTexture(load, r.diffuseTexture), 0);
            if (r.specularGlossiness && r.specularGlossinessTexture >= 0)
                material->SetTexture(LoadGLTFTexture(load, r.specularGlossinessTexture), 2);
            if (r.baseColorTexture >= 0) material->SetTexture(LoadGLTFTexture(load, r.baseColorTexture), 0);
            if (r.normalTexture >= 0) material->SetTexture(LoadGLTFTexture(load, r.normalTexture), 1);
            if (r.metallicRoughnessTexture >= 0)
            {
                material->SetTexture(LoadGLTFTexture(load, r.metallicRoughnessTexture), 2);
                // glTF keeps occlusion in the red channel and roughness and metalness in green and
                // blue, so one texture can serve both references. Equal indices show that it does;
                // the index is known to be 0 or more here, so two missing textures cannot match.
                if (r.metallicRoughnessTexture == r.occlusionTexture) material->SetOcclusion(1.0f);
            }
            if (r.emissiveTexture >= 0)
            {
                auto emissive = LoadGLTFTexture(load, r.emissiveTexture);
                material->SetTexture(emissive, 4);
                // ReadMaterials may have raised the factor to 1 for the sake of this texture.
                // Without the texture the whole surface would glow evenly, so emission is switched
                // off, which must happen before SetEmission below.
                if (!emissive) r.emissiveFactor[0] = r.emissiveFactor[1] = r.emissiveFactor[2] = 0.0f;
            }
            // With a null family the material keeps the one it was created with.
            if (auto f = familyOf(family)) material->SetShaderFamily(f);
            material->SetEmission(r.emissiveFactor[0], r.emissiveFactor[1], r.emissiveFactor[2]);
            doc.materialobjects.push_back(material);
        }
    }

    // Adds to the model the textures that have no file of their own: images from a buffer view,
    // which have no URI, and those from data URIs. It must run after MakeMaterials, since only
    // that call leads to LoadImage; an image that no material uses, or that failed, has a null
    // texture and is left out.
    void AddEmbeddedTextures(GLTFLoad& load)
    {
        for (const GLTFImage& image : load.doc.images)
            if (image.texture && (image.uri.empty() || image.uri.compare(0, 11, "data:image/") == 0))
                load.base->textures.push_back(image.texture);
    }
}
