// Reading textures: by path through the asset cache, from a stream, through the engine's
// texture loaders and then through plug-ins' GTF2 texture records.
#include <cstring>
#include <optional>

#include "Assets/AssetKind.h"
#include "Core/Buffer.h"
#include "Engine/Loader.h"
#include "Files/LoaderInput.h"
#include "Engine/Plugin.h"
#include "Files/BufferStream.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureLoaders/TextureLoaderRegistry.h"
#include "Graphics/TextureSideFile.h"
#include "Math/MathFunctions.h"
#include "PluginSDK/Texture.h"

namespace Korvelund
{
    namespace
    {
        WString Shown(const WString& path) { return ShownAssetPath(path, CurrentDir()); }

        const AssetKind& TextureKind()
        {
            // Built once, on the first call, and shared by both LoadTexture overloads.
            static const AssetKind kind = [] {
                AssetKind k = AssetKind::Of<Texture>(u"texture");
                k.urlKeepsCase = true;
                // A function instead of a stored string, so the folder is looked up at the time of
                // the call and follows a later change of folder.
                k.shownbase = [] { return CurrentDir(); };
                return k;
            }();
            return kind;
        }

        // The stored form of a record's format: three-channel formats as their four-channel ones.
        int StoredFormat(int format)
        {
            // The caller compares the result with the record's own format: 23 becomes 37, which
            // differs, so each image is converted before upload; 37 stays 37 and is uploaded as
            // copied.
            switch (format)
            {
            case 23:
            case 30: return 37;
            case 84: return 91;
            case 90: return 97;
            case 106: return 109;
            default: return format;
            }
        }

        // Returns false in each case, so a check can print its reason and leave in one statement.
        bool Refuse(const char* why)
        {
            Print(std::string("Error: Plugin texture record ") + why);
            return false;
        }
    }

