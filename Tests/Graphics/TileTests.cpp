// Screen tiles: rectangle, outline and text meshes, the matrix, clip regions, text changes,
// the drawing order and the draw records a camera hands over, and the script side.
#include <gmock/gmock.h>

#include <cmath>

#include "Engine/GameEngine.h"
#include "Files/FileSystem.h"
#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Texture.h"
#include "Graphics/Tile.h"
#include "Graphics/Vertex.h"
#include "LuaTestSupport.h"
#include "Scripting/VirtualMachine.h"
#include "TextureFileTestSupport.h"
#include "Window/Window.h"

using namespace Korvelund;
using Korvelund::Testing::Printed;
using ::testing::HasSubstr;

namespace
{
    // SetUp insists on this font, so on a machine without the file the tests of this fixture fail
    // before their bodies run.
    const char* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // Where the matrix puts a local point on screen.
    Vec2 OnScreen(const Tile& tile, float x, float y)
    {
        const Mat4& m = tile.GetMatrix();
        // Applies the x and y parts of the matrix to a point with local z 0. The w components are
        // left out, since the draw records use them for the colour.
        return Vec2(x * m.i.x + y * m.j.x + m.t.x, x * m.i.y + y * m.j.y + m.t.y);
    }

    struct Box
    {
        // The limits start inside out, so the first vertex sets all four. An empty range stays
        // that way and matches no real extent.
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    };

    // The extent of vertices [from, to) of the mesh.
    Box Extent(const Mesh& mesh, std::size_t from, std::size_t to)
    {
        Box b;
        // The range is not checked against the mesh, so tests assert the vertex count before they
        // ask for an extent.
        for (std::size_t v = from; v < to; ++v)
        {
            const Vec3& p = mesh.vertices[v].position;
            b.x0 = std::min(b.x0, p.x);
            b.x1 = std::max(b.x1, p.x);
            b.y0 = std::min(b.y0, p.y);
            b.y1 = std::max(b.y1, p.y);
        }
        return b;
    }

    class TileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Called for its effect; the result is dropped. It comes before the font is loaded and
            // before any test creates a tile.
            Core::GameEngine::Get();
            // Printed captures what loading writes, which keeps it out of the test output. The
            // result is ignored, since the check below is what counts.
            Printed([&] { font = LoadFont(DejaVu); });
            ASSERT_NE(font, nullptr);
        }

        std::shared_ptr<Font> font;
    };
}

TEST_F(TileTest, RectanglesAreTwoTrianglesAndOutlinesFourOnePixelStrips)
{
    auto filled = CreateTile(nullptr, 30.5f, 20.0f);
    ASSERT_NE(filled, nullptr);
    const Mesh& quad = *filled->GetMesh();
    ASSERT_EQ(quad.vertices.size(), 4u);
    // Both triangles share the diagonal between vertices 0 and 2, so four vertices are enough for
    // six indices.
    EXPECT_THAT(quad.indices, ::testing::ElementsAre(0, 2, 1, 2, 3, 0));
    Box b = Extent(quad, 0, 4);
    // A filled rectangle keeps its fractional size, unlike the outline below. Content hangs down
    // from the origin, so y runs from 0 to -20.
    EXPECT_EQ(b.x1, 30.5f);
    EXPECT_EQ(b.y0, -20.0f);
    EXPECT_EQ(quad.vertices[2].texcoords.x, 1.0f);
    EXPECT_EQ(quad.vertices[2].texcoords.y, 1.0f);
    EXPECT_EQ(quad.vertices[0].normal.z, -1.0f);

    auto outline = CreateTile(nullptr, Vec2(10.7f, 5.2f), true);
    ASSERT_NE(outline, nullptr);
    const Mesh& strips = *outline->GetMesh();
    // Four separate strips of four vertices and six indices each; no vertices are shared at the
    // corners.
    ASSERT_EQ(strips.vertices.size(), 16u);
    ASSERT_EQ(strips.indices.size(), 24u);
    // Top, right, bottom and left strips, each one pixel thick.
    struct Strip
    {
        float x0, y0, x1, y1;
    };
    // The fractions are cut off, so 10.7 x 5.2 is drawn as 10 x 5. Strips run the full length of
    // their side and overlap in the corners: the right one spans y from -5 to 0, the full height.
    const Strip expected[] = {{0, -1, 10, 0}, {9, -5, 10, 0}, {0, -5, 10, -4}, {0, -5, 1, 0}};
    for (int s = 0; s < 4; ++s)
    {
        Box e = Extent(strips, std::size_t(s) * 4, std::size_t(s) * 4 + 4);
        EXPECT_EQ(e.x0, expected[s].x0) << s;
        EXPECT_EQ(e.y0, expected[s].y0) << s;
        EXPECT_EQ(e.x1, expected[s].x1) << s;
        EXPECT_EQ(e.y1, expected[s].y1) << s;
    }
    // The tile still reports the size it was asked for, although its mesh ends at 10.
    EXPECT_EQ(outline->GetSize().x, 10.7f);
}

