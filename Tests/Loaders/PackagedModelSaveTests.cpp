// A native model read from a zip package and saved again: the materials it took from the
// package are referred to by their paths and never written, neither into the package nor
// onto the disk at the package's entry paths or beside the new file.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

#include "Core/Table.h"
#include "Engine/Loader.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/FileSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/TableFiles.h"
#include "Files/TempFolder.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Loaders/ModelWriter.h"

using namespace Korvelund;
namespace fs = std::filesystem;

namespace
{
    class PackagedModel : public KorvelundTest::TempFolderTest
    {
    protected:
        static std::shared_ptr<Mesh> AddTriangle(const std::shared_ptr<Model>& m)
        {
            auto h = m->AddMesh(MESH_TRIANGLES, 0);
            for (int i = 0; i < 3; ++i) h->AddVertex(float(i), float(i % 2), 0, 0, 1, 0, 0, 0, 1.0f);
            h->AddPrimitive(0, 1, 2);
            return h;
        }
        bool Save(const std::shared_ptr<Model>& m, const std::string& path)
        {
            Core::ModelWriter writer;
            ::testing::internal::CaptureStdout();
            const bool ok = writer.Save(m, WString(Abs(path)), SAVE_QUIET);
            printed = ::testing::internal::GetCapturedStdout();
            return ok;
        }
        // Every regular file below the root, relative to it.
        std::set<std::string> Files() const
        {
            std::set<std::string> out;
            for (auto& e : fs::recursive_directory_iterator(root))
                if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
            return out;
        }
        std::string printed;
    };
}

TEST_F(PackagedModel, MaterialsFromAPackageAreNeverWritten)
{
    // The model and its two materials, written by the engine's writer in a staging folder...
    {
        auto m = CreateModel(nullptr);
        auto bark = CreateMaterial();
        bark->name = u"bark";
        bark->SetShadow(false);
        AddTriangle(m)->SetMaterial(bark);
        auto leaf = CreateMaterial();
        leaf->name = u"leaf";
        AddTriangle(m)->SetMaterial(leaf);
        fs::create_directory(Abs("stage"));
        ASSERT_TRUE(Save(m, "stage/tree.mdl")) << printed;
    }
    // ... and packed into a zip beside which the game runs.
    const std::string model = Slurp(Abs("stage/tree.mdl")), bark = Slurp(Abs("stage/bark.mat")), leaf = Slurp(Abs("stage/leaf.mat"));
    ASSERT_FALSE(model.empty());
    ASSERT_FALSE(bark.empty());
    ASSERT_FALSE(leaf.empty());
    fs::remove_all(Abs("stage"));
    fs::create_directory(Abs("game"));
    {
        int error = 0;
        zip_t* z = zip_open(Abs("game/pak.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        for (const auto& [name, bytes] : {std::pair<const char*, const std::string*>{"models/tree.mdl", &model},
                                          {"models/bark.mat", &bark},
                                          {"models/leaf.mat", &leaf}})
        {
            zip_source_t* s = zip_source_buffer(z, bytes->data(), bytes->size(), 0);
            ASSERT_GE(zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8), 0) << name;
        }
        ASSERT_EQ(zip_close(z), 0);
    }
    const std::string archive = Slurp(Abs("game/pak.zip"));
    struct stat before = {};
    ASSERT_EQ(::stat(Abs("game/pak.zip").c_str(), &before), 0);
    ASSERT_TRUE(ChangeDir(WString(Abs("game"))));
    auto package = LoadPackage(u"pak.zip");
    ASSERT_TRUE(package);

    ::testing::internal::CaptureStdout();
    auto m = LoadModel(nullptr, WString(u"models/tree.mdl"), LOAD_QUIET);
    printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(m) << printed;
    ASSERT_EQ(m->CountMeshes(0), 2);
    auto fromPackage = m->GetMesh(0, 0)->GetMaterial(0);
    ASSERT_TRUE(fromPackage);
    EXPECT_TRUE(fromPackage->GetPackage());
    EXPECT_FALSE(fromPackage->GetShadow());
    ASSERT_TRUE(m->GetMesh(1, 0)->GetMaterial(0));
    EXPECT_TRUE(m->GetMesh(1, 0)->GetMaterial(0)->GetPackage());
    // Changed after the load: still not written back.
    fromPackage->SetShadow(true);
    // A new mesh with a material of no file: that one is written, beside the saved model.
    auto fresh = CreateMaterial();
    fresh->name = u"moss";
    AddTriangle(m)->SetMaterial(fresh);

    const std::set<std::string> filesBefore = Files();
    struct Case
    {
        const char* path;       // where the model is saved, below the root
        const char* reference;  // how the packaged bark material is named in the file
        const char* written;    // the one material file the save adds
    };
    const Case cases[] = {
        // On the disk at the package entry's own path: the entries' materials sit "beside" it.
        {"game/models/tree.mdl", "./bark.mat", "game/models/moss.mat"},
        // In another folder: the packaged materials are named by their paths.
        {"game/out/copy.mdl", "models/bark.mat", "game/out/moss.mat"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        fs::create_directories(fs::path(Abs(c.path)).parent_path());
        ASSERT_TRUE(Save(m, c.path)) << printed;
        const std::string bytes = Slurp(Abs(c.path));
        EXPECT_NE(bytes.find(c.reference), std::string::npos);
        std::set<std::string> expected = filesBefore;
        expected.insert(c.path);
        expected.insert(std::string(c.path) + ".meta");
        expected.insert(c.written);
        std::set<std::string> now = Files();
        // The other case's files, once made.
        for (const Case& o : cases)
            if (&o != &c && now.count(o.path))
                for (const std::string f : {std::string(o.path), std::string(o.path) + ".meta", std::string(o.written)})
                    expected.insert(f);
        EXPECT_EQ(now, expected);
        EXPECT_FALSE(fs::exists(Abs("game/models/bark.mat")));
        EXPECT_FALSE(fs::exists(Abs("game/models/leaf.mat")));
        EXPECT_FALSE(fs::exists(Abs("game/out/bark.mat")));
        EXPECT_FALSE(fs::exists(Abs("game/out/leaf.mat")));
        // The side file lists the packaged materials by their paths.
        auto meta = LoadTable(WString(Abs(std::string(c.path) + ".meta")));
        ASSERT_TRUE(meta.is_object());
        std::set<std::string> listed;
        for (std::size_t k = 0; k < meta["metadata"]["materialfiles"].size(); ++k)
            listed.insert(std::string(meta["metadata"]["materialfiles"][k]));
        EXPECT_TRUE(listed.count(c.reference)) << c.reference;
    }
    // The package is untouched.
    package.reset();
    struct stat after = {};
    ASSERT_EQ(::stat(Abs("game/pak.zip").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Slurp(Abs("game/pak.zip")), archive);
}
