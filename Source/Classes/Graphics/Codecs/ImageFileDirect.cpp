/*
 * Decodes PNG through libpng and JPEG through libjpeg-turbo straight into texture-format pixels.
 * Both entry points go through Run, which owns a Job and hands it to RunPng or RunJpeg. The runner
 * reads the header, checks the sides, has Allocate make the buffer and row pointers, and lets the
 * library write into those rows. Library errors are reported with FailImage and then jump back
 * into the runner, which destroys the library's state and returns Failed. Finish moves the pixels
 * into the caller's image and turns it upright if an orientation was stored, so a failed decode
 * leaves that image untouched.
 */
#include "Graphics/Codecs/ImageFileDirect.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "Graphics/Codecs/ImageFailure.h"
#include "Graphics/TextureFormat.h"

// libpng and libjpeg report errors by longjmp: the functions that call them hold no object with
// a destructor across those calls; buffers are made in helpers that return first.
namespace Korvelund::Codecs
{
    namespace
    {
        constexpr int R16Unorm = 70, R16G16B16A16Unorm = 91;

        // State of one decode, reached by the library callbacks and the helpers. It lives in Run's
        // frame, above the runner that an error jumps back to, so its destructor still runs after
        // an error.
        struct Job
        {
            // A view only: the caller's bytes must stay in place until the decode returns.
            std::span<const std::uint8_t> file;
            // Next byte for PngRead, never past the end of the file. JPEG reading does not use it.
            std::size_t offset = 0;
            int width = 0, height = 0, format = 0;
            // EXIF orientation, 1 to 8.
            int orientation = 1;
            std::shared_ptr<Buffer> pixels;
            // One pointer per row into pixels, the top row first; valid only as long as that
            // buffer is.
            std::vector<std::uint8_t*> rows;
        };

        // The pixel buffer and its row pointers; false when memory is short.
        bool Allocate(Job& job)
        {
            // An exception leaving here would skip the caller's destroy call and leak the
            // library's structures, so it becomes a plain false.
            try
            {
                const std::size_t rowbytes = std::size_t(job.width) * std::size_t(FormatBytes(job.format));
                job.pixels = CreateBuffer(std::uint64_t(rowbytes) * std::uint64_t(job.height));
                job.rows.resize(std::size_t(job.height));
                for (int y = 0; y < job.height; ++y) job.rows[std::size_t(y)] = job.pixels->Data() + std::size_t(y) * rowbytes;
                return true;
            }
            catch (const std::exception&)
            {
                // The buffer may already exist when the row list is what ran out of memory, so
                // both are dropped.
                job.pixels = nullptr;
                job.rows.clear();
                return false;
            }
        }

        // An error in the middle of the image leaves a partly written buffer; this lets go of it.
        void Release(Job& job)
        {
            job.pixels = nullptr;
            job.rows.clear();
        }

        // Hands a decoded job over to the image; for any other result the image keeps what it had.
        DirectResult Finish(Job& job, DirectResult result, DecodedImage& image)
        {
            // The row pointers go first, since the buffer they point into is about to be moved
            // away and perhaps replaced.
            job.rows.clear();
            if (result != DirectResult::Decoded) return result;
            image.width = job.width;
            image.height = job.height;
            image.format = job.format;
            image.pixels = std::move(job.pixels);
            // Comes last because the turn works on the image's final sides, format and pixels.
            if (job.orientation != 1) OrientImage(image, job.orientation);
            return result;
        }

        // PNG.

        void ReportPngError(png_const_charp message) { FailImage(std::string("bad PNG data: ") + (message ? message : "")); }

        // libpng requires that its error handler does not return. The message string is built and
        // destroyed inside ReportPngError, so no destructor is pending when the jump to RunPng's
        // setjmp is made.
        [[noreturn]] void PngError(png_structp png, png_const_charp message)
        {
            ReportPngError(message);
            png_longjmp(png, 1);
        }
        // Replaces libpng's default, which prints warnings to stderr; decoding goes on.
        void PngWarning(png_structp, png_const_charp) {}

        void PngRead(png_structp png, png_bytep out, png_size_t n)
        {
            auto& job = *static_cast<Job*>(png_get_io_ptr(png));
            // Compared with what is left rather than by adding n to the offset, so a huge n cannot
            // wrap around. The offset never exceeds the size, so the subtraction cannot wrap
            // either.
            if (n > job.file.size() - job.offset)
            {
                FailImage("truncated PNG data");
                png_error(png, "short");
            }
            std::memcpy(out, job.file.data() + job.offset, n);
            job.offset += n;
        }