TEST_F(TileTest, TheMatrixPlacesContentBelowThePositionAndMidHandleCentresIt)
{
    auto tile = CreateTile(nullptr, 100.0f, 50.0f);
    // Screen y grows downwards while local y grows upwards, so the matrix flips it: local -50
    // lands at 100 + 50 = 150.
    tile->SetPosition(200.0f, 100.0f, 0.0f);
    // Local (0, -50) is the bottom-left corner, 50 pixels below the position on screen.
    Vec2 corner = OnScreen(*tile, 0.0f, -50.0f);
    EXPECT_FLOAT_EQ(corner.x, 200.0f);
    EXPECT_FLOAT_EQ(corner.y, 150.0f);
    // The handle becomes minus half the size on both axes. In x the centre at 50 moves by -50 onto
    // the position; in y the flipped 25 moves by -25.
    tile->MidHandle();
    EXPECT_EQ(tile->GetHandle().x, -50.0f);
    EXPECT_EQ(tile->GetHandle().y, -25.0f);
    Vec2 centre = OnScreen(*tile, 50.0f, -25.0f);
    EXPECT_FLOAT_EQ(centre.x, 200.0f);
    EXPECT_FLOAT_EQ(centre.y, 100.0f);
    // Rotation turns about the position: a quarter turn keeps the centre there.
    tile->SetRotation(90.0f);
    centre = OnScreen(*tile, 50.0f, -25.0f);
    // The sine and cosine of a quarter turn are not exact in floats, hence the tolerance.
    EXPECT_NEAR(centre.x, 200.0f, 1e-3);
    EXPECT_NEAR(centre.y, 100.0f, 1e-3);
    tile->SetRotation(0.0f);
    // Scaling acts after the handle and so also works outwards from the position: the far corner
    // is 50 right and 25 below the centre, which becomes 50 * 2 = 100 and 25 * 3 = 75.
    tile->SetScale(2.0f, 3.0f);
    Vec2 far = OnScreen(*tile, 100.0f, -50.0f);
    EXPECT_FLOAT_EQ(far.x, 200.0f + 100.0f);
    EXPECT_FLOAT_EQ(far.y, 100.0f + 75.0f);
}

