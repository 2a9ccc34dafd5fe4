/*
 * Holds the last two steps of a texture load. ApplyTextureSideFile merges settings from a JSON
 * file into clamp and filter, and FillTexture then sets up a Texture and hands it the decoded
 * levels. The side file has to be applied first, because FillTexture reads both values from the
 * TextureData.
 */
#include "Graphics/TextureLoaders/TextureData.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Core/Buffer.h"
#include "Files/FileSystem.h"
#include "Files/TableFiles.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"

namespace Korvelund::Core
{
    void ApplyTextureSideFile(const WString& path, int& clamp, int& filter)
    {
        if (path.empty()) return;
        WString meta = path + u".meta";
        if (FileType(meta) != 1) return;
        nlohmann::json document = LoadJson(meta);
        if (!document.is_object()) return;
        // Falls back to the root object when there is no metadata.texture object; keys points into
        // document.
        const nlohmann::json* keys = &document;
        if (auto m = document.find("metadata"); m != document.end() && m->is_object())
            if (auto t = m->find("texture"); t != m->end() && t->is_object()) keys = &*t;
        // The range test comes before the cast because converting an out-of-range double to int is
        // undefined. Fractions are cut off, so 2.7 gives 2; a non-number leaves out as it was.
        auto integer = [](const nlohmann::json& v, int& out) {
            if (!v.is_number()) return;
            double d = v.get<double>();
            if (d >= -2147483648.0 && d <= 2147483647.0) out = int(d);
        };
        if (auto c = keys->find("clamp"); c != keys->end() && c->is_array())
        {
            // [true, false, true] gives 1 | 4 = 5. The bits are added to those already set, so
            // false clears nothing.
            int bits = 0;
            for (std::size_t k = 0; k < 3 && k < c->size(); ++k)
                if ((*c)[k].is_boolean() && (*c)[k].get<bool>()) bits |= 1 << k;
            clamp |= bits;
        }
        // Comes after the array and replaces the whole value, so clampmode wins when both are
        // present.
        if (auto c = keys->find("clampmode"); c != keys->end()) integer(*c, clamp);
        if (auto f = keys->find("filter"); f != keys->end()) integer(*f, filter);
    }
}

namespace Korvelund::Core
{
    bool FillTexture(Texture& texture, const TextureData& data, int flags)
    {
        texture.SetTextureType(data.type);
        const int layers = data.type == TEXTURE_3D ? data.depth : data.layers;
        if (!texture.Initialize(data.width, data.height, data.format, data.flags, 0, layers, data.filter, data.mipcount))
            return false;
        texture.SetClampMode(data.clamp);
        // Whether a pixmap (or its buffer) is also kept by the mip chain or the preview.
        auto keeps = [&](const std::shared_ptr<Pixmap>& pixmap) {
            // With LOAD_MIPCHAIN set, each buffer counts as shared. Otherwise only the preview, or
            // a pixmap using the preview's buffer, does.
            if ((flags & LOAD_MIPCHAIN) == 0 && pixmap != data.preview) return data.preview && data.preview->pixels == pixmap->pixels;
            return true;
        };
        auto take = [&](const std::shared_ptr<Pixmap>& pixmap) -> std::shared_ptr<Pixmap> {
            if (!pixmap || pixmap->format == data.format) return pixmap;
            return pixmap->Convert(data.format);
        };
        if (data.type == TEXTURE_3D)
        {
            // The slices of each level, in order, as one level.
            for (int level = 0; level < texture.CountMipmaps(); ++level)
            {
                // Slices join in the order of data.images; their layer number is not looked at.
                std::vector<std::shared_ptr<Pixmap>> slices;
                for (const auto& image : data.images)
                    if (image.level == level) slices.push_back(take(image.pixmap));
                if (slices.empty()) continue;
                const std::uint64_t bytes = texture.GetMipmapDataSize(level);
                // Grown slice by slice over bytes already copied, never cleared first.
                auto whole = CreateBuffer();
                whole->Reserve(bytes);
                std::uint64_t at = 0;
                for (const auto& slice : slices)
                {
                    // Checked before the copy, so the writes stay within the reserved bytes. A
                    // null slice here can be a failed conversion.
                    if (!slice || !slice->pixels || at + slice->pixels->GetSize() > bytes) return false;
                    const std::uint64_t n = slice->pixels->GetSize();
                    slice->pixels->PeekMem(0, whole->Room(), n);
                    whole->Extend(n);
                    at += n;
                }
                // Too few slices fail: with 1024 bytes expected, three slices of 256 stop at 768.
                if (at != bytes) return false;
                texture.AdoptPixels(whole, level, 0);
            }
        }
        else
            for (const auto& image : data.images)
            {
                auto pixmap = take(image.pixmap);
                if (!pixmap || !pixmap->pixels) return false;
                // The loader's buffers go over as they are unless the mip chain keeps them too.
                if (keeps(pixmap))
                    texture.SetPixels(pixmap->pixels, image.level, image.layer);
                else
                    texture.AdoptPixels(pixmap->pixels, image.level, image.layer);
            }
        if (flags & LOAD_MIPCHAIN) texture.mipchain = data.mipchain;
        texture.preview = data.preview;
        // A single-layer 2D texture's preview: level 4, or the last one.
        if (!texture.preview && data.type == TEXTURE_2D && data.layers == 1)
        {
            // With 9 levels this picks level 4, with 3 levels level 2.
            const int wanted = std::min(4, texture.CountMipmaps() - 1);
            for (const auto& image : data.images)
                if (image.level == wanted)
                    if (auto pixmap = take(image.pixmap)) texture.preview = pixmap->CopyPixmap();
        }
        return true;
    }
}
