// Loading models by path and stream: one base per cached path, instances sharing its meshes,
// the unmanaged and quiet flags, and loaders that decline leaving the stream for the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Loader.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Events/Event.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Graphics/Mesh.h"
#include "SceneTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // A reference to one shared list, so lines of an earlier test stay in it until SetUp clears
    // it.
    std::vector<std::string>& printed = PrintedLines();

    // Lives outside the fixture because the loaders stay registered after a test ends. It keeps
    // growing, so tests compare it with a value taken beforehand.
    int declined = 0;

    // Reads files that start with "TMDL": one triangle mesh per following byte.
    class TestModelLoader : public Core::Loader
    {
    public:
        // Accepts a stream by its first four bytes and fills the base's model only after that
        // check, so a refused stream leaves the asset untouched. "TMDLab" gives two empty meshes,
        // one for a and one for b.
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int) override
        {
            auto base = std::dynamic_pointer_cast<ModelBase>(asset);
            if (!base) return false;
            std::string head;
            // Stopping at the end of the stream keeps a file shorter than four bytes from being
            // read past its end. The short text then fails the comparison.
            for (int i = 0; i < 4 && !stream->Eof(); ++i) head += char(stream->ReadByte());
            if (head != "TMDL") return false;
            // The base's model is a template for the instances and gets no world, so loading adds
            // nothing but the instances to the scene.
            auto model = CreateModel(nullptr);
            while (!stream->Eof())
            {
                // The byte's value does not matter, but it must be consumed or the loop would
                // never reach the end.
                stream->ReadByte();
                model->AddMesh(MESH_TRIANGLES, 0);
            }
            base->model = model;
            return true;
        }
    };

    // Declines everything after reading a little.
    class DecliningLoader : public Core::Loader
    {
    public:
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object>, int) override
        {
            ++declined;
            // Moving the stream before refusing is the point of this loader: the next one finds
            // "TMDL" only if the stream has been put back to its start.
            if (!stream->Eof()) stream->ReadByte();
            return false;
        }
    };

    class ModelLoading : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        // The process id in the name keeps test processes running at the same time from deleting
        // each other's files.
        std::filesystem::path dir = std::filesystem::temp_directory_path() / ("models-" + std::to_string(::getpid()));

        void SetUp() override
        {
            // Loaders are registered for the whole process while SetUp runs before each test.
            // Without this guard each test would add another pair.
            static bool installed = false;
            if (!installed)
            {
                Core::AddLoader(Core::LoaderKind::Model, std::make_shared<DecliningLoader>());
                Core::AddLoader(Core::LoaderKind::Model, std::make_shared<TestModelLoader>());
                installed = true;
            }
            CatchPrints();
            std::filesystem::create_directories(dir);
            printed.clear();
        }
        void TearDown() override { std::filesystem::remove_all(dir); }
        WString Write(const std::string& name, const std::string& bytes)
        {
            // The temporary stream is closed at the end of this statement, so the bytes are in the
            // file before the path is handed out.
            std::ofstream(dir / name, std::ios::binary) << bytes;
            return WString((dir / name).string());
        }
        // Counts lines that contain the text, so a line with the text in it twice still counts
        // once.
        static int Count(const std::string& part)
        {
            int n = 0;
            for (const auto& p : printed)
                if (p.find(part) != std::string::npos) ++n;
            return n;
        }
    };
}

TEST_F(ModelLoading, TheSamePathTwiceReadsOnceAndSharesBaseAndMeshes)
{
    const WString path = Write("two.tmdl", "TMDLab");
    auto a = LoadModel(world, path, 0);
    auto b = LoadModel(world, path, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The printed line stands for an actual read of the file, so one line after two calls means
    // the second was served from the cache.
    EXPECT_EQ(Count("Loading model"), 1);
    EXPECT_NE(a, b);
    ASSERT_NE(a->GetBase(), nullptr);
    EXPECT_EQ(a->GetBase(), b->GetBase());
    ASSERT_EQ(a->CountMeshes(0), 2);
    EXPECT_EQ(a->GetMesh(0, 0), b->GetMesh(0, 0));
    // The meshes are shared with the base's own model as well, so editing a mesh through one
    // instance changes it for the others.
    EXPECT_EQ(a->GetMesh(0, 0), std::static_pointer_cast<Model>(a->GetBase()->model)->GetMesh(0, 0));
    EXPECT_EQ(a->GetWorld(), world);
    EXPECT_EQ(a->GetBase()->instances.size(), 2u);

    // The unmanaged flag reads the file again although its base is cached, and the result shares
    // neither base nor meshes with the earlier instances.
    auto c = LoadModel(world, path, LOAD_UNMANAGED);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Count("Loading model"), 2);
    EXPECT_NE(c->GetBase(), a->GetBase());
    EXPECT_NE(c->GetMesh(0, 0), a->GetMesh(0, 0));
}

