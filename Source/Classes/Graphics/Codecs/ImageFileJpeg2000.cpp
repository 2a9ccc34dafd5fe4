// JPEG 2000 codestreams and JP2 files through OpenJPEG, as opj_decompress reads them: the
// JP2 palette and channel definitions applied, signed samples offset by half their range,
// components that share a coarser grid read at its size, others at their nearest point, YCC
// turned into RGB. Up to 8 bits
// a sample decode into B8G8R8A8, deeper ones into R16 (grey) or R16G16B16A16, every depth
// scaled to the full range of its format. The sides are checked against the pixel limit
// before anything is decoded.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics/Codecs/ImageFailure.h"
#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/TextureFormat.h"

namespace Korvelund::Codecs
{
    namespace
    {
        constexpr int R16Unorm = 70, R16G16B16A16Unorm = 91;

        // The read position shared by the three stream callbacks; it never exceeds the file's
        // size, so the subtractions in them cannot wrap.
        struct Source
        {
            std::span<const std::uint8_t> file;
            std::size_t at = 0;
        };

        OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T n, void* data)
        {
            auto& s = *static_cast<Source*>(data);
            const std::size_t left = s.file.size() - s.at;
            // OpenJPEG takes -1, not 0, as the end of the stream. A shorter read than asked for is
            // fine while bytes remain.
            if (left == 0) return OPJ_SIZE_T(-1);
            const std::size_t k = std::min<std::size_t>(n, left);
            std::memcpy(buffer, s.file.data() + s.at, k);
            s.at += k;
            return k;
        }
        OPJ_OFF_T Skip(OPJ_OFF_T n, void* data)
        {
            auto& s = *static_cast<Source*>(data);
            if (n < 0) return -1;
            // A skip past the end stops there and reports the bytes really skipped: 25 asked with
            // 10 left gives 10.
            const std::size_t k = std::min<std::size_t>(std::size_t(n), s.file.size() - s.at);
            s.at += k;
            return OPJ_OFF_T(k);
        }
        OPJ_BOOL Seek(OPJ_OFF_T n, void* data)
        {
            auto& s = *static_cast<Source*>(data);
            if (n < 0 || std::uint64_t(n) > s.file.size()) return OPJ_FALSE;
            s.at = std::size_t(n);
            return OPJ_TRUE;
        }

        // Keeps only the first message, as later ones tend to follow from it, and trims the line
        // end the library adds. The data pointer is the caller's reason string.
        void OnError(const char* message, void* data)
        {
            auto& reason = *static_cast<std::string*>(data);
            if (!reason.empty()) return;
            reason = message;
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
        }
        void Quiet(const char*, void*) {}

        // Frees whatever was created on every way out of the decoder; a handle not reached yet is
        // null and is skipped. The image's samples are used until the last pixel is written, so
        // this must live that long.
        struct Handles
        {
            opj_codec_t* codec = nullptr;
            opj_stream_t* stream = nullptr;
            opj_image_t* image = nullptr;
            ~Handles()
            {
                if (image) opj_image_destroy(image);
                if (stream) opj_stream_destroy(stream);
                if (codec) opj_destroy_codec(codec);
            }
        };

