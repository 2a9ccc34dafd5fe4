/*
 * Identifies, decodes and encodes image files held in memory. A decode identifies the type, tries
 * one direct reader on the Fast path, and goes to FreeImage if that reader answers NotHandled or
 * another path was asked for. The FreeImage route learns the sides and checks them against the
 * pixel limit before it decodes pixels. An encode takes the file type from the extension, chooses
 * a pixel format for it, converts the pixmap if needed, and writes through FreeImage or, for TIFF,
 * EncodeTiff. Start has to run before FreeImage is used, and IdentifyImageFile and EncodeImageFile
 * see to that.
 */
#include "Graphics/Codecs/ImageFile.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "Graphics/Codecs/ImageFailure.h"
#include "Files/Console.h"
#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureFormat.h"

namespace Korvelund::Codecs
{
    namespace
    {
        // Vulkan numbers of the formats by depth that have no TEXTURE_ constant.
        constexpr int R16Unorm = 70, R16G16B16A16Unorm = 91, R32Float = 100, R32G32B32Float = 106;

        // Threads that arrive during the first call wait until it is done, so none meets FreeImage
        // half set up. The two libtiff handlers are global to the library, not tied to one file.
        void Start()
        {
            static std::once_flag once;
            std::call_once(once, [] {
                FreeImage_Initialise(FALSE);
                // libtiff reports the EXIF tags FreeImage asks it about on standard error.
                TIFFSetErrorHandler(nullptr);
                TIFFSetWarningHandler(nullptr);
            });
        }

        // The types that the loader declares; FreeImage's other readers (RAW, JPEG XR, PICT ...)
        // never see untrusted data. Nor do its PSD, ICO and PCX readers, which crash on forged
        // files and have no maintained reader to stand in for them.
        bool Handled(int type)
        {
            // The IMAGEFILE_ constants have to equal FreeImage's FREE_IMAGE_FORMAT numbers:
            // FreeImage's answer is compared with them here, and DecodeWithFreeImage casts them
            // back.
            switch (type)
            {
            case IMAGEFILE_BMP: case IMAGEFILE_JPEG: case IMAGEFILE_PNG: case IMAGEFILE_TARGA:
            case IMAGEFILE_TIFF: case IMAGEFILE_GIF: case IMAGEFILE_HDR: case IMAGEFILE_EXR: case IMAGEFILE_J2K:
            case IMAGEFILE_JP2:
                return true;
            default:
                return false;
            }
        }

        // Meant for types that Handled accepts. A type added there needs a case here too, or its
        // errors would speak of JPEG 2000.
        std::string TypeName(int type)
        {
            switch (type)
            {
            case IMAGEFILE_BMP: return "BMP";
            case IMAGEFILE_JPEG: return "JPEG";
            case IMAGEFILE_PNG: return "PNG";
            case IMAGEFILE_TARGA: return "TGA";
            case IMAGEFILE_TIFF: return "TIFF";
            case IMAGEFILE_GIF: return "GIF";
            case IMAGEFILE_HDR: return "HDR";
            case IMAGEFILE_EXR: return "OpenEXR";
            default: return "JPEG 2000";
            }
        }

        // Owns a FreeImage memory stream. Opened on a file, the stream reads the caller's bytes in
        // place, so they have to outlive it; opened empty, it grows as FreeImage writes to it.
        // Opening can fail, so users test memory for null first.
        struct Memory
        {
            explicit Memory(std::span<const std::uint8_t> file)
                : memory(FreeImage_OpenMemory(const_cast<BYTE*>(file.data()), DWORD(file.size())))
            {
            }
            Memory() : memory(FreeImage_OpenMemory(nullptr, 0)) {}
            ~Memory()
            {
                if (memory) FreeImage_CloseMemory(memory);
            }
            Memory(const Memory&) = delete;
            Memory& operator=(const Memory&) = delete;
            FIMEMORY* memory;
        };

        // Sole owner of a FreeImage bitmap, which may be null.
        struct Bitmap
        {
            explicit Bitmap(FIBITMAP* b = nullptr) : bitmap(b) {}
            ~Bitmap() { Reset(nullptr); }
            Bitmap(const Bitmap&) = delete;
            Bitmap& operator=(const Bitmap&) = delete;
            // A conversion passed as the argument has already read the old bitmap by the time it
            // is unloaded here, so bitmap.Reset(Convert(bitmap.bitmap)) works. Passing the pointer
            // already held would leave it dangling.
            void Reset(FIBITMAP* b)
            {
                if (bitmap) FreeImage_Unload(bitmap);
                bitmap = b;
            }
            FIBITMAP* bitmap;
        };

