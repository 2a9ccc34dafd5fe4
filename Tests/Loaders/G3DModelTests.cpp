// The engine's own model file: hand-built files of every version the reader takes, write-read
// round trips, the writer's bone numbering, side file and material files, and a table of
// corrupted files that must each fail with an "Error: " line.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Assets/AssetCache.h"
#include "Core/Table.h"
#include "Engine/Loader.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Entities/Pivot.h"
#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/TableFiles.h"
#include "Files/TempFolder.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Loaders/G3DModelLoader.h"
#include "Loaders/ModelWriter.h"
#include "Physics/Collider.h"
#include "SkeletonTestSupport.h"

using namespace Korvelund;
using ::testing::HasSubstr;

namespace
{
    // A file built field by field, as the layout tables give it. Counts, ids and record
    // starts are remembered so that the corruption table can aim at them.
    struct Bytes
    {
        std::string data;
        std::vector<std::size_t> counts;
        std::vector<std::size_t> records;

        Bytes& Int(std::int32_t v)
        {
            data.append(reinterpret_cast<const char*>(&v), 4);
            return *this;
        }
        Bytes& Count(std::int32_t v)
        {
            counts.push_back(data.size());
            return Int(v);
        }
        Bytes& Float(float v)
        {
            data.append(reinterpret_cast<const char*>(&v), 4);
            return *this;
        }
        Bytes& Floats(std::initializer_list<float> v)
        {
            for (float f : v) Float(f);
            return *this;
        }
        Bytes& Short(std::uint16_t v)
        {
            data.append(reinterpret_cast<const char*>(&v), 2);
            return *this;
        }
        Bytes& Byte(std::uint8_t v)
        {
            data.push_back(char(v));
            return *this;
        }
        Bytes& Tag(const char* t)
        {
            records.push_back(data.size());
            data.append(t, 4);
            return *this;
        }
        Bytes& Str(const std::string& s)
        {
            Count(std::int32_t(s.size()));
            data += s;
            return *this;
        }
        Bytes& Header(int version)
        {
            data.append("Morva Model", 12);
            return Int(version);
        }
        // "NODE" up to and with the colour (and the LOD triple from version 301 on).
        Bytes& NodeStart(int version, const std::string& name = "", Vec3 lod = Vec3(16, 32, 64))
        {
            Tag("NODE").Str(name).Str("").Str("");
            Floats({0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1});
            if (version > 300) Floats({lod.x, lod.y, lod.z});
            return *this;
        }
        Bytes& EmptyRecords() { return Tag("SKEL").Count(0).Tag("ATCH").Int(-1).Tag("ASET").Count(0).Tag("PHYS").Count(0); }
        // A vertex record: position x, colour bytes, bone index 0 and weight byte w.
        Bytes& Vertex(int version, float x, std::uint16_t bone = 0, std::uint8_t weight = 0)
        {
            Floats({x, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 0});
            Byte(255).Byte(128).Byte(0).Byte(255);
            Float(1);
            Floats({1, 0, 0, 0, 0, 1});
            Short(bone).Short(0).Short(0).Short(0);
            Byte(weight).Byte(0).Byte(0).Byte(0);
            Floats({0, 0, 0});
            if (version > 303) Float(1);
            return *this;
        }
        // A triangle mesh of three vertices and one primitive with edge flags 5.
        Bytes& Triangle(int version, std::uint16_t bone = 0, std::uint8_t weight = 0, const std::string& material = "")
        {
            Tag("MESH").Int(3);
            if (version > 302) Float(NAN).Int(0);
            Str("tri").Str(material).Int(88).Count(3);
            for (int i = 0; i < 3; ++i) Vertex(version, float(i), bone, weight);
            Int(2).Count(3).Short(0).Short(1).Short(2);
            Tag("PRIM").Count(1).Byte(5);
            Tag("MSET").Count(0).Tag("PICK").Count(0);
            return *this;
        }
        Bytes& Bone(int version, int id, const std::string& name, int kids)
        {
            Tag("BONE");
            counts.push_back(data.size());
            Int(id).Str(name).Floats({0, 1, 0, 0, 0, 0, 1, 1, 1, 1});
            if (version > 301)
                for (int i = 0; i < 16; ++i) Float(i % 5 == 0 ? 1.0f : 0.0f);
            return Tag("KIDS").Count(kids);
        }
    };

    // A version-v file that holds every kind of record: a mesh in LOD 0, a two-bone skeleton,
    // one animation, a box and a sphere, and one child node.
    Bytes FullFile(int version)
    {
        Bytes b;
        b.Header(version).NodeStart(version, "root");
        b.Count(1).Tag("LOD_").Float(0).Count(1).Triangle(version, 1, 255);
        b.Tag("SKEL").Count(2).Bone(version, 0, "hip", 1).Bone(version, 1, "knee", 0);
        b.Tag("ATCH").Int(-1);
        b.Tag("ASET").Count(1).Tag("ANIM").Str("walk").Float(1).Count(2).Count(2);
        for (int bone = 0; bone < 2; ++bone)
        {
            b.Tag("BONE").Int(7);
            for (int k = 0; k < 2; ++k) b.Floats({float(k), 0, 0, 0, 0, 0, 1, 1, 1, 1});
        }
        b.Tag("PHYS");
        const std::size_t size = b.data.size();
        b.Count(0).Count(2);
        b.Tag("PART").Tag("BOX_").Floats({0, 0, 0, 0, 0, 0, 1, 1, 2, 3});
        b.Tag("PART").Tag("SPHE").Floats({0, 1, 0, 0, 0, 0, 1, 2, 2, 2});
        const std::int32_t n = std::int32_t(b.data.size() - size - 4);
        std::memcpy(b.data.data() + size, &n, 4);
        b.Tag("KIDS").Count(1).NodeStart(version, "kid").Count(0).EmptyRecords().Tag("KIDS").Count(0);
        return b;
    }

