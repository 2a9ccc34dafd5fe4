/*
 * Turns engine pixel format numbers into OpenGL's pixel format, internal format and type, and
 * rewrites pixels that GL cannot take as they lie in memory. LookUpGLFormat names a conversion
 * where one is needed; uploads then pass their bytes through ConvertToGL, and reads come back
 * through ConvertFromGL. ConvertedSize gives the length of GL's side of the transfer. Its switch
 * and those of the two converters must agree on bytes per pixel, so a new conversion needs a case
 * in all three. Nothing here calls GL or keeps state.
 */
#include "Rendering/OpenGL/GLFormat.h"

#include <cstring>

#include <epoxy/gl.h>

namespace Korvelund::Render
{
    bool LookUpGLFormat(int format, GLFormat& f)
    {
        // Clears what the caller passed in, so that flags or a swizzle from an earlier lookup
        // cannot survive. The unsigned byte type set next is what block formats end up with, since
        // their helper leaves the type alone.
        f = GLFormat();
        f.pixeltype = GL_UNSIGNED_BYTE;
        auto plain = [&f](GLenum pixel, GLenum internal, GLenum type = GL_UNSIGNED_BYTE, GLSwizzle s = GLSwizzle::None) {
            f.pixelformat = pixel;
            f.internalformat = internal;
            f.pixeltype = type;
            f.swizzle = s;
            return true;
        };
        // The pixel format and type given here describe the bytes after ConvertToGL, not the
        // engine's own. Handing GL the engine's bytes with them would make it read past their end,
        // because each conversion makes the data larger.
        auto converted = [&f](GLenum pixel, GLenum internal, GLenum type, GLConversion c) {
            f.pixelformat = pixel;
            f.internalformat = internal;
            f.pixeltype = type;
            f.conversion = c;
            return true;
        };
        // The depth flag makes InitializeTexture limit the sample count by the driver's depth
        // maximum instead of its colour maximum.
        auto depth = [&f](GLenum pixel, GLenum internal, GLenum type) {
            f.pixelformat = pixel;
            f.internalformat = internal;
            f.pixeltype = type;
            f.depth = true;
            return true;
        };
        // Compressed transfers name the internal format where others name a pixel format, so both
        // fields hold the same value.
        auto block = [&f](GLenum compressed) {
            f.pixelformat = f.internalformat = compressed;
            f.compressed = true;
            return true;
        };
        switch (format)
        {
        // Packed 16-bit colour: the first component in the top bits, as GL packs them.
        case 2: return plain(GL_RGBA, GL_RGBA4, GL_UNSIGNED_SHORT_4_4_4_4);
        case 4: return plain(GL_RGB, GL_RGB565, GL_UNSIGNED_SHORT_5_6_5);
        // A REV type turns the order round, with the first component in the low bits: blue in bits
        // 0 to 4, green in 5 to 9, red in 10 to 14, alpha in bit 15. So 0x7C00 is full red with
        // alpha 0.
        case 8: return plain(GL_BGRA, GL_RGB5_A1, GL_UNSIGNED_SHORT_1_5_5_5_REV);
        // The swizzle makes one channel sample as grey: a byte of 255 reads as (1, 1, 1, 1) and a
        // byte of 0 as (0, 0, 0, 1).
        case 9: return plain(GL_RED, GL_R8, GL_UNSIGNED_BYTE, GLSwizzle::RedToRGB);
        case 10: return plain(GL_RED, GL_R8_SNORM, GL_BYTE);
        // The INTEGER pixel formats keep GL from normalising: a byte of 200 reaches the shader as
        // 200, not as 0.78. BuildMipmap also recognises integer textures by them.
        case 13: return plain(GL_RED_INTEGER, GL_R8UI, GL_UNSIGNED_BYTE, GLSwizzle::RedToRGB);
        case 14: return plain(GL_RED_INTEGER, GL_R8I, GL_BYTE);
        // GL has no one- or two-channel sRGB format in its core.
        case 15: return converted(GL_RGBA, GL_SRGB8_ALPHA8, GL_UNSIGNED_BYTE, GLConversion::SRGBRedToRGBA);
        case 16: return plain(GL_RG, GL_RG8);
        case 17: return plain(GL_RG, GL_RG8_SNORM, GL_BYTE);
        case 20: return plain(GL_RG_INTEGER, GL_RG8UI);
        case 21: return plain(GL_RG_INTEGER, GL_RG8I, GL_BYTE);
        case 22: return converted(GL_RGBA, GL_SRGB8_ALPHA8, GL_UNSIGNED_BYTE, GLConversion::SRGBRedGreenToRGBA);
        // Three bytes a pixel are transferred but four components stored: GL fills the absent
        // alpha with 1 on upload and leaves it out when the texture is read as GL_RGB.
        case 23: return plain(GL_RGB, GL_RGBA8);
        case 24: return plain(GL_RGB, GL_RGB8_SNORM, GL_BYTE);
        case 29: return plain(GL_RGB, GL_SRGB8_ALPHA8);
        // Blue comes first in memory and GL reorders during the transfer: the bytes 10, 20, 30 are
        // stored as red 30, green 20, blue 10.
        case 30: return plain(GL_BGR, GL_RGBA8);
        case 31: return plain(GL_BGR, GL_RGB8_SNORM, GL_BYTE);
        case 36: return plain(GL_BGR, GL_SRGB8_ALPHA8);
        case 37: return plain(GL_RGBA, GL_RGBA8);
        case 38: return plain(GL_RGBA, GL_RGBA8_SNORM, GL_BYTE);
        case 41: return plain(GL_RGBA_INTEGER, GL_RGBA8UI);
        case 42: return plain(GL_RGBA_INTEGER, GL_RGBA8I, GL_BYTE);
        case 43: return plain(GL_RGBA, GL_SRGB8_ALPHA8);
        case 44: return plain(GL_BGRA, GL_RGBA8);
        case 45: return plain(GL_BGRA, GL_RGBA8_SNORM, GL_BYTE);
        case 50: return plain(GL_BGRA, GL_SRGB8_ALPHA8);
        // A2B10G10R10: red in the low bits.
        case 64: return plain(GL_RGBA, GL_RGB10_A2, GL_UNSIGNED_INT_2_10_10_10_REV);
        case 68: return plain(GL_RGBA_INTEGER, GL_RGB10_A2UI, GL_UNSIGNED_INT_2_10_10_10_REV);
        // 16-bit channels keep their meaning: unsigned and signed normalised, integer, half float.
        case 70: return plain(GL_RED, GL_R16, GL_UNSIGNED_SHORT);
        case 71: return plain(GL_RED, GL_R16_SNORM, GL_SHORT);
        case 74: return plain(GL_RED_INTEGER, GL_R16UI, GL_UNSIGNED_SHORT, GLSwizzle::RedToRGB);
        case 75: return plain(GL_RED_INTEGER, GL_R16I, GL_SHORT);
        case 76: return plain(GL_RED, GL_R16F, GL_HALF_FLOAT);
        case 77: return plain(GL_RG, GL_RG16, GL_UNSIGNED_SHORT);
        case 78: return plain(GL_RG, GL_RG16_SNORM, GL_SHORT);
        case 81: return plain(GL_RG_INTEGER, GL_RG16UI, GL_UNSIGNED_SHORT);
        case 82: return plain(GL_RG_INTEGER, GL_RG16I, GL_SHORT);
        case 83: return plain(GL_RG, GL_RG16F, GL_HALF_FLOAT);
        case 84: return plain(GL_RGB, GL_RGB16, GL_UNSIGNED_SHORT);
        case 85: return plain(GL_RGB, GL_RGB16_SNORM, GL_SHORT);
        // Scaled integers sample as their values: 32-bit floats hold every 16-bit value exactly.
        case 86: return converted(GL_RGB, GL_RGB32F, GL_FLOAT, GLConversion::UScaled16ToFloat);
        case 87: return converted(GL_RGB, GL_RGB32F, GL_FLOAT, GLConversion::SScaled16ToFloat);
        case 88: return plain(GL_RGB_INTEGER, GL_RGB16UI, GL_UNSIGNED_SHORT);
        case 89: return plain(GL_RGB_INTEGER, GL_RGB16I, GL_SHORT);
        case 90: return plain(GL_RGB, GL_RGB16F, GL_HALF_FLOAT);
        case 91: return plain(GL_RGBA, GL_RGBA16, GL_UNSIGNED_SHORT);
        case 92: return plain(GL_RGBA, GL_RGBA16_SNORM, GL_SHORT);
        case 93: return converted(GL_RGBA, GL_RGBA32F, GL_FLOAT, GLConversion::UScaled16ToFloat);
        case 94: return converted(GL_RGBA, GL_RGBA32F, GL_FLOAT, GLConversion::SScaled16ToFloat);
        case 95: return plain(GL_RGBA_INTEGER, GL_RGBA16UI, GL_UNSIGNED_SHORT);
        case 96: return plain(GL_RGBA_INTEGER, GL_RGBA16I, GL_SHORT);
        case 97: return plain(GL_RGBA, GL_RGBA16F, GL_HALF_FLOAT);
        case 98: return plain(GL_RED_INTEGER, GL_R32UI, GL_UNSIGNED_INT);
        case 99: return plain(GL_RED_INTEGER, GL_R32I, GL_INT);
        case 100: return plain(GL_RED, GL_R32F, GL_FLOAT);
        case 101: return plain(GL_RG_INTEGER, GL_RG32UI, GL_UNSIGNED_INT);
        case 102: return plain(GL_RG_INTEGER, GL_RG32I, GL_INT);
        case 103: return plain(GL_RG, GL_RG32F, GL_FLOAT);
        case 104: return plain(GL_RGB_INTEGER, GL_RGB32UI, GL_UNSIGNED_INT);
        case 105: return plain(GL_RGB_INTEGER, GL_RGB32I, GL_INT);
        case 106: return plain(GL_RGB, GL_RGBA32F, GL_FLOAT);
        case 107: return plain(GL_RGBA_INTEGER, GL_RGBA32UI, GL_UNSIGNED_INT);
        case 108: return plain(GL_RGBA_INTEGER, GL_RGBA32I, GL_INT);
        case 109: return plain(GL_RGBA, GL_RGBA32F, GL_FLOAT);
        case 124: return depth(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT);
        case 126: return depth(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32F, GL_FLOAT);
        // Each pixel is one 32-bit word with depth in the upper 24 bits and stencil in the lower
        // 8: 0xFFFFFF00 is depth 1 with stencil 0.
        case 129: return depth(GL_DEPTH_STENCIL, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8);
        case 130:
            // The helper's result is not returned at once, because the conversion has to be set
            // after it.
            depth(GL_DEPTH_STENCIL, GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV);
            f.conversion = GLConversion::DepthStencil40To64;
            return true;
        case 131: return block(GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
        case 132: return block(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT);
        case 133: return block(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
        case 134: return block(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT);
        case 135: return block(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
        case 136: return block(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT);
        case 137: return block(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
        case 138: return block(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT);
        case 139:
            block(GL_COMPRESSED_RED_RGTC1);
            f.swizzle = GLSwizzle::RedToRGB;
            return true;
        case 140: return block(GL_COMPRESSED_SIGNED_RED_RGTC1);
        case 141: return block(GL_COMPRESSED_RG_RGTC2);
        case 142: return block(GL_COMPRESSED_SIGNED_RG_RGTC2);
        case 143: return block(GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT);
        case 144: return block(GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT);
        case 145: return block(GL_COMPRESSED_RGBA_BPTC_UNORM);
        case 146: return block(GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM);
        // Red is stored but read as alpha over white: a byte of 255 samples as (1, 1, 1, 1), a
        // byte of 0 as (1, 1, 1, 0).
        case -1004: return plain(GL_RED, GL_R8, GL_UNSIGNED_BYTE, GLSwizzle::AlphaFromRed);
        case -1002: return depth(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32F, GL_FLOAT);
        default: return false;
        }
    }

    namespace
    {
        // Meaningful for the two sRGB conversions alone; every other value would give 2, so
        // callers ask from those two cases only.
        int ChannelsOf(GLConversion c) { return c == GLConversion::SRGBRedToRGBA ? 1 : 2; }
    }

    // Dividing before multiplying counts whole pixels, so trailing bytes that do not fill one are
    // dropped. Twelve bytes of 5-byte depth and stencil are 2 pixels and give 16 bytes; ten bytes
    // of two-channel sRGB are 5 pixels and give 20.
    std::uint64_t ConvertedSize(GLConversion c, std::uint64_t bytes)
    {
        switch (c)
        {
        case GLConversion::SRGBRedToRGBA:
        case GLConversion::SRGBRedGreenToRGBA: return bytes / ChannelsOf(c) * 4;
        case GLConversion::UScaled16ToFloat:
        case GLConversion::SScaled16ToFloat: return bytes / 2 * 4;
        case GLConversion::DepthStencil40To64: return bytes / 5 * 8;
        default: return bytes;
        }
    }

    std::vector<std::uint8_t> ConvertToGL(GLConversion c, const std::uint8_t* s, std::uint64_t bytes)
    {
        // The zero fill supplies the bytes the loops below never write: blue, green for the
        // one-channel format, and the three bytes after each stencil value.
        std::vector<std::uint8_t> out(ConvertedSize(c, bytes), 0);
        switch (c)
        {
        case GLConversion::SRGBRedToRGBA:
        case GLConversion::SRGBRedGreenToRGBA:
        {
            const int channels = ChannelsOf(c);
            for (std::uint64_t i = 0, n = bytes / channels; i < n; ++i)
            {
                // With two channels, pixel 1 is read from bytes 2 and 3 and written to 4 and 5, so
                // the pair 10, 20 becomes 10, 20, 0, 255.
                for (int k = 0; k < channels; ++k) out[i * 4 + k] = s[i * channels + k];
                out[i * 4 + 3] = 255;
            }
            break;
        }
        case GLConversion::UScaled16ToFloat:
        case GLConversion::SScaled16ToFloat:
            for (std::uint64_t i = 0, n = bytes / 2; i < n; ++i)
            {
                std::uint16_t v;
                // Copied through memcpy because a byte pointer need not be aligned for a 16-bit or
                // float access.
                std::memcpy(&v, s + i * 2, 2);
                // The same bits differ by signedness: 0xFFFF becomes 65535.0 when unsigned and
                // -1.0 when signed.
                const float f = c == GLConversion::UScaled16ToFloat ? float(v) : float(std::int16_t(v));
                std::memcpy(out.data() + i * 4, &f, 4);
            }
            break;
        case GLConversion::DepthStencil40To64:
            for (std::uint64_t i = 0, n = bytes / 5; i < n; ++i)
            {
                // Depth keeps its four bytes and the stencil follows as the lowest byte of the
                // second word, where GL looks for it on a little-endian machine. Pixel 1 moves
                // from offset 5 to offset 8.
                std::memcpy(out.data() + i * 8, s + i * 5, 4);
                out[i * 8 + 4] = s[i * 5 + 4];
            }
            break;
        default: std::memcpy(out.data(), s, bytes); break;
        }
        return out;
    }

    // The count is in the engine's bytes, the size of the destination. The source must hold
    // ConvertedSize of that count, so passing the transfer buffer's own size would overrun both.
    void ConvertFromGL(GLConversion c, const std::uint8_t* s, std::uint8_t* d, std::uint64_t bytes)
    {
        switch (c)
        {
        case GLConversion::SRGBRedToRGBA:
        case GLConversion::SRGBRedGreenToRGBA:
        {
            const int channels = ChannelsOf(c);
            for (std::uint64_t i = 0, n = bytes / channels; i < n; ++i)
                for (int k = 0; k < channels; ++k) d[i * channels + k] = s[i * 4 + k];
            break;
        }
        case GLConversion::UScaled16ToFloat:
        case GLConversion::SScaled16ToFloat:
            for (std::uint64_t i = 0, n = bytes / 2; i < n; ++i)
            {
                float f;
                std::memcpy(&f, s + i * 4, 4);
                // What was drawn into the texture may lie outside 16 bits: saturated.
                int v = 0;
                // The limits are tested before the cast, since converting a float outside int's
                // range is undefined. NaN fails every comparison and ends as 0 in both branches.
                // Values in range are cut towards zero: 12.9 gives 12 and -12.9 gives -12.
                if (c == GLConversion::UScaled16ToFloat)
                    v = f >= 65535.0f ? 65535 : f > 0.0f ? int(f) : 0;
                else
                    v = f >= 32767.0f ? 32767 : f <= -32768.0f ? -32768 : f == f ? int(f) : 0;
                // The cast to unsigned keeps the low 16 bits, so -1 is stored as 0xFFFF, the
                // pattern a signed reader expects.
                const auto bits = std::uint16_t(v);
                std::memcpy(d + i * 2, &bits, 2);
            }
            break;
        case GLConversion::DepthStencil40To64:
            for (std::uint64_t i = 0, n = bytes / 5; i < n; ++i)
            {
                std::memcpy(d + i * 5, s + i * 8, 4);
                d[i * 5 + 4] = s[i * 8 + 4];
            }
            break;
        default: std::memcpy(d, s, bytes); break;
        }
    }
}
