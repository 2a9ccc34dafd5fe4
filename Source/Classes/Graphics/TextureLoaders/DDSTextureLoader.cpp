/*
 * Loads DDS files into a texture, a texture description or a single pixmap. Each load first runs
 * ReadLayout, which checks the headers against each other and against the bytes left, and hands on
 * a Layout that the later steps rely on. ReadTexture then walks all levels, while ReadOneImage
 * walks the same order and keeps just one. Both only move forward through the stream, so a level
 * that is not wanted must still be skipped by its exact size, or everything after it would be read
 * from the wrong place.
 */
#include "Graphics/TextureLoaders/DDSTextureLoader.h"

#include <algorithm>
#include <string>

#include "Core/Buffer.h"
#include "Files/Console.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Codecs/ImageFailure.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureLoaders/DDSFormat.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureLoaders/TextureData.h"

namespace Korvelund::Core
{
    namespace
    {
        // What the headers say, checked against each other and against the file's size.
        struct Layout
        {
            TextureType type = TEXTURE_2D;
            int width = 0, height = 0, depth = 1;
            int layers = 1;
            int mips = 1;
            // Set from the stored format, and the switch for the rules on whole 4x4 blocks.
            bool compressed = false;
            bool cubebit = false;
            DDS::ReadFormat format{};
            // Pixels read through their masks into R8G8B8A8 (bytes 0 for the others).
            DDS::MaskedFormat masked;
        };

        // NotDDS means the magic number did not match and nothing was printed; Failed means it is
        // a DDS file that cannot be used.
        enum class Outcome
        {
            Read,
            NotDDS,
            Failed,
        };

        std::uint64_t Left(Stream& stream)
        {
            std::uint64_t position = stream.GetPosition(), size = stream.GetSize();
            // A position beyond the end gives 0 instead of wrapping to a huge count.
            return size > position ? size - position : 0;
        }

        bool ReadExactly(Stream& stream, void* destination, std::uint64_t n)
        {
            return Left(stream) >= n && stream.Read(destination, n) == n;
        }

        // Prints the whole line but hands it on to FailImage without the leading "Error: ", which
        // is 7 characters long. Returns Failed so that callers can report and leave in one
        // statement.
        Outcome Fail(const std::string& line)
        {
            Print(line);
            Codecs::FailImage(line.compare(0, 7, "Error: ") == 0 ? line.substr(7) : line);
            return Outcome::Failed;
        }

        // What a texture can hold, as Texture::Initialize takes it.
        constexpr std::uint64_t MaxLayers = 2048, MaxVolumeDepth = 16384;

        // Levels down to 1 x 1 (x 1) of the largest side.
        int MostLevels(int w, int h, int d)
        {
            int levels = 1;
            // A largest side of 256 gives 9 levels, a side of 5 gives 3 (5, 2, 1).
            for (int side = std::max({w, h, d}); side > 1; side /= 2) ++levels;
            return levels;
        }

        // The bytes of every level of every layer, as the file stores them (saturated).
        std::uint64_t ImageBytes(int w, int h, int d, int mips, std::uint64_t layers, int stored)
        {
            std::uint64_t chain = 0;
            // Sides halve with rounding down and stop at 1, the same steps the reading loops take,
            // so this total matches what they consume.
            for (int j = 0; j < mips; ++j, w = std::max(1, w / 2), h = std::max(1, h / 2), d = std::max(1, d / 2))
            {
                const std::uint64_t level = GetImageDataSize(w, h, d, stored);
                if (level == UINT64_MAX || chain > UINT64_MAX - level) return UINT64_MAX;
                chain += level;
            }
            // Divides instead of multiplying to see whether the product would overflow. UINT64_MAX
            // then exceeds the bytes left in the file and the load is refused.
            return chain != 0 && layers > UINT64_MAX / chain ? UINT64_MAX : chain * layers;
        }

