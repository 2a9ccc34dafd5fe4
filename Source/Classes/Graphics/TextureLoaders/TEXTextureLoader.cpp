/*
 * Parses TEX files in two steps on one stream: ReadHeader checks the fixed header, then ReadLevels
 * walks the level records, with ReadFace decoding each wanted image and Skip stepping over the
 * others. Load and ReadImage share that path. Load collects the images in a TextureData and, for a
 * Texture, passes it to FillTexture, while ReadImage stops at one level and face. ReadHeader must
 * run first, since it leaves the stream at the first record and sets the level and face counts the
 * walk relies on.
 */
#include "Graphics/TextureLoaders/TEXTextureLoader.h"

#include <algorithm>
#include <set>
#include <string>

#include "Core/Buffer.h"
#include "Files/Console.h"
#include "Files/Stream.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureLoaders/TextureData.h"

namespace Korvelund::Core
{
    namespace
    {
        constexpr std::int32_t Magic = 0x00584554;  // "TEX" and a zero byte

        // stored is the pixel format of the bytes in the file, texture the format of the finished
        // image. Where they differ (codes 7 and 20) ReadFace converts, so a new code with two
        // formats needs a branch there too.
        struct Code
        {
            int stored, texture;
            bool compressed;
        };

        bool CodeFormat(int code, Code& c)
        {
            switch (code)
            {
            case 1: c = {37, 37, false}; return true;
            case 4: c = {133, 133, true}; return true;
            case 5: c = {135, 135, true}; return true;
            case 6: c = {137, 137, true}; return true;
            case 7: c = {23, 37, false}; return true;
            case 8: c = {131, 131, true}; return true;
            case 20: c = {137, 141, true}; return true;
            default: return false;
            }
        }

        // Gives 0 at or past the end, where the unsigned subtraction would wrap round to a huge
        // count.
        std::uint64_t Left(Stream& stream)
        {
            std::uint64_t position = stream.GetPosition(), size = stream.GetSize();
            return size > position ? size - position : 0;
        }

        bool Fail(const std::string& line)
        {
            Print(line);
            return false;
        }

        // clamp gathers one bit per axis; faces is the number of images stored per level, 6 for a
        // cube and otherwise 1.
        struct Header
        {
            int code = 0, target = 0, width = 0, height = 0;
            int clamp = 0;
            int mips = 0;
            Code format{};
            TextureType type = TEXTURE_2D;
            int faces = 1;
        };

        // False for what is not a TEX file (silently) or has a code or target we do not know.
        bool ReadHeader(Stream& stream, Header& h)
        {
            // Two four-byte integers are read before the data is known to be TEX, so 8 bytes must
            // be there.
            if (Left(stream) <= 7) return false;
            if (stream.ReadInt() != Magic) return false;
            if (stream.ReadInt() != 1) return false;
            if (Left(stream) < 44) return Fail("Error: TEX file is too short for its header");
            h.code = stream.ReadInt();
            h.target = stream.ReadInt();
            h.width = stream.ReadInt();
            h.height = stream.ReadInt();
            stream.ReadInt();  // depth
            stream.ReadInt();
            if (stream.ReadInt() != 0) h.clamp |= TEXTURECLAMP_U;
            if (stream.ReadInt() != 0) h.clamp |= TEXTURECLAMP_V;
            if (stream.ReadInt() != 0) h.clamp |= TEXTURECLAMP_W;
            stream.ReadInt();
            h.mips = stream.ReadInt();
            if (!CodeFormat(h.code, h.format)) return Fail("Error: Unknown texture format");
            switch (h.target)
            {
            case 1: case 2: h.type = TEXTURE_2D; break;
            case 3: h.type = TEXTURE_3D; break;
            case 4: h.type = TEXTURE_CUBE; h.faces = 6; break;
            default: return Fail("Error: Unknown texture target");
            }
            if (h.width < 1 || h.height < 1)
                return Fail("Error: TEX file has an image size of " + std::to_string(h.width) + " x " + std::to_string(h.height));
            // Each level record holds at least its three numbers.
            if (h.mips < 0 || std::uint64_t(h.mips) * 12 > Left(stream))
                return Fail("Error: TEX file is too short for " + std::to_string(h.mips) + " levels");
            // Levels down to 1 x 1, and at least one: checked before any record is read.
            int most = 1;
            // For 256 x 64 the longer side halves 8 times to reach 1, so most ends at 9.
            for (int side = std::max(h.width, h.height); side > 1; side /= 2) ++most;
            if (h.mips < 1 || h.mips > most)
                return Fail("Error: TEX file declares " + std::to_string(h.mips) + " levels where " + std::to_string(h.width) +
                            " x " + std::to_string(h.height) + " has " + (h.mips < 1 ? "at least 1" : "at most " + std::to_string(most)));
            return true;
        }

