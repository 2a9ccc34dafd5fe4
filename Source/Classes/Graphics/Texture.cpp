/*
 * Keeps the main-thread side of a GPU image: it checks and stores the description, copies pixel
 * data, and turns each change into a command for the rendering-thread counterpart. CreateTexture
 * validates its arguments, sets the type, runs Initialize, then uploads the mip chain and settles
 * filter and clamp. Pixel uploads go through Upload, which queues the single level at once and
 * also records it for a flush in the frame step. Commands capture the counterpart and plain values
 * instead of the texture, so they stay valid after the texture is gone. Since they are queued in
 * call order, Initialize has to come before uploads and settings.
 */
#include "Graphics/Texture.h"

#include <algorithm>
#include <cmath>

#include "Assets/AssetKind.h"
#include "Core/Buffer.h"
#include "Core/ModuleState.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Pixmap.h"
#include "Graphics/RenderCommands.h"
#include "Graphics/TextureState.h"
#include "Math/MathFunctions.h"
#include "Render/FrameStep.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace Core
    {
        TextureState& TextureState::Get() { return *ModuleState<TextureState>(); }
    }

    namespace
    {
        WString Shown(const WString& path) { return ShownAssetPath(path, CurrentDir()); }

        // The size of one side at a mip level, never below 1 once the level is above 0: 300 gives
        // 37 at level 3 and 1 at level 9.
        int Halved(int value, int level)
        {
            if (level <= 0) return value;
            // A shift by the full width of an int is undefined, and 31 already takes any positive
            // int to 0, so such levels are answered directly.
            if (level >= 31) return 1;
            return std::max(value >> level, 1);
        }
    }

    Texture::Texture() : rendertexture(std::make_shared<Render::RenderTexture>()) {}

    // The counterpart is moved into the command, which then holds this texture's reference to it.
    // Its Release therefore runs after the commands this texture queued earlier.
    Texture::~Texture()
    {
        if (!pathtext.empty()) Print(u"Deleting texture \"" + Shown(pathtext) + u"\"");
        if (rendertexture)
            QueueRenderCommand([counterpart = std::move(rendertexture)] { counterpart->Release(); });
    }

    Lua::Table Texture::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Asset::debug(ts);
        table.Set("size", sizevalue);
        table.Set("format", formatvalue);
        table.Set("flags", flagsvalue);
        table.Set("type", int(typevalue));
        table.Set("faces", faces);
        table.Set("samples", samples);
        return table;
    }

    // Brings the texture back to a state that Initialize can fill again. Width, height, format and
    // flags keep their old values until then.
    void Texture::Reset()
    {
        // A counterpart that was never initialised has received nothing and is kept.
        if (counterpartused || !rendertexture)
        {
            if (rendertexture) QueueRenderCommand([counterpart = rendertexture] { counterpart->Release(); });
            // A new counterpart instead of the old one reused: commands already queued still hold
            // the old object and must not reach the new contents.
            rendertexture = std::make_shared<Render::RenderTexture>();
        }
        pendinglevels.clear();
        preview.reset();
        blocksizevalue = 1;
        faces = 1;
        typevalue = TEXTURE_2D;
        filter = TEXTUREFILTER_NEAREST;
        sizevalue.z = 1;
        samples = 0;
        counterpartused = false;
    }

    std::shared_ptr<Asset> Texture::Copy()
    {
        int layers = typevalue == TEXTURE_3D ? sizevalue.z : faces;
        return CreateTexture(typevalue, sizevalue.x, sizevalue.y, formatvalue, {}, layers, flagsvalue, filter, samples);
    }

    // Returns false without a message and without touching any member when an argument is refused;
    // CreateTexture prints the reasons beforehand. The type is not a parameter: typevalue must
    // already be set, because the layer limit, the use of layers and the cube clamp all depend on
    // it.
    bool Texture::Initialize(int width, int height, int newformat, int newflags, int newsamples, int layers,
                             int newfilter, int mipcount)
    {
        // Sides, layers and a format the size table knows, before anything is stored.
        if (width < 1 || height < 1 || layers < 1 || newsamples < 0 || FormatBytes(newformat) == 0) return false;
        // Beyond what any driver takes (and what a per-face loop could walk).
        if (layers > (typevalue == TEXTURE_3D ? 16384 : 2048)) return false;
        // UINT64_MAX is the size function's answer for an image too large to count.
        if (GetImageDataSize(width, height, 1, newformat) == UINT64_MAX) return false;
        filter = newfilter;
        explicitmipcount = mipcount;
        sizevalue.x = width;
        sizevalue.y = height;
        formatvalue = newformat;
        samples = newsamples;
        // The layer count goes to the depth for a 3D texture and to faces for the others, where
        // the depth stays as it was (1 after construction or Reset).
        if (typevalue == TEXTURE_3D)
        {
            sizevalue.z = layers;
            faces = 1;
        }
        else
            faces = layers;
        flagsvalue = newflags;
        // Block formats are counted in 4x4 blocks; CountMipmaps and the alignment checks of
        // SetSubPixels rely on this.
        blocksizevalue = IsBlockFormat(newformat) ? 4 : 1;
        clampmode = 0;
        pendinglevels.clear();
        // From here on Reset has to replace the counterpart. Every method that queues a change to
        // it must set this flag too, or Reset would keep an object with old contents.
        counterpartused = true;
        // The larger of depth and faces is the layer count whatever the type: a 3D texture of 32
        // slices has 32 and 1, a cube has 1 and 6.
        QueueRenderCommand([counterpart = rendertexture, t = int(typevalue), f = formatvalue, w = width, h = height,
               d = std::max(sizevalue.z, faces), s = samples, m = (newflags & TEXTURE_MIPMAPS) != 0, fl = newflags,
               fi = filter, mc = explicitmipcount] { counterpart->Initialize(t, f, w, h, d, s, m, fl, fi, mc); });
        // 7 is the U, V and W bits together. It must follow both the clearing of clampmode above
        // and the queued Initialize, so that the change is noticed and lands on an initialised
        // counterpart.
        if (typevalue == TEXTURE_CUBE) SetClampMode(7);
        return true;
    }

    // The list is indexed by level, and levels that got no pixels since the last flush are null in
    // it. The command takes its own copy of the list, sharing the buffers, so clearing it here
    // does not affect the command.
    void Texture::FlushPixels()
    {
        if (pendinglevels.empty()) return;
        counterpartused = true;
        QueueRenderCommand([counterpart = rendertexture, levels = pendinglevels] { counterpart->SetMipchain(levels); });
        pendinglevels.clear();
    }

    // The drain is registered by the first request only; later requests just add to the set.
    void Texture::RequestFlush()
    {
        auto& state = Core::TextureState::Get();
        std::call_once(state.drain, [] { Render::AddFrameDrain(Render::FrameDrain::TexturePixels, FlushPendingTexturePixels); });
        state.pendingpixels.insert(As<Texture>());
    }

    void FlushPendingTexturePixels()
    {
        auto& state = Core::TextureState::Get();
        // The set is moved out before the loop, so a texture that asks again during its flush
        // enters a fresh set instead of changing the one being walked. The clear gives the
        // moved-from set a known state.
        auto pending = std::move(state.pendingpixels);
        state.pendingpixels.clear();
        // The entries are weak: a texture destroyed since its request is skipped.
        for (const auto& weak : pending)
            if (auto texture = weak.lock()) texture->FlushPixels();
    }

    int Texture::GetSamples() const { return samples; }
    int Texture::CountSamples() const { return samples; }

    int Texture::CountFaces(int level) const
    {
        switch (typevalue)
        {
        // Only 3D textures look at the level: a depth of 32 gives 8 at level 2, and a level
        // outside the chain gives 0.
        case TEXTURE_3D: return level < 0 || level >= CountMipmaps() ? 0 : GetMipmapDepth(level);
        case TEXTURE_CUBE: return 6;
        case TEXTURE_2D_ARRAY: return sizevalue.z;
        default: return 1;
        }
    }

    int Texture::CountLayers(int level) const
    {
        // An array keeps all its layers at every level, so the level plays no part here.
        if (typevalue == TEXTURE_2D_ARRAY) return faces;
        return CountFaces(level);
    }

    // An explicit count from Initialize wins; 0 or below means it is worked out from the flags and
    // the longer side. A 256 x 64 texture has 9 levels, or 7 in a block format, where 256 / 4 = 64
    // blocks are halved down to one.
    int Texture::CountMipmaps() const
    {
        if (explicitmipcount > 0) return explicitmipcount;
        if ((flagsvalue & TEXTURE_MIPMAPS) == 0) return 1;
        double w = double(sizevalue.x / blocksizevalue), h = double(sizevalue.y / blocksizevalue);
        double levels = std::max(std::floor(std::log2(w) + 1.0), std::floor(std::log2(h) + 1.0));
        // Written as a negation so that it also catches the minus infinity log2 gives for 0, as
        // when both sides of a block format are under 4 and divide to 0.
        if (!(levels >= 1.0)) return 1;
        return int(std::min(levels, 32.0));
    }

    int Texture::GetMipmapWidth(int level) const { return Halved(sizevalue.x, level); }
    int Texture::GetMipmapHeight(int level) const { return Halved(sizevalue.y, level); }
    int Texture::GetMipmapDepth(int level) const { return Halved(sizevalue.z, level); }

    iVec3 Texture::GetMipmapSize(int level) const
    {
        return iVec3(GetMipmapWidth(level), GetMipmapHeight(level), GetMipmapDepth(level));
    }

    std::uint64_t Texture::GetMipmapDataSize(int level) const
    {
        // The size covers what one Upload call brings: one layer of an array, one face of a cube,
        // but all slices of a 3D level.
        int depth = typevalue == TEXTURE_2D_ARRAY ? 1 : GetMipmapDepth(level);
        return GetImageDataSize(GetMipmapWidth(level), GetMipmapHeight(level), depth, formatvalue);
    }

    void Texture::SetPixels(std::shared_ptr<Buffer> pixels, int level, int face) { Upload(std::move(pixels), level, face, false); }

    void Texture::AdoptPixels(std::shared_ptr<Buffer> pixels, int level, int face) { Upload(std::move(pixels), level, face, true); }

    // The common end of the buffer uploads; all checks come before any state changes. With adopt
    // set, a buffer of exactly the level's size is kept without copying, so the caller must not
    // write to it afterwards. A larger one is still copied, cut to the level's size.
    void Texture::Upload(std::shared_ptr<Buffer> pixels, int level, int face, bool adopt)
    {
        if (level < 0 || level >= CountMipmaps())
            RuntimeError("Texture line 545: mipmap level " + std::to_string(level) + " is out of range (0 to " +
                         std::to_string(CountMipmaps() - 1) + ")");
        // A 3D level arrives as one buffer with all its slices, so face 0 is the only one it
        // accepts.
        int facelimit = typevalue == TEXTURE_CUBE ? 6 : typevalue == TEXTURE_2D_ARRAY ? faces : 1;
        if (face < 0 || face >= facelimit) RuntimeError("Texture face out of range.");
        if (!pixels) RuntimeError("Texture pixels are missing.");
        std::uint64_t bytes = GetMipmapDataSize(level);
        // Checked before the copy is allocated.
        if (pixels->GetSize() < bytes) RuntimeError("Texture pixels are smaller than the mipmap.");
        std::shared_ptr<Buffer> copy;
        if (adopt && pixels->GetSize() == bytes)
            copy = std::move(pixels);
        else
        {
            // Room without clearing, sized once the bytes are in.
            copy = CreateBuffer();
            copy->Reserve(bytes);
            pixels->PeekMem(0, copy->Room(), bytes);
            copy->Extend(bytes);
        }
        // Grows the list to reach the level: a first upload to level 2 makes three entries, with 0
        // and 1 null.
        if (pendinglevels.size() <= std::size_t(level)) pendinglevels.resize(std::size_t(level) + 1);
        pendinglevels[std::size_t(level)] = copy;
        RequestFlush();
        // The command and the pending list share one buffer, so its bytes must not change after
        // this point.
        QueueRenderCommand([counterpart = rendertexture, copy, level, face] { counterpart->SetPixels(copy, level, face); });
    }

    // Demands an exact match of format and level size, then hands the pixmap's buffer to the other
    // overload, where level and face are range-checked.
    void Texture::SetPixels(std::shared_ptr<Pixmap> pixmap, int level, int face)
    {
        if (!pixmap) RuntimeError("Texture pixels are missing.");
        if (pixmap->blocksize != 1 && pixmap->size.x < 4 && pixmap->size.y < 4)
            RuntimeError("Compressed image formats cannot be smaller than 4x4");
        if (pixmap->format != formatvalue) RuntimeError("Pixmap format does not match texture format");
        if (pixmap->size.x != GetMipmapWidth(level) || pixmap->size.y != GetMipmapHeight(level))
            RuntimeError("Pixmap size does not match mipmap size");
        SetPixels(pixmap->pixels, level, face);
    }

    void Texture::SetSubPixels(std::shared_ptr<Pixmap> pixmap, int x, int y, int width, int height, int dstx, int dsty,
                               int level, int face)
    {
        if (!pixmap) return;
        // Block formats store 4x4 pixels as a unit, so a region can only start and end on block
        // borders.
        if (blocksizevalue == 4)
        {
            if (x % 4 != 0 || y % 4 != 0)
                return Print("Error: Texture::SetSubPixels source position must be evenly divisible by 4");
            if (dstx % 4 != 0 || dsty % 4 != 0)
                return Print("Error: Texture::SetSubPixels destination position must be evenly divisible by 4");
            if (width % 4 != 0 || height % 4 != 0)
                return Print("Error: Texture::SetSubPixels dimensions must be evenly divisible by 4");
        }
        if (pixmap->format != formatvalue) return Print("Error: Pixmap format in Texture::SetSubPixels() must match texture.");
        if (x == 0 && y == 0 && width == sizevalue.x && height == sizevalue.y) return SetPixels(pixmap, level, face);
        if (width <= 0 || height <= 0) return;
        // In 64 bits: the corners of hostile arguments do not overflow.
        auto inside = [](std::int64_t start, std::int64_t length, std::int64_t limit) {
            return start < limit && start + length - 1 >= 0;
        };
        if (!inside(x, width, pixmap->size.x) || !inside(y, height, pixmap->size.y) || !inside(dstx, width, sizevalue.x) ||
            !inside(dsty, height, sizevalue.y))
            return;
        // Clip to the pixels inside both; a negative corner on either side skips as much of the other.
        std::int64_t sx = x, sy = y, dx = dstx, dy = dsty, w = width, h = height;
        // For example x = -2, dstx = 12 and width 10, with a pixmap 8 wide and a texture 16 wide:
        // skip is 2, so sx = 0, dx = 14 and w = 8, and the minimum below then leaves 2 columns.
        std::int64_t skip = std::max<std::int64_t>({0, -sx, -dx});
        sx += skip, dx += skip, w -= skip;
        skip = std::max<std::int64_t>({0, -sy, -dy});
        sy += skip, dy += skip, h -= skip;
        w = std::min({w, std::int64_t(pixmap->size.x) - sx, std::int64_t(sizevalue.x) - dx});
        h = std::min({h, std::int64_t(pixmap->size.y) - sy, std::int64_t(sizevalue.y) - dy});
        if (w <= 0 || h <= 0) return;
        // The region is copied out now because the command runs later, when the caller may have
        // changed the pixmap. The command reads the cut from its own corner 0, 0.
        auto cut = CreatePixmap(int(w), int(h), pixmap->format);
        if (!cut || !pixmap->CopyRect(int(sx), int(sy), int(w), int(h), cut, 0, 0)) return;
        counterpartused = true;
        QueueRenderCommand([counterpart = rendertexture, cut, w = int(w), h = int(h), dx = int(dx), dy = int(dy), face, level] {
            counterpart->SetSubPixels(cut, 0, 0, 0, w, h, 1, dx, dy, face, level);
        });
    }

    // An unchanged value queues nothing; the comparison is with the value kept here, not with the
    // counterpart.
    void Texture::SetFilter(int value)
    {
        if (value == filter) return;
        filter = value;
        counterpartused = true;
        QueueRenderCommand([counterpart = rendertexture, value] { counterpart->SetFilter(value); });
    }

    int Texture::GetFilter() const { return filter; }

    void Texture::SetClampMode(int value)
    {
        if (value == clampmode) return;
        clampmode = value;
        counterpartused = true;
        QueueRenderCommand([counterpart = rendertexture, value] { counterpart->SetClampMode(value); });
    }

    int Texture::GetClampMode() const { return clampmode; }
    TextureType Texture::GetType() const { return typevalue; }
    int Texture::GetFormat() const { return formatvalue; }

    // Does nothing, silently, when a side is not a power of two or there is only one level to
    // fill.
    void Texture::BuildMipmaps(int face)
    {
        if (Pow2(sizevalue.x) != sizevalue.x || Pow2(sizevalue.y) != sizevalue.y || CountMipmaps() == 1) return;
        counterpartused = true;
        QueueRenderCommand([counterpart = rendertexture, face] { counterpart->BuildMipmap(face); });
    }

    void Texture::BuildMipmaps()
    {
        // One command per face; a 3D texture has faces = 1 and gets a single one.
        for (int face = 0; face < faces; ++face) BuildMipmaps(face);
    }

    // Reads the counterpart directly instead of through the queue, so commands still waiting are
    // not reflected. Gives 0 when there is no counterpart.
    std::uint64_t Texture::GetHandle() const { return rendertexture ? rendertexture->GetHandle() : 0; }
    std::uint32_t Texture::GetName() const { return rendertexture ? rendertexture->texture : 0; }

    // Bad arguments print an error and give null, but a pixmap whose size does not fit its level
    // raises a runtime error. The pixmaps are ordered layer by layer, each with its levels from
    // the largest down.
    std::shared_ptr<Texture> CreateTexture(int type, int width, int height, int format,
                                           std::vector<std::shared_ptr<Pixmap>> pixmaps, int layers, int flags,
                                           int filter, int samples)
    {
        auto fail = [](const std::string& line) {
            Print("Error: " + line);
            return nullptr;
        };
        if (type < TEXTURE_2D || type > TEXTURE_2D_ARRAY)
            return fail("Texture type " + std::to_string(type) +
                        " is not TEXTURE_2D, TEXTURE_3D, TEXTURE_CUBE or TEXTURE_2D_ARRAY (1 to 4); the type comes first, "
                        "then width, height and format");
        if (format == TEXTURE_RGB || format == TEXTURE_BGR)
            return fail("Texture format " + std::to_string(format) + " (three channels) cannot be stored in a texture; use TEXTURE_RGBA");
        // Formats of unknown size are let through here and get their own message further down.
        if (FormatBytes(format) != 0 && !HasGPUStorage(format))
            return fail("Texture format " + std::to_string(format) + " cannot be stored on the GPU" +
                        (format > 0 ? " (64-bit channels)" : ""));
        if (type == TEXTURE_CUBE && layers != 6)
        {
            Print("Error: Texture type TEXTURE_CUBE must have 6 layers");
            return nullptr;
        }
        if (width < 1 || height < 1)
            return fail("Texture size " + std::to_string(width) + " x " + std::to_string(height) + " must be at least 1 x 1");
        if (layers < 1 || layers > (type == TEXTURE_3D ? 16384 : 2048))
            return fail("Texture layer count " + std::to_string(layers) + " is out of range (1 to " +
                        std::to_string(type == TEXTURE_3D ? 16384 : 2048) + ")");
        if (FormatBytes(format) == 0) return fail("Texture format " + std::to_string(format) + " is not a TEXTURE_ format");
        if (samples < 0) return fail("Texture sample count " + std::to_string(samples) + " is negative");
        if (GetImageDataSize(width, height, 1, format) == UINT64_MAX)
            return fail("Texture size " + std::to_string(width) + " x " + std::to_string(height) + " is too large for its format");
        auto texture = std::make_shared<Texture>();
        // Set before Initialize, which reads it.
        texture->typevalue = TextureType(type);
        // Without a chosen filter, mipmapped and 3D textures become linear and the others nearest.
        int chosen = filter != -1 ? filter : (flags & TEXTURE_MIPMAPS) ? TEXTUREFILTER_LINEAR : TEXTUREFILTER_NEAREST;
        if (type == TEXTURE_3D && filter == -1) chosen = TEXTUREFILTER_LINEAR;
        int count = int(std::min<std::size_t>(pixmaps.size(), 0x7fffffff));
        // A cube takes its level count from the chain it is given, so it may stop early: 12
        // pixmaps make 2 levels. Others pass -1 and have it worked out.
        int mipcount = type == TEXTURE_CUBE && count > 0 ? count / 6 : -1;
        if (!texture->Initialize(width, height, format, flags, samples, layers, chosen, mipcount)) return nullptr;
        texture->mipchainvalue = pixmaps;
        // Without TEXTURE_GENMIPMAPS the chain must be complete: a 256 x 256 2D texture with
        // TEXTURE_MIPMAPS needs 9 pixmaps.
        if ((flags & TEXTURE_MIPMAPS) && count / layers != texture->CountMipmaps() && !(flags & TEXTURE_GENMIPMAPS))
        {
            Print("Error: Mipmap chain is incorrect size and TEXTURE_GENMIPMAPS is not included in texture flags.");
            return nullptr;
        }
        int per = count / layers;
        int levels = texture->CountMipmaps();
        for (int i = 0; i < layers; ++i)
            for (int j = 0; j < per; ++j)
            {
                // With 2 levels per face, level 1 of cube face 2 is pixmap 2 * 2 + 1 = 5. A null
                // entry leaves its level without pixels.
                const auto& pixmap = pixmaps[std::size_t(i) * std::size_t(per) + std::size_t(j)];
                if (!pixmap) continue;
                if (j >= levels) break;
                // Stricter than Upload, which accepts a buffer larger than the level.
                if (!pixmap->pixels || texture->GetMipmapDataSize(j) != pixmap->pixels->GetSize())
                    RuntimeError("Mipmap is incorrect size.");
                texture->SetPixels(pixmap->pixels, j, type == TEXTURE_3D ? 0 : i);
            }
        // Queued after the uploads, so the levels are built from pixels that have already arrived.
        if (flags & TEXTURE_GENMIPMAPS) texture->BuildMipmaps();
        // For a cube this changes nothing, since Initialize has set the same bits; a 3D texture
        // gets them here.
        if (type == TEXTURE_3D || type == TEXTURE_CUBE) texture->SetClampMode(7);
        return texture;
    }

    void SetAnisotropicFilter(float level)
    {
        auto& state = Core::TextureState::Get();
        // The negated test also turns NaN into 1, which a plain "less than 1" would let through.
        if (!(level >= 1.0f)) level = 1.0f;
        if (level == state.anisotropy) return;
        state.anisotropy = level;
        // Without a rendering thread manager the level is only remembered. The command holds a
        // plain pointer, so it does not keep the manager alive.
        if (auto manager = Render::RenderingThreadManager::GetShared())
            manager->AddCommand([manager = manager.get(), level] { manager->SetAnisotropicFilter(level); });
    }

    float GetAnisotropicFilter() { return Core::TextureState::Get().anisotropy; }
}