    class NativeModel : public KorvelundTest::TempFolderTest
    {
    protected:
        // The prototype the reader made of the bytes, or null; printed gets what it printed.
        std::shared_ptr<Model> Read(const std::string& bytes, std::string* printed = nullptr, const char* name = "m.mdl")
        {
            auto buffer = CreateBuffer(bytes.size());
            if (!bytes.empty()) buffer->PokeMem(0, bytes.data(), bytes.size());
            auto stream = CreateBufferStream(buffer, WString(Abs(name)));
            auto base = std::make_shared<ModelBase>();
            Core::G3DModelLoader loader;
            ::testing::internal::CaptureStdout();
            const bool ok = loader.Load(stream, base, LOAD_QUIET);
            const std::string out = ::testing::internal::GetCapturedStdout();
            if (printed) *printed = out;
            EXPECT_EQ(ok, base->model != nullptr);
            return ok ? std::dynamic_pointer_cast<Model>(base->model) : nullptr;
        }
        // The writer's bytes for the model saved at name, or "" after printing.
        std::string Written(const std::shared_ptr<Model>& model, std::string* printed = nullptr, const char* name = "w.mdl")
        {
            Core::ModelWriter writer;
            ::testing::internal::CaptureStdout();
            const bool ok = writer.Save(model, WString(Abs(name)), SAVE_QUIET);
            const std::string out = ::testing::internal::GetCapturedStdout();
            if (printed) *printed = out;
            return ok ? Slurp(Abs(name)) : std::string();
        }
        static std::shared_ptr<Mesh> AddTriangles(const std::shared_ptr<Model>& m, int lod, int triangles)
        {
            auto h = m->AddMesh(MESH_TRIANGLES, lod);
            for (int i = 0; i < triangles * 3; ++i)
            {
                const std::uint32_t v = h->AddVertex(float(i), float(i % 3), float(lod), 0, 1, 0, float(i) * 0.125f, 0.5f, 1.0f);
                h->SetVertexColor(v, 0.5f, 0.25f, 1.0f, 0.1f);
            }
            for (int t = 0; t < triangles; ++t) h->AddPrimitive(std::uint32_t(3 * t), std::uint32_t(3 * t + 1), std::uint32_t(3 * t + 2));
            return h;
        }
        static std::int32_t IntAt(const std::string& bytes, std::size_t at)
        {
            std::int32_t v;
            std::memcpy(&v, bytes.data() + at, 4);
            return v;
        }
        // The int after the first occurrence of the tag from start.
        static std::int32_t After(const std::string& bytes, const char* tag, std::size_t start = 0)
        {
            const std::size_t at = bytes.find(tag, start);
            EXPECT_NE(at, std::string::npos) << tag;
            return at == std::string::npos ? -99 : IntAt(bytes, at + 4);
        }
    };
}

TEST_F(NativeModel, TheMinimalFileIs144BytesAndLoads)
{
    Bytes b;
    b.Header(304).NodeStart(304).Count(0).EmptyRecords().Tag("KIDS").Count(0);
    ASSERT_EQ(b.data.size(), 144u);
    std::string printed;
    auto m = Read(b.data, &printed);
    ASSERT_TRUE(m);
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(m->islimb);
    EXPECT_FALSE(m->GetSkeleton());
    EXPECT_FALSE(m->GetCollider());
    EXPECT_EQ(m->GetLodDistance(), Vec3(16, 32, 64));
}