TEST_F(TileTest, AClipRegionWithANaNComponentIsNoClipRegion)
{
    auto tile = CreateTile(nullptr, 4.0f, 4.0f);
    // A new tile starts without a clip region, and NaN is how that state reads back.
    EXPECT_TRUE(std::isnan(tile->GetClipRegion().x));
    tile->SetClipRegion(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(tile->GetClipRegion().z, 3.0f);
    // Puts NaN into each of the four components in turn, since checking x alone would miss the
    // other three.
    for (int c = 0; c < 4; ++c)
    {
        Vec4 region(1.0f, 2.0f, 3.0f, 4.0f);
        (&region.x)[c] = NAN;
        tile->SetClipRegion(region);
        const Vec4 got = tile->GetClipRegion();
        // The three ordinary numbers are dropped as well, so a reader can test any component.
        // isnan is needed because NaN does not compare equal to itself.
        EXPECT_TRUE(std::isnan(got.x) && std::isnan(got.y) && std::isnan(got.z) && std::isnan(got.w)) << c;
    }
}

TEST_F(TileTest, DrawRecordsComeInOrderThenZThenCreationWithoutTheHiddenOrTheDead)
{
    // Red tells the tiles apart in the records.
    std::vector<std::shared_ptr<Tile>> made;
    // The records are built from weak pointers, so the vector above is what keeps the tiles alive.
    std::vector<std::weak_ptr<Tile>> list;
    struct Spec
    {
        int order;
        float z;
    };
    // Tile 4 comes first for its order of -2, despite the largest z. Among those of order 0, tile
    // 3 leads with z -1, then 1, 2 and 5 tie at z 5 and fall back on their serials. Tile 0 is last
    // with order 1.
    const Spec specs[] = {{1, 0.0f}, {0, 5.0f}, {0, 5.0f}, {0, -1.0f}, {-2, 9.0f}, {0, 5.0f}};
    for (int n = 0; n < 6; ++n)
    {
        auto t = CreateTile(nullptr, 1.0f, 1.0f);
        // Serials are set by hand, rising with n, so the tie between equal order and z has a known
        // outcome.
        t->AssignSerial(n + 1);
        t->SetOrder(specs[n].order);
        t->SetPosition(0.0f, 0.0f, specs[n].z);
        t->SetColor(float(n), 0.5f, 0.25f, 0.75f);
        made.push_back(t);
        list.push_back(t);
    }
    auto reds = [&] {
        std::vector<int> r;
        // The red of the colour travels in the w of the matrix's first row, and each tile's red is
        // its own index.
        for (const auto& record : BuildTileDrawRecords(list)) r.push_back(int(record.matrix.i.w));
        return r;
    };
    EXPECT_THAT(reds(), ::testing::ElementsAre(4, 3, 1, 2, 5, 0));
    const TileDrawRecord first = BuildTileDrawRecords(list).front();
    // The other colour components sit in the w of the remaining rows, next to the untouched
    // placement values.
    EXPECT_EQ(first.matrix.j.w, 0.5f);
    EXPECT_EQ(first.matrix.k.w, 0.25f);
    EXPECT_EQ(first.matrix.t.w, 0.75f);
    EXPECT_EQ(first.matrix.i.x, 1.0f);
    EXPECT_EQ(first.mesh, made[4]->GetMesh()->GetRenderMesh());

    made[1]->SetHidden(true);
    // Drops the last owner, so the weak pointer in the list expires while the hidden tile 1 stays
    // alive.
    made[3].reset();
    EXPECT_THAT(reds(), ::testing::ElementsAre(4, 2, 5, 0));
    // Building the records also removes expired entries from the list that was passed in. The
    // hidden tile is skipped but keeps its entry, and so it returns to its old place once it is
    // shown again.
    EXPECT_EQ(list.size(), 5u);
    made[1]->SetHidden(false);
    EXPECT_THAT(reds(), ::testing::ElementsAre(4, 1, 2, 5, 0));
}

TEST_F(TileTest, TextQuadsFollowTheGlyphsAndAlignment)
{
    const int size = 20;
    auto tile = CreateTile(nullptr, font, u"Ab", size, TEXT_LEFT, 1.5f);
    ASSERT_NE(tile, nullptr);
    const Mesh& mesh = *tile->GetMesh();
    // Each character takes a quad of four vertices, so the second letter starts at vertex 4.
    ASSERT_EQ(mesh.vertices.size(), 8u);
    const Glyph& a = *font->FindGlyph(U'A', size);
    const Glyph& b = *font->FindGlyph(U'b', size);
    const float F = font->GetHeight(size);
    // "A": its bearing from the pen at 0, the baseline one font height below y = 0, half a
    // pixel towards the origin; atlas coordinates widened by one texel.
    Box qa = Extent(mesh, 0, 4);
    EXPECT_EQ(qa.x0, float(a.bearingx) - 0.5f);
    EXPECT_EQ(qa.x1 - qa.x0, float(a.width));
    EXPECT_EQ(qa.y1, float(a.bearingy) - std::round(F) - 0.5f);
    // The width of one atlas pixel in texture coordinates, by which the quad reaches past the
    // glyph's own edge.
    const float texel = 1.0f / float(font->GetTexture(size)->size.x);
    EXPECT_FLOAT_EQ(mesh.vertices[0].texcoords.x, a.left - texel);
    EXPECT_FLOAT_EQ(mesh.vertices[2].texcoords.y, a.top - texel);
    Box qb = Extent(mesh, 4, 8);
    // The pen for "b" stands at the advance of "A", and the bearing is added from there.
    EXPECT_EQ(qb.x0, float(a.advance + b.bearingx) - 0.5f);
    // The width is the right edge of the last quad, half-pixel shift included. The height is the
    // font size.
    EXPECT_EQ(tile->GetSize().x, qb.x1);
    EXPECT_EQ(tile->GetSize().y, float(size));
    EXPECT_EQ(tile->GetAtlas(), font->GetTexture(size));
    // Drawn through a transparent material holding the atlas, also the mesh's first.
    ASSERT_NE(tile->GetMaterial(), nullptr);
    EXPECT_EQ(tile->GetMaterial()->GetTexture(0), font->GetTexture(size));
    EXPECT_TRUE(tile->GetMaterial()->GetTransparent());
    EXPECT_EQ(tile->GetMesh()->GetMaterial(0), tile->GetMaterial());
    std::vector<std::weak_ptr<Tile>> list{tile};
    EXPECT_EQ(BuildTileDrawRecords(list).front().material, tile->GetMaterial()->GetRenderMaterial());
    EXPECT_EQ(CreateTile(nullptr, 3.0f, 3.0f)->GetMaterial(), nullptr);

    // Right-aligned: each line's pen ends at x = 0.
    auto right = CreateTile(nullptr, font, u"ab\nabcd", size, TEXT_RIGHT, 1.5f);
    ASSERT_NE(right, nullptr);
    // Six letters make 24 vertices; the line break gets no quad.
    ASSERT_EQ(right->GetMesh()->vertices.size(), 24u);
    // Quads 1 and 5 hold the last letter of each line, "b" and "d".
    for (std::size_t last : {1u, 5u})
    {
        const Glyph& g = *font->FindGlyph(last == 1 ? U'b' : U'd', size);
        // Undoes the half-pixel shift. Taking off the bearing then gives the pen before the
        // letter, and adding the advance gives the pen after it, which has to be 0.
        const float left = right->GetMesh()->vertices[last * 4].position.x + 0.5f;
        EXPECT_EQ(left - float(g.bearingx) + float(g.advance), 0.0f) << last;
    }
    // The second line lies one line height times the spacing lower.
    const float L = font->GetLineHeight(size);
    // Vertices 0 and 8 both belong to an "a", the first letter of each line, so their shape
    // cancels out and just the line step remains. Rounding to whole pixels accounts for the
    // tolerance of 1.
    const float drop = right->GetMesh()->vertices[0].position.y - right->GetMesh()->vertices[8].position.y;
    EXPECT_NEAR(drop, L * 1.5f, 1.0f);
}

namespace
{
    // Counts how often text is measured.
    class CountingFont : public Font
    {
    public:
        int GetTextWidth(const WString& text, int size) override
        {
            // Counts and then forwards, so the layout gets the real widths and the offsets can be
            // compared with those of the plain font.
            ++measured;
            return Font::GetTextWidth(text, size);
        }
        int measured = 0;
    };
}

TEST_F(TileTest, AlignedTextMeasuresEachLineOnceWhateverItsLength)
{
    auto counting = std::make_shared<CountingFont>();
    // Loads straight into the counting object, so that measuring goes through the override.
    ASSERT_TRUE(counting->Load(ReadFile(WString(DejaVu)), 0));
    // Four lines: 3000 letters, 2000 letters, an empty one and "z". Measuring per character would
    // count thousands, per line at most 4.
    const WString text = WString(std::u16string(3000, u'x')) + u"\n" + WString(std::u16string(2000, u'y')) + u"\n\nz";
    for (int alignment : {TEXT_RIGHT, TEXT_CENTER, TEXT_LEFT})
    {
        SCOPED_TRACE(alignment);
        counting->measured = 0;
        auto tile = CreateTile(nullptr, counting, text, 12, alignment);
        ASSERT_NE(tile, nullptr);
        EXPECT_LE(counting->measured, 4);
        // Changing the text lays it out the same way.
        counting->measured = 0;
        // One more letter needs more quads than the mesh has, so this lays out the whole text
        // again.
        tile->SetText(text + u"w");
        EXPECT_LE(counting->measured, 4);
    }
    // The offsets are those of the lines' own widths.
    auto centred = CreateTile(nullptr, counting, u"ab\nabcd", 12, TEXT_CENTER);
    auto plain = CreateTile(nullptr, font, u"ab\nabcd", 12, TEXT_LEFT);
    // Both fonts come from the same file and are used at the same size, so the plain one can
    // supply the expected widths.
    const int ab = font->GetTextWidth(u"ab", 12), abcd = font->GetTextWidth(u"abcd", 12);
    // Centring moves a line left by half its width, rounded to whole pixels. Vertex 8 opens the
    // second line, behind the two quads of "ab", and its shift follows from its own width.
    EXPECT_EQ(centred->GetMesh()->vertices[0].position.x - plain->GetMesh()->vertices[0].position.x,
              float(Round(-0.5f * float(ab))));
    EXPECT_EQ(centred->GetMesh()->vertices[8].position.x - plain->GetMesh()->vertices[8].position.x,
              float(Round(-0.5f * float(abcd))));
}

TEST_F(TileTest, MissingCharactersDrawAsSpacesOrAreReportedWithoutASpace)
{
    const int size = 16;
    std::shared_ptr<Tile> tile;
    // The font has no glyph for this private-use character. It is replaced by a space without a
    // message, and the space still gets a quad, so three characters make 12 vertices.
    EXPECT_EQ(Printed([&] { tile = CreateTile(nullptr, font, u"a\uE000b", size); }), "");
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->GetMesh()->vertices.size(), 12u);
    const Glyph& a = *font->FindGlyph(U'a', size);
    const Glyph& space = *font->FindGlyph(U' ', size);
    const Glyph& b = *font->FindGlyph(U'b', size);
    // The letter after the gap moves on by the advance of the space, so the missing character
    // keeps its place in the line.
    EXPECT_EQ(Extent(*tile->GetMesh(), 8, 12).x0, float(a.advance + space.advance + b.bearingx) - 0.5f);

    // A font without a space: the character is left out, with a message each time.
    std::shared_ptr<Font> letters;
    Printed([&] { letters = LoadFont(WString(std::string(KORVELUND_SOURCE_DIR) + "/Tests/Fixtures/fonts/SubsetABEW.ttf")); });
    ASSERT_NE(letters, nullptr);
    std::shared_ptr<Tile> partial;
    // 122 is the code of "z", which occurs twice and is reported twice. The tile is still created,
    // with quads for "A" and "B" alone.
    EXPECT_EQ(Printed([&] { partial = CreateTile(nullptr, letters, u"AzBz", size); }),
              "Error: Font is missing character 122.\nError: Font is missing character 122.\n");
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->GetMesh()->vertices.size(), 8u);
    // No font or no atlas: no tile, no message.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(CreateTile(nullptr, nullptr, u"x"), nullptr); }), "");
    Printed([&] { EXPECT_EQ(CreateTile(nullptr, font, u"x", 100000), nullptr); });
}

