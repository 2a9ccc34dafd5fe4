// SVG icons: what loads, sizes and rasters, the raster cache, shapes and their colours,
// refused and hostile documents, saving, copies and the cache of LoadIcon.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Assets/Asset.h"
#include "Core/Buffer.h"
#include "ErrorSupport.h"
#include "Files/BufferStream.h"
#include "Files/Paths.h"
#include "Files/TempFolder.h"
#include "Graphics/Base64.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Graphics/PixmapTestSupport.h"
#include "Math/MathFunctions.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // The buffer holds exactly the bytes of the text, without the string's terminating zero, so a
    // document ends where the case says it does.
    std::shared_ptr<BufferStream> StreamOf(const std::string& text, const WString& path = u"/icons/test.svg")
    {
        auto buffer = CreateBuffer(text.size());
        // An empty text has nothing to copy; the stream is then simply of length 0.
        if (!text.empty()) buffer->PokeMem(0, text.data(), text.size());
        return CreateBufferStream(buffer, path);
    }

    // Null when the document is refused, which is why callers assert the result before using it.
    // LOAD_QUIET keeps loading lines out of the test output.
    std::shared_ptr<Icon> IconOf(const std::string& text)
    {
        return LoadIcon(StreamOf(text), LOAD_QUIET);
    }

    // The size text goes into the root tag as it stands, so a caller can pass a viewBox instead,
    // or nothing to leave the size open.
    std::string Svg(const std::string& body, const std::string& size = "width='20' height='10'")
    {
        return "<svg xmlns='http://www.w3.org/2000/svg' " + size + ">" + body + "</svg>";
    }

    // The packed value compares directly with Rgba(); its top byte is alpha, and 0 is a fully
    // transparent pixel.
    std::uint32_t Pixel(const std::shared_ptr<Pixmap>& p, int x, int y) { return p->ReadPixel(x, y); }

    // What a call prints on standard output.
    template <class F> std::string Printed(F f)
    {
        ::testing::internal::CaptureStdout();
        // The function runs between the start and the end of the capture. GoogleTest allows one
        // capture of standard output at a time, so calls of Printed must not nest, and the
        // function must not throw, or the capture stays open.
        f();
        return ::testing::internal::GetCapturedStdout();
    }

    // Adds nothing to the pixmap fixture but a suite name of its own; these tests work on streams
    // in memory.
    class IconTest : public PixmapTest
    {
    };

    // For tests that write and read real files, by names relative to the temporary folder.
    class IconFileTest : public KorvelundTest::TempFolderTest
    {
    };
}

