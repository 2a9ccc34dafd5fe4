// Sprites: the rectangle's mesh, shared materials, view modes, picks, copies, the scene entry,
// the text layout, bare sprites, and the Lua surface.
#include <gtest/gtest.h>

#include <set>

#include "Entities/Pivot.h"
#include "Entities/Sprite.h"
#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/PickInfo.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Physics/CollisionTypes.h"
#include "LuaTestSupport.h"
#include "Render/RenderModel.h"
#include "Render/RenderingThreadManager.h"
#include "SceneTestSupport.h"
#include "Scripting/VirtualMachine.h"
#include "Window/Window.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    const char* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    class Sprites : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        std::shared_ptr<Font> font = LoadFont(WString(DejaVu), LOAD_UNMANAGED);

        bool Queued()
        {
            auto* m = Render::RenderingThreadManager::Get();
            return m && m->HasCommands();
        }
        // The x range of the quads of one line (vertices k .. k + 4n).
        static std::pair<float, float> Span(Mesh& mesh, int first, int quads)
        {
            // The argument first is a vertex index while quads counts characters, so a line behind
            // nine characters starts at 36. With no quads the result is this starting pair, 1e9
            // and -1e9.
            float lo = 1e9f, hi = -1e9f;
            for (int v = first; v < first + 4 * quads; ++v)
            {
                const Vec3 p = mesh.GetVertexPosition(std::uint32_t(v));
                lo = std::min(lo, p.x);
                hi = std::max(hi, p.x);
            }
            return {lo, hi};
        }
        static std::string SavedText(const lumetra::table& object, const char* key)
        {
            auto& s = const_cast<lumetra::table&>(object)["sprite"];
            auto& v = s[key];
            return v.is_string() ? v.text.str() : std::string();
        }
    };
}

TEST_F(Sprites, ARectangleHasFourVerticesTwoTrianglesAndItsSize)
{
    auto s = CreateSprite(world, 2, 1);
    ASSERT_TRUE(s && s->mesh);
    Mesh& m = *s->mesh;
    ASSERT_EQ(m.CountVertices(), 4);
    EXPECT_EQ(m.CountPrimitives(), 2);
    // The corners run counter-clockwise from the lower left around the origin, so each coordinate
    // is half the size: 2 by 1 gives 1 and 0.5.
    const Vec3 corners[] = {{-1, -0.5f, 0}, {1, -0.5f, 0}, {1, 0.5f, 0}, {-1, 0.5f, 0}};
    const Vec2 uv[] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_EQ(m.GetVertexPosition(std::uint32_t(v)), corners[v]) << v;
        EXPECT_EQ(m.vertices[std::size_t(v)].texcoords.x, uv[v].x) << v;
        EXPECT_EQ(m.vertices[std::size_t(v)].texcoords.y, uv[v].y) << v;
    }
    EXPECT_EQ(s->GetSize(), Vec2(2, 1));
    EXPECT_EQ(s->GetRenderModel()->sprite, true);
    // Local bounds hold the quad in every orientation.
    const float r = m.GetBounds().radius;
    EXPECT_FLOAT_EQ(s->GetBounds(BOUNDS_LOCAL).max.x, r);
    EXPECT_FLOAT_EQ(s->GetBounds(BOUNDS_LOCAL).min.z, -r);

    s->SetSize(4, 2);
    // Vertex 2 is the upper right corner, so it reads as half the size. The reference m was taken
    // before the call: resizing moves the vertices of the same mesh.
    EXPECT_EQ(m.GetVertexPosition(2), Vec3(2, 1, 0));
    EXPECT_EQ(s->GetSize(), Vec2(4, 2));
}