        // Fills the layout step by step and returns Read only once it is complete. The order
        // matters: the type and layer count come from the legacy fields first, the DX10 header may
        // then override them, and only the settled values are held against the file's size and the
        // texture limits.
        Outcome ReadLayout(Stream& stream, Layout& out)
        {
            std::uint32_t magic = 0;
            if (Left(stream) < 4 || !ReadExactly(stream, &magic, 4) || magic != DDS::Magic) return Outcome::NotDDS;
            DDS::Header h{};
            if (!ReadExactly(stream, &h, sizeof h)) return Fail("Error: DDS file is too short for its header");
            // A forged header size fails the load like any other bad header.
            if (h.size != DDS::HeaderSize) return Fail("Error: DDS header size " + std::to_string(h.size) + " is not 124");
            // Refuses zero sides and sides an int cannot hold before the casts below, so the later
            // code can count on sides from 1 up.
            if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF)
                return Fail("Error: DDS file has an image size of " + std::to_string(h.width) + " x " + std::to_string(h.height));
            out.width = int(h.width);
            out.height = int(h.height);
            // The depth field serves as the slice count of a volume or the layer count of an
            // array; 0 counts as one.
            std::uint64_t layers = std::max<std::uint32_t>(h.depth, 1);
            bool typed = false;
            out.cubebit = (h.caps2 & DDS::Caps2Cube) != 0;
            if (h.caps & DDS::CapsComplex)
            {
                if (out.cubebit)
                {
                    layers = 6;
                    out.type = TEXTURE_CUBE;
                    typed = true;
                }
                if (h.caps2 & DDS::Caps2Volume)
                {
                    out.type = TEXTURE_3D;
                    out.depth = int(std::min<std::uint64_t>(layers, 0x7FFFFFFF));
                    typed = true;
                }
            }
            // The level count field is only meaningful with its flag. A flagged count of 0 is kept
            // here and refused further down.
            std::uint64_t mips = (h.flags & DDS::FlagMipCount) ? h.mipcount : 1;
            // Six layers make a cube only with the cube bit; our writer marks arrays of one layer.
            const bool marked = h.reserved[DDS::ArrayMarkWord] == DDS::ArrayMark;
            // Reached when the capability bits settled no type. One layer without our mark is a
            // plain 2D texture, several layers make an array.
            if (!typed)
                out.type = layers == 6 && out.cubebit ? TEXTURE_CUBE : layers == 1 && !marked ? TEXTURE_2D : TEXTURE_2D_ARRAY;
            std::int64_t dxgi = 0;
            if (h.fourcc == DDS::DX10)
            {
                DDS::HeaderDX10 x{};
                if (!ReadExactly(stream, &x, sizeof x)) return Fail("Error: DDS file is too short for its DX10 header");
                // One-dimensional textures are refused, without a line of their own.
                if (x.dimension == 2) return Outcome::Failed;
                if (x.dimension == 4) out.type = TEXTURE_3D;
                if (out.type != TEXTURE_3D)
                {
                    // The array size counts cubes when the misc flag says cube.
                    const bool cube = out.type == TEXTURE_CUBE || (x.misc & DDS::MiscCube) != 0;
                    if (cube && x.arraysize > 1)
                        return Fail("Error: DDS file holds an array of " + std::to_string(x.arraysize) +
                                    " cubes; cube arrays are not supported");
                    if (cube)
                    {
                        layers = 6;
                        out.type = TEXTURE_CUBE;
                    }
                    else
                    {
                        // The count can stand in the depth field, in the array size or in both, so
                        // the larger one is used. An array size of 0 or 1 thus leaves a count
                        // already found in place.
                        layers = std::max<std::uint64_t>(layers, x.arraysize);
                        out.type = layers == 1 && !marked ? TEXTURE_2D : TEXTURE_2D_ARRAY;
                    }
                }
                dxgi = x.dxgi;
            }
            else
                dxgi = DDS::LegacyDxgi(h);
            // LegacyDxgi gives 0 when nothing matches, and 0 has no entry in the table, so that
            // case fails here as well.
            if (!DDS::FormatToRead(dxgi, out.format)) return Fail("Unknown texture format " + std::to_string(dxgi));
            // Block data by its format: float formats carry a four-character code too.
            out.compressed = IsBlockFormat(out.format.stored);
            if (dxgi == DDS::DxgiMasked && !DDS::MaskedFormatOf(h, out.masked))
                return Fail("Error: DDS pixel masks of " + std::to_string(h.bits) + " bits share bits or reach past them");
            if (out.type == TEXTURE_3D && out.depth < 1) out.depth = 1;
            // Every level of every layer holds at least one byte: counts beyond the bytes left are forged.
            std::uint64_t left = Left(stream);
            // Both factors come from 32-bit fields, so the product fits 64 bits. For a volume only
            // the levels count, as its slices halve from level to level.
            std::uint64_t images = out.type == TEXTURE_3D ? mips : mips * layers;
            if (mips == 0 || layers > left || mips > left || images > left)
                return Fail("Error: DDS file is too short for " + std::to_string(layers) + " layers of " + std::to_string(mips) +
                            " levels");
            // The texture's limits and the level chain the size allows, before anything is made.
            if (out.type == TEXTURE_3D ? layers > MaxVolumeDepth : layers > MaxLayers)
                return Fail("Error: DDS file has " + std::to_string(layers) + (out.type == TEXTURE_3D ? " slices" : " layers") +
                            ", more than " + std::to_string(out.type == TEXTURE_3D ? MaxVolumeDepth : MaxLayers));
            const int most = MostLevels(out.width, out.height, out.type == TEXTURE_3D ? out.depth : 1);
            // A 16 x 16 image has at most 5 levels (16, 8, 4, 2, 1); a count of 6 is refused.
            if (mips > std::uint64_t(most))
                return Fail("Error: DDS file declares " + std::to_string(mips) + " mip levels where " + std::to_string(out.width) +
                            " x " + std::to_string(out.height) + (out.type == TEXTURE_3D ? " x " + std::to_string(out.depth) : "") +
                            " has at most " + std::to_string(most));
            // Masked pixels take their own width in the file: count them as 4-byte pixels, then scale.
            std::uint64_t need = ImageBytes(out.width, out.height, out.type == TEXTURE_3D ? out.depth : 1, int(mips),
                                            out.type == TEXTURE_3D ? 1 : layers, out.masked.bytes ? TEXTURE_RGBA : out.format.stored);
            // For 16-bit pixels a need of 1024 bytes counted as RGBA8 becomes 512. Dividing first
            // keeps a saturated size from overflowing, and it stays far beyond any file.
            if (out.masked.bytes) need = need / 4 * std::uint64_t(out.masked.bytes);
            // More bytes than needed are accepted; the rest is never read.
            if (need > left) return Fail("Error: DDS file is too short for its levels");
            out.layers = int(layers);
            out.mips = int(mips);
            return Outcome::Read;
        }

