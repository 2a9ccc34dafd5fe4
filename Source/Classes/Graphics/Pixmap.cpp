#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"

#include <cmath>
#include <typeinfo>

#include "Core/Buffer.h"
#include "Engine/Plugin.h"
#include "Core/ModuleState.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Codecs/Convert.h"
#include "Graphics/Codecs/ImageFailure.h"
#include "Graphics/PixmapCache.h"
#include "Graphics/PixmapInternal.h"
#include "Graphics/TextureLoaders/TextureLoader.h"
#include "Graphics/TextureLoaders/TextureLoaderRegistry.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace Core
    {
        PixmapCache& PixmapCache::Get() { return *ModuleState<PixmapCache>(); }
        const std::shared_ptr<PixmapCache>& PixmapCache::Shared() { return ModuleState<PixmapCache>(); }
    }

    namespace Detail
    {
        void PixmapCheckFailed(const char* file, int line, const std::string& cause)
        {
            RuntimeError(StripDir(std::string(file)) + ": line " + std::to_string(line) + ": " + cause);
        }
    }

    namespace
    {
        // The side of a square of n units when n is one, else -1.
        std::int64_t SquareSide(std::uint64_t n)
        {
            // The side of a pixmap is an int: its square is below 2^62.
            if (n == 0 || n >= (std::uint64_t(1) << 62)) return -1;
            auto s = std::uint64_t(std::sqrt(double(n)));
            while (s * s > n) --s;
            while ((s + 1) * (s + 1) <= n) ++s;
            if (s * s != n || s > 2147483647) return -1;
            return std::int64_t(s);
        }

        bool IsPowerOfTwo(std::int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

        // A raw height dump's format by extension, with its bytes per pixel; 0 when it is none.
        int RawFormat(const WString& extension, int& bytes)
        {
            bytes = 2;
            if (extension == u"r16") return 70;
            if (extension == u"r16f") return 76;
            bytes = 4;
            if (extension == u"r32" || extension == u"raw") return 98;
            if (extension == u"r32f") return 100;
            return 0;
        }

        // The real path of the file as the disk spells it: the exact spelling when it exists,
        // else the entry that differs from it only in letter case (CasedPath); as given when
        // neither is on disk (a package entry, or nothing).
        WString ResolvedPath(const WString& path)
        {
            WString real = RealPath(path);
            if (real.empty() || FileType(real, false) == 1) return real;
            WString cased = CasedPath(real);
            if (!cased.empty() && FileType(cased, false) == 1) return RealPath(cased);
            return real;
        }

        // Why a file could not be opened, with where it was looked for.
        std::string MissingFileReason(const WString& path)
        {
            const std::string where = "\"" + path.ToUtf8String() + "\"";
            if (IsUrl(path)) return "the download of " + where + " failed";
            switch (FileType(path, true))
            {
            case 0: return "the file does not exist (looked for " + where + " on disk and in the loaded packages)";
            case 2: return where + " is a folder";
            default: return where + " exists but could not be opened for reading";
            }
        }

        // A disk file is cached under its own spelling, so that two files whose names differ
        // only in letter case stay two pixmaps; anything else (package entries are found
        // without regard to case) under the lower-case path.
        WString CacheKey(const WString& resolved)
        {
            return FileType(resolved, false) == 1 ? resolved : resolved.Lower();
        }

        std::shared_ptr<Buffer> ReadBytes(const std::shared_ptr<Stream>& stream, std::uint64_t n)
        {
            auto buffer = CreateBuffer(n);
            if (stream->Read(buffer, 0, n) != n) return nullptr;
            return buffer;
        }

        // Plug-ins with a texture entry point are offered the remaining bytes, in list order;
        // the stream goes back to where it was after each one that gives nothing.
        std::shared_ptr<Pixmap> LoadWithPlugins(const std::shared_ptr<Stream>& stream, const WString& path, int layer,
                                                int miplevel, int flags)
        {
            auto plugins = Core::GetPlugins();
            if (plugins.empty()) return nullptr;
            std::uint64_t position = stream->GetPosition(), size = stream->GetSize();
            if (size <= position) return nullptr;
            auto bytes = ReadBytes(stream, size - position);
            if (!bytes || bytes->GetSize() == 0) return nullptr;
            for (const auto& plugin : plugins)
            {
                if (!plugin->LoadTextureExport) continue;
                if (auto pixmap = plugin->LoadTexture(bytes, path, miplevel, layer, flags, 0)) return pixmap;
                stream->Seek(position);
            }
            return nullptr;
        }

    }

    Pixmap::~Pixmap()
    {
        textures.clear();
        bitmap = nullptr;
    }

    Lua::Table Pixmap::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Asset::debug(ts);
        table.Set("size", sizevalue);
        table.Set("format", formatvalue);
        table.Set("blocksize", blocksizevalue);
        table.Set("blocks", blockcount);
        if (pixelbuffer) table.Set("pixels", pixelbuffer);
        return table;
    }

    void Pixmap::Reset() { ClearCache(); }

    void Pixmap::ClearCache()
    {
        textures.clear();
        bitmap = nullptr;
    }

    void Pixmap::ReleaseBitmap() { bitmap = nullptr; }

    std::shared_ptr<Texture> Pixmap::GetTexture(int filter)
    {
        if (auto it = textures.find(filter); it != textures.end())
        {
            if (auto live = it->second.lock()) return live;
            textures.erase(it);
        }
        if (!pixelbuffer) return nullptr;
        auto texture = CreateTexture(TEXTURE_2D, sizevalue.x, sizevalue.y, formatvalue, {Shared()}, 1, TEXTURE_DEFAULT, filter, 0);
        if (!texture) return nullptr;
        texture->SetClampMode(TEXTURECLAMP_U | TEXTURECLAMP_V);
        textures[filter] = texture;
        return texture;
    }

    std::shared_ptr<Pixmap> CreateTexturePixmap(std::shared_ptr<Texture> texture)
    {
        if (!texture) return nullptr;
        auto p = std::make_shared<Pixmap>();
        p->sizevalue = iVec2(texture->size.x, texture->size.y);
        p->formatvalue = texture->format;
        for (int filter : {int(TEXTUREFILTER_NEAREST), int(TEXTUREFILTER_LINEAR), int(TEXTUREFILTER_CUBIC)})
            p->textures[filter] = texture;
        return p;
    }

    bool Pixmap::DirectAccess() const
    {
        if (typeid(*this) != typeid(Pixmap) || !Core::PixmapCache::Get().directroutes) return false;
        if (!pixelbuffer || pixelbuffer->Data() == nullptr || sizevalue.x < 1 || sizevalue.y < 1) return false;
        if (FormatBytes(formatvalue) != bytesperblock) return false;
        return pixelbuffer->GetSize() >= ImageBytes();
    }

    std::uint64_t Pixmap::ImageBytes() const { return GetImageDataSize(sizevalue.x, sizevalue.y, 1, formatvalue); }

    bool Pixmap::Assign(int width, int height, int newformat, std::shared_ptr<Buffer> buffer)
    {
        if (width < 1 || height < 1) return false;
        std::uint64_t bytes = GetImageDataSize(width, height, 1, newformat);
        iVec2 units(width, height);
        int unitsize = 1, unitbytes = 0;
        if (IsBlockFormat(newformat))
        {
            units = iVec2(std::max(width / 4, 1), std::max(height / 4, 1));
            // A side is 1, 2, 3 or a multiple of 4.
            if (std::max(width, 4) != 4 * units.x || std::max(height, 4) != 4 * units.y) return false;
            unitsize = 4;
            unitbytes = FormatBytes(newformat);
        }
        else
            unitbytes = int(bytes / std::uint64_t(height) / std::uint64_t(width));
        if (buffer)
        {
            if (buffer->GetSize() != bytes) RuntimeError("Incorrect buffer size.");
        }
        else
        {
            // A size that no memory can hold fails here, before anything is written.
            buffer = CreateBuffer(bytes);
        }
        ClearCache();
        formatvalue = newformat;
        sizevalue = iVec2(width, height);
        blockcount = units;
        blocksizevalue = unitsize;
        bytesperblock = unitbytes;
        pixelbuffer = std::move(buffer);
        return true;
    }

    void Pixmap::Adopt(const Pixmap& other)
    {
        ClearCache();
        formatvalue = other.formatvalue;
        sizevalue = other.sizevalue;
        blockcount = other.blockcount;
        blocksizevalue = other.blocksizevalue;
        bytesperblock = other.bytesperblock;
        extraflag = other.extraflag;
        pixelbuffer = other.pixelbuffer;
    }

    std::shared_ptr<Pixmap> CreatePixmap(int width, int height, int format, std::shared_ptr<Buffer> pixels)
    {
        if (width < 1 || height < 1) return nullptr;
        auto pixmap = std::make_shared<Pixmap>();
        if (!pixmap->Assign(width, height, format, std::move(pixels))) return nullptr;
        return pixmap;
    }

    std::shared_ptr<Pixmap> CreatePixmap(const iVec2& size, int format, std::shared_ptr<Buffer> pixels)
    {
        return CreatePixmap(size.x, size.y, format, std::move(pixels));
    }

    std::shared_ptr<Pixmap> Pixmap::CopyPixmap()
    {
        if (!pixelbuffer) return nullptr;
        auto copy = CreatePixmap(sizevalue, formatvalue);
        if (!copy) return nullptr;
        if (copy->pixelbuffer->GetSize() != pixelbuffer->GetSize())
            PIXMAP_CHECK_FAILED("the copy holds " + std::to_string(copy->pixelbuffer->GetSize()) + " bytes where the pixmap has " +
                                std::to_string(pixelbuffer->GetSize()));
        pixelbuffer->CopyTo(0, copy->pixelbuffer, 0, pixelbuffer->GetSize());
        return copy;
    }

    std::shared_ptr<Asset> Pixmap::Copy() { return CopyPixmap(); }

    std::shared_ptr<Pixmap> Pixmap::Shared()
    {
        if (auto owner = weak_from_this().lock()) return std::shared_ptr<Pixmap>(owner, this);
        return std::shared_ptr<Pixmap>(std::shared_ptr<Pixmap>(), this);
    }

    std::shared_ptr<Pixmap> Pixmap::Convert(int targetformat, std::shared_ptr<Pixmap> destination)
    {
        if (!pixelbuffer) return nullptr;
        if (destination && (destination->sizevalue != sizevalue || destination->formatvalue != targetformat))
            RuntimeError("Destination pixmap does not match source pixmap size or destination format.");
        // A copy, also when a destination is given (it stays untouched).
        if (targetformat == formatvalue) return CopyPixmap();
        // Plug-ins with a pixmap conversion are offered the pair first, in list order; then the
        // conversion routes of the codec module answer.
        if (auto self = std::dynamic_pointer_cast<Pixmap>(weak_from_this().lock()))
            for (const auto& plugin : Core::GetPlugins())
            {
                if (!plugin->ConvertPixmapExport) continue;
                if (auto converted = plugin->ConvertPixmap(self, targetformat, destination)) return converted;
            }
        return Codecs::ConvertPixmap(*this, targetformat, std::move(destination));
    }

    bool Pixmap::Reload(int flags)
    {
        if (pathtext.empty()) return false;
        bool quiet = (flags & LOAD_QUIET) != 0;
        WString shown = RelativePath(pathtext);
        if (!quiet) Print(u"Loading pixmap \"" + shown + u"\"");
        Codecs::TakeImageFailure();
        auto stream = ReadFile(pathtext);
        if (stream && Load(stream, flags)) return true;
        // The reader's reason, when one knew the file as its own, follows on the same line.
        std::string reason = Codecs::TakeImageFailure();
        if (quiet) return false;
        if (!stream) reason = MissingFileReason(pathtext);
        WString line = u"Error: Failed to load pixmap \"" + shown + u"\"";
        if (!reason.empty()) line = line + ": " + reason;
        Print(line);
        return false;
    }

    bool Pixmap::LoadRaw(const std::shared_ptr<Stream>& stream, const WString& extension)
    {
        int bytes = 0;
        int rawformat = RawFormat(extension, bytes);
        if (rawformat == 0) return false;
        // A height dump is no image file: what the image readers said of it does not apply.
        Codecs::TakeImageFailure();
        std::uint64_t position = stream->GetPosition(), total = stream->GetSize();
        if (total < position) return false;
        std::uint64_t n = total - position;
        std::int64_t side = n % std::uint64_t(bytes) == 0 ? SquareSide(n / std::uint64_t(bytes)) : -1;
        if (!IsPowerOfTwo(side))
            return Codecs::FailImage(std::to_string(n) + " bytes of " + std::to_string(bytes) +
                                     "-byte heights are no square of a power of two");
        auto buffer = ReadBytes(stream, n);
        if (!buffer) return false;
        return Assign(int(side), int(side), rawformat, std::move(buffer));
    }

    bool Pixmap::Load(std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream || stream->GetSize() == 0) return false;
        std::uint64_t position = stream->GetPosition();
        WString extension = pathtext.empty() ? WString() : ExtractExt(pathtext).Lower();
        Reset();
        for (auto& loader : Core::GetTextureLoaders())
        {
            if (Core::ReadPixmapImage(*loader, stream, *this, flags, loadmiplevel, loadlayer)) return true;
            stream->Seek(position);
        }
        if (LoadRaw(stream, extension)) return true;
        stream->Seek(position);
        if (auto loaded = LoadWithPlugins(stream, pathtext, loadlayer, loadmiplevel, flags))
        {
            Adopt(*loaded);
            return true;
        }
        stream->Seek(position);
        return false;
    }

    std::shared_ptr<Pixmap> LoadPixmap(const WString& path, int flags)
    {
        WString real = ResolvedPath(path);
        if (real.empty()) return nullptr;
        WString key = CacheKey(real);
        bool managed = (flags & LOAD_UNMANAGED) == 0;
        auto& state = Core::PixmapCache::Get();
        if (managed)
        {
            std::lock_guard lock(state.mutex);
            auto it = state.pixmapcache.find(key);
            if (it != state.pixmapcache.end())
            {
                if (auto live = it->second.lock()) return live;
                state.pixmapcache.erase(it);
            }
        }
        auto pixmap = std::make_shared<Pixmap>();
        pixmap->SetPath(real);
        if (!pixmap->Reload(flags)) return nullptr;
        if (managed)
        {
            std::lock_guard lock(state.mutex);
            // Another thread may have loaded the same file meanwhile: the first one stays.
            auto& entry = state.pixmapcache[key];
            if (auto live = entry.lock()) return live;
            entry = pixmap;
        }
        return pixmap;
    }

    std::shared_ptr<Pixmap> LoadPixmap(std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return nullptr;
        std::uint64_t p = stream->GetPosition(), s = stream->GetSize();
        if (s <= p) return nullptr;
        for (auto& entry : Core::GetTextureLoaders())
        {
            auto* loader = dynamic_cast<Core::TextureLoader*>(entry.get());
            if (!loader || !loader->forstreams) continue;
            auto loaded = std::make_shared<Pixmap>();
            if (loader->ReadImage(stream, *loaded, flags, 0, 0) && loaded->pixelbuffer)
                return CreatePixmap(loaded->sizevalue, loaded->formatvalue, loaded->pixelbuffer);
            stream->Seek(p);
        }
        int bytes = 0;
        int rawformat = RawFormat(ExtractExt(stream->path).Lower(), bytes);
        if (rawformat != 0)
        {
            std::int64_t side = SquareSide((s - p) / std::uint64_t(bytes));
            if (side > 0)
            {
                auto buffer = ReadBytes(stream, std::uint64_t(side) * std::uint64_t(side) * std::uint64_t(bytes));
                if (buffer) return CreatePixmap(int(side), int(side), rawformat, buffer);
            }
            stream->Seek(p);
        }
        if (auto loaded = LoadWithPlugins(stream, stream->path, 0, 0, flags))
        {
            auto pixmap = std::make_shared<Pixmap>();
            pixmap->Adopt(*loaded);
            return pixmap;
        }
        stream->Seek(p);
        return nullptr;
    }
}