TEST_F(ModelLoading, ADecliningLoaderLeavesTheStreamAtItsStartForTheNext)
{
    const int before = declined;
    auto m = LoadModel(world, Write("one.tmdl", "TMDLx"), LOAD_QUIET);
    ASSERT_NE(m, nullptr);
    // Proves that the refusing loader really was asked. Otherwise the load could succeed without
    // the rewind being tested.
    EXPECT_GT(declined, before);
    EXPECT_EQ(m->CountMeshes(0), 1);
    EXPECT_TRUE(printed.empty()) << "quiet";
}

TEST_F(ModelLoading, FailuresGiveNoModelAndOneErrorLineUnlessQuiet)
{
    // A missing file and a file that no loader accepts end alike, with a null model. The quiet
    // flag silences the error line in both cases.
    EXPECT_EQ(LoadModel(world, WString((dir / "missing.tmdl").string()), LOAD_QUIET), nullptr);
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(LoadModel(world, Write("junk.tmdl", "JUNKJUNK"), 0), nullptr);
    EXPECT_EQ(Count("Error: Failed to load model"), 1);
    // Counted after the earlier failures, so the comparison below concerns the last load alone.
    const std::size_t entities = world->entities.size();
    EXPECT_EQ(LoadModel(world, Write("junk2.tmdl", "NOPE"), LOAD_QUIET), nullptr);
    EXPECT_EQ(world->entities.size(), entities);
}

TEST_F(ModelLoading, TheStreamFormBypassesTheCache)
{
    const WString path = Write("stream.tmdl", "TMDLq");
    auto cached = LoadModel(world, path, LOAD_QUIET);
    auto s = ReadFile(path);
    ASSERT_NE(s, nullptr);
    auto streamed = LoadModel(world, s, LOAD_QUIET);
    ASSERT_NE(streamed, nullptr);
    // The cached base for this path is still held by the first model, so a different base shows
    // that the stream form did not look it up.
    EXPECT_NE(streamed->GetBase(), cached->GetBase());
    EXPECT_EQ(streamed->CountMeshes(0), 1);
}

TEST_F(ModelLoading, SpellingsOfOneFileShareTheirBaseAndTwoFilesDifferingInCaseDoNot)
{
    const std::string base = (dir / "Case.tmdl").string();
    Write("Case.tmdl", "TMDLa");
    auto first = LoadModel(world, WString(base), LOAD_QUIET);
    ASSERT_NE(first, nullptr);
    // At this point no file with the lower-case name has been written, so this spelling must be
    // resolved to the existing Case.tmdl.
    std::string lower = (dir / "case.tmdl").string();
    std::string slashed = base;
    for (char& c : slashed)
        if (c == '/') c = '\\';
    for (const std::string& spelling : {lower, slashed})
    {
        auto again = LoadModel(world, WString(spelling), LOAD_QUIET);
        ASSERT_NE(again, nullptr) << spelling;
        EXPECT_EQ(again->GetBase(), first->GetBase()) << spelling;
    }
    // Now the lower-case name has a file of its own, and an exact match must win over the cached
    // base. This needs a file system that tells the two names apart. The two meshes from "bb"
    // prove that the new file was read.
    Write("case.tmdl", "TMDLbb");
    auto other = LoadModel(world, WString(lower), LOAD_QUIET);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->GetBase(), first->GetBase());
    EXPECT_EQ(other->CountMeshes(0), 2);
}
