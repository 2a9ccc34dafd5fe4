// What a script's process loads: the window, drawing, icon and font libraries wait for the
// first call that needs them, and work from there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RunnerSupport.h"

using Korvelund::Testing::RunInRunner;

namespace
{
    // Prints the libraries of interest that the runner's process has mapped, after the script's
    // own lines.
    const char* const listLoaded = R"(
        local function loaded()
            local f = io.open('/proc/self/maps') local maps = f:read('a') f:close()
            local names = {}
            for _, lib in ipairs({'libX11.so', 'libX11-xcb.so', 'libxcb.so', 'libxkbcommon.so', 'libcairo.so', 'libpango-1.0.so', 'librsvg-2.so', 'libxml2.so',
                                  'libfreetype.so', 'libglib-2.0.so'}) do
                if maps:find('/' .. lib, 1, true) then names[#names + 1] = lib end
            end
            return table.concat(names, ' ')
        end
    )";

    struct Case
    {
        const char* what;
        std::string script;
        const char* loaded; // after the script, printed as "loaded: ..."
        bool needsDisplay;
        const char* printed = ""; // a line the script prints too
    };
}

TEST(Startup, EachLibraryGroupLoadsOnlyWhenAScriptFirstNeedsIt)
{
#if !KORVELUND_LAZY_BINDING
    GTEST_SKIP() << "the libraries are linked directly in this build";
#endif
    const std::string fonts = std::string(KORVELUND_FIXTURES) + "/fonts/SubsetABEW.ttf";
    const Case cases[] = {
        {"an empty script", "", "", false},
        {"a window", R"(
            local w = CreateWindow('one', 0, 0, 200, 100, GetDisplays()[1])
            assert(w and w:GetSize().x > 0)
        )", "libX11.so libX11-xcb.so libxcb.so", true},
        {"a glyph", "local g = LoadFont('" + fonts + "'):GetGlyph('A', 20)\nassert(g and g.size.x > 0 and g.size.y > 0)\n",
         "libfreetype.so", false},
        // librsvg draws through cairo and pango, which bring their own libraries (X11's among them).
        {"an icon", R"(
            local f = io.open('icon.svg', 'w')
            f:write("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8' fill='#ff0000'/></svg>")
            f:close()
            local p = LoadIcon('icon.svg'):Rasterize(1)
            print(string.format('pixel: %x', p:ReadPixel(2, 2)))
        )", "libX11.so libxcb.so libcairo.so libpango-1.0.so librsvg-2.so libxml2.so libfreetype.so libglib-2.0.so", false,
         "pixel: ff0000ff\n"},
    };
    for (const Case& c : cases)
    {
        if (c.needsDisplay && !std::getenv("DISPLAY")) continue;
        std::string out;
        const std::string script = std::string(listLoaded) + "print('before: ' .. loaded())\n" + c.script +
                                   "\nprint('loaded: ' .. loaded())\n";
        ASSERT_EQ(RunInRunner(script, &out), 0) << c.what << "\n" << out;
        EXPECT_NE(out.find("before: \n"), std::string::npos) << c.what << "\n" << out;
        EXPECT_NE(out.find(std::string("loaded: ") + c.loaded + "\n"), std::string::npos) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.what << "\n" << out;
    }
}