TEST_F(Sprites, MaterialsAreSharedByDefaultAndByImage)
{
    auto a = CreateSprite(world, 1, 1), b = CreateSprite(world, 3, 2);
    ASSERT_TRUE(a && b && a->GetMaterial());
    EXPECT_EQ(a->GetMaterial(), b->GetMaterial());
    a->GetMaterial()->SetColor(Vec4(1, 0, 0, 1));
    EXPECT_EQ(b->GetMaterial()->GetColor(), Vec4(1, 0, 0, 1));
    // White goes back because sprites made without an image share this material, so a red left
    // here would colour later ones too.
    a->GetMaterial()->SetColor(Vec4(1, 1, 1, 1));

    const std::string red = ::testing::TempDir() + "/sprite_red.png";
    const std::string blue = ::testing::TempDir() + "/sprite_blue.png";
    auto pr = CreatePixmap(8, 4), pb = CreatePixmap(2, 2);
    pr->Fill(Vec4(1, 0, 0, 1));
    pb->Fill(Vec4(0, 0, 1, 1));
    ASSERT_TRUE(pr->Save(WString(red), 0) && pb->Save(WString(blue), 0));
    auto i1 = LoadSprite(world, WString(red)), i2 = LoadSprite(world, WString(red)), i3 = LoadSprite(world, WString(blue));
    ASSERT_TRUE(i1 && i2 && i3);
    // The size comes from the image, one unit for each pixel: 8 by 4.
    EXPECT_EQ(i1->GetSize(), Vec2(8, 4));
    EXPECT_EQ(i1->GetMaterial(), i2->GetMaterial());
    EXPECT_NE(i1->GetMaterial(), i3->GetMaterial());
    EXPECT_NE(i1->GetMaterial(), a->GetMaterial());
    ASSERT_TRUE(i1->GetMaterial()->GetTexture(0));
    EXPECT_EQ(i1->GetMaterial()->GetTexture(0)->size.x, 8);
    EXPECT_EQ(LoadSprite(world, WString(::testing::TempDir() + "/no_such_image.png")), nullptr);
}

TEST_F(Sprites, SetViewModeQueuesOnlyAChange)
{
    auto s = CreateSprite(world, 1, 1);
    // Creating the sprite can queue render commands. They have to be run first, or Queued could be
    // true whatever SetViewMode does.
    SyncRender();
    ASSERT_FALSE(Queued());
    s->SetViewMode(SPRITEVIEW_DEFAULT);
    EXPECT_FALSE(Queued());
    s->SetViewMode(SPRITEVIEW_BILLBOARD);
    EXPECT_TRUE(Queued());
    SyncRender();
    EXPECT_EQ(s->GetRenderModel()->spriteViewMode, SPRITEVIEW_BILLBOARD);
    EXPECT_EQ(s->GetViewMode(), SPRITEVIEW_BILLBOARD);
}

TEST_F(Sprites, CopiesKeepTheViewModeAndSizeAndInstancesShareTheMesh)
{
    auto s = CreateSprite(world, 2, 1);
    s->SetViewMode(SPRITEVIEW_BILLBOARD);
    auto copy = std::dynamic_pointer_cast<Sprite>(s->Copy(world, true, false));
    auto instance = std::dynamic_pointer_cast<Sprite>(s->Instantiate(world, true, false));
    ASSERT_TRUE(copy && instance);
    for (auto& c : {copy, instance})
    {
        EXPECT_EQ(c->GetViewMode(), SPRITEVIEW_BILLBOARD);
        EXPECT_EQ(c->GetSize(), Vec2(2, 1));
    }
    EXPECT_NE(copy->mesh, s->mesh);
    EXPECT_EQ(instance->mesh, s->mesh);
    // The copy owns its mesh, so the original's corner stays at half of 2 by 1.
    copy->SetSize(6, 6);
    EXPECT_EQ(s->mesh->GetVertexPosition(2), Vec3(1, 0.5f, 0));
    // The instance writes to the shared vertices, so the original changes with it: half of 4 by 4
    // is (2, 2).
    instance->SetSize(4, 4);
    EXPECT_EQ(s->mesh->GetVertexPosition(2), Vec3(2, 2, 0));
}