TEST_F(TileTest, AShorterTextKeepsTheMeshCollapsingQuadsALongerOneTakesANewMesh)
{
    auto tile = CreateTile(nullptr, font, u"abcd", 14);
    ASSERT_NE(tile, nullptr);
    // Holding the old mesh keeps it alive, so comparing pointers further down cannot be fooled by
    // a reused address.
    auto before = tile->GetMesh();
    const float wide = tile->GetSize().x;
    tile->SetText(u"ab");
    EXPECT_EQ(tile->GetMesh(), before);
    EXPECT_EQ(tile->GetText(), u"ab");
    // The counts stay at four quads although two letters are left; vertices are rewritten in place
    // and never removed.
    ASSERT_EQ(before->vertices.size(), 16u);
    EXPECT_EQ(before->indices.size(), 24u);
    auto fresh = CreateTile(nullptr, font, u"ab", 14);
    for (std::size_t v = 0; v < 8; ++v) EXPECT_EQ(before->vertices[v].position.x, fresh->GetMesh()->vertices[v].position.x);
    for (std::size_t v = 8; v < 16; ++v)
    {
        const Vec3& p = before->vertices[v].position;
        // The spare quads are moved to the origin, where they have no area and draw nothing.
        EXPECT_TRUE(p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) << v;
    }
    EXPECT_LT(tile->GetSize().x, wide);
    // Six letters do not fit into four quads, so the tile switches to a mesh of 24 vertices.
    tile->SetText(u"abcdef");
    EXPECT_NE(tile->GetMesh(), before);
    EXPECT_EQ(tile->GetMesh()->vertices.size(), 24u);
    // Rectangles have no text to change.
    auto plain = CreateTile(nullptr, 5.0f, 5.0f);
    auto mesh = plain->GetMesh();
    plain->SetText(u"x");
    EXPECT_EQ(plain->GetMesh(), mesh);
    EXPECT_EQ(plain->GetText(), u"");
}

