/*
 * Writes lists of pixmaps as texture files, to a stream or a path. The stream form of SaveTexture
 * does the work: it checks the list, then branches by extension to a headerless height dump, to
 * the first pixmap's own writer and the plug-ins, or to DDS. For DDS it may build the smaller
 * levels first and call itself again with the longer list. The path form writes into memory and
 * saves that buffer only after success, so a refused list leaves the file on disk untouched. The
 * Pixmap methods and the Lua function end in the same code.
 */
#include "Graphics/TextureWriter.h"

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Assets/Asset.h"
#include "Core/Buffer.h"
#include "Engine/Plugin.h"
#include "Files/BufferStream.h"
#include "Files/Console.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureLoaders/DDSFormat.h"
#include "Math/MathFunctions.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"SaveTexture", "path, type, pixmaps [, layers [, flags]]",
             "Writes a list of pixmaps (every level of every layer, largest first; for `TEXTURE_3D` the slices of each level) as one texture file chosen by the extension: DDS, the height dumps RAW, R16, R16F, R32 and R32F (red channel of the first pixmap), or an image format the first pixmap can be saved in, then plug-ins. Layers default to 1 (a cube needs 6); `SAVE_BUILD_MIPMAPS` builds the levels from the first pixmap, `SAVE_QUIET` silences the \"Saving texture\" and \"Error: Failed to save texture\" lines. False, writing nothing, with a line saying why, for an empty list, pixmaps of differing formats or too small a buffer, or a layer count the type does not take.", "SAVE_"},
        };
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        using Images = std::vector<std::shared_ptr<Pixmap>>;

        // Prints the reason and returns false, so that a check can leave in one statement.
        bool Fail(const std::string& line)
        {
            Print(line);
            return false;
        }

        bool Put(Stream& stream, const void* bytes, std::uint64_t n)
        {
            // Zero bytes count as written without touching the stream; the data pointer of an
            // empty vector may be null.
            return n == 0 || stream.TryWrite(bytes, n);
        }

        // The count is in bytes, not words, and the words go out in the machine's own byte order.
        bool PutWords(Stream& stream, const void* words, std::size_t bytes) { return Put(stream, words, bytes); }

        bool IsPowerOfTwo(int n) { return n > 0 && Pow2(n) == n; }

        // The red channel of every pixel, row after row.
        std::vector<double> RedValues(Pixmap& image)
        {
            std::vector<double> values;
            values.reserve(std::size_t(image.size.x) * std::size_t(image.size.y));
            for (int y = 0; y < image.size.y; ++y)
                for (int x = 0; x < image.size.x; ++x) values.push_back(double(image.Sample(iVec2(x, y)).x));
            return values;
        }

        // v scaled from [min, max] to [0, top]; 0 everywhere when every value is the same.
        template <class T> std::vector<T> Scaled(const std::vector<double>& values, double top)
        {
            // With a top of 65535, the values 1, 2 and 6 have a range of 5 and become 0, 13107 and
            // 65535.
            std::vector<T> out(values.size(), T(0));
            if (values.empty()) return out;
            auto [lo, hi] = std::minmax_element(values.begin(), values.end());
            double min = *lo, range = *hi - *lo;
            // Written as a negation so that a NaN range also ends here, along with the zero range
            // that would cause a division by zero.
            if (!(range > 0.0)) return out;
            for (std::size_t i = 0; i < values.size(); ++i) out[i] = T(Round((values[i] - min) / range * top));
            return out;
        }

        // The image's own bytes: a larger buffer's tail is not part of it.
        bool WriteAll(Stream& stream, Pixmap& image)
        {
            // For a format with a known size, the smaller of buffer and image size is written: a 2
            // x 2 image of 4-byte pixels in a 100-byte buffer gives 16 bytes. A format without one
            // writes its whole buffer.
            std::uint64_t n = image.pixels->GetSize();
            if (FormatBytes(image.format) != 0) n = std::min(n, GetImageDataSize(image.size.x, image.size.y, 1, image.format));
            return Put(stream, image.pixels->Data(), n);
        }

        // The headerless height dumps: the first image's red channel.
        bool SaveHeightDump(Stream& stream, Pixmap& image, const WString& ext)
        {
            int f = image.format;
            if (ext == u"raw" || ext == u"r32")
            {
                // Images already in a matching format are written unchanged. Others are stretched
                // to the full integer range, so the file keeps relative heights only: the lowest
                // pixel becomes 0 and the highest 4294967295. "raw" and "r32" give the same bytes.
                if (f == 98 || f == 99) return WriteAll(stream, image);
                auto out = Scaled<std::uint32_t>(RedValues(image), 4294967295.0);
                return Put(stream, out.data(), out.size() * 4);
            }
            if (ext == u"r16")
            {
                // The same rule as above with 16 bits: matching formats as they are, others
                // stretched to 0 through 65535.
                if (f == 74 || f == 75) return WriteAll(stream, image);
                auto out = Scaled<std::uint16_t>(RedValues(image), 65535.0);
                return Put(stream, out.data(), out.size() * 2);
            }
            if (ext == u"r16f")
            {
                if (f == 76) return WriteAll(stream, image);
                auto values = RedValues(image);
                std::vector<std::uint16_t> out(values.size());
                // The float dumps are not stretched. Each value is only rounded to the nearest
                // half, so absolute heights survive within the precision and range of that type.
                for (std::size_t i = 0; i < values.size(); ++i) out[i] = Imath::half(float(values[i])).bits();
                return Put(stream, out.data(), out.size() * 2);
            }
            // "r32f"
            if (f == 100) return WriteAll(stream, image);
            auto values = RedValues(image);
            // Narrowed from double to float one by one, again without scaling.
            std::vector<float> out(values.begin(), values.end());
            return Put(stream, out.data(), out.size() * 4);
        }

        // Has to list the same extensions as SaveHeightDump, which handles a name it does not
        // recognise as "r32f".
        bool IsHeightDump(const WString& ext)
        {
            return ext == u"raw" || ext == u"r32" || ext == u"r16" || ext == u"r16f" || ext == u"r32f";
        }

        // Averages two slices of equal size, whose pixels are read as four 8-bit channels. The
        // result is written into `a`, which is also returned; `b` is only read.
        std::shared_ptr<Pixmap> AverageSlices(const std::shared_ptr<Pixmap>& a, const std::shared_ptr<Pixmap>& b)
        {
            for (int y = 0; y < a->size.y; ++y)
                for (int x = 0; x < a->size.x; ++x)
                {
                    std::uint32_t p = a->ReadPixel(x, y), q = b->ReadPixel(x, y), r = 0;
                    // Each channel is shifted down and masked before the addition, so a carry
                    // cannot spill into its neighbour. 255 and 100 give 355 / 2 = 177, rounded
                    // down.
                    for (int k = 0; k < 32; k += 8) r |= ((((p >> k) & 255) + ((q >> k) & 255)) / 2) << k;
                    a->WritePixel(x, y, r);
                }
            return a;
        }

        // Every level of every face (2D, cube) down to a side of 1; empty after a failure.
        Images BuildFaceChains(const Images& images, TextureType type, int layers)
        {
            const auto& first = images[0];
            const bool compressed = first->blocksize != 1;
            // Compressed images are resized in an uncompressed working format: 97 for formats 143
            // and 144, 37 for the other compressed ones.
            const int working = (first->format == 143 || first->format == 144) ? 97 : 37;
            Images bases;
            // A 2D texture is built from the first pixmap alone; further pixmaps in the list are
            // ignored.
            if (type == TEXTURE_2D)
                bases.push_back(first);
            else
            {
                // Here the list must hold one base image per layer and no smaller levels.
                if (int(images.size()) != layers)
                {
                    Print("Error: SaveTexture with SAVE_GENMIPMAPS expects " + std::to_string(layers) + " images in mipchain");
                    return {};
                }
                bases = images;
            }
            Images built;
            for (auto& base : bases)
            {
                // The base goes in as it was given, not after a trip through the working format.
                // The levels of one face follow each other before the next face starts, which is
                // the order CountLevels and the DDS file expect.
                built.push_back(base);
                auto work = base;
                if (compressed && !(work = base->Convert(working)))
                {
                    Print("Error: Failed to convert compressed image for mipmap generation");
                    return {};
                }
                int width = work->size.x, height = work->size.y;
                // Stops as soon as either side reaches 1: 8 x 2 is followed by 4 x 1 and nothing
                // more, so that face has two levels.
                while (width > 1 && height > 1)
                {
                    width = std::max(1, width / 2);
                    height = std::max(1, height / 2);
                    // Each level is made from the one before it, not from the base.
                    work = work->Resize(width, height, 1);
                    if (!work)
                    {
                        if (type == TEXTURE_CUBE) Print("Error: Failed tp resize image");
                        return {};
                    }
                    // `work` stays uncompressed for the next round while `level` is the copy that
                    // gets compressed, so compression losses do not add up from level to level.
                    auto level = work;
                    if (compressed && !(level = work->Convert(first->format)))
                    {
                        Print("Error: Failed to compress image for mipmap generation");
                        return {};
                    }
                    built.push_back(level);
                }
            }
            return built;
        }

        // Every level of a volume: slices of a level are averaged in pairs into the next one.
        Images BuildVolumeChain(const Images& images, int layers)
        {
            const auto& first = images[0];
            // The list must hold the slices of the largest level only, one per layer.
            if (int(images.size()) != layers)
            {
                Print("Error: SaveTexture with SAVE_GENMIPMAPS expects " + std::to_string(layers) + " images in mipchain");
                return {};
            }
            const bool compressed = first->blocksize != 1;
            Images built, current = images;
            int w = first->size.x, h = first->size.y, d = layers;
            for (;;)
            {
                for (auto& slice : current)
                {
                    auto stored = slice;
                    // Only slices that were worked on in another format are converted back. Those
                    // of the first level share the first pixmap's format, which SaveTexture
                    // checked, and are stored as they are.
                    if (slice->format != first->format && !(stored = slice->Convert(first->format)))
                    {
                        Print("Error: Failed to convert mipmap image");
                        return {};
                    }
                    built.push_back(stored);
                }
                // Tested after the slices were added, so the last level is part of the result. A 4
                // x 4 x 4 volume gives 4 + 2 + 1 = 7 images.
                if (w == 1 && h == 1 && d == 1) break;
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
                int nd = std::max(1, d / 2);
                Images working = current;
                // Resizing and averaging need plain pixels, so block-compressed slices are
                // replaced by converted ones. `working` is a separate list, and putting a new
                // pointer into it does not alter `current`.
                if (compressed)
                    for (auto& slice : working)
                        if (slice->blocksize != 1 && !(slice = slice->Convert(37)))
                        {
                            Print("Error: Failed to convert compressed image for mipmap generation.");
                            return {};
                        }
                Images next;
                if (nd == 1)
                {
                    auto only = working[0]->Resize(w, h, 1);
                    if (!only) return {};
                    next.push_back(only);
                }
                else
                    for (int i = 0; i < nd; ++i)
                    {
                        // Slice i of the next level comes from slices 2i and 2i + 1: with 4
                        // slices, slice 1 is made from 2 and 3. The test keeps an unpaired slice
                        // from being read past the end of the list.
                        if (std::size_t(2 * i + 1) >= working.size()) return {};
                        auto a = working[std::size_t(2 * i)]->Resize(w, h, 1);
                        auto b = working[std::size_t(2 * i + 1)]->Resize(w, h, 1);
                        if (!a || !b) return {};
                        next.push_back(AverageSlices(a, b));
                    }
                // The new slices become the input of the next round, which first stores them and
                // then halves them again.
                current = std::move(next);
                d = nd;
            }
            return built;
        }

        // The level count per layer, or 0 after printing why the list does not fit.
        int CountLevels(const Images& images, TextureType type, int layers)
        {
            // The block size is taken from the first image, and so are the sides that the other
            // images are measured against.
            const int block = images[0]->blocksize;
            int w0 = images[0]->size.x, h0 = images[0]->size.y;
            if (type == TEXTURE_3D)
            {
                int w = w0, h = h0, d = layers, levels = 1;
                // Counts the slices a full chain would have. For 8 x 8 with 4 layers and a block
                // size of 1, the depths are 4, 2, 1 and 1, so the total is 8 in 4 levels.
                std::uint64_t total = std::uint64_t(d);
                // Until both sides are down to the block size.
                while (w > block || h > block)
                {
                    w = std::max(1, w / 2);
                    h = std::max(1, h / 2);
                    d = std::max(1, d / 2);
                    ++levels;
                    total += std::uint64_t(d);
                }
                // Whole levels of halving depth, or the slices of the first level alone; a level
                // is read back as its depth's slices, so no other count describes a volume.
                if (images.size() != total && images.size() != std::size_t(layers))
                {
                    Print("Error: Incorrect numbers of images in mipchain");
                    return 0;
                }
                // The list is the first level alone, so the level count worked out above does not
                // apply.
                if (images.size() != total) levels = 1;
                std::size_t at = 0;
                w = w0, h = h0, d = layers;
                // `at` runs through the whole list without restarting: the slices of level 0, then
                // those of level 1, and so on. The list length was matched to the sum of these
                // depths above, so the index stays inside it.
                for (int k = 0; k < levels; ++k, w = std::max(1, w / 2), h = std::max(1, h / 2), d = std::max(1, d / 2))
                    for (int s = 0; s < d; ++s, ++at)
                        if (images[at]->size.x != w || images[at]->size.y != h)
                        {
                            Print("Error: Incorrect slice size at level " + std::to_string(k) + ", slice " + std::to_string(s));
                            return 0;
                        }
                return levels;
            }
            // The division rounds down and the product below exposes a remainder: 13 images in 6
            // layers give 2, but 2 * 6 is 12. Fewer images than layers give 0 levels and are
            // refused the same way.
            int levels = int(images.size() / std::size_t(layers));
            if (std::size_t(levels) * std::size_t(layers) != images.size())
            {
                Print("Error: Each layer must have the same number of mipmaps.");
                return 0;
            }
            for (int j = 0; j < layers; ++j)
            {
                // Each layer starts again from the size of the first image, so layers of different
                // sizes are refused.
                int w = w0, h = h0;
                for (int k = 0; k < levels; ++k)
                {
                    // Layer by layer with the levels inside: with 4 levels, level 1 of layer 2 is
                    // image 2 * 4 + 1 = 9.
                    const auto& image = images[std::size_t(j) * std::size_t(levels) + std::size_t(k)];
                    if (image->size.x != w || image->size.y != h)
                    {
                        Print("Error: Incorrect mipmap size at layer " + std::to_string(j) + ", level " + std::to_string(k));
                        return 0;
                    }
                    w = std::max(1, w / 2);
                    h = std::max(1, h / 2);
                }
            }
            return levels;
        }

        // Writes the magic word, the header, the extended header when the format needs one, and
        // then the images. It relies on the caller for the checks: a non-empty list in one format,
        // whose sizes CountLevels has accepted.
        bool WriteDDS(Stream& stream, const Images& images, TextureType type, int layers, int levels)
        {
            const auto& first = images[0];
            DDS::WrittenFormat written;
            // The format is looked up before the first write, so an unsupported one leaves the
            // stream empty.
            if (!DDS::FormatToWrite(first->format, written))
                return Fail("Error: Unsupported pixel format " + std::to_string(first->format) + " can't be saved to DDS.");
            // Cleared as a whole, so header words that are not set below are written as zero.
            DDS::Header h{};
            h.size = DDS::HeaderSize;
            h.flags = type == TEXTURE_3D ? (DDS::FlagMipCount | DDS::FlagDepth) : DDS::FlagMipCount;
            h.height = std::uint32_t(first->size.y);
            h.width = std::uint32_t(first->size.x);
            // With a pitch size per pixel this is the length of a row: 256 pixels of 4 bytes give
            // 1024. Without one it is the byte size of the whole first image.
            h.pitch = written.pitchbytes != 0 ? std::uint32_t(first->size.x) * std::uint32_t(written.pitchbytes)
                                              : std::uint32_t(GetImageDataSize(first->size.x, first->size.y, 1, first->format));
            // Filled with the layer count for the other types too; only a volume sets the flag
            // that declares the depth.
            h.depth = std::uint32_t(layers);
            h.mipcount = std::uint32_t(levels);
            h.pfsize = 32;
            h.pfflags = written.flags;
            h.fourcc = written.fourcc;
            h.bits = written.bits;
            h.red = written.red;
            h.green = written.green;
            h.blue = written.blue;
            h.alpha = written.alpha;
            h.caps = DDS::CapsWritten;
            h.caps2 = type == TEXTURE_3D ? DDS::Caps2Volume : (type == TEXTURE_CUBE ? DDS::Caps2AllFaces : 0);
            // The classic DDS header has no field for an array, so a reserved word marks it.
            if (type == TEXTURE_2D_ARRAY) h.reserved[DDS::ArrayMarkWord] = DDS::ArrayMark;
            std::uint32_t magic = DDS::Magic;
            if (!PutWords(stream, &magic, 4) || !PutWords(stream, &h, sizeof h)) return false;
            if (h.fourcc == DDS::DX10)
            {
                // In the DX10 header, dimension 4 is a 3D texture and 3 a 2D one, and the value 4
                // after it marks a cube. A cube keeps an array size of 1, because that field
                // counts whole cubes and not their faces.
                DDS::HeaderDX10 x{written.dxgi, type == TEXTURE_3D ? 4u : 3u, type == TEXTURE_CUBE ? 4u : 0u,
                                  type == TEXTURE_2D_ARRAY ? std::uint32_t(layers) : 1u, 0u};
                if (!PutWords(stream, &x, sizeof x)) return false;
            }
            // The images follow one another without padding, so the order of the list is the order
            // in the file.
            for (auto& image : images)
                if (!WriteAll(stream, *image)) return false;
            return true;
        }

        // "P" of the messages: the real path without the current folder.
        WString Shown(const WString& path) { return RealPath(path).Replace(CurrentDir() + u"/", WString()); }
    }

    // The checks run from general to specific, and the later steps depend on them: the helpers
    // read images[0], the pixel buffers and the layer count without testing them again.
    bool SaveTexture(std::shared_ptr<Stream> stream, TextureType type, std::vector<std::shared_ptr<Pixmap>> images,
                     int layers, int flags)
    {
        if (!stream) return false;
        // The format is chosen by the stream's path, so even a memory stream needs one. Lower case
        // makes "DDS" and "dds" equal.
        WString ext = ExtractExt(stream->path).Lower();
        if (images.empty()) return Fail("Error: Mipchain must contain at least one pixmap.");
        for (auto& image : images)
        {
            // This loop covers the whole list, so a bad pixmap stops a height dump too, although
            // the dump uses only the first one.
            if (!image || !image->pixels) return Fail("Error: Cannot save virtual pixmap");
            // A buffer a script shrank holds less than the image its size describes.
            if (FormatBytes(image->format) != 0 &&
                image->pixels->GetSize() < GetImageDataSize(image->size.x, image->size.y, 1, image->format))
                return Fail("Error: Pixmap buffer of " + std::to_string(image->pixels->GetSize()) + " bytes is too small for a " +
                            std::to_string(image->size.x) + " x " + std::to_string(image->size.y) + " image");
        }
        const auto first = images[0];
        // Leaves before the checks on format, type and layers, which do not matter to a file made
        // from one pixmap.
        if (IsHeightDump(ext)) return SaveHeightDump(*stream, *first, ext);
        for (auto& image : images)
            if (image->format != first->format) return Fail("Error: All pixmaps in mipchain must use the same pixel format");
        const bool build = (flags & SAVE_BUILD_MIPMAPS) != 0;
        // Only the first image's sides are tested. A volume also needs a power-of-two depth,
        // because its slices are combined in pairs from level to level.
        if (build && (!IsPowerOfTwo(first->size.x) || !IsPowerOfTwo(first->size.y) ||
                      (type == TEXTURE_3D && !IsPowerOfTwo(layers))))
            return Fail("Error: SAVE_GENMIPMAPS requires power-of-two sized images");
        if (type == TEXTURE_2D && layers != 1) return Fail("SaveTexture with type TEXTURE_2D requires layers be set to 1");
        if (type == TEXTURE_CUBE && layers != 6) return Fail("SaveTexture with type TEXTURE_CUBE requires layers be set to 6");
        if (type != TEXTURE_2D && type != TEXTURE_3D && type != TEXTURE_CUBE && type != TEXTURE_2D_ARRAY)
            return Fail("Error: Unknown texture type " + std::to_string(int(type)));
        // CountLevels divides by the layer count, so 0 must not get through. 2D textures and cubes
        // are already settled above; this is for volumes and arrays.
        if (layers < 1) return Fail("Error: SaveTexture requires at least one layer");

        if (ext != u"dds")
        {
            // The pixmap's own writer gets the first image only, while a plug-in is offered the
            // whole list with its type, layers and flags. The first plug-in to return true ends
            // the search.
            if (first->Save(stream, ext)) return true;
            // Then the loaded plug-ins with a texture writer, in list order.
            for (const auto& plugin : Core::GetPlugins())
                if (plugin->SaveTexture(stream, type, first->size.x, first->size.y, first->format, images, layers, flags))
                    return true;
            return false;
        }
        if (build && type != TEXTURE_2D_ARRAY)
        {
            Images built = type == TEXTURE_3D ? BuildVolumeChain(images, layers) : BuildFaceChains(images, type, layers);
            // The builders return an empty list after a failure.
            if (built.empty()) return false;
            // The build flag is removed, otherwise the second pass would build again without end.
            // That pass puts the built list through the same checks as one given by the caller.
            return SaveTexture(stream, type, std::move(built), layers, flags & ~SAVE_BUILD_MIPMAPS);
        }
        const int block = first->blocksize;
        // A block format with a block size of 4 therefore accepts no 2 x 2 level.
        for (auto& image : images)
            if (image->size.x < block || image->size.y < block)
                return Fail("Error: Mipchain contains mipmaps with dimensoins smaller than the format's block size.");
        int levels = CountLevels(images, type, layers);
        // CountLevels has already printed the reason.
        if (levels == 0) return false;
        return WriteDDS(*stream, images, type, layers, levels);
    }

    bool SaveTexture(const WString& path, TextureType type, std::vector<std::shared_ptr<Pixmap>> images, int layers,
                     int flags)
    {
        // Silences only the two lines printed here; the stream form still prints why it refused a
        // list.
        const bool quiet = (flags & SAVE_QUIET) != 0;
        WString shown = Shown(path);
        if (!quiet) Print(u"Saving texture \"" + shown + u"\"");
        auto buffer = CreateBuffer(0);
        // The path is given to the memory stream because the stream form takes the extension from
        // it.
        auto stream = CreateBufferStream(buffer, path);
        // The order of the two conditions matters: the buffer reaches the disk only after the
        // whole texture was written into it.
        if (SaveTexture(stream, type, std::move(images), layers, flags) && buffer->Save(path)) return true;
        if (!quiet) Print(u"Error: Failed to save texture \"" + shown + u"\".");
        return false;
    }

    bool Pixmap::Save(const WString& path, int flags)
    {
        // A pixmap without a pixel buffer returns false here, before any line is printed.
        if (!pixelbuffer) return false;
        return Korvelund::SaveTexture(path, TEXTURE_2D, {Shared()}, 1, flags);
    }

    bool Pixmap::SaveTexture(std::shared_ptr<Stream> stream, int flags)
    {
        if (!pixelbuffer) return false;
        return Korvelund::SaveTexture(std::move(stream), TEXTURE_2D, {Shared()}, 1, flags);
    }

    namespace
    {
        // The pixmaps of a script's table: a sequence of pixmaps as it stands, else every value
        // that is a pixmap in the table's own order.
        std::vector<std::shared_ptr<Pixmap>> PixmapsOf(lua_State* L, const Lua::Table& table)
        {
            using Stack = Lua::Stack<std::shared_ptr<Pixmap>>;
            // Gives null for a value that is not a pixmap. The type is tested before the value is
            // fetched, so a number or string in the table is passed over without an error.
            auto pixmapAt = [L](int index) -> std::shared_ptr<Pixmap> {
                if (lua_type(L, index) != LUA_TUSERDATA || !Stack::Check(L, index)) return nullptr;
                return Stack::Get(L, index);
            };
            std::vector<std::shared_ptr<Pixmap>> sequence, values;
            table.Push(L);
            int t = lua_gettop(L);
            bool plain = true;
            lua_Unsigned n = lua_rawlen(L, t), entries = 0;
            // The raw calls bypass metamethods, so the table's real contents are read. The first
            // element that is not a pixmap ends this pass.
            for (lua_Unsigned k = 1; plain && k <= n; ++k)
            {
                lua_rawgeti(L, t, lua_Integer(k));
                auto p = pixmapAt(-1);
                lua_pop(L, 1);
                if (p)
                    sequence.push_back(std::move(p));
                else
                    plain = false;
            }
            // A nil key starts the traversal. Inside the loop only the value is popped, because
            // lua_next needs the key to find the following entry.
            lua_pushnil(L);
            while (lua_next(L, t) != 0)
            {
                ++entries;
                if (auto p = pixmapAt(-1)) values.push_back(std::move(p));
                lua_pop(L, 1);
            }
            // Removes the table as well, leaving the stack as it was on entry.
            lua_settop(L, t - 1);
            // The sequence counts only when the table holds nothing else. {a, b, name = "x"} has a
            // length of 2 but 3 entries, so the pixmaps found by the traversal are returned, and
            // Lua does not define their order.
            return plain && entries == n ? sequence : values;
        }
    }

    void BindTextureWriter(lua_State* L)
    {
        auto save = [](Lua::ThisState ts, const WString& path, int type, Lua::Table table, int layers, int flags) {
            auto images = PixmapsOf(ts, table);
            // An empty list is reported here with its own message, between the same opening and
            // closing lines that the path form prints. The quiet flag silences all three.
            if (images.empty())
            {
                if ((flags & SAVE_QUIET) == 0)
                {
                    WString shown = path.Replace(CurrentDir() + u"/", WString());
                    Print(u"Saving texture \"" + shown + u"\"");
                    Print("Error: Mipchain is empty");
                    Print(u"Error: Failed to save texture \"" + shown + u"\".");
                }
                return false;
            }
            // The script's number is cast as it is. Except for height dumps, which do not look at
            // the type, the stream form refuses an unknown one.
            return SaveTexture(path, TextureType(type), std::move(images), layers, flags);
        };
        // The overloads differ only in their argument count and fill in what is left out: 1 layer
        // and no flags. Each holds its own copy of `save`, which outlives this function.
        Lua::SetGlobal(L, "SaveTexture",
                       Lua::Overload([save](Lua::ThisState ts, const WString& path, int type, Lua::Table t) { return save(ts, path, type, std::move(t), 1, 0); },
                                     [save](Lua::ThisState ts, const WString& path, int type, Lua::Table t, int layers) { return save(ts, path, type, std::move(t), layers, 0); },
                                     [save](Lua::ThisState ts, const WString& path, int type, Lua::Table t, int layers, int flags) { return save(ts, path, type, std::move(t), layers, flags); }));
    }
}