TEST_F(IconTest, TheFirstBytesDecideWhetherADocumentIsRead)
{
    // Pairs of a document and whether Load accepts it. The refused ones are cut off, empty, of
    // another root element, or have text before the first tag.
    const std::pair<std::string, bool> cases[] = {
        {Svg(""), true},
        {"<?xml version='1.0'?>" + Svg(""), true},
        // Any well-formed document: white space, a byte-order mark, a doctype or a comment first.
        {" \n\t" + Svg(""), true},
        {"\xEF\xBB\xBF" + Svg(""), true},
        {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" + Svg(""), true},
        {"<?xml version='1.0'?>\n<!-- drawn by hand -->\n" + Svg(""), true},
        {"<!-- a comment -->" + Svg(""), true},
        {"<svg", false}, // four bytes are too few
        {"<html></html>", false},
        {"plain text <svg/>", false},
        {"  <svg", false},
        {"", false},
    };
    for (const auto& [text, loads] : cases)
    {
        // Two foreign bytes stand before the document and the stream is moved past them. Load must
        // therefore read from the current position, not from 0, and put the position back to 2 on
        // success and on failure.
        auto stream = StreamOf("ab" + text);
        stream->Seek(2);
        auto icon = std::make_shared<Icon>();
        EXPECT_EQ(icon->Load(stream, LOAD_QUIET), loads) << text;
        // The stream is where it was, whatever the outcome.
        EXPECT_EQ(stream->GetPosition(), 2u) << text;
    }
}

TEST_F(IconTest, SizeIsRoundedAsLibrsvgRoundsItAndTheRasterFromTheTopLeftCorner)
{
    // The second rectangle spans x 50 to 100.7 and y 20 to 50.2, so it reaches a little past the
    // rounded height of 50 and shows how the edge is treated.
    auto icon = IconOf(Svg("<rect x='0' y='0' width='10' height='10' fill='#0000ff'/>"
                           "<rect x='50' y='20' width='50.7' height='30.2' fill='#ff8000' fill-opacity='0.5'/>",
                           "width='100.7' height='50.2'"));
    ASSERT_NE(icon, nullptr);
    // 100.7 rounds up to 101 and 50.2 down to 50: to the nearest integer, not up or down
    // throughout.
    EXPECT_EQ(icon->size, iVec2(101, 50));
    // An icon a hair short of 16 wide keeps its last column.
    auto hair = IconOf(Svg("<rect width='16' height='16'/>", "width='15.999999' height='15.5'"));
    ASSERT_NE(hair, nullptr);
    // 15.999999 and 15.5 both become 16; cutting the fraction off would give 15 for each.
    EXPECT_EQ(hair->size, iVec2(16, 16));
    auto p = icon->Rasterize(1.5f);
    ASSERT_NE(p, nullptr);
    // The raster is sized from the rounded size: 101 * 1.5 = 151.5 gives 152, and 50 * 1.5 = 75.
    EXPECT_EQ(p->size, iVec2(152, 75));
    EXPECT_EQ(p->format, TEXTURE_RGBA);
    // Drawn at the scale from the corner: the first rectangle covers 0..14, not 15.
    EXPECT_EQ(Pixel(p, 0, 0), Rgba(0, 0, 255, 255));
    EXPECT_EQ(Pixel(p, 14, 14), Rgba(0, 0, 255, 255));
    // Just outside the first rectangle, whose edge lies at 10 * 1.5 = 15, the raster is
    // transparent.
    EXPECT_EQ(Pixel(p, 15, 15), 0u);
    // Above the second rectangle, which starts at row 20 * 1.5 = 30.
    EXPECT_EQ(Pixel(p, 149, 0), 0u);
    // Not premultiplied: half-covered alpha keeps the full colour.
    EXPECT_EQ(Pixel(p, 100, 50), Rgba(255, 128, 0, 128));
    // What lies past the rounded-down height is cut off at the last pixel.
    EXPECT_EQ(Pixel(p, 149, 74), Rgba(255, 128, 0, 128));
}

TEST_F(IconTest, RasterizeGivesNullWithoutPixelsToDraw)
{
    // A side of 100 makes the limits easy to read: 0.004 gives 0.4, rounded to no pixels, while
    // 0.006 gives 0.6, rounded to one.
    auto icon = IconOf(Svg("<rect width='100' height='100'/>", "width='100' height='100'"));
    ASSERT_NE(icon, nullptr);
    // NaN is in the list because it fails every ordered comparison: a test of the form scale <= 0
    // alone would let it through.
    for (float scale : {0.004f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(icon->Rasterize(scale), nullptr) << scale;
    auto one = icon->Rasterize(0.006f);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->size, iVec2(1, 1));
    // An icon into which nothing was loaded has nothing to draw, whatever the scale.
    EXPECT_EQ(std::make_shared<Icon>()->Rasterize(1.0f), nullptr);
}

TEST_F(IconTest, TheRasterCacheGivesTheSamePixmapUntilAColourChanges)
{
    auto icon = IconOf(Svg("<rect width='20' height='10' fill='red'/>"));
    ASSERT_NE(icon, nullptr);
    // This pointer is held to the end of the test. The cache does not own its pixmaps, so without
    // an owner here the next call would have nothing to find, and a new pixmap could even reuse
    // the old address and spoil the inequality checks.
    auto first = icon->Rasterize(2.0f);
    EXPECT_EQ(icon->Rasterize(2.0f), first);
    // With false as second argument the cache is passed by and a new pixmap is drawn for the same
    // scale.
    EXPECT_NE(icon->Rasterize(2.0f, false), first);
    // Pixmaps are kept by scale, so another scale cannot give the first one back.
    EXPECT_NE(icon->Rasterize(3.0f), first);
    // The same colour for the whole icon twice: the second call changes nothing.
    icon->SetColor(0, 1, 0, 1);
    auto green = icon->Rasterize(2.0f);
    EXPECT_NE(green, first);
    EXPECT_EQ(Pixel(green, 1, 1), Rgba(0, 255, 0, 255));
    // Setting the colour already in force keeps the raster; only a real change drops it.
    icon->SetColor(0, 1, 0, 1);
    EXPECT_EQ(icon->Rasterize(2.0f), green);
    // Naming shape 0 goes through the colours of single shapes, and this too must drop the raster
    // drawn before.
    icon->SetColor(Vec4(0, 0, 1, 1), 0);
    auto blue = icon->Rasterize(2.0f);
    EXPECT_NE(blue, green);
    EXPECT_EQ(Pixel(blue, 1, 1), Rgba(0, 0, 255, 255));
    // The cache never keeps a pixmap alive.
    std::weak_ptr<Pixmap> held = blue;
    blue = nullptr;
    EXPECT_TRUE(held.expired());
    EXPECT_NE(icon->Rasterize(2.0f), nullptr);
}

TEST_F(IconTest, ShapesAreTheDrawingElementsOutsideDefsInDocumentOrder)
{
    // Seven elements count: path, rect, circle, ellipse, line, polyline and polygon, the nested
    // ones included. Left out are what stands in defs, the text, the use element and the rect of a
    // foreign namespace.
    auto icon = IconOf(Svg("<defs><rect id='r' width='1' height='1' fill='red'/>"
                           "<linearGradient id='g'><stop offset='0' stop-color='red'/></linearGradient></defs>"
                           "<path d='M0 0h4v4z' fill='#102030'/>"
                           "<g fill='#00ff00' fill-opacity='0.5'><rect width='1' height='1'/>"
                           "<a><circle r='1' style='fill: rgb(100%, 0%, 50%) !important' fill='blue'/></a></g>"
                           "<ellipse rx='1' ry='1' fill='url(#g)'/>"
                           "<line x2='4' stroke='red'/>"
                           "<polyline points='0,0 1,1' fill='none'/>"
                           "<polygon points='0,0 1,1 1,0' color='#abcdef' fill='currentColor'/>"
                           "<text>not a shape</text><use href='#r'/>"
                           "<foo:rect xmlns:foo='urn:other' width='1' height='1'/>"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->CountShapes(), 7);
    // Colours come back in steps of 1/255, as they are drawn: an opacity of 0.5 reads as 128 /
    // 255, not as 0.5. The circle's 50% blue becomes 128 the same way, and its opacity is
    // inherited from the group.
    const Vec4 colours[] = {
        Vec4(0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1), // own attribute
        Vec4(0, 1, 0, 128 / 255.0f),                         // inherited fill and fill-opacity
        Vec4(1, 0, 128 / 255.0f, 128 / 255.0f),              // the style beats the attribute
        Vec4(0, 0, 0, 0),                                    // a gradient
        Vec4(0, 0, 0, 1),                                    // the initial fill, black
        Vec4(0, 0, 0, 0),                                    // none
        Vec4(0xab / 255.0f, 0xcd / 255.0f, 0xef / 255.0f, 1), // currentColor
    };
    for (int i = 0; i < 7; ++i) EXPECT_EQ(icon->GetColor(i), colours[i]) << i;
    // Reading outside 0 to 6 gives a zero vector and raises nothing, also for an icon that has
    // shapes.
    for (int i : {-2, -1, 7, 1000}) EXPECT_EQ(icon->GetColor(i), Vec4(0, 0, 0, 0)) << i;
    EXPECT_EQ(std::make_shared<Icon>()->CountShapes(), 0);
}

TEST_F(IconTest, SetColorChangesFillsOnlyAndNamesItsShape)
{
    // The stroke is 4 wide and centred on the edge, so at x = 20 it covers 18 to 20 within the
    // picture and at x = 10 it covers 8 to 12. Pixel 15 therefore shows fill, pixel 19 stroke and
    // pixel 5 the first rectangle alone.
    auto icon = IconOf(Svg("<rect width='10' height='10' style='fill:red;stroke:none'/>"
                           "<rect x='10' width='10' height='10' fill='url(#none)' stroke='#0000ff' stroke-width='4'/>"));
    ASSERT_NE(icon, nullptr);
    icon->SetColor(0, 1, 0, 0.5f, 1);
    // NaN in the colour stands for no colour of the whole icon; setting a single shape leaves it
    // so.
    EXPECT_TRUE(std::isnan(icon->color.x));
    EXPECT_EQ(icon->GetColor(0), Vec4(1, 0, 0, 1));
    // The fill was a reference to a missing element; the set colour replaces it and brings its own
    // alpha, 0.5 as 128.
    EXPECT_EQ(icon->GetColor(1), Vec4(0, 1, 0, 128 / 255.0f));
    auto p = icon->Rasterize(1.0f);
    EXPECT_EQ(Pixel(p, 5, 5), Rgba(255, 0, 0, 255));
    EXPECT_EQ(Pixel(p, 15, 5), Rgba(0, 255, 0, 128));
    // The stroke keeps its paint.
    EXPECT_EQ(Pixel(p, 19, 5), Rgba(0, 0, 255, 255));
    // Without a shape index the colour applies to the whole icon, and GetColor then reports it for
    // single shapes too.
    icon->SetColor(Vec4(1, 1, 1, 1));
    EXPECT_EQ(icon->color, Vec4(1, 1, 1, 1));
    EXPECT_EQ(icon->GetColor(0), Vec4(1, 1, 1, 1));
    EXPECT_EQ(Pixel(icon->Rasterize(1.0f), 5, 5), Rgba(255, 255, 255, 255));
}

TEST_F(IconTest, TextIsDrawnButIsNoShape)
{
    auto icon = IconOf(Svg("<text y='9' font-size='10' fill='#00ff00'>Abc</text>"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->CountShapes(), 0);
    auto p = icon->Rasterize(1.0f);
    // Counts pixels that are not fully transparent. The glyphs depend on the fonts of the machine,
    // so the test asks for more than 10 of the 200 pixels and compares none of them exactly.
    int covered = 0;
    for (int y = 0; y < p->size.y; ++y)
        for (int x = 0; x < p->size.x; ++x) covered += (Pixel(p, x, y) >> 24) != 0;
    EXPECT_GT(covered, 10);
}

TEST_F(IconTest, SetColorWinsOverStyleSheets)
{
    // One sheet rule carries !important and one does not, since the two rank differently in the
    // cascade; the set colour has to beat both.
    auto icon = IconOf(Svg("<style>rect { fill: blue !important } circle { fill: blue }</style>"
                           "<rect width='10' height='10'/><circle cx='15' cy='5' r='5'/>"));
    ASSERT_NE(icon, nullptr);
    icon->SetColor(1, 0, 0, 1);
    auto p = icon->Rasterize(1.0f);
    // Each pixel is the middle of its shape, away from edges softened by antialiasing.
    EXPECT_EQ(Pixel(p, 5, 5), Rgba(255, 0, 0, 255));
    EXPECT_EQ(Pixel(p, 15, 5), Rgba(255, 0, 0, 255));
}

TEST_F(IconTest, SetColorOfAShapeThatDoesNotExistRaisesAfterClearingTheCache)
{
    auto icon = IconOf(Svg("<rect width='10' height='10'/><circle r='3'/>"));
    ASSERT_NE(icon, nullptr);
    // Sets a colour for the whole icon and keeps a raster of it, so that the failed calls below
    // have something to clear.
    icon->SetColor(1, 0, 0, 1);
    auto p = icon->Rasterize(1.0f);
    // The icon has two shapes, so CountShapes() gives 2, the first index past the end; 99 and -2
    // lie further out on both sides.
    for (int shape : {icon->CountShapes(), 99, -2})
        Printed([&] { EXPECT_EQ(ErrorOf([&] { icon->SetColor(0, 0, 1, 1, shape); }), "Index out of range.") << shape; });
    // A call that raises is not without effect: the whole icon's colour is already reset to NaN
    // and the cached raster given up. As p is still held, the inequality below means a newly drawn
    // pixmap.
    EXPECT_TRUE(std::isnan(icon->color.w));
    EXPECT_NE(icon->Rasterize(1.0f), p);
    // Components are rounded and clamped; NaN counts as 0.
    icon->SetColor(0.502f, 2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_EQ(icon->GetColor(0), Vec4(128 / 255.0f, 1, 0, 0));
    // With nothing loaded there are no shapes: the whole-icon colour is only recorded.
    auto empty = std::make_shared<Icon>();
    // The colour is kept exactly as given here, while naming shape 0 raises because there is no
    // such shape.
    empty->SetColor(0.25f, 0.5f, 0.75f, 1);
    EXPECT_EQ(empty->color, Vec4(0.25f, 0.5f, 0.75f, 1));
    Printed([&] { EXPECT_EQ(ErrorOf([&] { empty->SetColor(1, 1, 1, 1, 0); }), "Index out of range."); });
}

TEST_F(IconTest, ColourKeywordsReadAsLibrsvgDrawsThem)
{
    // The CSS colour names, both spellings of grey included, then an upper-case name for the case
    // rule and the short, long, integer and percentage notations.
    const char* names[] = {"aliceblue", "antiquewhite", "aqua", "aquamarine", "azure", "beige", "bisque", "black",
                           "blanchedalmond", "blue", "blueviolet", "brown", "burlywood", "cadetblue", "chartreuse",
                           "chocolate", "coral", "cornflowerblue", "cornsilk", "crimson", "cyan", "darkblue",
                           "darkcyan", "darkgoldenrod", "darkgray", "darkgreen", "darkgrey", "darkkhaki",
                           "darkmagenta", "darkolivegreen", "darkorange", "darkorchid", "darkred", "darksalmon",
                           "darkseagreen", "darkslateblue", "darkslategray", "darkslategrey", "darkturquoise",
                           "darkviolet", "deeppink", "deepskyblue", "dimgray", "dimgrey", "dodgerblue", "firebrick",
                           "floralwhite", "forestgreen", "fuchsia", "gainsboro", "ghostwhite", "gold", "goldenrod",
                           "gray", "green", "greenyellow", "grey", "honeydew", "hotpink", "indianred", "indigo",
                           "ivory", "khaki", "lavender", "lavenderblush", "lawngreen", "lemonchiffon", "lightblue",
                           "lightcoral", "lightcyan", "lightgoldenrodyellow", "lightgray", "lightgreen", "lightgrey",
                           "lightpink", "lightsalmon", "lightseagreen", "lightskyblue", "lightslategray",
                           "lightslategrey", "lightsteelblue", "lightyellow", "lime", "limegreen", "linen", "magenta",
                           "maroon", "mediumaquamarine", "mediumblue", "mediumorchid", "mediumpurple",
                           "mediumseagreen", "mediumslateblue", "mediumspringgreen", "mediumturquoise",
                           "mediumvioletred", "midnightblue", "mintcream", "mistyrose", "moccasin", "navajowhite",
                           "navy", "oldlace", "olive", "olivedrab", "orange", "orangered", "orchid", "palegoldenrod",
                           "palegreen", "paleturquoise", "palevioletred", "papayawhip", "peachpuff", "peru", "pink",
                           "plum", "powderblue", "purple", "red", "rosybrown", "royalblue", "saddlebrown", "salmon",
                           "sandybrown", "seagreen", "seashell", "sienna", "silver", "skyblue", "slateblue",
                           "slategray", "slategrey", "snow", "springgreen", "steelblue", "tan", "teal", "thistle",
                           "tomato", "turquoise", "violet", "wheat", "white", "whitesmoke", "yellow", "yellowgreen",
                           "RED", "#abc", "#A1B2C3", "rgb(10, 20, 30)", "rgb(100%,50%,0%)"};
    for (const char* name : names)
    {
        // The rectangle fills the whole picture, so any pixel away from the edge shows the colour
        // as librsvg draws it.
        auto icon = IconOf(Svg(std::string("<rect width='20' height='10' fill='") + name + "'/>"));
        ASSERT_NE(icon, nullptr) << name;
        Vec4 c = icon->GetColor(0);
        // GetColor returns bytes divided by 255; multiplying and rounding restores them without
        // the loss that cutting off the fraction could bring. The check then compares the icon's
        // own reading of the name with the drawn pixel, so a wrong table entry shows up under its
        // name.
        std::uint32_t read = Rgba(std::uint8_t(std::lround(c.x * 255)), std::uint8_t(std::lround(c.y * 255)),
                                  std::uint8_t(std::lround(c.z * 255)), std::uint8_t(std::lround(c.w * 255)));
        EXPECT_EQ(read, Pixel(icon->Rasterize(1.0f), 5, 5)) << name;
    }
}

TEST_F(IconTest, RefusedDocumentsGiveFalseAndAnErrorLine)
{
    // In order: tags that do not match, a root that is not svg, no root at all, and a control
    // character that XML 1.0 forbids.
    const std::string cases[] = {
        "<svg xmlns='http://www.w3.org/2000/svg'><rect></svg>",
        "<?xml version='1.0'?><html xmlns='http://www.w3.org/1999/xhtml'/>",
        "<?xml version='1.0'?>",
        "<svg xmlns='http://www.w3.org/2000/svg'>\x01</svg>",
    };
    for (const std::string& text : cases)
    {
        // Load is called on the object itself, so what a refusal leaves behind can be examined: no
        // shapes, no raster.
        auto icon = std::make_shared<Icon>();
        // Flags of 0 leave messages on; the same document with LOAD_QUIET, further down, must
        // print nothing at all.
        std::string printed = Printed([&] { EXPECT_FALSE(icon->Load(StreamOf(text), 0)) << text; });
        EXPECT_THAT(printed, ::testing::StartsWith("Error: ")) << text;
        EXPECT_EQ(icon->CountShapes(), 0);
        EXPECT_EQ(icon->Rasterize(1.0f), nullptr);
        EXPECT_EQ(Printed([&] { EXPECT_EQ(LoadIcon(StreamOf(text), LOAD_QUIET), nullptr); }), "") << text;
    }
}

TEST_F(IconTest, EntitiesAreNotExpandedWithoutBound)
{
    // Ten levels of ten references: 10^10 copies if expanded without a limit.
    std::string dtd = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY e0 'lol'>";
    // Each entity is defined as ten references to the one before it, which keeps the document
    // itself small: ten lines of ten references, against about 30 GB of text when written out.
    for (int i = 1; i <= 10; ++i)
    {
        dtd += "<!ENTITY e" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j) dtd += "&e" + std::to_string(i - 1) + ";";
        dtd += "'>";
    }
    dtd += "]>";
    auto icon = std::make_shared<Icon>();
    std::string printed;
    bool loaded = false;
    printed = Printed([&] {
        loaded = icon->Load(StreamOf(dtd + Svg("<rect width='20' height='10'/><text>&e10;</text>")), 0);
    });
    // Both outcomes are accepted, as the limit on entities belongs to the XML library. A refusal
    // must say so on an error line; a success must still find the one rectangle, the text being no
    // shape.
    if (!loaded)
    {
        EXPECT_THAT(printed, ::testing::StartsWith("Error: "));
    }
    else
    {
        EXPECT_EQ(icon->CountShapes(), 1);
    }
    // Whatever librsvg makes of it, rasterising ends with a result, not a hang or a crash.
    if (loaded) Printed([&] { icon->Rasterize(1.0f); });
}

TEST_F(IconFileTest, OutsideFilesAreNeverRead)
{
    // A red picture and a text beside the document.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface, "red.png"), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    Put("words.txt", "WWWWWWWWWWWWWWWWWWWW");
    // The absolute folder is needed for the file URLs and the absolute path, which do not depend
    // on where relative names start.
    std::string folder = std::filesystem::current_path().string();
    // Read back in binary mode, as a PNG does not survive a translation of line ends, and then put
    // into a data URL for the last part of the test.
    std::ifstream png("red.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    std::string inlined = "data:image/png;base64," + Base64Encode(bytes.data(), std::uint32_t(bytes.size()));
    std::string doctype = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY x SYSTEM 'file://" + folder + "/words.txt'>]>";
    // Any pixel with alpha above 0 counts, so even a faint trace of an outside file would be
    // noticed.
    auto covered = [](const std::shared_ptr<Pixmap>& p) {
        int n = 0;
        for (int y = 0; y < p->size.y; ++y)
            for (int x = 0; x < p->size.x; ++x) n += (p->ReadPixel(x, y) >> 24) != 0;
        return n;
    };
    // Three ways to name the same file: relative, as a file URL, and as an absolute path through
    // the older xlink attribute.
    const std::string pictures[] = {
        "<image href='red.png' width='20' height='10'/>",
        "<image href='file://" + folder + "/red.png' width='20' height='10'/>",
        "<image xmlns:xlink='http://www.w3.org/1999/xlink' xlink:href='" + folder + "/red.png' width='20' height='10'/>",
    };
    for (const std::string& body : pictures)
    {
        Put("icon.svg", Svg(body));
        // The documents take turns under one name; LOAD_UNMANAGED makes each load read what was
        // just written, apart from the icons kept by path.
        auto icon = LoadIcon(u"icon.svg", LOAD_QUIET | LOAD_UNMANAGED);
        ASSERT_NE(icon, nullptr) << body;
        std::shared_ptr<Pixmap> p;
        // Captures what may be printed about the picture that was not loaded. The document as such
        // is valid, so a raster must come back, merely an empty one.
        Printed([&] { p = icon->Rasterize(1.0f); });
        ASSERT_NE(p, nullptr) << body;
        EXPECT_EQ(covered(p), 0) << body;
    }
    // An external entity: the document is refused, or drawn without the file's text.
    Put("icon.svg", doctype + Svg("<text y='10' font-size='20'>&x;</text>"));
    // Refusing the document is allowed and ends this part. If it loads, the large W glyphs of
    // words.txt must not appear.
    if (auto icon = LoadIcon(u"icon.svg", LOAD_QUIET | LOAD_UNMANAGED))
    {
        std::shared_ptr<Pixmap> p;
        Printed([&] { p = icon->Rasterize(1.0f); });
        if (p)
        {
            EXPECT_EQ(covered(p), 0);
        }
    }
    // The same picture inside the document is drawn.
    Put("icon.svg", Svg("<image href='" + inlined + "' width='20' height='10'/>"));
    auto icon = LoadIcon(u"icon.svg", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(icon, nullptr);
    // The counterpart to the zero counts: the same bytes inside the document cover 20 * 10 = 200
    // pixels, so the outside pictures were missing because they were not read, not because they
    // could not be drawn.
    EXPECT_EQ(covered(icon->Rasterize(1.0f)), 200);
}

TEST_F(IconTest, TooLargeARasterIsRefusedWithAnErrorLine)
{
    // 30000 x 30000 pixels of four bytes come to 3.6 GB. Loading is no problem, as nothing is
    // drawn yet; the raster is what gets refused, with an error line and null.
    auto icon = IconOf(Svg("<rect width='1' height='1'/>", "width='30000' height='30000'"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size, iVec2(30000, 30000));
    std::shared_ptr<Pixmap> p;
    EXPECT_THAT(Printed([&] { p = icon->Rasterize(1.0f); }), ::testing::StartsWith("Error: "));
    EXPECT_EQ(p, nullptr);
    // A refusal leaves the icon usable: the same document at 0.01 gives 300 x 300.
    EXPECT_EQ(icon->Rasterize(0.01f)->size, iVec2(300, 300));
    auto huge = IconOf(Svg("", "width='1e30' height='1'"));
    ASSERT_NE(huge, nullptr);
    // A width beyond the range of int is held at the largest int, since converting such a value
    // directly is undefined in C++.
    EXPECT_EQ(huge->size.x, std::numeric_limits<int>::max());
    // The largest int times 1e30 is about 2e39, past what a float can hold, so the size
    // calculation has to cope with infinity as well.
    Printed([&] { EXPECT_EQ(huge->Rasterize(1e30f), nullptr); });
}

TEST_F(IconTest, ANewDocumentDropsTheRastersAndColourOfTheOldOne)
{
    auto icon = IconOf(Svg("<rect width='20' height='10'/>"));
    ASSERT_NE(icon, nullptr);
    icon->SetColor(1, 0, 0, 1);
    auto old = icon->Rasterize(1.0f);
    // Loads into an object already in use, with a colour and a live raster at scale 1, the scale
    // asked for again below.
    ASSERT_TRUE(icon->Load(StreamOf(Svg("<rect width='40' height='40'/>", "width='40' height='40'")), LOAD_QUIET));
    auto fresh = icon->Rasterize(1.0f);
    ASSERT_NE(fresh, old);
    EXPECT_EQ(fresh->size, iVec2(40, 40));
    // Black is the initial fill of the new rectangle; red would mean that the old colour had
    // survived.
    EXPECT_EQ(Pixel(fresh, 1, 1), Rgba(0, 0, 0, 255));
    EXPECT_TRUE(std::isnan(icon->color.x));
    // The same colour as before is a change for the new document.
    icon->SetColor(1, 0, 0, 1);
    EXPECT_EQ(Pixel(icon->Rasterize(1.0f), 1, 1), Rgba(255, 0, 0, 255));
}

TEST_F(IconTest, DocumentsWithoutASizeTakeTheirViewBoxOrWhatTheyDraw)
{
    // Without width and height the viewBox gives the size. At scale 2 the raster is 16 x 8, and
    // (15, 7) is its last pixel.
    auto boxed = IconOf(Svg("<rect width='8' height='4' fill='red'/>", "viewBox='0 0 8 4'"));
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ(boxed->size, iVec2(8, 4));
    EXPECT_EQ(Pixel(boxed->Rasterize(2.0f), 15, 7), Rgba(255, 0, 0, 255));
    // With neither size nor viewBox, the extent of the drawing counts: 6 x 3, not 11 x 8 measured
    // from the origin. The drawing is moved to the corner too, so both the first and the last
    // pixel are red.
    auto drawn = IconOf(Svg("<rect x='5' y='5' width='6' height='3' fill='red'/>", ""));
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->size, iVec2(6, 3));
    auto p = drawn->Rasterize(2.0f);
    EXPECT_EQ(p->size, iVec2(12, 6));
    EXPECT_EQ(Pixel(p, 0, 0), Rgba(255, 0, 0, 255));
    EXPECT_EQ(Pixel(p, 11, 5), Rgba(255, 0, 0, 255));
}

TEST_F(IconTest, CopiesShareTheDocumentAndTheWholeIconColourOnly)
{
    auto icon = IconOf(Svg("<rect width='10' height='10' fill='red'/><rect x='10' width='10' height='10' fill='red'/>"));
    ASSERT_NE(icon, nullptr);
    // With nothing loaded there is nothing to copy: null, not an empty icon.
    EXPECT_EQ(std::make_shared<Icon>()->Copy(), nullptr);
    icon->SetColor(0, 0, 1, 1);
    // Held so that the raster is still alive when the copy is asked for it at the same scale.
    auto held = icon->Rasterize(1.0f);
    auto copy = std::dynamic_pointer_cast<Icon>(icon->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->size, icon->size);
    EXPECT_EQ(copy->path, icon->path);
    EXPECT_EQ(copy->color, Vec4(0, 0, 1, 1));
    EXPECT_EQ(copy->GetColor(1), Vec4(0, 0, 1, 1));
    // The copy has the same document and colour, so it can hand out the very pixmap that the
    // original drew.
    EXPECT_EQ(copy->Rasterize(1.0f), held);
    // Colours of single shapes stay with the original, and so do its rasters.
    icon->SetColor(0, 1, 0, 1, 1);
    auto green = icon->Rasterize(1.0f);
    auto second = std::dynamic_pointer_cast<Icon>(icon->Copy());
    EXPECT_EQ(second->GetColor(1), Vec4(1, 0, 0, 1));
    auto drawn = second->Rasterize(1.0f);
    EXPECT_NE(drawn, green);
    EXPECT_EQ(Pixel(drawn, 15, 5), Rgba(255, 0, 0, 255));
}

TEST_F(IconFileTest, SaveWritesTheDocumentAsReadToSvgPathsOnly)
{
    std::string text = Svg("<rect width='20' height='10'/>");
    auto icon = IconOf(text);
    ASSERT_NE(icon, nullptr);
    icon->SetColor(1, 0, 0, 1);
    // The ending decides: .png is refused and no file is left behind, while .SVG is accepted, so
    // case does not matter.
    EXPECT_FALSE(icon->Save(u"out.png", 0));
    EXPECT_FALSE(std::filesystem::exists("out.png"));
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(icon->Save(u"out.SVG", 0)); }), "Saving icon \"out.SVG\".\n");
    std::ifstream in("out.SVG", std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text comes back unchanged, without the red set above, followed by a single zero byte; a
    // comparison with the text alone would fail.
    EXPECT_EQ(written, text + std::string(1, '\0'));
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(icon->Save(u"quiet.svg", SAVE_QUIET)); }), "");
    // Nothing loaded means nothing to write, even with a suitable path.
    EXPECT_FALSE(std::make_shared<Icon>()->Save(u"empty.svg", SAVE_QUIET));
}