        // Reads four bytes, which the caller has checked to be there. The casts come before the
        // shifts because a byte of 0x80 or more shifted by 24 does not fit a signed int.
        std::uint32_t BigEndian32(const std::uint8_t* p)
        {
            return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        }

        // The sides a JPEG 2000 codestream's SIZ segment gives, past its SOC marker.
        bool CodestreamSides(std::span<const std::uint8_t> data, std::uint64_t& width, std::uint64_t& height)
        {
            // SOC, SIZ marker, Lsiz, Rsiz, then Xsiz, Ysiz, XOsiz, YOsiz.
            if (data.size() < 24 || data[0] != 0xFF || data[1] != 0x4F || data[2] != 0xFF || data[3] != 0x51)
                return false;
            // The image covers the grid from its offset to its far edge: Xsiz 1000 with XOsiz 200
            // is 800 wide.
            std::uint32_t x = BigEndian32(&data[8]), y = BigEndian32(&data[12]);
            std::uint32_t ox = BigEndian32(&data[16]), oy = BigEndian32(&data[20]);
            // An offset at or past the edge would make the unsigned subtraction below zero or wrap
            // to a huge side.
            if (ox >= x || oy >= y) return false;
            width = x - ox;
            height = y - oy;
            return true;
        }

        // The sides of a JP2 file's image header box, walking the boxes within the bytes there are.
        bool Jp2Sides(std::span<const std::uint8_t> data, std::uint64_t& width, std::uint64_t& height)
        {
            // at never passes data.size(), which keeps the subtractions below from wrapping. Each
            // box skipped moves it on by at least 8 bytes, so the walk ends.
            std::size_t at = 0;
            while (data.size() - at >= 8)
            {
                // A box starts with its length, header included, and its kind. Length 1 means that
                // a 64-bit length follows, making the header 16 bytes; length 0 means that the box
                // runs to the end of the data.
                std::uint64_t length = BigEndian32(&data[at]);
                std::uint32_t kind = BigEndian32(&data[at + 4]);
                std::size_t header = 8;
                if (length == 1)
                {
                    if (data.size() - at < 16) return false;
                    length = std::uint64_t(BigEndian32(&data[at + 8])) << 32 | BigEndian32(&data[at + 12]);
                    header = 16;
                }
                else if (length == 0)
                    length = data.size() - at;
                // A length shorter than its own header would stall the walk or wrap length -
                // header; one past the end would lead to reads outside the data.
                if (length < header || length > data.size() - at) return false;
                if (kind == 0x6A703268) // "jp2h": a super box; its boxes follow its header
                {
                    // From here on only the inside of this box is walked: a box of 45 bytes with
                    // an 8-byte header leaves 37. What follows it in the file is no longer looked
                    // at, so a jp2h without an ihdr fails.
                    data = data.subspan(at + header, std::size_t(length - header));
                    at = 0;
                    continue;
                }
                if (kind == 0x69686472) // "ihdr": height, then width
                {
                    if (length - header < 8) return false;
                    height = BigEndian32(&data[at + header]);
                    width = BigEndian32(&data[at + header + 4]);
                    return true;
                }
                if (kind == 0x6A703263) return false; // the codestream came first
                at += std::size_t(length);
            }
            return false;
        }