        // The general text is used only when OnError has not already stored the library's own
        // message.
        DirectResult Fail(std::string& reason, std::string text)
        {
            if (reason.empty()) reason = std::move(text);
            return DirectResult::Failed;
        }
    }

    DirectResult DecodeJpeg2000Direct(std::span<const std::uint8_t> file, DecodedImage& image, std::string& reason)
    {
        // A JP2 file starts with its signature box, a codestream with SOC and SIZ.
        static constexpr std::uint8_t signature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
        const bool jp2 = file.size() >= 8 && std::memcmp(file.data(), signature, 8) == 0;
        // Other bytes give NotHandled, not Failed, and leave the reason alone. The size tests come
        // before the bytes are looked at.
        if (!jp2 && !(file.size() >= 4 && file[0] == 0xFF && file[1] == 0x4F && file[2] == 0xFF && file[3] == 0x51))
            return DirectResult::NotHandled;
        Source source{file, 0};
        Handles h;
        h.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        if (!h.codec) return Fail(reason, "out of memory");
        // Set before the decoder is set up, so that errors from every later step reach the reason.
        opj_set_error_handler(h.codec, OnError, &reason);
        opj_set_warning_handler(h.codec, Quiet, nullptr);
        opj_set_info_handler(h.codec, Quiet, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(h.codec, &parameters)) return Fail(reason, "JPEG 2000 decoder does not start");
        h.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
        if (!h.stream) return Fail(reason, "out of memory");
        // No free function is given, because the source is a local variable that the library must
        // not release.
        opj_stream_set_user_data(h.stream, &source, nullptr);
        opj_stream_set_user_data_length(h.stream, file.size());
        opj_stream_set_read_function(h.stream, Read);
        opj_stream_set_skip_function(h.stream, Skip);
        opj_stream_set_seek_function(h.stream, Seek);
        if (!opj_read_header(h.stream, h.codec, &h.image) || !h.image)
            return Fail(reason, "JPEG 2000 header does not decode");
        const opj_image_t& header = *h.image;
        // Checked before the sides are worked out: they are unsigned, and a reversed corner would
        // wrap to a huge size.
        if (header.x1 <= header.x0 || header.y1 <= header.y0) return Fail(reason, "JPEG 2000 image has no pixels");
        if (!ImageSidesAllowed(header.x1 - header.x0, header.y1 - header.y0)) return DirectResult::Failed;
        if (header.numcomps < 1) return Fail(reason, "JPEG 2000 image has no components");
        if (!opj_decode(h.codec, h.stream, h.image) || !opj_end_decompress(h.codec, h.stream))
            return Fail(reason, "JPEG 2000 data does not decode");
        // The component count is read again after decoding, since applying a JP2 palette can
        // change it.
        const opj_image_t& im = *h.image;
        std::uint32_t width = im.x1 - im.x0, height = im.y1 - im.y0;

        // Colour and alpha components: the first alpha by its channel definition, else a second
        // component of grey or a fourth of colour.
        const int count = int(im.numcomps);
        for (int c = 0; c < count; ++c)
        {
            const opj_image_comp_t& comp = im.comps[c];
            // The code below relies on these: dx and dy are divisors, w - 1 and h - 1 are clamping
            // bounds, and prec sets the shifts. Even a component that ends up unused must pass.
            if (!comp.data || comp.w < 1 || comp.h < 1 || comp.prec < 1 || comp.prec > 31 || comp.dx < 1 || comp.dy < 1)
                return Fail(reason, "JPEG 2000 component " + std::to_string(c) + " has no samples");
        }
        int alpha = -1;
        for (int c = 0; c < count && alpha < 0; ++c)
            if (im.comps[c].alpha) alpha = c;
        // A lone component is grey, whatever its channel definition says.
        if (count == 1) alpha = -1;
        // The first three components other than alpha, in file order. One component, or more with
        // one taken as alpha, always leaves at least colours[0].
        std::vector<int> colours;
        for (int c = 0; c < count && colours.size() < 3; ++c)
            if (c != alpha) colours.push_back(c);
        // Two colours make no RGB, so the first is kept as grey. A file of two components with no
        // alpha marked thus becomes grey, and the next line takes component 1 as its alpha.
        if (colours.size() == 2) colours.pop_back();
        if (alpha < 0 && colours.size() == 1 && count == 2) alpha = 1;
        if (alpha < 0 && colours.size() == 3 && count >= 4) alpha = 3;
        const bool grey = colours.size() == 1;
        const bool ycc = !grey && (im.color_space == OPJ_CLRSPC_SYCC || im.color_space == OPJ_CLRSPC_EYCC);
        // Components that all share one coarser grid make the image at their size, as
        // opj_decompress writes it; others are sampled at the nearest point of theirs.
        bool shared = true;
        for (int c = 1; c < count; ++c)
            shared = shared && im.comps[c].dx == im.comps[0].dx && im.comps[c].dy == im.comps[0].dy &&
                     im.comps[c].w == im.comps[0].w && im.comps[c].h == im.comps[0].h;
        // With dx = dy = 2 on all components, a 100 x 100 image comes out as 50 x 50. A lone
        // component counts as shared.
        if (shared && (im.comps[0].dx > 1 || im.comps[0].dy > 1))
        {
            width = im.comps[0].w;
            height = im.comps[0].h;
        }
        // Only the components in use decide the depth, and a deep alpha alone is enough to choose
        // 16 bits.
        bool deep = false;
        for (int c : colours) deep = deep || im.comps[c].prec > 8;
        if (alpha >= 0) deep = deep || im.comps[alpha].prec > 8;
        // Deep grey with alpha takes four channels, with the grey repeated in the first three.
        const int format = !deep ? TEXTURE_BGRA : grey && alpha < 0 ? R16Unorm : R16G16B16A16Unorm;
        const std::size_t bytes = std::size_t(FormatBytes(format));
        auto pixels = CreateBuffer(std::uint64_t(width) * height * bytes);
        std::uint8_t* out = pixels->Data();

        // Each output channel's component: where its samples lie on the image grid and how they
        // widen to the output's range (255 or 65535).
        struct Channel
        {
            // Null for a missing alpha, which then stays opaque.
            const opj_image_comp_t* comp = nullptr;
            std::int64_t offset = 0, top = 1;
            bool plain = false; // one sample per pixel, at the image's origin
        };
        const std::int64_t range = format == TEXTURE_BGRA ? 255 : 65535;
        Channel channels[4];
        // Grey feeds red, green and blue alike; colours[1] and colours[2] exist only when the
        // image is not grey.
        const int sources[4] = {colours[0], grey ? colours[0] : colours[1], grey ? colours[0] : colours[2], alpha};
        for (int k = 0; k < 4; ++k)
        {
            if (sources[k] < 0) continue;
            const opj_image_comp_t& comp = im.comps[sources[k]];
            channels[k].comp = &comp;
            channels[k].top = (std::int64_t(1) << comp.prec) - 1;
            // Signed 8-bit samples of -128 to 127 become 0 to 255.
            channels[k].offset = comp.sgnd ? std::int64_t(1) << (comp.prec - 1) : 0;
            channels[k].plain = shared || (comp.dx == 1 && comp.dy == 1 && comp.x0 == im.x0 && comp.y0 == im.y0 &&
                                           comp.w >= width && comp.h >= height);
        }
        // Returns one sample scaled to 0..range; the channel must have a component.
        auto sample = [&](const Channel& ch, std::uint32_t x, std::uint32_t y) {
            const opj_image_comp_t& comp = *ch.comp;
            std::size_t at;
            if (ch.plain)
                at = std::size_t(y) * comp.w + x;
            else
            {
                // Goes from the pixel to the image grid, then to the component's own grid,
                // rounding down: with dx = 2 and both origins 0, pixels 6 and 7 read sample 3. The
                // clamp keeps edge pixels inside the component.
                const std::int64_t cx = std::clamp<std::int64_t>(std::int64_t((im.x0 + x) / comp.dx) - comp.x0, 0, comp.w - 1);
                const std::int64_t cy = std::clamp<std::int64_t>(std::int64_t((im.y0 + y) / comp.dy) - comp.y0, 0, comp.h - 1);
                at = std::size_t(cy) * comp.w + std::size_t(cx);
            }
            const std::int64_t v = std::clamp<std::int64_t>(std::int64_t(comp.data[at]) + ch.offset, 0, ch.top);
            // Adding half of top rounds to nearest: a 5-bit 16 gives (16 * 255 + 15) / 31 = 132.
            return ch.top == range ? v : (v * range + ch.top / 2) / ch.top;
        };
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
            {
                // Alpha starts at full range, so an image without alpha is opaque.
                std::int64_t v[4] = {0, 0, 0, range};
                for (int k = 0; k < 4; ++k)
                    if (channels[k].comp) v[k] = sample(channels[k], x, y);
                if (ycc)
                {
                    // Works on fractions of the range, so both depths share the same factors, with
                    // chroma centred on 0. In 8 bits, Y 128, Cb 128, Cr 255 gives red 255
                    // (clamped), green 37, blue 129. Alpha is not touched.
                    const double r = double(range), luma = double(v[0]) / r, cb = double(v[1]) / r - 0.5, cr = double(v[2]) / r - 0.5;
                    v[0] = std::lround(std::clamp(luma + 1.402 * cr, 0.0, 1.0) * r);
                    v[1] = std::lround(std::clamp(luma - 0.344136 * cb - 0.714136 * cr, 0.0, 1.0) * r);
                    v[2] = std::lround(std::clamp(luma + 1.772 * cb, 0.0, 1.0) * r);
                }
                std::uint8_t* o = out + (std::size_t(y) * width + x) * bytes;
                // The values are held as R, G, B, A, so red and blue swap places here.
                if (format == TEXTURE_BGRA)
                    o[0] = std::uint8_t(v[2]), o[1] = std::uint8_t(v[1]), o[2] = std::uint8_t(v[0]), o[3] = std::uint8_t(v[3]);
                else
                    for (std::size_t k = 0; k < bytes / 2; ++k)
                    {
                        // R16 writes just v[0], the four-channel format all of v. The copy avoids
                        // writing 16-bit values through a byte pointer.
                        const std::uint16_t s16 = std::uint16_t(v[k]);
                        std::memcpy(o + 2 * k, &s16, 2);
                    }
            }
        // The caller's image is filled only here, so a failed decode leaves it as it was.
        image.width = int(width);
        image.height = int(height);
        image.format = format;
        image.pixels = std::move(pixels);
        return DirectResult::Decoded;
    }
}
