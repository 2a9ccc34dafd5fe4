// OpenEXR files read through OpenEXR itself over a stream that ends where the bytes end:
// FreeImage's own stream lets a forged header read on past the end of the file for ever.
#include <OpenEXR/IexBaseExc.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>

#include <cstring>

#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/TextureFormat.h"

namespace Korvelund::Codecs
{
    namespace
    {
        // These two and TEXTURE_RGBA32 are the formats a file can decode into: one, three or four
        // floats a pixel.
        constexpr int R32Float = 100, R32G32B32Float = 106;

        // Hands OpenEXR the caller's bytes, which are not copied and must outlive the stream. The
        // position never passes the end of the span: Take and seekg check before they move it, and
        // report bad input by throwing, which DecodeExrDirect turns into Failed.
        class BytesStream : public Imf::IStream
        {
        public:
            explicit BytesStream(std::span<const std::uint8_t> file) : Imf::IStream("image file"), file(file) {}

            bool isMemoryMapped() const override { return true; }
            char* readMemoryMapped(int n) override
            {
                Take(n);
                // Take has already moved the position on, so the block starts n bytes back. The
                // cast only meets the interface's type; the bytes belong to the caller and are
                // const.
                return const_cast<char*>(reinterpret_cast<const char*>(file.data() + position - std::size_t(n)));
            }
            bool read(char c[], int n) override
            {
                Take(n);
                std::memcpy(c, file.data() + position - std::size_t(n), std::size_t(n));
                // OpenEXR expects false once the last byte has been read, which is no error; a
                // read that asks for too much throws in Take.
                return position < file.size();
            }
            std::uint64_t tellg() override { return position; }
            void seekg(std::uint64_t to) override
            {
                // Seeking to exactly the end is allowed; the next read of a byte or more then
                // throws.
                if (to > file.size()) throw Iex::InputExc("Seek past the end of the file.");
                position = std::size_t(to);
            }

        private:
            void Take(int n)
            {
                // Compares with the bytes left instead of adding to the position, so nothing can
                // overflow. With 10 bytes and position 8, n = 3 is more than the 2 left and
                // throws.
                if (n < 0 || std::size_t(n) > file.size() - position) throw Iex::InputExc("Unexpected end of file.");
                position += std::size_t(n);
            }

            std::span<const std::uint8_t> file;
            std::size_t position = 0;
        };

        // A channel read as floats: half or float, not subsampled.
        const Imf::Channel* Usable(const Imf::ChannelList& channels, const char* name)
        {
            const Imf::Channel* channel = channels.findChannel(name);
            // Unsigned integer channels are refused. Half samples are widened by OpenEXR, since
            // the slices below ask for FLOAT.
            if (!channel || (channel->type != Imf::HALF && channel->type != Imf::FLOAT)) return nullptr;
            if (channel->xSampling != 1 || channel->ySampling != 1) return nullptr;
            return channel;
        }
    }

    // FreeImage's choices: red, green and blue (with alpha when there is one) as three or four
    // floats; a file of one channel as one float. Other channel sets are refused.
    DirectResult DecodeExrDirect(std::span<const std::uint8_t> file, DecodedImage& image)
    {
        try
        {
            BytesStream stream(file);
            // The 0 means no extra threads. The stream is declared first so that it outlives the
            // input that reads from it.
            Imf::InputFile input(stream, 0);
            const Imath::Box2i window = input.header().dataWindow();
            // The data window includes both its corners, hence the + 1: from -5 to 4 is 10 pixels.
            // The 64-bit sum keeps far-apart corners from overflowing an int.
            const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
            const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
            // Bounding each side first keeps the product within 64 bits and lets both sides fit
            // the int fields of the image.
            if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
                std::uint64_t(width) * std::uint64_t(height) > ImageFilePixelLimit())
                return DirectResult::Failed;
            const Imf::ChannelList& channels = input.header().channels();
            std::vector<const char*> names;
            // Channels beside a usable R, G and B are ignored, and an unusable A is dropped,
            // leaving three floats.
            if (Usable(channels, "R") && Usable(channels, "G") && Usable(channels, "B"))
            {
                names = {"R", "G", "B"};
                if (Usable(channels, "A")) names.push_back("A");
            }
            else
            {
                auto first = channels.begin(), second = first;
                // The test for an empty list must come first, as the step to the second channel is
                // only valid when there is a first.
                if (first == channels.end() || ++second != channels.end() || !Usable(channels, first.name()))
                    return DirectResult::Failed;
                names = {first.name()};
            }
            const int format = names.size() == 4 ? TEXTURE_RGBA32 : names.size() == 3 ? R32G32B32Float : R32Float;
            const std::size_t pixelbytes = names.size() * sizeof(float);
            auto pixels = CreateBuffer(std::uint64_t(width) * std::uint64_t(height) * pixelbytes);
            std::memset(pixels->Data(), 0, std::size_t(pixels->GetSize()));
            Imf::FrameBuffer frame;
            // The channels are interleaved: with R, G and B, G starts at byte 4 of each 12-byte
            // pixel. Make takes the window so that its top left corner, which need not be 0, 0,
            // lands on the first pixel.
            for (std::size_t c = 0; c < names.size(); ++c)
                frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, pixels->Data() + c * sizeof(float), window, pixelbytes,
                                                        pixelbytes * std::size_t(width)));
            input.setFrameBuffer(frame);
            input.readPixels(window.min.y, window.max.y);
            image.width = int(width);
            image.height = int(height);
            image.format = format;
            image.pixels = std::move(pixels);
            return DirectResult::Decoded;
        }
        catch (const std::exception&)
        {
            return DirectResult::Failed;
        }
    }
}