        // The format of the PNG kind, with the transforms that make its bytes: 16-bit grey as
        // R16, other 16-bit kinds as R16G16B16A16, everything else as B8G8R8A8. A tRNS chunk
        // becomes alpha; no gamma is applied.
        int PlanPng(png_structp png, png_infop info)
        {
            // The file's own depth and type, read before any transform. The choices below depend
            // on them: 2-bit grey without tRNS is widened to 8 bits, spread to three channels, and
            // given a filler, making 4 bytes a pixel.
            const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
            const bool key = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
            if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
            if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
            if (key) png_set_tRNS_to_alpha(png);
            if (depth == 16)
            {
                // PNG stores 16-bit samples high byte first; the texture formats want the low byte
                // first.
                png_set_swap(png);
                if (type == PNG_COLOR_TYPE_GRAY && !key) return R16Unorm;
            }
            // Palette types carry the colour bit, so only grey and grey with alpha are spread to
            // three channels here.
            if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
            // Only the 8-bit result is in B, G, R order; the 16-bit one keeps R, G, B.
            if (depth < 16) png_set_bgr(png);
            // Images with neither an alpha channel nor tRNS get an opaque fourth channel, 0xFFFF
            // or 0xFF by depth.
            if (!(type & PNG_COLOR_MASK_ALPHA) && !key) png_set_filler(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
            return depth == 16 ? R16G16B16A16Unorm : TEXTURE_BGRA;
        }

        DirectResult RunPng(Job& job)
        {
            png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
            if (!png) return DirectResult::Failed;
            png_infop info = png_create_info_struct(png);
            if (!info)
            {
                png_destroy_read_struct(&png, nullptr, nullptr);
                return DirectResult::Failed;
            }
            // Errors in the libpng calls below land here a second time, with a nonzero value. png
            // and info are set before this point and not changed after it, so they can still be
            // destroyed. Pixels already allocated are left to Run.
            if (setjmp(png_jmpbuf(png)))
            {
                png_destroy_read_struct(&png, &info, nullptr);
                return DirectResult::Failed;
            }
            png_set_read_fn(png, &job, PngRead);
            // Lifts libpng's own limit on the sides so that ImageSidesAllowed decides, while the
            // sides still fit an int.
            png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
#ifdef PNG_IGNORE_ADLER32
            // The chunks' CRCs already cover the compressed data.
            png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
            png_read_info(png, info);
            job.width = int(png_get_image_width(png, info));
            job.height = int(png_get_image_height(png, info));
            job.format = PlanPng(png, info);
            // Must come before Allocate, so that a header claiming huge sides costs no pixel
            // memory.
            if (!ImageSidesAllowed(png_get_image_width(png, info), png_get_image_height(png, info)))
            {
                png_destroy_read_struct(&png, &info, nullptr);
                return DirectResult::Failed;
            }
            // Makes png_read_image go through all passes of an interlaced file; it has to be set
            // before the info is updated.
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            // libpng writes whole rows by its own count, so a row longer than the buffer's would
            // overrun it. 16-bit grey 100 pixels wide, for example, must give 200 bytes.
            if (png_get_rowbytes(png, info) != std::size_t(job.width) * std::size_t(FormatBytes(job.format)) || !Allocate(job))
            {
                png_destroy_read_struct(&png, &info, nullptr);
                return DirectResult::Failed;
            }
            // Decoding ends with the image rows; png_read_end is not called, so chunks after the
            // image data are not parsed.
            png_read_image(png, job.rows.data());
            png_destroy_read_struct(&png, &info, nullptr);
            return DirectResult::Decoded;
        }

        // JPEG.

        struct JpegError
        {
            // Must stay the first member: the handlers get a pointer to the manager and cast it
            // back to JpegError to find the jump buffer.
            jpeg_error_mgr manager;
            std::jmp_buf jump;
        };

        // Kept apart from JpegExit so that its string is destroyed before the longjmp.
        void ReportJpegError(j_common_ptr info)
        {
            char text[JMSG_LENGTH_MAX] = {};
            info->err->format_message(info, text);
            FailImage(std::string("bad JPEG data: ") + text);
        }

        [[noreturn]] void JpegExit(j_common_ptr info)
        {
            ReportJpegError(info);
            std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
        }

        // Warnings pass, as djpeg passes them, except the end of the data before the image's
        // end: libjpeg would fill the rest with grey.
        void JpegWarning(j_common_ptr info, int level)
        {
            // Negative levels are warnings, others are trace messages; both are otherwise dropped
            // without printing.
            if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
            {
                FailImage("truncated JPEG data");
                std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
            }
        }

        // The orientation of the first EXIF block's first image (1 to 8), 1 without one.
        int JpegOrientation(const jpeg_decompress_struct& info)
        {
            for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
            {
                // 14 bytes are the 6 of the signature and the 8 of the TIFF header, so the byte
                // order mark and the directory offset can be read without further checks.
                if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
                const std::uint8_t* tiff = m->data + 6;
                const std::size_t n = m->data_length - 6;
                const bool little = tiff[0] == 'I' && tiff[1] == 'I';
                if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
                auto u16 = [&](std::size_t at) {
                    return little ? unsigned(tiff[at]) | unsigned(tiff[at + 1]) << 8 : unsigned(tiff[at]) << 8 | tiff[at + 1];
                };
                auto u32 = [&](std::size_t at) { return little ? u16(at) | std::uint32_t(u16(at + 2)) << 16 : std::uint32_t(u16(at)) << 16 | u16(at + 2); };
                const std::uint32_t ifd = u32(4);
                // Offsets count from the TIFF header. n is at least 8 here, so n - 2 cannot wrap,
                // and the 2-byte entry count is sure to lie inside the block.
                if (ifd > n - 2) return 1;
                const unsigned count = u16(ifd);
                for (unsigned i = 0; i < count; ++i)
                {
                    // Entries of 12 bytes follow the 2-byte count: with the directory at 8, the
                    // first is at 10 and the second at 22.
                    const std::size_t entry = std::size_t(ifd) + 2 + std::size_t(i) * 12;
                    // The count is the file's claim and may promise more entries than the block
                    // holds.
                    if (entry + 12 > n) return 1;
                    // Orientation, a SHORT held in the entry itself.
                    if (u16(entry) == 0x0112 && u16(entry + 2) == 3)
                    {
                        // A SHORT fills the first two of the entry's four value bytes in either
                        // byte order, so one offset serves both.
                        const unsigned value = u16(entry + 8);
                        return value >= 1 && value <= 8 ? int(value) : 1;
                    }
                }
                return 1;
            }
            return 1;
        }

        // CMYK pixels (as stored: Adobe's files hold them inverted) to B, G, R, A as djpeg turns
        // them into RGB: each of C, M, Y times K / 255, rounded.
        void CmykToBgra(Job& job)
        {
            std::uint8_t* p = job.pixels->Data();
            for (std::uint64_t i = 0, n = std::uint64_t(job.width) * std::uint64_t(job.height); i < n; ++i, p += 4)
            {
                // All four are read before any is written, as the result replaces them in place.
                // Doubling and adding 255 rounds to nearest: y = 200 and k = 128 give (51200 +
                // 255) / 510 = 100, for 100.39.
                const unsigned c = p[0], m = p[1], y = p[2], k = p[3];
                p[0] = std::uint8_t((2 * y * k + 255) / 510);
                p[1] = std::uint8_t((2 * m * k + 255) / 510);
                p[2] = std::uint8_t((2 * c * k + 255) / 510);
                p[3] = 255;
            }
        }

        DirectResult RunJpeg(Job& job)
        {
            jpeg_decompress_struct info;
            JpegError error;
            info.err = jpeg_std_error(&error.manager);
            error.manager.error_exit = JpegExit;
            error.manager.emit_message = JpegWarning;
            jpeg_create_decompress(&info);
            if (setjmp(error.jump))
            {
                jpeg_destroy_decompress(&info);
                return DirectResult::Failed;
            }
            jpeg_mem_src(&info, job.file.data(), static_cast<unsigned long>(job.file.size()));
            // Must precede jpeg_read_header, which otherwise skips the EXIF marker without keeping
            // it. 0xFFFF is enough for a marker of any length.
            jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
            jpeg_read_header(&info, TRUE);
            // CMYK and YCCK are decoded to CMYK and turned into RGB below, as djpeg does.
            const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
            // Checked before jpeg_start_decompress, where libjpeg takes its working memory for the
            // image.
            if (!ImageSidesAllowed(info.image_width, info.image_height))
            {
                jpeg_destroy_decompress(&info);
                return DirectResult::Failed;
            }
            // The saved markers belong to info and are gone once it is destroyed.
            job.orientation = JpegOrientation(info);
            // libjpeg-turbo's defaults, as djpeg decodes: the accurate transform, fancy upsampling.
            info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
            jpeg_start_decompress(&info);
            job.width = int(info.output_width);
            job.height = int(info.output_height);
            job.format = TEXTURE_BGRA;
            // Both output colour spaces have 4 bytes a pixel, so CMYK fits the B8G8R8A8 buffer and
            // can be converted there.
            if (info.output_components != 4 || !Allocate(job))
            {
                jpeg_destroy_decompress(&info);
                return DirectResult::Failed;
            }
            while (info.output_scanline < info.output_height)
            {
                const JDIMENSION at = info.output_scanline;
                // A call may deliver fewer rows than asked for, so each one resumes at
                // output_scanline. No rows at all counts as an error, since the loop would
                // otherwise never end.
                if (jpeg_read_scanlines(&info, job.rows.data() + at, info.output_height - at) == 0)
                    JpegExit(reinterpret_cast<j_common_ptr>(&info));
            }
            jpeg_finish_decompress(&info);
            jpeg_destroy_decompress(&info);
            if (cmyk) CmykToBgra(job);
            return DirectResult::Decoded;
        }
    }

    namespace
    {
        // Shared frame of both decoders: only the decode function differs.
        DirectResult Run(std::span<const std::uint8_t> file, DecodedImage& image, DirectResult (*decode)(Job&))
        {
            Job job;
            job.file = file;
            DirectResult result = decode(job);
            if (result != DirectResult::Decoded) Release(job);
            return Finish(job, result, image);
        }
    }

    // RunPng leaves the orientation at 1, so only JPEG images are ever turned.
    DirectResult DecodePngDirect(std::span<const std::uint8_t> file, DecodedImage& image) { return Run(file, image, RunPng); }
    DirectResult DecodeJpegDirect(std::span<const std::uint8_t> file, DecodedImage& image) { return Run(file, image, RunJpeg); }
}