TEST_F(TileTest, InstancesShareTheMeshAndCopiesOwnOne)
{
    auto tile = CreateTile(nullptr, font, u"hi", 14);
    tile->SetPosition(Vec3(3.0f, 4.0f, 5.0f));
    tile->SetColor(0.1f, 0.2f, 0.3f, 0.4f);
    tile->SetOrder(7);
    tile->SetHandle(1.0f, 1.0f);
    auto instance = tile->Instantiate(nullptr);
    EXPECT_EQ(instance->GetMesh(), tile->GetMesh());
    EXPECT_EQ(instance->GetOrder(), 7);
    EXPECT_EQ(instance->GetColor().w, 0.4f);
    // Order, colour, position and text carry over, but the handle does not. That is why the matrix
    // below has x at 3 and not at 3 + 1.
    EXPECT_EQ(instance->GetHandle().x, 0.0f);
    EXPECT_EQ(instance->GetMatrix().t.x, 3.0f);
    EXPECT_EQ(instance->GetText(), u"hi");
    auto copy = tile->Copy(nullptr);
    // A copy gets a mesh of its own with the same number of vertices, whereas the instance points
    // to the very same one.
    EXPECT_NE(copy->GetMesh(), tile->GetMesh());
    EXPECT_EQ(copy->GetMesh()->vertices.size(), tile->GetMesh()->vertices.size());
}