TEST_F(Sprites, PicksHitTheMeshOnlyInMeshModeAndUseLocalRadii)
{
    auto s = CreateSprite(world, 2, 2);
    s->SetPickMode(PICK_MESH);
    s->SetPosition(0, 0, 5);
    PickInfo hit;
    ASSERT_TRUE(s->Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), hit, 0.0f, true, nullptr, nullptr, true));
    EXPECT_EQ(hit.entity, s);
    EXPECT_NEAR(hit.position.z, 5.0f, 1e-4f);

    // Another pick mode: never hit itself, its children still are.
    auto kid = CreateSprite(world, 2, 2);
    kid->SetPickMode(PICK_MESH);
    kid->SetParent(s, false);
    kid->SetPosition(0, 0, 1);
    // PICK_NONE takes the parent out of the pick but does not stop the search from going on to its
    // children.
    s->SetPickMode(PICK_NONE);
    PickInfo kidhit;
    ASSERT_TRUE(s->Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), kidhit, 0.0f, true, nullptr, nullptr, true));
    EXPECT_EQ(kidhit.entity, kid);
    // The child is detached so that it cannot be what the radius picks below hit.
    kid->SetParent(nullptr);

    // Scaled (2, 1, 1): a radius of 1 is half a local unit along x. The quad's right edge is at
    // world x 2; 0.8 world units beyond it is 0.4 local units (reached), 1.6 beyond is 0.8 (not
    // reached, though a radius left unconverted would reach it).
    s->SetPickMode(PICK_MESH);
    s->SetScale(2, 1, 1);
    PickInfo near, far;
    EXPECT_TRUE(s->Pick(Vec3(2.8f, 0, 0), Vec3(2.8f, 0, 10), near, 1.0f, true, nullptr, nullptr, false));
    EXPECT_FALSE(s->Pick(Vec3(3.6f, 0, 0), Vec3(3.6f, 0, 10), far, 1.0f, true, nullptr, nullptr, false));
}