TEST_F(IconFileTest, LoadIconKeepsOneIconPerPathWhileItLives)
{
    Put("UI/Icons/Close.svg", Svg("<rect width='20' height='10'/>"));
    std::shared_ptr<Icon> icon;
    std::string printed = Printed([&] { icon = LoadIcon(u"UI/Icons/Close.svg"); });
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(printed, "Loading icon \"UI/Icons/Close.svg\"\n");
    EXPECT_EQ(icon->path, u"UI/Icons/Close.svg");
    // The path in other case finds the same icon, and the empty output shows that nothing was
    // loaded a second time.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(LoadIcon(u"ui/icons/CLOSE.svg"), icon); }), "");
    // An unmanaged load neither returns the kept icon nor takes its place; the result is an object
    // of its own.
    auto unmanaged = LoadIcon(u"UI/Icons/Close.svg", LOAD_UNMANAGED | LOAD_QUIET);
    ASSERT_NE(unmanaged, nullptr);
    EXPECT_NE(unmanaged, icon);
    // The cache does not keep the icon alive: with the last pointer gone it expires, though the
    // unmanaged one still exists, and the path loads anew.
    std::weak_ptr<Icon> gone = icon;
    icon = nullptr;
    EXPECT_TRUE(gone.expired());
    EXPECT_NE(LoadIcon(u"UI/Icons/Close.svg", LOAD_QUIET), nullptr);
    // Another kind of asset under the path: null.
    Put("other.svg", Svg(""));
    // The file itself is a valid icon. A pixmap registered under its key still makes LoadIcon give
    // null, instead of treating the pixmap as an icon or loading past it. The local pointer keeps
    // that entry alive.
    auto pixmap = CreatePixmap(1, 1);
    CacheAsset(AssetCacheKey(u"other.svg"), pixmap);
    EXPECT_EQ(LoadIcon(u"other.svg", LOAD_QUIET), nullptr);
}

TEST_F(IconFileTest, LoadIconFailuresPrintOnlyWhenNotQuiet)
{
    Put("bad.svg", "<svg><oops></svg>");
    Put("text.svg", "plain text, not a document");
    // Three things are expected of a loud failure: the loading line, the parser's error and, as
    // the last line, the path that failed.
    std::string printed = Printed([&] { EXPECT_EQ(LoadIcon(u"bad.svg"), nullptr); });
    EXPECT_THAT(printed, ::testing::HasSubstr("Loading icon \"bad.svg\"\n"));
    EXPECT_THAT(printed, ::testing::HasSubstr("Error: "));
    EXPECT_THAT(printed, ::testing::EndsWith("Failed to load icon \"bad.svg\"\n"));
    EXPECT_THAT(Printed([&] { EXPECT_EQ(LoadIcon(u"text.svg"), nullptr); }),
                ::testing::EndsWith("Failed to load icon \"text.svg\"\n"));
    // Quiet failures print nothing, be it for a broken document or for a file that is not there;
    // null is then the caller's one sign.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(LoadIcon(u"bad.svg", LOAD_QUIET), nullptr); }), "");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(LoadIcon(u"missing.svg", LOAD_QUIET), nullptr); }), "");
}