        int Half(int n) { return std::max(1, n / 2); }

        // The bytes of a level (or slice) in the file.
        std::uint64_t FileBytes(const Layout& l, int w, int h, int d, int format)
        {
            // GetImageDataSize would count four bytes per pixel here, as the layout's stored
            // format for masked pixels is RGBA8.
            if (l.masked.bytes) return std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(d) * std::uint64_t(l.masked.bytes);
            return GetImageDataSize(w, h, d, format);
        }

        // Reads n bytes into a buffer of their own, or fails with a line when the file holds
        // fewer. A shared read may give a view of the file's pages (Stream::ReadBytes): for
        // bytes the texture takes over, never for a pixmap a script keeps.
        std::shared_ptr<Buffer> ReadLevel(Stream& stream, std::uint64_t n, const Layout& l, bool shared = false)
        {
            if (Left(stream) < n)
            {
                Fail("Error: DDS file is too short for its levels");
                return nullptr;
            }
            if (l.masked.bytes)
            {
                // The size from FileBytes is a whole multiple of the pixel width, so the division
                // leaves no rest. The widened copy is a new buffer, which makes the shared option
                // irrelevant for masked pixels.
                const std::uint64_t pixels = n / std::uint64_t(l.masked.bytes);
                auto file = stream.ReadBytes(n);
                auto buffer = CreateBuffer(pixels * 4);
                DDS::ReadMasked(l.masked, file->Data(), pixels, buffer->Data());
                return buffer;
            }
            if (shared) return stream.ReadBytes(n);
            // Room without clearing: the size grows only over bytes the file filled.
            auto buffer = CreateBuffer();
            // The order is fixed: reserve the room, read into it, and extend only after the full
            // count has arrived, so that a short read never exposes bytes nobody wrote.
            buffer->Reserve(n);
            if (n != 0 && stream.Read(buffer->Room(), n) != n) return nullptr;
            buffer->Extend(n);
            return buffer;
        }

