// Scene data of an entity: loading and saving its object, hex floats, property objects and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Core/Table.h"
#include "Entities/EntitySceneText.h"
#include "SceneTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using lumetra::table;

namespace
{
    // A parse failure is recorded without ending the test, so the caller goes on with whatever t
    // holds and the failing text appears in the report.
    table Json(const std::string& text)
    {
        table t;
        EXPECT_TRUE(table::parse_json(text, t)) << text;
        return t;
    }
    // Binary mode keeps line endings as they are, so two reads can be compared byte for byte. A
    // file that cannot be opened reads as an empty string, not as a failure.
    std::string Read(const std::filesystem::path& p)
    {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // Each test gets its own world and its own directory. TearDown runs even after a failed
    // ASSERT, so nothing a test wrote stays on disk.
    class EntityScene : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        std::filesystem::path dir;
        void SetUp() override
        {
            // The process id and the test name together keep test processes that run side by side
            // out of each other's files.
            dir = std::filesystem::temp_directory_path() /
                  ("korvelund-scene-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::create_directories(dir);
        }
        void TearDown() override { std::filesystem::remove_all(dir); }
        // The remaining arguments are null or 0, so the outcome depends on the JSON text and the
        // entity alone.
        bool Load(const std::shared_ptr<Entity>& e, const std::string& text)
        {
            return e->Load(Json(text), nullptr, nullptr, 0, nullptr);
        }
        // Runs f and returns what it wrote to stdout, which is where the loader's errors and
        // warnings are looked for. Google Test allows one stdout capture at a time, so f must not
        // call Printed itself.
        static std::string Printed(const std::function<void()>& f)
        {
            ::testing::internal::CaptureStdout();
            f();
            return ::testing::internal::GetCapturedStdout();
        }
    };
}

TEST_F(EntityScene, LoadsObjects)
{
    auto e = Make<Entity>(world);
    // The tag and the extras are set first so that loading an empty object has something to clear.
    // Load replaces old state here; it does not merge into it.
    e->AddTag(u"Old");
    e->extras = Json(R"({"a": 1})");
    ASSERT_TRUE(Load(e, "{}"));
    EXPECT_TRUE(e->tagset.empty());
    // Both tables must end as empty objects, which is a different result from a table with no
    // type.
    EXPECT_TRUE(e->extras.is_object() && e->extras.empty());
    EXPECT_TRUE(e->scenetable.is_object() && e->scenetable.empty());

    // Each case lists what both vectors must be afterwards, so a key that is absent or not
    // accepted shows up as the default: 0 for position, 1 for scale. A hex string holds the bits
    // of a float, so 0x3f800000 is 1.0 and 0x40000000 is 2.0, with x in either case. In the third
    // case true counts as 1; in the last, two elements are too few and the scale stays 1.
    struct Case
    {
        const char* json;
        Vec3 position, scale;
    } cases[] = {
        {R"({"position": [1, 2, 3]})", Vec3(1, 2, 3), Vec3(1)},
        {R"({"position": ["0x3f800000", "0X3F800000", "0x0"]})", Vec3(1, 1, 0), Vec3(1)},
        {R"({"scale": ["0x40000000", true, 3]})", Vec3(0), Vec3(2, 1, 3)},
        {R"({"scale": ["0x40000000", 2]})", Vec3(0), Vec3(1)},
    };
    for (const Case& c : cases)
    {
        // A new entity for each case keeps the values of one case from passing for the defaults of
        // the next.
        auto f = Make<Entity>(world);
        ASSERT_TRUE(Load(f, c.json)) << c.json;
        EXPECT_EQ(f->GetPosition(), c.position) << c.json;
        EXPECT_EQ(f->GetScale(), c.scale) << c.json;
    }
    // The matrix is made again from what was read.
    auto g = Make<Entity>(world);
    // A tag may be a string or a list of character codes: 66 and 108 are B and l, giving the tag
    // Bl checked below.
    ASSERT_TRUE(Load(g, R"({"position": ["0x40400000", "0x0", "0x0"], "name": "crate", "tags": ["Red", [66, 108]],
                            "color": [1, 0.5, 0.5], "mass": 2, "extras": {"x": 1}, "unknown": 5})"));
    EXPECT_EQ(g->GetMatrix(true).t.x, 3.0f);
    EXPECT_EQ(g->name.ToUtf8String(), "crate");
    EXPECT_TRUE(g->HasTag(u"Red") && g->HasTag(u"Bl"));
    // The three-element color has no effect here and the entity stays white, whereas SetProperties
    // accepts three elements.
    EXPECT_EQ(g->GetColor(), Vec4(1.0f));
    EXPECT_EQ(g->GetMass(), 2.0f);
    // A key the loader does not know is not lost: it can be read back from scenetable.
    EXPECT_EQ(g->scenetable["unknown"].integer, 5);
    EXPECT_EQ(g->extras["x"].integer, 1);

    // A value of the wrong type fails the entity with its key; what was read before stays.
    auto h = Make<Entity>(world);
    // Three plain numbers will do for position but not for rotation. Position is read before the
    // failure and keeps its new value, while name is still empty, so reading stops at the bad key.
    std::string printed = Printed([&] {
        EXPECT_FALSE(Load(h, R"({"position": [4, 5, 6], "rotation": [1, 2, 3], "name": "late"})"));
    });
    EXPECT_NE(printed.find("Error: "), std::string::npos);
    EXPECT_NE(printed.find("rotation"), std::string::npos) << printed;
    EXPECT_EQ(h->GetPosition(), Vec3(4, 5, 6));
    EXPECT_TRUE(h->name.empty());
}

TEST_F(EntityScene, PropertyObjects)
{
    auto e = Make<Entity>(world);
    // Whole numbers are not taken for every property: the mass stays 0 although 2 is given and the
    // elasticity stays 0.4 although 1 is given, while 2.0 further down does set the mass. A color
    // of three elements gets alpha 1.
    e->SetProperties(Json(R"({"color": [1, 0.5, 0.25], "mass": 2, "physicsmode": -1, "elasticity": 1})"));
    EXPECT_EQ(e->GetColor(), Vec4(1, 0.5f, 0.25f, 1));
    EXPECT_EQ(e->GetMass(), 0.0f);
    EXPECT_EQ(e->GetPhysicsMode(), PHYSICS_DISABLED);
    EXPECT_EQ(e->GetElasticity(), 0.4f);
    // The same entity is used again, so these values replace the earlier ones; a fourth color
    // element now sets alpha.
    e->SetProperties(Json(R"({"color": [0, 0, 0, 0.5], "mass": 2.0, "physicsmode": 1, "collisiontype": 3, "hidden": true})"));
    EXPECT_EQ(e->GetColor(), Vec4(0, 0, 0, 0.5f));
    EXPECT_EQ(e->GetMass(), 2.0f);
    EXPECT_EQ(e->GetPhysicsMode(), PHYSICS_RIGIDBODY);
    EXPECT_EQ(e->GetCollisionType(), 3);
    EXPECT_TRUE(e->GetHidden());
}

TEST_F(EntityScene, SavesAndLoadsBack)
{
    auto e = Make<Entity>(world);
    // Negative zero compares equal to zero, so the position check after loading could not notice a
    // lost sign. The saved text can: 0x80000000 is the sign bit alone.
    e->SetPosition(1.25f, -0.0f, 3);
    e->SetRotation(0, 90, 0);
    e->SetScale(2, 3, 4);
    e->name = WString(std::string("box"));
    e->AddTag(u"Red");
    e->SetColor(0.5f, 0.5f, 0.5f, 1);
    auto kept = Make<Entity>(world);
    kept->SetParent(e);
    auto skipped = Make<Entity>(world);
    skipped->SetParent(e);
    // Only this kid is left out. The number 1 on the third kid does not count as a refusal, which
    // is why two kids are expected in the saved object.
    skipped->extras["save"] = table(false);
    auto alsokept = Make<Entity>(world);
    alsokept->SetParent(e);
    alsokept->extras["save"] = table(1);

    table object;
    ASSERT_TRUE(e->Save(object, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(object["position"][0].text, "0x3fa00000");
    EXPECT_EQ(object["position"][1].text, "0x80000000");
    EXPECT_EQ(object["kids"].size(), 2u);
    // Mass and hidden were never changed on this entity, and such values leave no key in the
    // object.
    EXPECT_EQ(object.find("mass"), object.end());
    EXPECT_EQ(object.find("hidden"), object.end());
    EXPECT_EQ(object["tags"][0].text, "Red");
    EXPECT_EQ(object["uuid"].text, std::string(e->GetUuid()));

    auto back = Make<Entity>(world);
    std::string printed = Printed([&] { EXPECT_TRUE(back->Load(object, nullptr, nullptr, 0, nullptr)); });
    // These comparisons need no tolerance, because the hex form carries every bit of a float.
    EXPECT_EQ(back->GetPosition(), e->GetPosition());
    EXPECT_EQ(back->GetRotation(), e->GetRotation());
    EXPECT_EQ(back->GetQuaternion(), e->GetQuaternion());
    EXPECT_EQ(back->GetScale(), e->GetScale());
    EXPECT_EQ(back->GetColor(), e->GetColor());
    EXPECT_TRUE(back->HasTag(u"Red"));
    EXPECT_EQ(back->name.ToUtf8String(), "box");
    // New kids wait for the scene reader.
    EXPECT_NE(printed.find("Warning: "), std::string::npos);
}

TEST_F(EntityScene, SceneFiles)
{
    auto e = Make<Entity>(world);
    // The side file takes the scene's path with the extension bin. A default save must create both
    // files.
    const auto main = dir / "scene.json", bin = dir / "scene.bin";
    ASSERT_TRUE(e->SaveFile(WString(main.string())));
    EXPECT_TRUE(std::filesystem::exists(bin));
    table doc = Json(Read(main));
    EXPECT_TRUE(doc["scene"]["entities"][0]["uuid"].is_string());
    // A line break followed by a tab shows that the text is indented and not written on one line.
    EXPECT_NE(Read(main).find("\n\t"), std::string::npos);

    // ASCII: no side file, the stale one removed once the new scene is in place.
    ASSERT_TRUE(e->SaveFile(WString(main.string()), nullptr, 16384));
    EXPECT_FALSE(std::filesystem::exists(bin));

    // A save that cannot write keeps the old pair byte for byte.
    ASSERT_TRUE(e->SaveFile(WString(main.string())));
    // Known bytes replace the side file so that a rewritten one could not be mistaken for the old
    // one. The unnamed stream closes at the end of the statement, before the file is read back.
    std::ofstream(bin, std::ios::binary) << "old side";
    const std::string oldmain = Read(main), oldbin = Read(bin);
    // Moving the entity makes the new scene differ from the stored one; otherwise an overwritten
    // main file might hold the same text and pass.
    e->SetPosition(9, 9, 9);
    for (const char* blocker : {"scene.json.new", "scene.bin.new"})
    {
        // A directory with the temporary file's name stops that file from being opened for
        // writing. Blocking each name in turn makes either half of the pair fail.
        std::filesystem::create_directory(dir / blocker);
        std::string printed = Printed([&] { EXPECT_FALSE(e->SaveFile(WString(main.string()))); });
        EXPECT_NE(printed.find("Error: "), std::string::npos);
        EXPECT_EQ(Read(main), oldmain) << blocker;
        EXPECT_EQ(Read(bin), oldbin) << blocker;
        std::filesystem::remove(dir / blocker);
        // In the second round the blocker is the side file's name, so this checks that the failed
        // save leaves no temporary main file behind.
        EXPECT_FALSE(std::filesystem::exists(dir / "scene.json.new")) << blocker;
    }
}

namespace
{
    // A component whose Save writes a field and then fails (or succeeds when told).
    struct FailingSave : Component
    {
        bool fail = true;
        bool Save(lumetra::table& t, Stream*, int) override
        {
            // The field is written before the result is known, so a failure arrives with the table
            // already partly filled.
            t["written"] = 1;
            return !fail;
        }
    };
}

// The scene text written one entity at a time is the whole document's text; a failing Save
// fails it and leaves the text as it was.
TEST_F(EntityScene, SceneTextOfAListIsTheWholeDocumentsText)
{
    // Entities 0 and 3 are plain, 1 has a tag, a color and a kid, and 2 has a component that
    // saves. The list thus covers nested and optional parts as well as the simple form.
    std::vector<std::shared_ptr<Entity>> list;
    for (int i = 0; i < 4; ++i)
    {
        auto e = Make<Entity>(world);
        e->SetPosition(float(i), -1.5f, 2);
        e->name = WString("crate " + std::to_string(i));
        if (i == 1)
        {
            e->AddTag(u"Red");
            e->SetColor(0.5f, 0.25f, 1, 1);
            auto kid = Make<Entity>(world);
            kid->SetParent(e);
            kid->extras["note"] = table("kid");
        }
        if (i == 2)
        {
            auto c = std::make_shared<FailingSave>();
            c->fail = false;
            c->name = WString(std::string("saver"));
            e->AddComponent(c, false);
        }
        list.push_back(e);
    }
    // Builds the expected text the direct way: every entity goes into one document, which is then
    // printed with tabs. The entities slot is assigned before the loop, so it exists for an empty
    // list too.
    const auto whole = [&](const std::vector<std::shared_ptr<Entity>>& entities) {
        table document;
        table& saved = document["scene"]["entities"];
        saved = table();
        for (std::size_t i = 0; i < entities.size(); ++i)
            EXPECT_TRUE(entities[i]->Save(saved[std::int64_t(i)], nullptr, nullptr, 0, nullptr));
        return document.to_json_string("\t");
    };
    // Sizes 0, 1 and 4 cover an empty list, one entry without a separator, and several entries
    // with separators between them.
    for (std::size_t n : {std::size_t(0), std::size_t(1), list.size()})
    {
        const std::vector<std::shared_ptr<Entity>> some(list.begin(), list.begin() + std::ptrdiff_t(n));
        std::string text;
        ASSERT_TRUE(SaveSceneText(some, text)) << n;
        EXPECT_EQ(text, whole(some)) << n;
        table back = Json(text);
        if (n) EXPECT_EQ(back["scene"]["entities"][0]["name"].text, "crate 0");
    }
    // Guards the comparison itself: it proves that the component's Save took part in the text.
    EXPECT_NE(whole(list).find("\"written\": 1"), std::string::npos);

    auto failing = std::make_shared<FailingSave>();
    failing->name = WString(std::string("saver"));
    // The failing component sits on the last entity, so the ones before it can all be saved and
    // their text must still not reach the caller.
    list[3]->AddComponent(failing, false);
    std::string text = "before";
    EXPECT_FALSE(SaveSceneText(list, text));
    EXPECT_EQ(text, "before");
    // A null entry fails the whole call in the same way as a failing Save.
    EXPECT_FALSE(SaveSceneText({list[0], nullptr}, text));
    EXPECT_EQ(text, "before");
}

// The texts are valid JSON with wrong types, missing elements and numbers out of range; -1e40, for
// example, does not fit a float. Whether Load accepts them is left open. It must not throw, and
// the entity must still be able to save afterwards, however far the load got.
TEST_F(EntityScene, HostileObjectsNeitherCrashNorThrow)
{
    const char* objects[] = {
        R"({"position": "x", "rotation": {}, "scale": [[], {}, null], "quaternion": [1], "tags": 5, "kids": 3})",
        R"({"tags": [[1e300, -5, "a"], null, {"0": 65}], "color": [1, 2, 3, "4"], "friction": [1], "extras": []})",
        R"({"kids": [5, null, [], {"model": 1}, {"model": {"islimb": true}}, {"prefabuuid": 7}]})",
        R"({"velocity": ["0xffffffff", "0x7f800000", "zz"], "omega": ["0x", "", "0x1"], "mass": -1e40, "pickmode": 1e300})",
        R"({"decallayers": -1, "renderlayers": 1e20, "collisiontype": -1e30, "viewrange": -1, "name": 5})",
    };
    for (const char* text : objects)
    {
        auto e = Make<Entity>(world);
        std::string printed = Printed([&] { EXPECT_NO_THROW(Load(e, text)) << text; });
        table saved;
        EXPECT_TRUE(e->Save(saved, nullptr, nullptr, 0, nullptr)) << text;
    }
}