        // The larger of a GIF's logical screen and its first frame, walking the blocks within the
        // bytes there are.
        bool GifSides(std::span<const std::uint8_t> file, std::uint64_t& width, std::uint64_t& height)
        {
            // 13 bytes are the 6-byte signature and the 7-byte logical screen descriptor, whose
            // sides are little-endian.
            if (file.size() < 13) return false;
            width = std::uint64_t(file[6]) | std::uint64_t(file[7]) << 8;
            height = std::uint64_t(file[8]) | std::uint64_t(file[9]) << 8;
            std::size_t at = 13;
            // The top bit says that a global colour table follows, and the low three bits n give 2
            // << n entries of 3 bytes. For n = 7 that is 256 entries, or 768 bytes to skip.
            if (file[10] & 0x80) at += 3 * (std::size_t(2) << (file[10] & 7));
            while (at < file.size())
            {
                // An image descriptor: after the marker come left and top, then width at 5 and
                // height at 7, two bytes each. The larger sides count, since a frame may claim
                // more than the screen does: a 10 x 10 screen with a 5000 x 20 frame gives 5000 x
                // 20.
                if (file[at] == 0x2C)
                {
                    if (file.size() - at < 10) return false;
                    width = std::max(width, std::uint64_t(file[at + 5]) | std::uint64_t(file[at + 6]) << 8);
                    height = std::max(height, std::uint64_t(file[at + 7]) | std::uint64_t(file[at + 8]) << 8);
                    return true;
                }
                // Neither a frame nor an extension, for example the trailer: no frame was found,
                // so the sides count as unknown.
                if (file[at] != 0x21 || file.size() - at < 2) return false;
                // An extension: its label, then sub-blocks up to an empty one.
                at += 2;
                while (at < file.size() && file[at] != 0) at += std::size_t(file[at]) + 1;
                // Steps over the empty sub-block. A cut-off file can leave at past the end here,
                // which the loop's condition catches.
                ++at;
            }
            return false;
        }

        // The image's sides before its pixels are decoded: FreeImage's header-only load where the
        // reader has one, else the file's own header.
        bool Sides(int type, FIMEMORY* memory, std::span<const std::uint8_t> file, std::uint64_t& width,
                   std::uint64_t& height)
        {
            auto fif = FREE_IMAGE_FORMAT(type);
            if (FreeImage_FIFSupportsNoPixels(fif))
            {
                // FreeImage loads from the stream's current position. The rewind before makes the
                // header load start at the first byte, and the one after does the same for the
                // full load in DecodeWithFreeImage.
                FreeImage_SeekMemory(memory, 0, SEEK_SET);
                Bitmap header(FreeImage_LoadFromMemory(fif, memory, FIF_LOAD_NOPIXELS));
                FreeImage_SeekMemory(memory, 0, SEEK_SET);
                if (!header.bitmap) return false;
                width = FreeImage_GetWidth(header.bitmap);
                height = FreeImage_GetHeight(header.bitmap);
                return true;
            }
            // Types whose reader has no header-only load. One without a walker here is refused, so
            // its pixels are not decoded with unknown sides.
            switch (type)
            {
            case IMAGEFILE_GIF:
                return GifSides(file, width, height);
            case IMAGEFILE_J2K:
                return CodestreamSides(file, width, height);
            case IMAGEFILE_JP2:
                return Jp2Sides(file, width, height);
            default:
                return false;
            }
        }

        // The texture format by bit depth, converting the bitmap where the depth asks for it.
        int ChooseFormat(Bitmap& bitmap)
        {
            // The result describes the bitmap as it is after the call. The 48-bit case and the
            // conversion at the end replace it, so its depth, pitch and lines have to be read
            // afterwards. 0 means that a conversion failed.
            unsigned bpp = FreeImage_GetBPP(bitmap.bitmap);
            bool colour = FreeImage_GetImageType(bitmap.bitmap) == FIT_BITMAP;
            switch (bpp)
            {
            case 16:
                // 16-bit colour (5:5:5 and 5:6:5 BMP and TGA) is colour, not one 16-bit channel.
                if (!colour) return R16Unorm;
                break;
            case 32:
                // A blue mask of 0xFF means that blue is the lowest byte of the pixel, which is
                // the BGRA order. The masks are all zero for bitmaps that are not colour, such as
                // one float per pixel, so the next test tells those from RGBA.
                if (FreeImage_GetBlueMask(bitmap.bitmap) == 0xFF) return TEXTURE_BGRA;
                if (FreeImage_GetRedMask(bitmap.bitmap) == 0 && FreeImage_GetGreenMask(bitmap.bitmap) == 0 &&
                    FreeImage_GetBlueMask(bitmap.bitmap) == 0)
                    return R32Float;
                return TEXTURE_RGBA;
            case 48:
                // Three 16-bit channels gain a fourth, so that 48-bit and 64-bit images share one
                // format.
                bitmap.Reset(FreeImage_ConvertToRGBA16(bitmap.bitmap));
                return bitmap.bitmap ? R16G16B16A16Unorm : 0;
            case 64:
                return R16G16B16A16Unorm;
            case 96:
                return R32G32B32Float;
            case 128:
                return TEXTURE_RGBA32;
            default:
                break;
            }
            // Palette, 8-bit grey, 16-bit colour and 24-bit bitmaps arrive here. The mask is asked
            // again because the converted bitmap has the library's byte order, not the file's.
            bitmap.Reset(FreeImage_ConvertTo32Bits(bitmap.bitmap));
            if (!bitmap.bitmap) return 0;
            return FreeImage_GetBlueMask(bitmap.bitmap) == 0xFF ? TEXTURE_BGRA : TEXTURE_RGBA;
        }