TEST_F(NativeModel, EveryVersionReadsItsOwnLayout)
{
    for (int version = 300; version <= 304; ++version)
    {
        std::string printed;
        auto m = Read(FullFile(version).data, &printed);
        ASSERT_TRUE(m) << version << printed;
        EXPECT_EQ(m->name, WString(u"root"));
        ASSERT_EQ(m->CountMeshes(0), 1) << version;
        auto h = m->GetMesh(0, 0);
        EXPECT_EQ(h->name, WString(u"tri"));
        ASSERT_EQ(h->CountVertices(), 3);
        EXPECT_EQ(h->vertices[2].position, Vec3(2, 0, 0));
        EXPECT_EQ(h->vertices[0].texcoords, Vec4(0.5f, 0.25f, 0, 0));
        EXPECT_FLOAT_EQ(h->vertices[0].color.y, 128 * 0.003921569f);
        EXPECT_EQ(h->indices, (std::vector<std::uint32_t>{0, 1, 2}));
        EXPECT_EQ(h->GetEdgeFlags(), std::vector<std::uint8_t>{5});
        EXPECT_TRUE(h->GetSkinned());
        auto s = m->GetSkeleton();
        ASSERT_TRUE(s) << version;
        ASSERT_EQ(s->CountBones(), 2);
        EXPECT_EQ(s->GetBone(1)->name, WString(u"knee"));
        EXPECT_EQ(s->GetBone(1)->GetParent(), s->root);
        // The bind matrices are computed, whatever the file held.
        EXPECT_NEAR(s->GetBone(1)->inversebindmatrix.t.y, -2.0f, 1e-5f);
        ASSERT_EQ(s->root->sequences.size(), 1u);
        ASSERT_TRUE(s->GetBone(1)->sequences[0]);
        EXPECT_EQ(s->GetBone(1)->sequences[0]->keyframes.size(), 2u);
        EXPECT_EQ(s->GetBone(1)->sequences[0]->name, WString(u"walk"));
        ASSERT_TRUE(m->GetCollider());
        EXPECT_EQ(m->GetCollider()->type, COLLIDER_COMPOUND);
        ASSERT_EQ(m->kids.size(), 1u);
        EXPECT_EQ(m->kids[0]->name, WString(u"kid"));
    }
}

TEST_F(NativeModel, VersionsHeadersAndShortStreams)
{
    struct Case
    {
        std::string bytes;
        std::string message;
    } cases[] = {
        {Bytes().Header(299).data, "Error: MDL version 299 not supported\n"},
        {Bytes().Header(305).data, "Error: MDL version 305 not supported\n"},
        {std::string("Morva Mode\0\0", 12) + std::string(132, '\0'), ""},
        {std::string("Morva ModelX", 12) + std::string(132, '\0'), ""},
        {"glTF", ""},
        {std::string("Morva Model", 11), ""},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        std::string printed;
        EXPECT_FALSE(Read(c.bytes, &printed));
        EXPECT_EQ(printed, c.message);
    }
}

TEST_F(NativeModel, FieldsAsTheTablesGiveThem)
{
    // A bone index of 300 keeps its low byte.
    {
        Bytes b;
        b.Header(304).NodeStart(304).Count(1).Tag("LOD_").Float(0).Count(1).Triangle(304, 300, 0);
        b.EmptyRecords().Tag("KIDS").Count(0);
        auto m = Read(b.data);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->GetMesh(0, 0)->vertices[0].boneindices[0], 44);
        EXPECT_FALSE(m->GetMesh(0, 0)->GetSkinned());
    }
    // Version 300: the LOD 1 record's distance becomes the first LOD distance.
    {
        Bytes b;
        b.Header(300).NodeStart(300).Count(2).Tag("LOD_").Float(5).Count(0).Tag("LOD_").Float(20).Count(0);
        b.EmptyRecords().Tag("KIDS").Count(0);
        auto m = Read(b.data);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->CountLods(), 2);
        EXPECT_EQ(m->GetLodDistance(), Vec3(20, 32, 64));
    }
    // Version 301: a NaN in the triple keeps the default; the LOD record's distance is ignored.
    {
        Bytes b;
        b.Header(301).NodeStart(301, "", Vec3(NAN, 7, 9)).Count(2).Tag("LOD_").Float(5).Count(0).Tag("LOD_").Float(20).Count(0);
        b.EmptyRecords().Tag("KIDS").Count(0);
        auto m = Read(b.data);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->GetLodDistance(), Vec3(16, 7, 9));
    }
    // One box part gives a box; extra bytes after the parts are skipped; a child is a limb.
    {
        Bytes b;
        b.Header(304).NodeStart(304).Count(0).Tag("SKEL").Count(0).Tag("ATCH").Int(-1).Tag("ASET").Count(0);
        b.Tag("PHYS").Int(4 + 8 + 40 + 6).Count(1).Tag("PART").Tag("BOX_").Floats({1, 2, 3, 0, 0, 0, 1, 4, 5, 6});
        b.data += "extra!";
        b.Tag("KIDS").Count(1).NodeStart(304, "kid").Count(0).EmptyRecords().Tag("KIDS").Count(0);
        auto m = Read(b.data);
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->GetCollider());
        EXPECT_EQ(m->GetCollider()->type, COLLIDER_BOX);
        EXPECT_EQ(m->GetCollider()->size, Vec3(4, 5, 6));
        EXPECT_EQ(m->GetCollider()->offset, Vec3(1, 2, 3));
        EXPECT_FALSE(m->islimb);
        ASSERT_EQ(m->kids.size(), 1u);
        EXPECT_TRUE(m->kids[0]->islimb);
    }
}