TEST_F(Sprites, ASavedSpriteReadsBackTheSame)
{
    auto material = CreateMaterial();
    const std::string path = ::testing::TempDir() + "/sprite_saved.mat";
    ASSERT_TRUE(material->Save(WString(path), 0));
    // The saved sprite is checked by its material's path, so the test needs a material that came
    // from a file.
    auto loadedmaterial = LoadMaterial(WString(path));
    ASSERT_TRUE(loadedmaterial);

    auto s = CreateSprite(world, 3, 2);
    s->SetViewMode(SPRITEVIEW_BILLBOARD);
    s->SetMaterial(loadedmaterial);
    lumetra::table object;
    ASSERT_TRUE(s->Save(object, nullptr, nullptr, 0, nullptr));
    auto back = CreateSprite(world, 1, 1);
    ASSERT_TRUE(back->Load(object, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(back->GetSize(), Vec2(3, 2));
    EXPECT_EQ(back->GetViewMode(), SPRITEVIEW_BILLBOARD);
    ASSERT_TRUE(back->GetMaterial());
    EXPECT_EQ(back->GetMaterial()->GetPath(), loadedmaterial->GetPath());
    EXPECT_EQ(back->mesh->GetVertexPosition(2), Vec3(1.5f, 1, 0));

    // Values of the wrong kind or range leave the sprite as it was, with an error line for a bad number.
    CatchPrints();
    PrintedLines().clear();
    struct Bad
    {
        const char* key;
        lumetra::table value;
    };
    lumetra::table strings;
    strings.push_back(lumetra::table("a"));
    strings.push_back(lumetra::table("b"));
    // The cases are a mode outside the enumeration, text where a number belongs, an array with
    // text in it, and a single number where an array of two is needed.
    const Bad bad[] = {{"viewmode", lumetra::table(99)}, {"viewmode", lumetra::table("billboard")}, {"size", strings},
                       {"size", lumetra::table(3)}};
    for (const auto& b : bad)
    {
        SCOPED_TRACE(b.key);
        // A deep copy keeps the good entry whole, so each case has a single bad value. The sprite
        // keeps its own setting for that key, and Load still succeeds.
        lumetra::table broken = object.copy(true);
        broken["sprite"][b.key] = b.value;
        auto target = CreateSprite(world, 1, 1);
        ASSERT_TRUE(target->Load(broken, nullptr, nullptr, 0, nullptr));
        if (std::string(b.key) == "viewmode") EXPECT_EQ(target->GetViewMode(), SPRITEVIEW_DEFAULT);
        else EXPECT_EQ(target->GetSize(), Vec2(1, 1));
    }
    EXPECT_GE(PrintedLines().size(), 2u);

    // A text sprite comes back as the same text.
    ASSERT_TRUE(font);
    auto text = CreateSprite(world, font, WString("Hi\nthere"), 20, TEXT_CENTER, 1.25f);
    ASSERT_TRUE(text);
    lumetra::table t;
    ASSERT_TRUE(text->Save(t, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(SavedText(t, "text"), "Hi\nthere");
    // This starts as a rectangle, so loading has to turn it into a text sprite: its size of (1, 1)
    // gives way to the (0, 0) that a text sprite reports.
    auto textback = CreateSprite(world, 1, 1);
    ASSERT_TRUE(textback->Load(t, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(textback->GetText(), WString("Hi\nthere"));
    EXPECT_EQ(textback->GetFontSize(), 20);
    EXPECT_EQ(textback->GetAlignment(), TEXT_CENTER);
    EXPECT_FLOAT_EQ(textback->GetLineSpacing(), 1.25f);
    EXPECT_EQ(textback->GetSize(), Vec2(0, 0));
    ASSERT_TRUE(textback->mesh);
    EXPECT_EQ(textback->mesh->CountVertices(), text->mesh->CountVertices());
    // The positions are compared exactly: laying out the same text with the same font size,
    // alignment and spacing has to put every vertex in the same place.
    for (int v = 0; v < text->mesh->CountVertices(); ++v)
        EXPECT_EQ(textback->mesh->GetVertexPosition(std::uint32_t(v)), text->mesh->GetVertexPosition(std::uint32_t(v)));
}

TEST_F(Sprites, ABareSpriteAnswersAsAnEmptyOne)
{
    // The sprite is made without CreateSprite and so has no mesh. The calls below have to cope
    // with that and neither fail nor create one.
    auto bare = std::make_shared<Sprite>();
    EXPECT_EQ(bare->mesh, nullptr);
    bare->SetSize(2, 2);
    EXPECT_EQ(bare->GetSize(), Vec2(0, 0));
    bare->UpdateBounds();
    PickInfo hit;
    EXPECT_FALSE(bare->Pick(Vec3(0, 0, -1), Vec3(0, 0, 1), hit, 0.0f, true, nullptr, nullptr, true));
    lumetra::table object;
    EXPECT_TRUE(bare->Save(object, nullptr, nullptr, 0, nullptr));
    auto copy = std::dynamic_pointer_cast<Sprite>(bare->Copy(world, true, false));
    auto instance = std::dynamic_pointer_cast<Sprite>(bare->Instantiate(world, true, false));
    ASSERT_TRUE(copy && instance);
    EXPECT_EQ(copy->mesh, nullptr);
    EXPECT_EQ(instance->mesh, nullptr);
    EXPECT_EQ(bare->GetMaterial(), nullptr);
    // These two calls have no result to check; the test is that they return with no mesh to work
    // on.
    bare->SetMaterial(CreateMaterial());
    bare->SetText(WString("x"));
}

TEST_F(Sprites, TextLaysOutByLineAndAlignment)
{
    ASSERT_TRUE(font);
    const int size = 15;
    const float H = font->GetHeight(size);

    // "a\nb": a line feed adds no vertices.
    auto ab = CreateSprite(world, font, WString("a\nb"), size, 0, 1.5f);
    ASSERT_TRUE(ab && ab->mesh);
    EXPECT_EQ(ab->mesh->CountVertices(), 8);
    EXPECT_EQ(ab->mesh->CountPrimitives(), 4);
    EXPECT_EQ(ab->GetSize(), Vec2(0, 0));
    ab->SetSize(5, 5);
    EXPECT_EQ(ab->GetSize(), Vec2(0, 0));

    // Centred lines centre on their own widths; right-aligned lines end at x = 0.
    const WString two(u"Wide line\nab");
    const float wide = float(font->GetTextWidth(WString("Wide line"), size));
    const float narrow = float(font->GetTextWidth(WString("ab"), size));
    auto centred = CreateSprite(world, font, two, size, TEXT_CENTER, 1.5f);
    // With both flags set, TEXT_RIGHT wins over TEXT_CENTER.
    auto right = CreateSprite(world, font, two, size, TEXT_RIGHT | TEXT_CENTER, 1.5f);
    ASSERT_TRUE(centred && right);
    // "Wide line" has 9 characters, the space a quad too.
    const auto c1 = Span(*centred->mesh, 0, 9), c2 = Span(*centred->mesh, 36, 2);
    // Glyph quads need not fill the measured width exactly, so the middle of the drawn span may
    // lie off 0 by up to 15 percent of that width.
    EXPECT_NEAR((c1.first + c1.second) / 2, 0.0f, wide * 0.15f);
    // The second line starts half its own width left of the origin. Had the wide line's width been
    // used for both, "ab" would start further left.
    EXPECT_NEAR(c2.first, float(Round(-narrow * 0.5f)), 2.0f);
    const auto r1 = Span(*right->mesh, 0, 9), r2 = Span(*right->mesh, 36, 2);
    EXPECT_NEAR(r1.second, 0.0f, 2.0f);
    EXPECT_NEAR(r2.second, 0.0f, 2.0f);
    // The check above allows 2 units either way; this one holds the overshoot past the origin to
    // half a unit.
    EXPECT_LE(r1.second, 0.5f);

    // Vertical offsets: TEXT_MIDDLE with one 15-pixel line gives 8, with two lines at spacing
    // 1.5 gives Round(45) x 0.5, used as 23; bottom sits the block above the origin.
    EXPECT_EQ(Round(SpriteTextOffsetY(15.0f, 1, 1.5f, TEXT_MIDDLE)), 8);
    EXPECT_EQ(Round(SpriteTextOffsetY(15.0f, 2, 1.5f, TEXT_MIDDLE)), 23);
    // With both flags set, TEXT_BOTTOM wins, so the whole block height of 45 counts and not the
    // half, 22.5, that rounds up to 23 above.
    EXPECT_FLOAT_EQ(SpriteTextOffsetY(15.0f, 2, 1.5f, TEXT_BOTTOM | TEXT_MIDDLE), 45.0f);
    EXPECT_FLOAT_EQ(SpriteTextOffsetY(15.0f, 1, 1.5f, 0), 7.5f);
    // The layout moves by the offset: a middle-aligned line against a top-aligned one.
    auto top = CreateSprite(world, font, WString("a"), size, 0, 1.5f);
    auto middle = CreateSprite(world, font, WString("a"), size, TEXT_MIDDLE, 1.5f);
    ASSERT_TRUE(top && middle);
    const float dy = middle->mesh->GetVertexPosition(0).y - top->mesh->GetVertexPosition(0).y;
    // Each offset is rounded by itself before the difference is taken, because rounding the
    // difference can give another number: 22.5 and 7.4 give 23 - 7 = 16, while 15.1 rounds to 15.
    EXPECT_NEAR(dy, float(Round(SpriteTextOffsetY(H, 1, 1.5f, TEXT_MIDDLE)) - Round(SpriteTextOffsetY(H, 1, 1.5f, 0))), 1.0f);
}

TEST_F(Sprites, MissingCharactersAndSurrogatePairsAndSetText)
{
    ASSERT_TRUE(font);
    CatchPrints();
    PrintedLines().clear();
    // U+10FFFD (a private-use plane character DejaVu lacks) is one code point: it draws as one
    // space, not as two missing halves.
    const WString pair(u"a\U0010FFFDb");
    // The string has four UTF-16 units: a, the two halves of the pair, and b.
    ASSERT_EQ(pair.size(), 4u);
    auto s = CreateSprite(world, font, pair, 16, 0, 1.5f);
    ASSERT_TRUE(s);
    // Three quads of four vertices; taking the halves apart would give four quads and 16.
    EXPECT_EQ(s->mesh->CountVertices(), 12);
    for (const auto& line : PrintedLines()) EXPECT_EQ(line.find("missing"), std::string::npos) << line;
    auto spaced = CreateSprite(world, font, WString("a b"), 16, 0, 1.5f);
    // Vertices 8 to 11 are the quad of b. Finding it where "a b" has it shows that the absent
    // character moves the text on exactly as far as a space.
    for (int v = 8; v < 12; ++v)
        EXPECT_EQ(s->mesh->GetVertexPosition(std::uint32_t(v)), spaced->mesh->GetVertexPosition(std::uint32_t(v))) << v;

    // A shorter text keeps the vertex count; the same text changes nothing.
    auto t = CreateSprite(world, font, WString("Hello"), 16, 0, 1.5f);
    ASSERT_TRUE(t);
    // The pointer is kept to tell a reused mesh from a new one after SetText.
    auto mesh = t->mesh;
    t->SetText(WString("Hi"));
    EXPECT_EQ(t->mesh, mesh);
    // "Hello" made 5 * 4 = 20 vertices and "Hi" needs 8. The count does not shrink, so it does not
    // give the length of the current text. "Hello world" needs 44, which is why the mesh has to
    // grow next.
    EXPECT_EQ(t->mesh->CountVertices(), 20);
    EXPECT_EQ(t->GetText(), WString("Hi"));
    t->SetText(WString("Hello world"));
    EXPECT_GT(t->mesh->CountVertices(), 20);

    // Two text sprites of one font size share a material; another size uses another.
    auto u = CreateSprite(world, font, WString("x"), 16, 0, 1.5f);
    auto v = CreateSprite(world, font, WString("x"), 24, 0, 1.5f);
    // The sprite t also has size 16 but a different text, so the material goes by the font size
    // and not by the text.
    EXPECT_EQ(u->GetMaterial(), t->GetMaterial());
    EXPECT_NE(u->GetMaterial(), v->GetMaterial());
    EXPECT_TRUE(u->GetMaterial()->GetTransparent());
    EXPECT_EQ(CreateSprite(world, nullptr, WString("x"), 16, 0, 1.5f), nullptr);
}

TEST_F(Sprites, FromLua)
{
    lua_State* L = GetLuaState();
    ASSERT_TRUE(L);
    Lua::SetGlobal(L, "world", world);
    Lua::SetGlobal(L, "font", font);
    // The raw string hands the line feed escape to Lua as two characters, and Lua turns it into
    // one, so "a" and "b" give 8 vertices. Sprite(x) returns an equal object for a sprite and nil
    // for a world. The bare sprite ignores SetSize as it does in C++.
    EXPECT_EQ(LuaRun(L, R"(
        local s = CreateSprite(world, 2, 1)
        assert(s:GetSize().x == 2 and s.size.y == 1)
        assert(s.mesh ~= nil and Sprite(s) == s and Sprite(world) == nil)
        s:SetViewMode(SPRITEVIEW_BILLBOARD)
        assert(s:GetViewMode() == 1 and SPRITEVIEW_ZROTATION == 4)
        local t = CreateSprite(world, font, "a\nb", 14)
        assert(t and t.mesh:CountVertices() == 8, t.mesh:CountVertices())
        t:SetText("ab")
        local c = CreateSprite(world, font, "c", 14, TEXT_CENTER)
        assert(c ~= nil)
        local bare = SpriteClass.new()
        assert(bare.mesh == nil)
        bare:SetSize(1, 1)
        bare:SetText("x")
        assert(bare:GetSize().x == 0)
        assert(LoadSprite(world, "no_such_file.png") == nil)
        s.myfield = 5
        assert(s.myfield == 5)
    )"), "");
    // No view mode has the value 9. A script call with it raises an error that names the
    // SPRITEVIEW_ constants, whereas Load passes over a bad mode and succeeds.
    EXPECT_NE(LuaFails(L, "CreateSprite(world, 1, 1):SetViewMode(9)").find("SPRITEVIEW_"), std::string::npos);
    // The Lua state is not owned by this test. Clearing both globals and collecting lets go of the
    // world and the font, which the state could otherwise keep alive after the fixture is gone.
    LuaRun(L, "world = nil font = nil collectgarbage()");
}