        // One level image of the record: w x h in the stored format with s bytes from the file,
        // then the code's processing. Null after a line when the record does not fit.
        std::shared_ptr<Pixmap> ReadFace(Stream& stream, const Header& h, int w, int ht, std::uint64_t s)
        {
            // size is what w x ht takes in the stored format. Testing it against the bytes left
            // before CreatePixmap keeps a bad record from causing a huge allocation. s may be
            // below size; then s bytes are read and the stream stands right after them.
            std::uint64_t size = GetImageDataSize(w, ht, 1, h.format.stored);
            if (w < 1 || ht < 1 || s > size || size > Left(stream))
            {
                Print("Error: TEX level of " + std::to_string(w) + " x " + std::to_string(ht) + " and " + std::to_string(s) +
                      " bytes does not fit the file");
                return nullptr;
            }
            auto pixmap = CreatePixmap(w, ht, h.format.stored);
            if (!pixmap)
            {
                Print("Error: TEX level of " + std::to_string(w) + " x " + std::to_string(ht) + " cannot hold its format");
                return nullptr;
            }
            if (s != 0 && stream.Read(pixmap->pixels->Data(), s) != s) return nullptr;
            if (h.code == 7) return pixmap->Convert(37);
            if (h.code == 20)
            {
                // The file's alpha becomes the first channel of BC5.
                auto rgba = pixmap->Convert(37);
                if (!rgba) return nullptr;
                auto* p = rgba->pixels->Data();
                // A pixel of 10, 20, 30, 40 becomes 40, 20, 30, 10, so the second channel keeps
                // its place.
                for (std::uint64_t i = 0; i + 3 < rgba->pixels->GetSize(); i += 4) std::swap(p[i], p[i + 3]);
                return rgba->Convert(141);
            }
            return pixmap;
        }

        // Moves over the same s bytes that ReadFace would read, so the next image or record starts
        // at the right place either way.
        bool Skip(Stream& stream, std::uint64_t s)
        {
            if (s > Left(stream)) return Fail("Error: TEX file is too short for its levels");
            stream.Seek(stream.GetPosition() + s);
            return true;
        }

        // Reads the level records; a pixmap target takes (miplevel, layer) and ends there.
        bool ReadLevels(Stream& stream, const Header& h, Pixmap* pixmap, TextureData* texture, int miplevel, int layer,
                        int flags, bool& taken)
        {
            std::set<int> loaded;
            for (int i = 0; i < h.mips; ++i)
            {
                if (Left(stream) < 12) return Fail("Error: TEX file is too short for its levels");
                int w = stream.ReadInt(), ht = stream.ReadInt();
                // Read as unsigned, 0 to 4294967295. The record's w, ht and s hold for each of its
                // faces, which follow one another.
                std::uint64_t s = std::uint32_t(stream.ReadInt());
                for (int j = 0; j < h.faces; ++j)
                {
                    if (pixmap && (i != miplevel || j != layer))
                    {
                        if (!Skip(stream, s)) return false;
                        continue;
                    }
                    auto image = ReadFace(stream, h, w, ht, s);
                    if (!image) return false;
                    if (pixmap)
                    {
                        // This comes before the small-level test below, so a pixmap target can
                        // take a compressed level under 4 x 4.
                        pixmap->Adopt(*image);
                        pixmap->bytesperblock = GetFormatBlockBytes(image->format);
                        taken = true;
                        return true;
                    }
                    // Compressed images with a side under 4 are read, which moves the stream on,
                    // but not kept. Load lowers mipcount by the same rule, and the two must stay
                    // in step.
                    if (!h.format.compressed || (w > 3 && ht > 3))
                    {
                        texture->images.push_back({i, j, image});
                        if (flags & LOAD_MIPCHAIN) texture->mipchain.push_back(image);
                        loaded.insert(i);
                    }
                }
            }
            // Image sizes come from the records but mipcount from the header, so they can
            // disagree; a gap below mipcount fails here, before FillTexture runs.
            if (texture)
                for (int i = 0; i < texture->mipcount; ++i)
                    if (!loaded.count(i)) return Fail("Error: TEX file lacks level " + std::to_string(i));
            return true;
        }
    }

    TEXTextureLoader::TEXTextureLoader() { forstreams = true; }

    bool TEXTextureLoader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        if (!stream) return false;
        if (auto pixmap = std::dynamic_pointer_cast<Pixmap>(asset)) return ReadImage(stream, *pixmap, flags, miplevel, layer);
        auto target = std::dynamic_pointer_cast<Texture>(asset);
        // A TextureData target is filled directly. A Texture goes through a temporary one, so it
        // stays untouched until all levels have been read.
        auto texture = target ? std::make_shared<TextureData>() : std::dynamic_pointer_cast<TextureData>(asset);
        if (!texture) return false;
        Header h;
        if (!ReadHeader(*stream, h)) return false;
        int mips = h.mips, w = h.width, ht = h.height;
        // Drops levels with a side under 4 from the count: 16 x 16 with 5 levels runs 16, 8, 4, 2,
        // 1 and keeps 3, while 16 x 4 keeps just the first, as the next is 8 x 2.
        if (h.format.compressed)
            for (int j = 1; j < h.mips; ++j)
            {
                w = std::max(1, w / 2);
                ht = std::max(1, ht / 2);
                if (w < 4 || ht < 4) --mips;
            }
        texture->type = h.type;
        texture->width = h.width;
        texture->height = h.height;
        texture->format = h.format.texture;
        texture->flags = 0;
        texture->layers = h.faces;
        texture->filter = TEXTUREFILTER_LINEAR;
        texture->mipcount = mips;
        texture->clamp = h.clamp;
        texture->blocksize = GetFormatBlockSize(h.format.texture);
        // Runs after the header's clamp bits and the default filter are set, so the side file can
        // change them, and before FillTexture reads them.
        ApplyTextureSideFile(stream->path, texture->clamp, texture->filter);
        bool taken = false;
        if (!ReadLevels(*stream, h, nullptr, texture.get(), 0, 0, flags, taken)) return false;
        return !target || FillTexture(*target, *texture, flags);
    }

    bool TEXTextureLoader::ReadImage(const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int level, int which)
    {
        if (!stream) return false;
        Header h;
        if (!ReadHeader(*stream, h)) return false;
        bool taken = false;
        // A level or layer that does not exist lets the walk end with true, so taken has to be
        // tested as well.
        return ReadLevels(*stream, h, &pixmap, nullptr, level, which, flags, taken) && taken;
    }
}