TEST_F(NativeModel, BadRecordsFailWithTheirMessage)
{
    auto node = [](Bytes& b, const std::function<void(Bytes&)>& lods) {
        b.Header(304).NodeStart(304);
        lods(b);
        return &b;
    };
    auto mesh = [](int kind, int stride, int width, int prims) {
        Bytes b;
        b.Header(304).NodeStart(304).Count(1).Tag("LOD_").Float(0).Count(1);
        b.Tag("MESH").Int(kind).Float(NAN).Int(0).Str("").Str("").Int(stride).Count(3);
        for (int i = 0; i < 3; ++i) b.Vertex(304, float(i));
        b.Int(width).Count(3);
        for (int i = 0; i < 3; ++i) b.Int(i);
        b.Tag("PRIM").Count(prims);
        for (int i = 0; i < prims; ++i) b.Byte(1);
        b.Tag("MSET").Count(0).Tag("PICK").Count(0).EmptyRecords().Tag("KIDS").Count(0);
        return b.data;
    };
    Bytes childskeleton;
    childskeleton.Header(304).NodeStart(304).Count(0).EmptyRecords().Tag("KIDS").Count(1).NodeStart(304).Count(0);
    childskeleton.Tag("SKEL").Count(1).Bone(304, 0, "b", 0);
    childskeleton.data += std::string(200, '\0');
    Bytes childanimation;
    childanimation.Header(304).NodeStart(304).Count(0).EmptyRecords().Tag("KIDS").Count(1).NodeStart(304).Count(0);
    childanimation.Tag("SKEL").Count(0).Tag("ATCH").Int(-1).Tag("ASET").Count(1);
    childanimation.data += std::string(200, '\0');
    Bytes noskeleton;
    node(noskeleton, [](Bytes& b) { b.Count(0).Tag("SKEL").Count(0).Tag("ATCH").Int(-1).Tag("ASET").Count(1).Tag("ANIM"); });
    noskeleton.data += std::string(40, '\0');
    Bytes twice;
    node(twice, [](Bytes& b) { b.Count(0).Tag("SKEL").Count(2).Bone(304, 0, "a", 1).Bone(304, 0, "b", 0); });
    Bytes hole;
    node(hole, [](Bytes& b) { b.Count(0).Tag("SKEL").Count(3).Bone(304, 0, "a", 1).Bone(304, 2, "b", 0); });
    hole.EmptyRecords().data += std::string(200, '\0');
    Bytes collider;
    node(collider, [](Bytes& b) {
        b.Count(0).Tag("SKEL").Count(0).Tag("ATCH").Int(-1).Tag("ASET").Count(0);
        b.Tag("PHYS").Int(52).Count(1).Tag("PART").Tag("TORI").Floats({0, 0, 0, 0, 0, 0, 1, 1, 1, 1});
        b.Tag("KIDS").Count(0);
    });
    Bytes fivelods;
    node(fivelods, [](Bytes& b) {
        b.Count(5);
        for (int i = 0; i < 5; ++i) b.Tag("LOD_").Float(0).Count(0);
        b.EmptyRecords().Tag("KIDS").Count(0);
    });
    Bytes deep;
    deep.Header(304);
    for (int i = 0; i < 300; ++i) deep.NodeStart(304).Count(0).EmptyRecords().Tag("KIDS").Count(1);
    deep.NodeStart(304).Count(0).EmptyRecords().Tag("KIDS").Count(0);
    Bytes missing;
    missing.Header(304).NodeStart(304).Count(0).Tag("SKEL").Count(0).Tag("ATCH").Int(-1).Tag("ASET").Count(0);
    missing.data += "PHYZ" + std::string(8, '\0');

    struct Case
    {
        std::string bytes;
        const char* message;
    } cases[] = {
        {mesh(0, 88, 4, 0), "Error: Mesh type must be between one and four"},
        {mesh(5, 88, 4, 0), "Error: Mesh type must be between one and four"},
        {mesh(3, 84, 4, 0), "Error: Vertex stride must be 88"},
        {mesh(3, 88, 3, 0), "Error: Index width must be 2 or 4"},
        {mesh(3, 88, 4, 2), "Error: Primitives count must be equal to the number of primitives in the mesh, or zero"},
        {mesh(2, 88, 4, 0), "Error: Index count 3 is not a multiple of the mesh type 2"},
        {childskeleton.data, "Error: Skeleton can only appear in the model root node"},
        {childanimation.data, "Error: Animations can only appear in the model root node"},
        {noskeleton.data, "Error: Animations need a skeleton"},
        {twice.data, "Error: Bone id 0 appears twice"},
        {hole.data, "Error: Skeleton of 3 bones has no bone 1"},
        {collider.data, "Error: Unknown collider type \"TORI\""},
        {fivelods.data, "Error: A model has at most 4 LODs"},
        {deep.data, "Error: Model node tree is deeper than 256 levels"},
        {missing.data, "Error: Expected PHYS tag at position 128"},
    };
    for (const auto& c : cases)
    {
        std::string printed;
        EXPECT_FALSE(Read(c.bytes, &printed)) << c.message;
        EXPECT_THAT(printed, HasSubstr(c.message));
        EXPECT_EQ(printed.rfind("Error: ", 0), 0u) << printed;
    }
    // An index that names no vertex.
    {
        std::string bytes = mesh(3, 88, 4, 0);
        const std::size_t at = bytes.find("PRIM") - 4;
        const std::int32_t bad = 3;
        std::memcpy(bytes.data() + at, &bad, 4);
        std::string printed;
        EXPECT_FALSE(Read(bytes, &printed));
        EXPECT_THAT(printed, HasSubstr("Error: Index 3 names no vertex"));
    }
}

