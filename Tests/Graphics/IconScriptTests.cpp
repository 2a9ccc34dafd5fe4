// Icons from scripts: LoadIcon, the size, Rasterize and SetColor in their forms, shapes and errors.
#include "Files/TempFolder.h"
#include "LuaTestSupport.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Each test gets its own fixture object, so a fresh Lua state and a freshly written icon.svg;
    // a colour set by one script cannot reach the next.
    class IconScriptTest : public KorvelundTest::TempFolderTest
    {
    protected:
        void SetUp() override
        {
            // The base set-up comes first, since Put and the relative names in the scripts rely on
            // the temporary folder.
            TempFolderTest::SetUp();
            Core::InitLuaBindings(L);
            // Width 20.3 makes the rounding visible: scripts see 20. The second rectangle's half
            // opacity gives the raster a pixel whose alpha is neither 0 nor 255.
            Put("icon.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20.3' height='10'>"
                            "<rect width='10' height='10' fill='#ff0000'/>"
                            "<rect x='10' width='10' height='10' fill='#0000ff' fill-opacity='0.5'/></svg>");
        }
        Lua::State L;
    };
}

TEST_F(IconScriptTest, LoadIconSizeAndRasterize)
{
    // An empty result means the script ran to its end without a failed assert. The local icon
    // stays referenced, which lets the second LoadIcon find the same object. At scale 2, pixel
    // (30, 10) is document point (15, 5), inside the blue half: 0.5 * 255 = 127.5 gives alpha 128.
    // At 0.01 the width is 0.2, rounded to 0, hence nil.
    EXPECT_EQ(LuaRun(L, R"(
        assert(IconClass ~= nil)
        local icon = LoadIcon("icon.svg", LOAD_QUIET)
        assert(icon ~= nil and LoadIcon("icon.svg") == icon)
        assert(LoadIcon("missing.svg") == nil)
        assert(icon.size == iVec2(20, 10))
        assert(icon:debug().size == iVec2(20, 10))
        local p = icon:Rasterize(2)
        assert(p.size == iVec2(40, 20) and p.format == TEXTURE_RGBA)
        assert(icon:Rasterize(2) == p and icon:Rasterize(2, false) ~= p)
        assert(icon:Rasterize(0.01) == nil and icon:Rasterize(-1) == nil)
        assert(p:ReadPixel(0, 0) == Rgba(255, 0, 0, 255))
        local c = p:ReadPixel(30, 10)
        assert(Red(c) == 0 and Green(c) == 0 and Blue(c) == 255 and Alpha(c) == 128)
    )"), "");
    // The size can be read but not assigned: the script has to end in an error.
    EXPECT_EQ(LuaFails(L, "LoadIcon('icon.svg').size = iVec2(1, 1)").empty(), false);
}

TEST_F(IconScriptTest, SetColorInItsFourFormsAndGetColor)
{
    // Three numbers leave alpha at 1 and colour the whole icon; a fifth number, or a second
    // argument after a Vec4, picks one shape. The last raster shows that a set colour replaces the
    // document's opacity too: pixel (15, 5) is opaque red although its rectangle had 0.5.
    EXPECT_EQ(LuaRun(L, R"(
        local icon = LoadIcon("icon.svg", LOAD_QUIET | LOAD_UNMANAGED)
        assert(icon:CountShapes() == 2)
        assert(icon:GetColor(0) == Vec4(1, 0, 0, 1))
        assert(icon:GetColor(2) == Vec4(0, 0, 0, 0))
        icon:SetColor(0, 1, 0)
        assert(icon:GetColor(1) == Vec4(0, 1, 0, 1))
        icon:SetColor(1, 1, 1, 0, 0)
        assert(icon:GetColor(0) == Vec4(1, 1, 1, 0) and icon:GetColor(1) == Vec4(0, 1, 0, 1))
        icon:SetColor(Vec4(0, 0, 1, 1))
        assert(icon:GetColor(0) == Vec4(0, 0, 1, 1))
        icon:SetColor(Vec4(1, 0, 0, 1), 1)
        assert(icon:GetColor(1) == Vec4(1, 0, 0, 1) and icon:GetColor(0) == Vec4(0, 0, 1, 1))
        local p = icon:Rasterize(1)
        assert(p:ReadPixel(15, 5) == Rgba(255, 0, 0, 255) and p:ReadPixel(5, 5) == Rgba(0, 0, 255, 255))
    )"), "");
    // The icon has shapes 0 and 1, so 2 is the first index past the end. Reading such an index
    // gives a zero vector, writing it raises.
    EXPECT_EQ(LuaFails(L, "LoadIcon('icon.svg', LOAD_QUIET):SetColor(1, 0, 0, 1, 2)"), "Index out of range.");
    EXPECT_EQ(LuaFails(L, "LoadIcon('icon.svg', LOAD_QUIET):SetColor(Vec4(1, 0, 0, 1), -5)"), "Index out of range.");
}