        bool Skip(Stream& stream, std::uint64_t n)
        {
            // Checked beforehand so that the stream is never moved beyond the end of the file.
            if (Left(stream) < n)
            {
                Fail("Error: DDS file is too short for its levels");
                return false;
            }
            stream.Seek(stream.GetPosition() + n);
            return true;
        }

        // The texture's level count: the file's, less the levels of a compressed file below 4.
        int TextureMips(const Layout& l)
        {
            // A compressed 16 x 16 file with 5 levels keeps 3 (16, 8, 4), as the levels of 2 and 1
            // are smaller than a block.
            int mips = l.mips, w = l.width, h = l.height;
            if (l.compressed)
                for (int j = 1; j < l.mips; ++j)
                {
                    w = Half(w);
                    h = Half(h);
                    if (w < 4 || h < 4) --mips;
                }
            return mips;
        }

        // One image of the file into the pixmap. False when the file ends early or does not hold it.
        bool ReadOneImage(Stream& stream, const Layout& l, Pixmap& pixmap, int miplevel, int layer, int minsize)
        {
            const int stored = l.format.stored;
            // The first level must consist of whole blocks, as ReadTexture also demands.
            if (l.compressed && (l.width % 4 != 0 || l.height % 4 != 0)) return false;
            // The pixmap keeps the stored format: a 24-bit file stays 24-bit here, whereas
            // ReadTexture converts it to RGBA8.
            auto take = [&pixmap, stored](int w, int h, std::shared_ptr<Buffer> bytes) {
                auto made = CreatePixmap(w, h, stored, std::move(bytes));
                if (!made) return false;
                pixmap.Adopt(*made);
                pixmap.bytesperblock = GetFormatBlockBytes(stored);
                return true;
            };
            if (l.type == TEXTURE_3D)
            {
                int w = l.width, h = l.height, d = l.depth;
                for (int j = 0; j < l.mips; ++j, w = Half(w), h = Half(h), d = Half(d))
                {
                    std::uint64_t bytes = FileBytes(l, w, h, d, stored);
                    if (j != miplevel)
                    {
                        if (!Skip(stream, bytes)) return false;
                        continue;
                    }
                    // The slice is checked against this level's depth, not the first level's: a
                    // volume 8 deep has only 4 slices at level 1.
                    if (layer < 0 || layer >= d) return false;
                    // Slices of a level are equally large and lie one after another, so slice 3
                    // begins three slice sizes into the level.
                    std::uint64_t slice = bytes / std::uint64_t(d);
                    if (!Skip(stream, slice * std::uint64_t(layer))) return false;
                    auto buffer = ReadLevel(stream, slice, l);
                    return buffer && take(w, h, std::move(buffer));
                }
                return false;
            }
            for (int i = 0; i < l.layers; ++i)
            {
                int w = l.width, h = l.height;
                bool stopped = false;
                for (int j = 0; j < l.mips; ++j, w = Half(w), h = Half(h))
                {
                    std::uint64_t bytes = FileBytes(l, w, h, 1, stored);
                    // Once a level is no longer made of whole blocks, the rest of this layer is
                    // only skipped. The flag starts anew with each layer.
                    if (l.compressed && (w < 4 || h < 4 || w % 4 != 0 || h % 4 != 0)) stopped = true;
                    bool wanted = false;
                    if (!stopped && i == layer)
                    {
                        // A minimum size takes the place of the level number and picks the
                        // smallest level still that large: with a minimum of 64, a 256 x 256 file
                        // gives its 64 x 64 level, since the next would be 32. If no level
                        // qualifies earlier, the last one is taken.
                        if (minsize > 0)
                            wanted = j == l.mips - 1 || Half(w) < minsize || Half(h) < minsize;
                        else
                            wanted = j == miplevel;
                    }
                    if (!wanted)
                    {
                        if (!Skip(stream, bytes)) return false;
                        continue;
                    }
                    auto buffer = ReadLevel(stream, bytes, l);
                    return buffer && take(w, h, std::move(buffer));
                }
            }
            // Reached when the layer or level does not exist, or when the wanted level lies below
            // the block size.
            return false;
        }