TEST_F(NativeModel, MaterialPathsResolveBesideTheFileAndBadOnesLeaveTheSlotEmpty)
{
    Put("sub/m.mat", "//Korvelund Material File\ncastshadows=0\n");
    for (const char* path : {"./m.mat", "/dev/zero", "/proc/self/mem", "missing.mat", "../../../../../../etc"})
    {
        Bytes b;
        b.Header(304).NodeStart(304).Count(1).Tag("LOD_").Float(0).Count(1).Triangle(304, 0, 0, path);
        b.EmptyRecords().Tag("KIDS").Count(0);
        auto m = Read(b.data, nullptr, "sub/model.mdl");
        ASSERT_TRUE(m) << path;
        const bool found = m->GetMesh(0, 0)->GetMaterial(0) != nullptr;
        EXPECT_EQ(found, std::string(path) == "./m.mat") << path;
    }
}

TEST_F(NativeModel, CutAndCorruptedFilesFailWithAnErrorLine)
{
    const Bytes full = FullFile(304);
    ASSERT_TRUE(Read(full.data));
    // Cut at every record boundary and inside every record.
    for (std::size_t n = 16; n < full.data.size(); ++n)
    {
        std::string printed;
        EXPECT_FALSE(Read(full.data.substr(0, n), &printed)) << n;
        EXPECT_EQ(printed.rfind("Error: ", 0), 0u) << n << ": " << printed;
    }
    // Every count, length and id as -1 and as 2^31 - 1.
    for (std::size_t at : full.counts)
        for (std::int32_t v : {-1, 0x7FFFFFFF})
        {
            std::string bytes = full.data;
            std::memcpy(bytes.data() + at, &v, 4);
            std::string printed;
            EXPECT_FALSE(Read(bytes, &printed)) << at << " " << v;
            EXPECT_EQ(printed.rfind("Error: ", 0), 0u) << at << " " << v << ": " << printed;
        }
}

TEST_F(NativeModel, AFailedLoadLeavesNothingInTheCache)
{
    const Bytes full = FullFile(304);
    Put("bad.mdl", full.data.substr(0, full.data.size() - 3));
    ::testing::internal::CaptureStdout();
    auto m = LoadModel(nullptr, WString(u"bad.mdl"), LOAD_QUIET);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(m);
    EXPECT_THAT(printed, HasSubstr("Error: "));
    Put("bad.mdl", full.data);
    ::testing::internal::CaptureStdout();
    m = LoadModel(nullptr, WString(u"bad.mdl"), LOAD_QUIET);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->CountMeshes(0), 1);
}