        // image is written only after the last row is copied, so a failed decode leaves it as it
        // was.
        bool DecodeWithFreeImage(int type, std::span<const std::uint8_t> file, DecodedImage& image)
        {
            Memory memory(file);
            if (!memory.memory) return false;
            std::uint64_t width = 0, height = 0;
            // Comes before the load, so that a few bytes of file claiming enormous sides do not
            // make FreeImage allocate them.
            if (!Sides(type, memory.memory, file, width, height) || !ImageSidesAllowed(width, height)) return false;
            Bitmap bitmap(FreeImage_LoadFromMemory(FREE_IMAGE_FORMAT(type), memory.memory, 0));
            if (!bitmap.bitmap || !FreeImage_HasPixels(bitmap.bitmap)) return false;
            // The loaded bitmap's sides are what the copy uses, and they need not match those from
            // the header, so they are checked again.
            width = FreeImage_GetWidth(bitmap.bitmap);
            height = FreeImage_GetHeight(bitmap.bitmap);
            if (!ImageSidesAllowed(width, height)) return false;
            int format = ChooseFormat(bitmap);
            if (format == 0) return false;
            // Rows are packed on the way out, while FreeImage pads its own: 3 pixels of 24 bits
            // would take 9 bytes in a pitch of 12. The test below requires the bitmap's depth to
            // agree with the chosen format and the row to fit in the pitch, or memcpy would read
            // past the line.
            std::uint64_t rowbytes = width * (FreeImage_GetBPP(bitmap.bitmap) / 8);
            if (rowbytes != width * std::uint64_t(FormatBytes(format)) || rowbytes > FreeImage_GetPitch(bitmap.bitmap))
                return false;
            auto pixels = CreateBuffer(rowbytes * height);
            std::uint8_t* out = pixels->Data();
            // FreeImage's scan line 0 is the bottom row.
            for (std::uint64_t row = 0; row < height; ++row)
            {
                const BYTE* line = FreeImage_GetScanLine(bitmap.bitmap, int(height - 1 - row));
                if (!line) return false;
                std::memcpy(out + row * rowbytes, line, std::size_t(rowbytes));
            }
            image.width = int(width);
            image.height = int(height);
            image.format = format;
            image.pixels = std::move(pixels);
            return true;
        }
    }


    // Turns an image stored with an EXIF orientation so that it shows upright. The pixels have to
    // be packed rows of width times FormatBytes(format) bytes, as DecodeWithFreeImage leaves them.
    void OrientImage(DecodedImage& image, int orientation)
    {
        // 1 is upright already. It and values outside 1 to 8 leave the image untouched.
        if (orientation < 2 || orientation > 8 || !image.pixels) return;
        const std::size_t w = std::size_t(image.width), h = std::size_t(image.height);
        const std::size_t bytes = std::size_t(FormatBytes(image.format));
        // Orientations 5 to 8 lay the stored rows out as columns, so width and height trade
        // places.
        const bool swapped = orientation >= 5;
        const std::size_t ow = swapped ? h : w, oh = swapped ? w : h;
        // Pixels move to places not yet read, so the turn needs a second buffer. It has the same
        // size, as the pixel count does not change.
        auto turned = CreateBuffer(image.pixels->GetSize());
        const std::uint8_t* in = image.pixels->Data();
        std::uint8_t* out = turned->Data();
        for (std::size_t y = 0; y < oh; ++y)
            for (std::size_t x = 0; x < ow; ++x)
            {
                // The stored pixel shown at (x, y).
                std::size_t sx = x, sy = y;
                // For example, orientation 6 with 3 x 2 stored pixels gives 2 x 3. Shown (0, 0)
                // takes stored (0, 1), the bottom left, and shown (1, 0) takes stored (0, 0), the
                // top left: a quarter turn clockwise. 8, the default case, is the quarter turn the
                // other way.
                switch (orientation)
                {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                default: sx = w - 1 - y; sy = x; break;
                }
                std::memcpy(out + (y * ow + x) * bytes, in + (sy * w + sx) * bytes, bytes);
            }
        image.width = int(ow);
        image.height = int(oh);
        image.pixels = std::move(turned);
    }