TEST_F(TileTest, ScriptsMakeTilesInEveryFormAndPlaceThem)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    // Goes through the argument forms the binding has to tell apart. Without a size, text is 14
    // high, even over two lines. Leaving out z puts it back to 0, leaving out alpha gives 1, and
    // 0/0 makes a NaN, which differs from itself. Passing SetMaterial a font, nil or a number
    // clears the material instead of raising an error.
    const std::string code = std::string("local font = LoadFont('") + DejaVu + R"(')
        local r = CreateTile(nil, 100, 50)
        assert(r.size.x == 100 and r.size.y == 50)
        local o = CreateTile(nil, Vec2(10.7, 5.2), true)
        assert(math.abs(o.size.x - 10.7) < 1e-5)
        local t = CreateTile(nil, font, "Hi\nthere")
        assert(t.size.y == 14 and t.text == "Hi\nthere", tostring(t.size.y))
        local t2 = CreateTile(nil, font, "Hi", 20, TEXT_RIGHT)
        local t3 = CreateTile(nil, font, "Hi", 20, TEXT_CENTER, 2.0)
        assert(t2.size.y == 20 and t3 ~= nil)
        r:SetPosition(Vec2(1, 2)); assert(r.position.x == 1 and r.position.y == 2 and r.position.z == 0)
        r:SetPosition(Vec3(3, 4, 5)); assert(r.position.z == 5)
        r:SetPosition(6, 7); assert(r.position.x == 6 and r.position.z == 0)
        r:SetPosition(8, 9, 10); assert(r.position.y == 9 and r.position.z == 10)
        r:SetColor(0.5, 0.5, 0.5); assert(r.color.w == 1)
        r:SetClipRegion(0, 0, 0/0, 1); assert(r:GetClipRegion().x ~= r:GetClipRegion().x)
        r:MidHandle(); assert(r:GetHandle().x == -50)
        r:SetHidden(true); assert(r:GetHidden())
        assert(t.material ~= nil and r.material == nil)
        local m = CreateMaterial()
        r:SetMaterial(m); assert(r.material == m)
        r:SetMaterial(font); assert(r.material == nil)
        r:SetMaterial(m); r:SetMaterial(nil); assert(r.material == nil)
        r:SetMaterial(m); r:SetMaterial(3); assert(r.material == nil)
        t:SetText("Bye"); assert(t.text == "Bye")
        assert(CreateTile(nil, nil, "x") == nil)
    )";
    std::string error;
    // The captured output is dropped, since a failed assert in the script comes back through the
    // returned error text.
    Printed([&] { error = Testing::LuaRun(L, code); });
    EXPECT_EQ(error, "");
}