TEST_F(NativeModel, AWriteReadRoundTripKeepsTheModel)
{
    auto root = CreateModel(nullptr);
    root->name = u"root";
    root->SetPosition(Vec3(1, 2, 3));
    root->SetRotation(Quat(Vec3(10, 20, 30)));
    root->SetScale(Vec3(2, 3, 4));
    root->SetColor(0.5f, 0.25f, 0.125f, 1.0f);
    root->SetLodDistance(5, 10, 15);
    auto h0 = AddTriangles(root, 0, 2);
    h0->name = u"first";
    h0->SetPrimitiveEdgeFlags(1, 6);
    auto h1 = AddTriangles(root, 1, 1);
    h1->SetTessellation(true);
    // Five bones with scattered ids, vertices weighted to some of them.
    auto s = CreateSkeleton(nullptr);
    auto b0 = Testing::AddBone(s, nullptr, 3, u"hip");
    auto b1 = Testing::AddBone(s, b0, 0, u"spine");
    auto b2 = Testing::AddBone(s, b1, 4, u"head");
    auto b3 = Testing::AddBone(s, b0, 1, u"leftleg");
    auto b4 = Testing::AddBone(s, b0, 2, u"rightleg");
    b2->SetPosition(0, 1, 0, false);
    for (auto& b : {b0, b1, b2, b3, b4})
    {
        b->sequences.push_back(Testing::SlideTrack(3, 0.05f, [&](int i) { return float(i) + float(b->id); }));
        b->sequences[0]->name = u"walk";
        b->sequences[0]->speed = 2;
    }
    root->SetSkeleton(s);
    std::vector<Vertex> vertices = h0->vertices;
    vertices[0].boneindices[0] = 4;
    vertices[0].boneweights = Vec4(1, 0, 0, 0);
    vertices[1].boneindices[0] = 1;
    vertices[1].boneindices[1] = 3;
    vertices[1].boneweights = Vec4(0.5f, 0.5f, 0, 0);
    std::vector<std::uint32_t> indices = h0->indices;
    std::vector<std::uint8_t> flags = h0->GetEdgeFlags();
    ASSERT_TRUE(h0->TakeGeometry(vertices, indices, flags));
    root->SetCollider(CreateCompoundCollider({CreateBoxCollider(Vec3(1, 2, 3), Vec3(0, 1, 0), Vec3(0, 90, 0)),
                                              CreateSphereCollider(0.5f, Vec3(1, 0, 0))}));
    auto kid = CreateModel(nullptr);
    kid->name = u"kid";
    kid->SetParent(root, false);
    kid->SetPosition(Vec3(0, 5, 0));
    kid->SetCollider(CreateConvexHullCollider({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}, 0.01f));
    AddTriangles(kid, 0, 1);
    auto pivot = CreatePivot(nullptr);
    pivot->name = u"pivot";
    pivot->SetParent(kid, false);
    pivot->SetCollider(CreateMeshCollider({{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)}}, false));

    std::string printed;
    const std::string bytes = Written(root, &printed);
    ASSERT_FALSE(bytes.empty()) << printed;
    auto m = Read(bytes, &printed, "w.mdl");
    ASSERT_TRUE(m) << printed;

    EXPECT_EQ(m->name, WString(u"root"));
    EXPECT_EQ(m->GetPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(m->GetQuaternion(), root->GetQuaternion());
    EXPECT_EQ(m->GetScale(), Vec3(2, 3, 4));
    EXPECT_EQ(m->GetColor(), Vec4(0.5f, 0.25f, 0.125f, 1.0f));
    EXPECT_EQ(m->GetLodDistance(), Vec3(5, 10, 15));
    ASSERT_EQ(m->CountLods(), 2);
    auto r0 = m->GetMesh(0, 0);
    EXPECT_EQ(r0->name, WString(u"first"));
    ASSERT_EQ(r0->vertices.size(), h0->vertices.size());
    for (std::size_t i = 0; i < r0->vertices.size(); ++i)
    {
        const Vertex &a = h0->vertices[i], &b = r0->vertices[i];
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.normal, b.normal);
        EXPECT_EQ(a.texcoords, b.texcoords);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_NEAR(a.color[k], b.color[k], 1.0f / 255);
            EXPECT_NEAR(a.boneweights[k], b.boneweights[k], 1.0f / 255);
        }
    }
    EXPECT_EQ(r0->indices, h0->indices);
    EXPECT_EQ(r0->GetEdgeFlags(), (std::vector<std::uint8_t>{15, 6}));
    EXPECT_TRUE(r0->GetSkinned());
    EXPECT_TRUE(m->GetMesh(0, 1)->GetTessellation());
    // The bones renumbered depth first: hip 0, spine 1, head 2, leftleg 3, rightleg 4.
    auto rs = m->GetSkeleton();
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->CountBones(), 5);
    const char16_t* names[] = {u"hip", u"spine", u"head", u"leftleg", u"rightleg"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rs->GetBone(i)->name, WString(names[i]));
    EXPECT_EQ(rs->GetBone(2)->GetParent(), rs->GetBone(1));
    EXPECT_EQ(rs->GetBone(2)->restposition, Vec3(0, 1, 0));
    EXPECT_EQ(r0->vertices[0].boneindices[0], 2);
    EXPECT_EQ(r0->vertices[1].boneindices[0], 3);
    EXPECT_EQ(r0->vertices[1].boneindices[1], 0);
    // The animation: each bone's own keys under its new id.
    ASSERT_EQ(rs->root->sequences.size(), 1u);
    auto track = rs->GetBone(2)->sequences.at(0);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->name, WString(u"walk"));
    EXPECT_EQ(track->speed, 2);
    ASSERT_EQ(track->keyframes.size(), 3u);
    EXPECT_EQ(track->keyframes[2].position, Vec3(2 + 4, 0, 0));
    // Colliders: the compound's parts, the hull, the pivot's mesh.
    auto c = m->GetCollider();
    ASSERT_TRUE(c);
    ASSERT_EQ(c->subshapes.size(), 2u);
    EXPECT_EQ(c->subshapes[0]->type, COLLIDER_BOX);
    EXPECT_EQ(c->subshapes[0]->size, Vec3(1, 2, 3));
    EXPECT_NEAR(c->subshapes[0]->rotation.y, 90, 1e-3f);
    EXPECT_EQ(c->subshapes[1]->type, COLLIDER_SPHERE);
    EXPECT_EQ(c->subshapes[1]->size, Vec3(1, 1, 1));
    EXPECT_EQ(c->subshapes[1]->offset, Vec3(1, 0, 0));
    ASSERT_EQ(m->kids.size(), 1u);
    auto rk = std::dynamic_pointer_cast<Model>(m->kids[0]);
    ASSERT_TRUE(rk);
    EXPECT_EQ(rk->name, WString(u"kid"));
    EXPECT_EQ(rk->GetPosition(), Vec3(0, 5, 0));
    ASSERT_TRUE(rk->GetCollider());
    EXPECT_EQ(rk->GetCollider()->type, COLLIDER_CONVEXHULL);
    EXPECT_EQ(rk->GetCollider()->points.size(), 12u);
    EXPECT_FLOAT_EQ(rk->GetCollider()->tolerance, 0.01f);
    ASSERT_EQ(rk->kids.size(), 1u);
    EXPECT_EQ(rk->kids[0]->name, WString(u"pivot"));
    ASSERT_TRUE(rk->kids[0]->GetCollider());
    EXPECT_EQ(rk->kids[0]->GetCollider()->type, COLLIDER_MESH);
    // The pivot came back as a model with a new model's LOD distances.
    EXPECT_EQ(std::dynamic_pointer_cast<Model>(rk->kids[0])->GetLodDistance(), Vec3(16, 32, 64));
    // What was read writes the same bytes each time it is read and written again.
    const std::string again = Written(m, nullptr, "again.mdl");
    auto m2 = Read(again);
    ASSERT_TRUE(m2);
    EXPECT_TRUE(Written(m2, nullptr, "third.mdl") == again);
}

