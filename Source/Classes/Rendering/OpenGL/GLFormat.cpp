#include "Rendering/OpenGL/GLFormat.h"

#include <epoxy/gl.h>

namespace Korvelund::Render
{
    bool LookUpGLFormat(int format, GLFormat& f)
    {
        f = GLFormat();
        f.pixeltype = GL_UNSIGNED_BYTE;
        auto plain = [&f](GLenum pixel, GLenum internal, GLenum type = GL_UNSIGNED_BYTE, GLSwizzle s = GLSwizzle::None) {
            f.pixelformat = pixel;
            f.internalformat = internal;
            f.pixeltype = type;
            f.swizzle = s;
            return true;
        };
        auto block = [&f](GLenum compressed) {
            f.pixelformat = f.internalformat = compressed;
            f.compressed = true;
            return true;
        };
        switch (format)
        {
        case 9: return plain(GL_RED, GL_R8, GL_UNSIGNED_BYTE, GLSwizzle::RedToRGB);
        case 13: return plain(GL_RED_INTEGER, GL_R8UI, GL_UNSIGNED_BYTE, GLSwizzle::RedToRGB);
        case 16: return plain(GL_RG, GL_RG8);
        case 23: return plain(GL_RGB, GL_RGBA8);
        case 29: return plain(GL_RGB, GL_SRGB8_ALPHA8);
        case 30: return plain(GL_BGR, GL_RGBA8);
        case 36: return plain(GL_BGR, GL_SRGB8_ALPHA8);
        case 37: return plain(GL_RGBA, GL_RGBA8);
        case 41: return plain(GL_RGBA_INTEGER, GL_RGBA8UI);
        case 43: return plain(GL_RGBA, GL_SRGB8_ALPHA8);
        case 44: return plain(GL_BGRA, GL_RGBA8);
        case 50: return plain(GL_BGRA, GL_SRGB8_ALPHA8);
        // 16-bit channels keep their meaning: unsigned and signed normalised, integer, half float.
        case 70: return plain(GL_RED, GL_R16, GL_UNSIGNED_SHORT);
        case 71: return plain(GL_RED, GL_R16_SNORM, GL_SHORT);
        case 74: return plain(GL_RED_INTEGER, GL_R16UI, GL_UNSIGNED_SHORT, GLSwizzle::RedToRGB);
        case 76: return plain(GL_RED, GL_R16F, GL_HALF_FLOAT);
        case 91: return plain(GL_RGBA, GL_RGBA16, GL_UNSIGNED_SHORT);
        case 92: return plain(GL_RGBA, GL_RGBA16_SNORM, GL_SHORT);
        case 97: return plain(GL_RGBA, GL_RGBA16F, GL_HALF_FLOAT);
        case 100: return plain(GL_RED, GL_R32F, GL_FLOAT);
        case 106: return plain(GL_RGB, GL_RGBA32F, GL_FLOAT);
        case 109: return plain(GL_RGBA, GL_RGBA32F, GL_FLOAT);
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
        case -1004: return plain(GL_RED, GL_R8, GL_UNSIGNED_BYTE, GLSwizzle::AlphaFromRed);
        case -1002:
            plain(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32F, GL_FLOAT);
            f.depth = true;
            return true;
        default: return false;
        }
    }
}