    // A refusal also records its reason, so callers can simply return false.
    bool ImageSidesAllowed(std::uint64_t width, std::uint64_t height)
    {
        if (width < 1 || height < 1) return FailImage("the image has no pixels");
        // The sides are tested before the product, which therefore stays below 2^62 and cannot
        // wrap. The same bound lets the sides be stored as int. Under a limit of 1 << 28, 20000 x
        // 20000 is refused, being 400,000,000 pixels.
        if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || width * height > ImageFilePixelLimit())
            return FailImage("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels is past the pixel limit");
        return true;
    }

    int IdentifyImageFile(std::span<const std::uint8_t> file)
    {
        // The upper bound keeps the later casts of the size to int and DWORD exact.
        if (file.empty() || file.size() > 0x7FFFFFFF) return IMAGEFILE_UNKNOWN;
        Start();
        // BMP and TIFF by their signatures: the engine reads every header of theirs, FreeImage not.
        if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return IMAGEFILE_BMP;
        // II marks little-endian and MM big-endian files, so the version's zero byte comes last or
        // first. Version 42 is classic TIFF and 43 is BigTIFF.
        if (file.size() >= 4 && ((file[0] == 'I' && file[1] == 'I' && (file[2] == 42 || file[2] == 43) && file[3] == 0) ||
                                 (file[0] == 'M' && file[1] == 'M' && file[2] == 0 && (file[3] == 42 || file[3] == 43))))
            return IMAGEFILE_TIFF;
        Memory memory(file);
        if (!memory.memory) return IMAGEFILE_UNKNOWN;
        int type = FreeImage_GetFileTypeFromMemory(memory.memory, int(file.size()));
        // DDS is named although Handled does not list it, so that a caller can tell it from an
        // unknown file.
        if (type == IMAGEFILE_DDS) return IMAGEFILE_DDS;
        return Handled(type) ? type : IMAGEFILE_UNKNOWN;
    }

    // Returns true with image filled, or false with a reason recorded for TakeImageFailure, DDS
    // aside.
    bool DecodeImageFile(std::span<const std::uint8_t> file, DecodedImage& image, ImageFilePath path)
    {
        int type = IdentifyImageFile(file);
        if (type == IMAGEFILE_UNKNOWN) return FailImage("not an image file of a kind the loader reads");
        // Nothing is decoded here for DDS, and no reason is recorded.
        if (type == IMAGEFILE_DDS) return false;
        if (path == ImageFilePath::Fast)
        {
            // The type matches at most one of the readers below. NotHandled, whether kept from
            // here or answered by a reader, leads on to FreeImage.
            DirectResult result = DirectResult::NotHandled;
            if (type == IMAGEFILE_PNG) result = DecodePngDirect(file, image);
            if (type == IMAGEFILE_JPEG) result = DecodeJpegDirect(file, image);
            if (type == IMAGEFILE_EXR) result = DecodeExrDirect(file, image);
            if (type == IMAGEFILE_TARGA) result = DecodeTargaDirect(file, image);
            if (type == IMAGEFILE_GIF) result = DecodeGifDirect(file, image);
            if (type == IMAGEFILE_HDR) result = DecodeHdrDirect(file, image);
            std::string reason;
            if (type == IMAGEFILE_BMP) result = DecodeBmpDirect(file, image, reason);
            if (type == IMAGEFILE_TIFF) result = DecodeTiffDirect(file, image, reason);
            if (type == IMAGEFILE_J2K || type == IMAGEFILE_JP2) result = DecodeJpeg2000Direct(file, image, reason);
            if (result == DirectResult::Decoded) return true;
            // Failed is final: data that a direct reader found damaged is not handed to FreeImage
            // for a second try.
            if (result == DirectResult::Failed)
            {
                // The order matters, because FailImage keeps the first text of a load. The
                // reader's own reason goes in first, and the general line below counts only if
                // nothing was recorded before.
                if (!reason.empty()) FailImage(reason);
                return FailImage(TypeName(type) + " data does not decode");
            }
        }
        // A refusal by ImageSidesAllowed has already recorded its reason, which this general one
        // does not replace.
        if (!DecodeWithFreeImage(type, file, image)) return FailImage(TypeName(type) + " data does not decode");
        return true;
    }

    namespace
    {
        // The match is exact: lower case and without the dot. "PNG" or ".png" gives FIF_UNKNOWN,
        // and EncodeImageFile then returns false without a message.
        int FileTypeOf(const std::u16string& extension)
        {
            if (extension == u"bmp") return FIF_BMP;
            if (extension == u"jpg" || extension == u"jpeg") return FIF_JPEG;
            if (extension == u"png") return FIF_PNG;
            if (extension == u"tga") return FIF_TARGA;
            if (extension == u"tif" || extension == u"tiff") return FIF_TIFF;
            if (extension == u"hdr") return FIF_HDR;
            if (extension == u"exr") return FIF_EXR;
            return FIF_UNKNOWN;
        }

        // The FreeImage type of a typed pixel format with its bytes per pixel; FIT_UNKNOWN for others.
        FREE_IMAGE_TYPE TypedFormat(int format, int& bytes)
        {
            // bytes has to be FreeImage's own pixel size for the type, since MakeBitmap copies
            // width * bytes into each scan line.
            switch (format)
            {
            case R16Unorm: case 74: bytes = 2; return FIT_UINT16;
            case 98: bytes = 4; return FIT_UINT32;
            case R32Float: bytes = 4; return FIT_FLOAT;
            case 84: bytes = 6; return FIT_RGB16;
            case R16G16B16A16Unorm: bytes = 8; return FIT_RGBA16;
            case R32G32B32Float: bytes = 12; return FIT_RGBF;
            case TEXTURE_RGBA32: bytes = 16; return FIT_RGBAF;
            default: bytes = 0; return FIT_UNKNOWN;
            }
        }

        // A bitmap of the pixmap's pixels, or null for a format the writer does not take.
        FIBITMAP* MakeBitmap(const Pixmap& pixmap)
        {
            // The caller owns the result. The pixels have to cover width x height in the pixmap's
            // format, which EncodeImageFile checks before the call.
            const int width = pixmap.size.x, height = pixmap.size.y;
            const std::uint8_t* pixels = pixmap.pixels->Data();
            int bytes = 0;
            FREE_IMAGE_TYPE type = TypedFormat(pixmap.format, bytes);
            if (type != FIT_UNKNOWN)
            {
                // The 8 is a depth that FreeImage passes over for types other than FIT_BITMAP; the
                // type itself sets the size of a pixel.
                FIBITMAP* bitmap = FreeImage_AllocateT(type, width, height, 8, 0, 0, 0);
                if (!bitmap) return nullptr;
                const std::size_t rowbytes = std::size_t(width) * std::size_t(bytes);
                for (unsigned i = 0; i < FreeImage_GetHeight(bitmap); ++i)
                    std::memcpy(FreeImage_GetScanLine(bitmap, int(unsigned(height) - 1 - i)), pixels + i * rowbytes,
                                rowbytes);
                return bitmap;
            }
            int bpp = 0;
            bool swap = false;
            switch (pixmap.format)
            {
            case TEXTURE_RGB: bpp = 24; swap = true; break;
            case TEXTURE_BGR: bpp = 24; break;
            case TEXTURE_RGBA: bpp = 32; swap = true; break;
            case TEXTURE_BGRA: bpp = 32; break;
            default: return nullptr;
            }
            // FreeImage's 24- and 32-bit bitmaps hold blue first whatever masks they are given: red
            // and blue of the R8G8B8 orders trade places on the way in.
            const int channels = bpp / 8;
            const std::size_t rowbytes = std::size_t(width) * std::size_t(channels);
            // This copies the pixels, so the const_cast lets nothing write to the pixmap. TRUE
            // says that the first row given is the top one, and the pitch is the bare row size
            // because pixmap rows are not padded.
            FIBITMAP* bitmap =
                FreeImage_ConvertFromRawBits(const_cast<BYTE*>(pixels), width, height, int(rowbytes), unsigned(bpp),
                                             FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE);
            if (!bitmap || !swap) return bitmap;
            // Works on the bitmap's own copy. Bytes 0 and 2 of each pixel change places; green,
            // and alpha where there are 4 channels, stay. The order of the lines makes no
            // difference here.
            for (int y = 0; y < height; ++y)
            {
                BYTE* line = FreeImage_GetScanLine(bitmap, y);
                for (int x = 0; x < width; ++x) std::swap(line[x * channels], line[x * channels + 2]);
            }
            return bitmap;
        }
    }

    namespace
    {
        // The one-channel formats that FromGrey can read. Another one added here needs its own
        // branch there.
        bool Grey(int format) { return format == R16Unorm || format == R32Float; }

        // The format a writer is handed for the pixmap's: its own where the file holds it, else
        // one it is converted to first; 0 where no file of the type can hold its values
        // (integers in 8-bit files), -1 for formats left to the writer to refuse.
        int WrittenFormat(int type, int format)
        {
            // 90 has three channels and TEXTURE_RGBA16 has four. half covers both, so the cases
            // below that treat them differently look for 90 first.
            const bool half = format == 90 || format == TEXTURE_RGBA16; // R16G16B16(A16) float
            switch (type)
            {
            // Both get 8-bit channels whatever the depth of the pixmap. EncodeImageFile takes the
            // alpha away again for JPEG.
            case FIF_JPEG:
            case FIF_PNG:
                return TEXTURE_BGRA;
            case FIF_BMP:
            case FIF_TARGA:
                // 8-bit channels only: deeper ones are scaled down, grey kept grey.
                if (format == 74 || format == 98) return 0;
                if (Grey(format) || half || format == R16G16B16A16Unorm || format == R32G32B32Float ||
                    format == TEXTURE_RGBA32)
                    return TEXTURE_BGRA;
                return format;
            case FIF_TIFF:
                // Halves as floats: the writer's 16-bit channels are unsigned integers.
                if (half) return format == 90 ? R32G32B32Float : TEXTURE_RGBA32;
                return format;
            case FIF_EXR:
                // Floats only.
                if (format == 74 || format == 98) return 0;
                // Grey stays one channel and three channels stay three. The line for 90 has to
                // come before the one for half, or it would gain an alpha channel.
                if (Grey(format)) return R32Float;
                if (format == R32G32B32Float || format == 90) return R32G32B32Float;
                if (half || format == R16G16B16A16Unorm || format == TEXTURE_RGBA32) return TEXTURE_RGBA32;
                return format;
            case FIF_HDR:
                // Three floats only.
                if (format == 74 || format == 98) return 0;
                // Alpha is lost here, and grey is spread over three channels.
                if (Grey(format) || half || format == R16G16B16A16Unorm || format == TEXTURE_RGBA32) return R32G32B32Float;
                return format;
            default:
                return format;
            }
        }

        // A pixmap of a grey one (R16 unorm or R32 float) in B8G8R8A8 or one of the float formats,
        // the grey in every colour channel.
        std::shared_ptr<Pixmap> FromGrey(const Pixmap& grey, int format)
        {
            // The source has to be one of Grey's two formats. A target other than BGRA, R32Float
            // or R32G32B32Float is filled as four floats.
            auto out = CreatePixmap(grey.size.x, grey.size.y, format);
            if (!out) return nullptr;
            const std::uint64_t n = std::uint64_t(grey.size.x) * std::uint64_t(grey.size.y);
            const std::uint8_t* in = grey.pixels->Data();
            std::uint8_t* o = out->pixels->Data();
            for (std::uint64_t i = 0; i < n; ++i)
            {
                float v;
                if (grey.format == R16Unorm)
                {
                    std::uint16_t u;
                    std::memcpy(&u, in + 2 * i, 2);
                    v = float(u) / 65535.0f;
                }
                else
                    std::memcpy(&v, in + 4 * i, 4);
                if (format == TEXTURE_BGRA)
                {
                    // NaN is caught first because clamp would let it through and lround has no
                    // defined result for it. A 16-bit 32768 becomes 0.500008, times 255 is
                    // 127.502, stored as 128; a float of 1.7 is stored as 255.
                    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
                    const auto b = std::uint8_t(std::lround(c * 255.0f));
                    o[4 * i] = o[4 * i + 1] = o[4 * i + 2] = b;
                    o[4 * i + 3] = 255;
                    continue;
                }
                // The first channels floats are copied: 1 gives the grey alone, 3 the grey as
                // colour, 4 adds an alpha of 1. Values above 1 are kept, unlike in the BGRA
                // branch.
                const float values[4] = {v, v, v, 1.0f};
                const int channels = format == R32Float ? 1 : format == R32G32B32Float ? 3 : 4;
                std::memcpy(o + 4 * i * std::uint64_t(channels), values, 4 * std::size_t(channels));
            }
            return out;
        }

        // Cuts each UTF-16 unit to one char. That loses nothing for the extensions FileTypeOf
        // accepts, which are plain ASCII.
        std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
    }

    bool EncodeImageFile(Pixmap& pixmap, const std::u16string& extension, std::vector<std::uint8_t>& file)
    {
        int type = FileTypeOf(extension);
        if (type == FIF_UNKNOWN || !pixmap.pixels || pixmap.size.x < 1 || pixmap.size.y < 1) return false;
        // Has to precede the conversion, since FromGrey reads width x height pixels without
        // looking at the buffer's size.
        if (pixmap.pixels->GetSize() < GetImageDataSize(pixmap.size.x, pixmap.size.y, 1, pixmap.format)) return false;
        Start();
        std::shared_ptr<Pixmap> converted;
        // Points at the caller's pixmap or at converted, which has to stay alive as long as saved
        // is used.
        Pixmap* saved = &pixmap;
        const int format = WrittenFormat(type, pixmap.format);
        if (format == 0)
        {
            Print("Error: A ." + Narrow(extension) + " file cannot hold pixel format " + std::to_string(pixmap.format));
            return false;
        }
        if (format != pixmap.format)
        {
            // Grey goes through FromGrey so that its value fills all the colour channels of the
            // target.
            converted = Grey(pixmap.format) && !IsBlockFormat(format) ? FromGrey(pixmap, format) : pixmap.Convert(format);
            if (!converted) return false;
            saved = converted.get();
        }
        // Checks the pixmap that is really written, after any conversion. EncodeTiff gets a bare
        // pointer with no size, so it depends on this test, as do the copies in MakeBitmap.
        if (FormatBytes(saved->format) == 0 || IsBlockFormat(saved->format) ||
            saved->pixels->GetSize() < GetImageDataSize(saved->size.x, saved->size.y, 1, saved->format))
            return false;
        // TIFF through libtiff: FreeImage's memory stream leaves the bytes libtiff seeks over
        // uninitialised.
        if (type == FIF_TIFF) return EncodeTiff(saved->size.x, saved->size.y, saved->format, saved->pixels->Data(), file);
        Bitmap bitmap(MakeBitmap(*saved));
        if (!bitmap.bitmap) return false;
        // FreeImage's JPEG writer does not take 32-bit bitmaps, so the alpha channel is dropped.
        if (type == FIF_JPEG && FreeImage_GetBPP(bitmap.bitmap) == 32)
        {
            bitmap.Reset(FreeImage_ConvertTo24Bits(bitmap.bitmap));
            if (!bitmap.bitmap) return false;
        }
        Memory memory;
        if (!memory.memory) return false;
        // For JPEG the flag is the quality, 90 of 100; 0 asks for the writer's defaults.
        if (!FreeImage_SaveToMemory(FREE_IMAGE_FORMAT(type), bitmap.bitmap, memory.memory, type == FIF_JPEG ? 90 : 0))
            return false;
        // The pixels are freed here, so they are not held in memory together with the copy of the
        // encoded file.
        bitmap.Reset(nullptr);
        BYTE* data = nullptr;
        DWORD size = 0;
        // data points into the stream's own buffer, which goes when memory is closed, so the bytes
        // are copied out before returning. On this route file keeps its old contents if any step
        // fails.
        if (!FreeImage_AcquireMemory(memory.memory, &data, &size) || !data || size == 0) return false;
        file.assign(data, data + size);
        return true;
    }
}