TEST_F(NativeModel, TheWriterFillsTheEmptyRecordsAndPivots)
{
    auto root = CreateModel(nullptr);
    auto pivot = CreatePivot(nullptr);
    pivot->SetParent(root, false);
    const std::string bytes = Written(root);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.substr(0, 12), std::string("Morva Model", 12));
    EXPECT_EQ(IntAt(bytes, 12), 304);
    EXPECT_EQ(After(bytes, "SKEL"), 0);
    EXPECT_EQ(After(bytes, "ATCH"), -1);
    EXPECT_EQ(After(bytes, "ASET"), 0);
    EXPECT_EQ(After(bytes, "PHYS"), 0);
    EXPECT_EQ(After(bytes, "KIDS"), 1);
    // The pivot's node: LOD count 0 right after its LOD triple.
    const std::size_t kid = bytes.find("NODE", 17);
    ASSERT_NE(kid, std::string::npos);
    EXPECT_EQ(IntAt(bytes, kid + 4 + 12 + 56 + 12), 0);
    // The root's node with its one empty LOD record, then the pivot's.
    EXPECT_EQ(bytes.size(), 144u + 12 + 128);
    EXPECT_TRUE(Read(bytes));
}

TEST_F(NativeModel, TheLargestIndexDecidesTheIndexWidth)
{
    for (std::uint32_t largest : {65535u, 65536u})
    {
        auto root = CreateModel(nullptr);
        auto h = root->AddMesh(MESH_TRIANGLES, 0);
        std::vector<Vertex> vertices(largest + 1);
        std::vector<std::uint32_t> indices{0, 1, largest};
        std::vector<std::uint8_t> flags;
        ASSERT_TRUE(h->TakeGeometry(vertices, indices, flags));
        const std::string bytes = Written(root);
        const std::size_t at = bytes.find("MESH") + 4 + 12 + 8 + 8 + std::size_t(largest + 1) * 100;
        EXPECT_EQ(IntAt(bytes, at), largest > 65535 ? 4 : 2) << largest;
        auto m = Read(bytes);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->GetMesh(0, 0)->indices, (std::vector<std::uint32_t>{0, 1, largest}));
    }
}

TEST_F(NativeModel, EdgeFlagsAreWrittenOnePerPrimitiveOrNotAtAll)
{
    auto root = CreateModel(nullptr);
    auto h = AddTriangles(root, 0, 1);
    h->SetPrimitiveEdgeFlags(0, 3);
    // A primitive appended index by index leaves the flag list one short.
    for (std::uint32_t v : {0u, 2u, 1u}) h->AddIndex(v);
    ASSERT_EQ(h->GetEdgeFlags().size(), 1u);
    auto m = Read(Written(root));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetMesh(0, 0)->GetEdgeFlags(), (std::vector<std::uint8_t>{3, 15}));
    // Flags all 15 are stored as none.
    h->SetPrimitiveEdgeFlags(0, 15);
    m = Read(Written(root));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->GetMesh(0, 0)->GetEdgeFlags().empty());
}

TEST_F(NativeModel, ASkeletonBelowTheRootIsRefusedAndNothingIsWritten)
{
    auto root = CreateModel(nullptr);
    auto kid = CreateModel(nullptr);
    kid->SetParent(root, false);
    kid->SetSkeleton(Testing::MakeSkeleton(nullptr, 2));
    std::string printed;
    EXPECT_EQ(Written(root, &printed), "");
    EXPECT_THAT(printed, HasSubstr("Error: Only the root model can have a skeleton"));
    EXPECT_FALSE(std::filesystem::exists(Abs("w.mdl")));
    EXPECT_FALSE(std::filesystem::exists(Abs("w.mdl.meta")));
}

