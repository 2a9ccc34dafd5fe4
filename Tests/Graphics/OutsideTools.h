// The outside programs some graphics tests compare with: Pillow, ImageMagick and glslang. Each is
// looked for where the system installs it; tests skip with a message when it is missing.
#pragma once
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace Korvelund::Testing
{
    // A Python interpreter with Pillow, or "".
    inline std::string PillowPython()
    {
        for (const char* python : {"/usr/bin/python3", "python3"})
        {
            const std::string probe = std::string(python) + " -c 'import PIL.DdsImagePlugin' >/dev/null 2>&1";
            if (std::system(probe.c_str()) == 0) return python;
        }
        return "";
    }

    // ImageMagick's convert, or "".
    inline std::string ImageMagickConvert()
    {
        for (const char* convert : {"/usr/bin/convert", "/usr/bin/convert-im6.q16"})
            if (access(convert, X_OK) == 0 && std::system((std::string(convert) + " -version 2>/dev/null | grep -q ImageMagick").c_str()) == 0)
                return convert;
        return "";
    }

    // glslang's reference compiler, or "".
    inline std::string GlslangValidator()
    {
        for (const char* tool : {"/usr/bin/glslangValidator", "/usr/local/bin/glslangValidator"})
            if (access(tool, X_OK) == 0) return tool;
        return "";
    }
}
