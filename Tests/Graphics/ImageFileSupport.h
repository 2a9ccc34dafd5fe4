// Image files for the image-file tests: made by ImageMagick in a scratch folder, read back as
// bytes. Tests skip, with a message, where ImageMagick is missing (Scripts/setup installs it).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace Korvelund::Testing
{
    // ImageMagick's convert, or "" (a command of that name that is not ImageMagick does not count).
    inline const std::string& Magick()
    {
        static const std::string tool = [] {
            for (const char* name : {"convert-im6.q16", "magick", "convert"})
            {
                const std::string probe = std::string(name) + " -version 2>/dev/null | grep -q ImageMagick";
                if (std::system(probe.c_str()) == 0) return std::string(name);
            }
            return std::string();
        }();
        return tool;
    }

    // A folder removed with its files at the end of the test.
    struct ScratchFolder
    {
        ScratchFolder()
        {
            char name[] = "/tmp/korvelund-images-XXXXXX";
            if (mkdtemp(name)) path = name;
        }
        ~ScratchFolder()
        {
            if (!path.empty()) (void)std::system(("rm -rf '" + path + "'").c_str());
        }
        std::string operator/(const std::string& name) const { return path + "/" + name; }
        std::string path;
    };

    inline std::vector<std::uint8_t> FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Runs ImageMagick with the arguments (the last one names the output); true when it made the file.
    inline bool MakeImage(const std::string& arguments, const std::string& output)
    {
        if (Magick().empty()) return false;
        const std::string command = Magick() + " " + arguments + " '" + output + "' 2>/dev/null";
        return std::system(command.c_str()) == 0 && access(output.substr(output.find(':') + 1).c_str(), R_OK) == 0;
    }

    // ImageMagick arguments for a PNG of every colour type, bit depth, tRNS key and interlace:
    // the output (with ImageMagick's PNG sub-format where one is needed), then the arguments
    // that draw the picture in that kind.
    inline std::vector<std::pair<std::string, std::string>> PngKinds(const std::string& picture)
    {
        const std::string alpha = " -alpha set -channel A -fx 'i/w' +channel";
        return {
            {"PNG24:rgb.png", picture},
            {"PNG32:rgba.png", picture + alpha},
            {"PNG8:palette.png", picture + " -colors 200"},
            {"PNG8:palette-key.png", picture + " -colors 200 -alpha set -channel A -fx 'i<10?0:1' +channel"},
            {"grey1.png", picture + " -colorspace Gray -depth 1 -define png:bit-depth=1 -define png:color-type=0"},
            {"grey2.png", picture + " -colorspace Gray -depth 2 -define png:bit-depth=2 -define png:color-type=0"},
            {"grey4.png", picture + " -colorspace Gray -depth 4 -define png:bit-depth=4 -define png:color-type=0"},
            {"grey8.png", picture + " -colorspace Gray -define png:bit-depth=8 -define png:color-type=0"},
            {"grey-alpha8.png", picture + " -colorspace Gray -alpha set -channel A -fx 'j/h' +channel -define png:color-type=4"},
            {"grey-key.png", picture + " -colorspace Gray -fill black -draw 'rectangle 0,0 5,5' -transparent black -define png:color-type=0 -define png:bit-depth=8"},
            {"rgb-key.png", picture + " -fill red -draw 'rectangle 0,0 9,9' -transparent red -define png:color-type=2"},
            {"grey16.png", picture + " -colorspace Gray -depth 16 -define png:color-type=0"},
            {"grey-alpha16.png", picture + " -colorspace Gray" + alpha + " -depth 16 -define png:color-type=4"},
            {"grey-key16.png", picture + " -colorspace Gray -depth 16 -transparent black -define png:color-type=0"},
            {"rgb-key16.png", picture + " -depth 16 -fill red -draw 'rectangle 0,0 9,9' -transparent red -define png:color-type=2"},
            {"PNG48:rgb48.png", picture + " -depth 16"},
            {"PNG64:rgba64.png", picture + alpha + " -depth 16"},
            {"interlaced.png", picture + " -interlace PNG"},
            {"PNG32:interlaced-rgba.png", picture + alpha + " -interlace PNG"},
        };
    }

    // ImageMagick's reading of one pixel as "r,g,b,a" in 8 bits, or "".
    inline std::string MagickPixel(const std::string& path, int x, int y)
    {
        const std::string command = Magick() + " '" + path + "' -alpha on -depth 8 -format '%[fx:int(255*p{" + std::to_string(x) +
                                    "," + std::to_string(y) + "}.r+0.5)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                    std::to_string(y) + "}.g+0.5)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                    std::to_string(y) + "}.b+0.5)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                    std::to_string(y) + "}.a+0.5)]' info: 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return "";
        std::string text;
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe)) text += chunk;
        pclose(pipe);
        return text;
    }
}

#define SKIP_WITHOUT_MAGICK()                                                                              \
    do                                                                                                     \
    {                                                                                                      \
        if (Korvelund::Testing::Magick().empty())                                                          \
            GTEST_SKIP() << "ImageMagick is missing: the image files of this test cannot be made";        \
    } while (0)