TEST_F(NativeModel, MaterialsAndTheSideFile)
{
    auto root = CreateModel(nullptr);
    // Two meshes share one nameless, path-less material; one has a named one.
    auto nameless = CreateMaterial();
    AddTriangles(root, 0, 1)->SetMaterial(nameless);
    AddTriangles(root, 0, 1)->SetMaterial(nameless);
    auto named = CreateMaterial();
    named->name = u"sub/bark:";
    AddTriangles(root, 0, 1)->SetMaterial(named);
    // A material whose file exists, beside the model: referred to, never rewritten.
    const std::string text = "//Korvelund Material File\ncastshadows=0\n";
    Put("mats/leaf.mat", text);
    ::testing::internal::CaptureStdout();
    auto leaf = LoadMaterial(WString(u"mats/leaf.mat"), LOAD_QUIET);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(leaf);
    AddTriangles(root, 0, 1)->SetMaterial(leaf);
    // A side file with keys of its own.
    Put("out/w.mdl.meta", "{\"metadata\": {\"author\": \"me\", \"materialfiles\": [\"old.mat\"]}, \"other\": 1}");

    std::string printed;
    const std::string bytes = Written(root, &printed, "out/w.mdl");
    ASSERT_FALSE(bytes.empty()) << printed;
    EXPECT_TRUE(std::filesystem::exists(Abs("out/w1.mat")));
    EXPECT_FALSE(std::filesystem::exists(Abs("out/w2.mat")));
    EXPECT_TRUE(std::filesystem::exists(Abs("out/subbark.mat")));
    EXPECT_EQ(Slurp(Abs("mats/leaf.mat")), text);
    // The shared material's string twice, the same.
    std::size_t first = bytes.find("./w1.mat");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(bytes.find("./w1.mat", first + 1), std::string::npos);
    EXPECT_NE(bytes.find("./subbark.mat"), std::string::npos);
    // leaf.mat lies outside the model's folder: its path relative to the current folder.
    EXPECT_NE(bytes.find("mats/leaf.mat"), std::string::npos);

    auto meta = LoadTable(WString(Abs("out/w.mdl.meta")));
    ASSERT_TRUE(meta.is_object());
    EXPECT_EQ(std::string(meta["metadata"]["author"]), "me");
    EXPECT_EQ(int(double(meta["other"])), 1);
    EXPECT_EQ(meta["metadata"]["materialfiles"].size(), 1u);
    EXPECT_EQ(std::string(meta["metadata"]["materialfiles"][0]), "mats/leaf.mat");
    // Saved again: the same side file, the other keys kept.
    ASSERT_FALSE(Written(root, nullptr, "out/w.mdl").empty());
    meta = LoadTable(WString(Abs("out/w.mdl.meta")));
    EXPECT_EQ(std::string(meta["metadata"]["author"]), "me");
    EXPECT_EQ(meta["metadata"]["materialfiles"].size(), 1u);
    EXPECT_EQ(Slurp(Abs("mats/leaf.mat")), text);

    // The model reads back with its materials.
    auto m = Read(bytes, &printed, "out/w.mdl");
    ASSERT_TRUE(m) << printed;
    ASSERT_TRUE(m->GetMesh(0, 0)->GetMaterial(0));
    EXPECT_EQ(m->GetMesh(0, 0)->GetMaterial(0), m->GetMesh(1, 0)->GetMaterial(0));
    ASSERT_TRUE(m->GetMesh(3, 0)->GetMaterial(0));
    EXPECT_FALSE(m->GetMesh(3, 0)->GetMaterial(0)->GetShadow());
}

TEST_F(NativeModel, AMaterialWithAPathButNoFileIsSavedThere)
{
    auto root = CreateModel(nullptr);
    auto material = CreateMaterial();
    material->SetPath(WString(Abs("out/mats/new.mat")));
    material->SetShadow(false);
    AddTriangles(root, 0, 1)->SetMaterial(material);
    std::filesystem::create_directories(Abs("out/mats"));
    const std::string bytes = Written(root, nullptr, "out/w.mdl");
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(std::filesystem::exists(Abs("out/mats/new.mat")));
    EXPECT_NE(bytes.find("./mats/new.mat"), std::string::npos);
    // Once the file exists it is left alone.
    const std::string saved = Slurp(Abs("out/mats/new.mat"));
    material->SetShadow(true);
    ASSERT_FALSE(Written(root, nullptr, "out/w.mdl").empty());
    EXPECT_EQ(Slurp(Abs("out/mats/new.mat")), saved);
}

TEST_F(NativeModel, AMaterialInsideTheModelsFolderIsWrittenRelativeToIt)
{
    Put("out/tex/leaf.mat", "//Korvelund Material File\ncastshadows=0\n");
    // A folder whose name starts like the model's folder is not inside it.
    Put("outside/leaf.mat", "//Korvelund Material File\ncastshadows=0\n");
    auto root = CreateModel(nullptr);
    ::testing::internal::CaptureStdout();
    AddTriangles(root, 0, 1)->SetMaterial(LoadMaterial(WString(u"out/tex/leaf.mat"), LOAD_QUIET));
    AddTriangles(root, 0, 1)->SetMaterial(LoadMaterial(WString(u"outside/leaf.mat"), LOAD_QUIET));
    ::testing::internal::GetCapturedStdout();
    const std::string bytes = Written(root, nullptr, "out/w.mdl");
    EXPECT_NE(bytes.find("./tex/leaf.mat"), std::string::npos);
    EXPECT_NE(bytes.find("outside/leaf.mat"), std::string::npos);
    EXPECT_EQ(bytes.find("./outside"), std::string::npos);
}

TEST_F(NativeModel, LoadModelOfAWrittenFileGivesTheSameMeshes)
{
    auto root = CreateModel(nullptr);
    AddTriangles(root, 0, 4);
    AddTriangles(root, 1, 2);
    ASSERT_FALSE(Written(root, nullptr, "drawn.mdl").empty());
    ::testing::internal::CaptureStdout();
    auto m = LoadModel(nullptr, WString(u"drawn.mdl"), LOAD_QUIET);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->CountLods(), 2);
    for (int lod = 0; lod < 2; ++lod)
    {
        auto a = root->GetMesh(0, lod), b = m->GetMesh(0, lod);
        EXPECT_EQ(a->indices, b->indices);
        ASSERT_EQ(a->vertices.size(), b->vertices.size());
        for (std::size_t i = 0; i < a->vertices.size(); ++i) EXPECT_EQ(a->vertices[i].position, b->vertices[i].position);
        EXPECT_EQ(a->GetBounds().min, b->GetBounds().min);
        EXPECT_EQ(a->GetBounds().max, b->GetBounds().max);
    }
}