        std::shared_ptr<Pixmap> Wrap(int w, int h, int format, std::shared_ptr<Buffer> bytes)
        {
            return CreatePixmap(w, h, format, std::move(bytes));
        }

        // Every level of the file into the texture's description.
        bool ReadTexture(Stream& stream, const Layout& l, const WString& path, TextureData& t, int flags)
        {
            const auto& f = l.format;
            t.type = l.type;
            t.width = l.width;
            t.height = l.height;
            t.depth = l.type == TEXTURE_3D ? l.depth : 1;
            t.format = f.format;
            t.layers = l.layers;
            t.filter = f.filter;
            t.clamp = l.type == TEXTURE_CUBE ? 7 : 0;
            // Called after the format's filter and the cube's clamp are set, so these are the
            // values it is handed.
            ApplyTextureSideFile(path, t.clamp, t.filter);
            t.mipcount = TextureMips(l);
            // Goes by the level count in the file, so a compressed file whose small levels are
            // dropped still counts as having mip-maps.
            t.flags = l.mips > 1 ? TEXTURE_MIPMAPS : 0;
            t.blocksize = ((f.format >= 131 && f.format <= 143) || f.format == 145) ? 4 : 1;
            if (l.compressed && (l.width % 4 != 0 || l.height % 4 != 0)) return false;
            const bool mipchain = (flags & LOAD_MIPCHAIN) != 0;
            // The bytes as the texture takes them: converted to RGBA8 when stored otherwise.
            auto upload = [&](int w, int h, std::shared_ptr<Buffer> bytes, int level, int layer) -> std::shared_ptr<Pixmap> {
                auto image = Wrap(w, h, f.stored, std::move(bytes));
                if (!image) return nullptr;
                // Only 24-bit files get here with differing formats; 37 is RGBA8.
                if (f.stored != f.format && !(image = image->Convert(37))) return nullptr;
                t.images.push_back({level, layer, image});
                // An unconverted image may look straight into the file's pages, so the kept chain
                // gets a copy with pixels of its own. A converted image already has its own and
                // can be shared.
                if (mipchain) t.mipchain.push_back(f.stored == f.format ? image->CopyPixmap() : image);
                return image;
            };
            if (l.type == TEXTURE_3D)
            {
                int w = l.width, h = l.height, d = l.depth;
                for (int j = 0; j < t.mipcount; ++j, w = Half(w), h = Half(h), d = Half(d))
                {
                    std::uint64_t bytes = FileBytes(l, w, h, d, f.stored);
                    if (w < t.blocksize || h < t.blocksize)
                    {
                        if (!Skip(stream, bytes)) return false;
                        continue;
                    }
                    auto buffer = ReadLevel(stream, bytes, l, true);
                    if (!buffer) return false;
                    // Taken from the buffer and not from the file size, because masked pixels have
                    // grown: an 8 x 8 x 4 level with 16-bit pixels has 512 bytes in the file but
                    // 1024 here, 256 per slice.
                    std::uint64_t slice = buffer->GetSize() / std::uint64_t(d);
                    std::uint64_t each = GetImageDataSize(w, h, 1, f.format);
                    // Each slice of the level as an image of its own.
                    for (int s = 0; s < d; ++s)
                    {
                        auto part = CreateBuffer();
                        part->Reserve(slice);
                        // Each slice is copied out, so its image does not depend on the level's
                        // buffer, and the mip chain below can share that image without a further
                        // copy.
                        buffer->PeekMem(slice * std::uint64_t(s), part->Room(), slice);
                        part->Extend(slice);
                        // Checks only unconverted data, since 24-bit slices are rightly smaller
                        // than their RGBA8 form.
                        if (f.stored == f.format && slice != each)
                            RuntimeError("DDSTextureLoader.cpp: line 659: a slice of level " + std::to_string(j) + " holds " +
                                         std::to_string(slice) + " bytes where its format needs " + std::to_string(each));
                        auto image = Wrap(w, h, f.stored, part);
                        if (!image || (f.stored != f.format && !(image = image->Convert(37)))) return false;
                        t.images.push_back({j, s, image});
                        // For volumes the layer number of an image is its slice, and the chain
                        // holds one entry per slice.
                        if (mipchain) t.mipchain.push_back(image);
                    }
                }
                return true;
            }
            for (int i = 0; i < l.layers; ++i)
            {
                int w = l.width, h = l.height;
                bool stopped = false;
                for (int j = 0; j < l.mips; ++j, w = Half(w), h = Half(h))
                {
                    std::uint64_t bytes = FileBytes(l, w, h, 1, f.stored);
                    if (l.compressed && (w < 4 || h < 4 || w % 4 != 0 || h % 4 != 0)) stopped = true;
                    if (stopped)
                    {
                        // The skipped levels still occupy the file, and the next layer starts only
                        // after them.
                        if (!Skip(stream, bytes)) return false;
                        continue;
                    }
                    auto buffer = ReadLevel(stream, bytes, l, true);
                    if (!buffer) return false;
                    auto image = upload(w, h, buffer, j, i);
                    if (!image) return false;
                    // The preview is level 4, or the last level of a shorter chain: 16 x 16 for a
                    // 256 x 256 texture with all its levels. Only textures of one layer get one.
                    if (!t.preview && l.layers == 1 && j == std::min(4, t.mipcount - 1)) t.preview = image->CopyPixmap();
                }
            }
            return true;
        }
    }

    DDSTextureLoader::DDSTextureLoader()
    {
        extensions = {u"dds"};
        forstreams = true;
    }

    // The kind of asset decides what is read: a pixmap gets one image, a texture or a description
    // gets all levels.
    bool DDSTextureLoader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        if (!stream) return false;
        // Tested before the headers are read, as ReadImage reads them itself and the stream must
        // still stand at their start.
        if (auto pixmap = std::dynamic_pointer_cast<Pixmap>(asset)) return ReadImage(stream, *pixmap, flags, miplevel, layer);
        Layout l;
        if (ReadLayout(*stream, l) != Outcome::Read) return false;
        if (auto target = std::dynamic_pointer_cast<Texture>(asset))
        {
            TextureData read;
            // The file is read into a separate description, and the texture is filled only when
            // that succeeded, so a broken file leaves the texture as it was.
            return ReadTexture(*stream, l, stream->path, read, flags) && FillTexture(*target, read, flags);
        }
        auto texture = std::dynamic_pointer_cast<TextureData>(asset);
        // Any other object has the level data read through.
        TextureData discarded;
        // Both operands are objects of the same type, so the choice yields a reference and the
        // caller's description is filled in place, not a copy of it.
        return ReadTexture(*stream, l, stream->path, texture ? *texture : discarded, flags);
    }

    // Level and layer come from the caller, but the minimum size comes from the loader itself and,
    // when above 0, overrides the level for everything except volumes.
    bool DDSTextureLoader::ReadImage(const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int level, int which)
    {
        if (!stream) return false;
        Layout l;
        if (ReadLayout(*stream, l) != Outcome::Read) return false;
        return ReadOneImage(*stream, l, pixmap, level, which, minsize);
    }
}