    // A plug-in's GTF2 reply of `size` bytes into the texture. Everything the record says is
    // checked against the bytes there are before it is used; the image addresses are the
    // plug-in's own memory, valid while its context lives (the caller holds it).
    bool ReadPluginTextureReply(Texture& texture, const void* block, std::uint64_t size, int flags, int sideclamp,
                                const TextureSideFile& side)
    {
        // The size test has to come first, because the copy below reads a whole header. Copying
        // also means the reply needs no particular alignment.
        if (!block || size < PluginSDK::GTFHeaderSize) return Refuse("is shorter than its header");
        PluginSDK::GTFHeader header;
        std::memcpy(&header, block, sizeof header);
        if (header.version != PluginSDK::GTFVersion) return false;
        const int width = header.width, height = header.height, format = header.format;
        int levels = header.mipmaps;
        const int facecount = header.layers;
        if (width < 1 || height < 1 || width > 65536 || height > 65536) return Refuse("has an unusable size");
        // These limits also bound the record count below: at most 32 * 2048 = 65536.
        if (levels < 1 || levels > 32 || facecount < 1 || facecount > 2048) return Refuse("has unusable counts");
        // Every mip record the counts promise must be inside the reply.
        const std::uint64_t records = std::uint64_t(levels) * std::uint64_t(facecount);
        // The subtraction cannot wrap, since the size was checked against the header above.
        // Dividing the remaining bytes by the record size tells how many whole records fit, and
        // the loop below relies on that for its reads.
        if ((size - PluginSDK::GTFHeaderSize) / PluginSDK::GTFMipmapSize < records) return Refuse("is shorter than its mip records");
        // Type codes other than 3 and 4 are taken as 2D, which then has to have exactly one face.
        TextureType type = header.type == 3 ? TEXTURE_3D : header.type == 4 ? TEXTURE_CUBE : TEXTURE_2D;
        if (type == TEXTURE_3D) return Refuse("of a volume texture is not supported");
        if (type == TEXTURE_CUBE ? facecount != 6 : facecount != 1) return Refuse("has a face count its type cannot have");
        if (FormatBytes(format) == 0 || GetImageDataSize(width, height, 1, format) == UINT64_MAX)
            return Refuse("has an unknown format");
        const bool asksmipmaps = (header.flags & (TEXTURE_GENMIPMAPS | TEXTURE_MIPMAPS)) != 0 || levels > 1;
        // A 300 x 256 image with 4 levels keeps level 0 only. Lowering the count does not disturb
        // the record addresses, because the records of level 0 come first.
        if ((Pow2(width) != width || Pow2(height) != height) && asksmipmaps)
        {
            Print("Error: Plugin uses mipmaps but image is not power-of-two sized");
            levels = 1;
        }
        const int stored = StoredFormat(format);
        // The two clamp values are merged, so either can switch a direction on and neither can
        // switch it off: 1 | 4 = 5. The side file's filter, when present, replaces the one in the
        // header.
        int clamp = sideclamp | side.textureclamp;
        int filter = side.filter ? *side.filter : header.filter;
        // Initialize takes no type argument, so the type is set before it.
        texture.SetTextureType(type);
        if (!texture.Initialize(width, height, stored, header.flags, 0, facecount, filter, levels))
            return Refuse("describes a texture that cannot be made");
        texture.SetClampMode(clamp);
        texture.SetFilter(filter);
        const bool keep = (flags & LOAD_MIPCHAIN) != 0;
        // One slot for each level of each face, filled in the loop below.
        if (keep) texture.mipchain.assign(std::size_t(levels) * std::size_t(facecount), nullptr);
        const auto* bytes = static_cast<const std::uint8_t*>(block);
        int w = width, h = height;
        for (int i = 0; i < levels; ++i)
        {
            // Measured in the record's own format, not the stored one, because the plug-in's bytes
            // are compared and copied before the conversion.
            const std::uint64_t expected = GetImageDataSize(w, h, 1, format);
            for (int j = 0; j < facecount; ++j)
            {
                PluginSDK::GTFMipmap record;
                // Records run level by level with the faces inside: for a cube, level 1 of face 2
                // is record 1 * 6 + 2 = 8.
                const std::uint64_t at =
                    PluginSDK::GTFHeaderSize + (std::uint64_t(i) * std::uint64_t(facecount) + std::uint64_t(j)) * PluginSDK::GTFMipmapSize;
                std::memcpy(&record, bytes + at, sizeof record);
                // The sign is tested first, because a negative size would turn into a huge number
                // in the unsigned comparison.
                if (record.size < 0 || std::uint64_t(record.size) != expected)
                {
                    Print("Error: Texture reader expected mipmap to be a size of " + std::to_string(expected) +
                          " but was given a size of " + std::to_string(record.size));
                    return false;
                }
                if (!record.data) return Refuse("has an image without data");
                // The pixels are copied, so the pixmap owns its bytes and does not depend on the
                // plug-in's memory after this call.
                auto pixels = CreateBuffer(expected);
                std::memcpy(pixels->Data(), record.data, std::size_t(expected));
                auto pixmap = CreatePixmap(w, h, format, pixels);
                if (pixmap && stored != format) pixmap = pixmap->Convert(stored);
                if (!pixmap) return Refuse("has an image that cannot be converted");
                // The kept chain is ordered the other way round, face by face with the levels
                // inside: with 3 levels, level 1 of face 2 goes to slot 1 + 2 * 3 = 7.
                if (keep) texture.mipchain[std::size_t(i) + std::size_t(j) * std::size_t(levels)] = pixmap;
                texture.SetPixels(pixmap->pixels, i, j);
            }
            // Each side halves, rounding down, and stays at 1 once there: 8 x 2, 4 x 1, 2 x 1, 1 x
            // 1.
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
        return true;
    }

    // Reads the texture again into the same object, so existing pointers to it stay valid, then
    // makes the materials and texture buffers that use it pick up the new content. Returns false
    // without a source, while the texture is bound, or when the read fails; in those cases the
    // users are not notified.
    bool Texture::Reload(int loadflags)
    {
        if (!loadingstream && pathtext.empty()) return false;
        if (bindcount > 0)
        {
            Print("Error: Texture can't be reloaded because it is currently bound to a buffer.");
            return false;
        }
        Reset();
        if (pathtext.empty() && loadingstream) pathtext = loadingstream->path;
        if (!pathtext.empty() && (loadflags & LOAD_QUIET) == 0) Print(u"Loading texture \"" + Shown(pathtext) + u"\"");
        std::int64_t t = 0;
        // A loading stream takes precedence over the path. ReadFile supplies the file time itself;
        // with a stream it is asked for separately, and stays 0 when there is no path.
        auto stream = loadingstream ? loadingstream : ReadFile(pathtext, t);
        if (!stream) return false;
        if (loadingstream && !pathtext.empty()) t = FileTime(pathtext);
        filetime = t;
        if (!Load(stream, loadflags)) return false;
        // Every slot that holds the texture passes its new counterpart on: emptied, then set
        // again. Materials that are gone or hold it no more leave the set.
        auto self = As<Texture>();
        // A copy is walked, because entries are erased from the set inside the loop.
        const auto holders = users;
        for (const auto& weak : holders)
        {
            auto material = weak.lock();
            bool holds = false;
            if (material)
                for (int slot = 0; slot < Material::TextureSlots; ++slot)
                    if (material->GetTextures()[std::size_t(slot)] == self)
                    {
                        holds = true;
                        material->SetTexture(nullptr, slot);
                        material->SetTexture(self, slot);
                    }
            if (!holds) users.erase(weak);
        }
        // So does every texture buffer it is attached to.
        const auto attached = buffers;
        for (const auto& weak : attached)
        {
            auto buffer = weak.lock();
            // A buffer that is gone, or that answers false, is dropped from the set.
            if (!buffer || !buffer->FollowReload(self)) buffers.erase(weak);
        }
        return true;
    }

    // Tries the texture loaders in order and remembers the first that succeeds in `loader`. If
    // none does, the plug-ins get the bytes, and the first one whose reply has the right version
    // decides the result, even when reading that reply fails.
    bool Texture::Load(std::shared_ptr<Stream> stream, int loadflags)
    {
        if (!stream) return false;
        Reset();
        auto origin = std::dynamic_pointer_cast<Package>(stream->GetPackage());
        package = origin;
        if (origin) packagepath = origin->path;
        // Used for plug-in replies only, further down; the texture loaders are not handed it.
        const TextureSideFile side = ReadTextureSideFile(stream->path);
        // The texture may begin in the middle of a stream, so this position, not 0, is where each
        // attempt starts.
        const std::uint64_t start = stream->GetPosition();
        auto self = As<Texture>();
        for (const auto& candidate : Core::GetTextureLoaders())
        {
            if (Core::LoadGuarded(*candidate, stream, self, loadflags))
            {
                loader = candidate;
                return true;
            }
            // A loader that failed may have moved the stream; the next one must see the same
            // bytes.
            stream->Seek(start);
            if (counterpartused) Reset();
        }
        // Plug-ins: the bytes from the start to the end.
        const std::uint64_t total = stream->GetSize();
        if (total <= start) return false;
        auto data = Core::LoaderInput(stream);
        stream->Seek(start);
        if (!data || data->GetSize() == 0) return false;
        for (const auto& plugin : Core::GetPlugins())
        {
            if (!plugin || !plugin->LoadTextureExport) continue;
            // The lock (unless thread-safe) and the context, let go on every way out.
            Core::PluginCall call(*plugin, true);
            std::uint64_t outsize = 0;
            const WString path = stream->path;
            void* reply = plugin->LoadTextureExport(call.Context(), data->Data(), data->GetSize(), path.c_str(), &outsize);
            // A missing or short reply, or one of another version, is not an error: the next
            // plug-in is asked.
            if (!reply || outsize < PluginSDK::GTFHeaderSize) continue;
            std::int32_t version = 0;
            // The version is the four bytes at offset 4 of the reply. The length test above
            // guarantees that they are there.
            std::memcpy(&version, static_cast<const std::uint8_t*>(reply) + 4, sizeof version);
            if (version != PluginSDK::GTFVersion) continue;
            bool read = false;
            try
            {
                // `call` is still in scope here, which keeps the plug-in's context, and so the
                // image addresses in the reply, valid during the read.
                read = ReadPluginTextureReply(*this, reply, outsize, loadflags, side.clamp, side);
            }
            catch (const std::exception& e)
            {
                Print(std::string("Error: ") + e.what());
                read = false;
            }
            // A reply can fail after some of its images were set, so the partly filled texture is
            // cleared.
            if (!read) Reset();
            return read;
        }
        return false;
    }

    std::shared_ptr<Texture> LoadTexture(const WString& path, int flags)
    {
        return LoadAssetAs<Texture>(path, flags, TextureKind());
    }

    std::shared_ptr<Texture> LoadTexture(std::shared_ptr<Stream> stream, int flags)
    {
        return LoadAssetAs<Texture>(std::move(stream), flags, TextureKind());
    }
}
