// The public glTF samples of Debian's assimp-testmodels, read where the package puts them
// (skipped when it is absent), and skins and animations of documents built by the tests.
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Files/TempFolder.h"
#include "GLTFTestSupport.h"
#include "Graphics/Bone.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"
#include "Graphics/Texture.h"
#include "Loaders/GLTFModelLoader.h"

using namespace Korvelund;
using KorvelundTest::GltfBuilder;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

namespace
{
    // Ends in a slash because every test appends its relative path directly to it.
    const std::string samples = "/usr/share/assimp/models/glTF2/";

    // What one load leaves behind: the filled model base, the loader's verdict and the text it
    // printed. The tests need all three, since a load can return true and still have printed
    // errors.
    struct Loaded
    {
        std::shared_ptr<ModelBase> base;
        bool ok = false;
        std::string printed;
        // Null when the top entity is not a Model, or when there is none. Tests assert ok first
        // and then use the result without another check.
        std::shared_ptr<Model> Root() const { return std::dynamic_pointer_cast<Model>(base->model); }
    };

    // Runs the loader on one file while capturing standard output, because messages are the only
    // trace of problems that don't fail the load. The base is created here, so it is non-null even
    // after a failed load.
    Loaded LoadPath(const std::string& path, int flags = 0)
    {
        Loaded r;
        r.base = std::make_shared<ModelBase>();
        auto stream = ReadFile(WString(path));
        Core::GLTFModelLoader loader;
        ::testing::internal::CaptureStdout();
        // The short circuit keeps a null stream away from Load: a file that can't be read gives ok
        // false. Reading happens before the capture starts, so printed holds only what was written
        // during Load.
        r.ok = stream && loader.Load(stream, r.base, flags);
        r.printed = ::testing::internal::GetCapturedStdout();
        return r;
    }

    // Every mesh of the hierarchy, depth first, with the global matrix of its model.
    void Meshes(const std::shared_ptr<Entity>& e, std::vector<std::pair<std::shared_ptr<Mesh>, Mat4>>& out)
    {
        // Only level of detail 0 is collected. An entity that is not a Model adds nothing itself,
        // but its children are still visited below.
        if (auto m = std::dynamic_pointer_cast<Model>(e))
            for (int k = 0; k < m->CountMeshes(0); ++k) out.push_back({m->GetMesh(k, 0), m->GetMatrix(true)});
        // The parent's meshes come before those of its children, and siblings keep their order.
        // The engine test relies on this when it pairs the meshes of two files by position.
        for (const auto& kid : e->kids) Meshes(kid, out);
    }

    // The mean agreement of each triangle's winding with its vertices' normals.
    float Facing(const Mesh& m)
    {
        // Each triangle votes +1 when its geometric normal points along the sum of its vertex
        // normals and -1 when it points against it. With 10 triangles of which 8 agree, the result
        // is (8 - 2) / 10 = 0.6.
        double sum = 0.0;
        int count = 0;
        // Reads the indices as a triangle list. Writing the bound as t + 3 <= size avoids the
        // unsigned wrap that size - 3 would give for a short list, and leaves out an incomplete
        // last triangle.
        for (std::size_t t = 0; t + 3 <= m.indices.size(); t += 3)
        {
            const Vertex &a = m.vertices[m.indices[t]], &b = m.vertices[m.indices[t + 1]], &c = m.vertices[m.indices[t + 2]];
            const Vec3 n = (b.position - a.position).Cross(c.position - a.position);
            const float d = n.Dot(a.normal + b.normal + c.normal);
            // Degenerate triangles and cancelled normals have no direction, so they count neither
            // as a vote nor in the average.
            if (d == 0.0f) continue;
            sum += d > 0.0f ? 1.0 : -1.0;
            ++count;
        }
        // The floor of 1 makes a mesh without usable triangles return 0 instead of dividing by
        // zero.
        return float(sum / double(std::max(count, 1)));
    }

    // A skip raised in SetUp keeps the test body from running, so the tests of this fixture may
    // take the sample folder for granted.
    class GLTFSamples : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Core::GameEngine::Get();
            if (!std::filesystem::exists(samples)) GTEST_SKIP() << "assimp-testmodels is not installed";
        }
    };
}

// Loads the same box stored four ways and expects the same geometry from each, with only the
// material and the place of the texture differing.
TEST_F(GLTFSamples, BoxTexturedInEveryForm)
{
    // The two flags choose the expectations: pbr whether a base texture is expected at all,
    // embedded whether the image comes from inside the asset or from a separate PNG.
    struct Form
    {
        const char* path;
        bool pbr;
        bool embedded;
    } forms[] = {
        {"BoxTextured-glTF/BoxTextured.gltf", true, false},
        {"BoxTextured-glTF-Binary/BoxTextured.glb", true, true},
        {"BoxTextured-glTF-Embedded/BoxTextured.gltf", true, true},
        {"BoxTextured-glTF-techniqueWebGL/BoxTextured.gltf", false, false},
    };
    // Positions of the first form, which become the reference for the others. The comparison is
    // exact and includes vertex order.
    std::vector<Vec3> first;
    for (const auto& f : forms)
    {
        SCOPED_TRACE(f.path);
        auto r = LoadPath(samples + f.path);
        ASSERT_TRUE(r.ok) << r.printed;
        std::vector<std::pair<std::shared_ptr<Mesh>, Mat4>> meshes;
        Meshes(r.base->model, meshes);
        int vertices = 0, triangles = 0;
        std::vector<Vec3> positions;
        for (const auto& [m, matrix] : meshes)
        {
            vertices += m->CountVertices();
            triangles += m->CountPrimitives();
            for (const auto& v : m->vertices) positions.push_back(v.position);
        }
        // Six faces with four vertices each give 24, as corners are not shared between faces, and
        // two triangles per face give 12.
        EXPECT_EQ(vertices, 24);
        EXPECT_EQ(triangles, 12);
        if (first.empty())
            first = positions;
        else
            EXPECT_EQ(positions, first);
        ASSERT_EQ(r.base->materials.size(), 1u);
        const auto& material = r.base->materials[0];
        if (f.pbr)
        {
            EXPECT_FLOAT_EQ(material->GetMetalness(), 0.0f);
            auto texture = material->GetTexture(0);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->size.x, 211);
            if (!f.embedded) EXPECT_THAT(texture->path.ToUtf8String(), HasSubstr("CesiumLogoFlat.png"));
            // An embedded image is listed in the textures of the model base, while an external one
            // is reached only through the material, so the list stays empty.
            EXPECT_EQ(r.base->textures.size(), f.embedded ? 1u : 0u);
        }
        else
        {
            // Without metallic-roughness data the glTF default metalness of 1 remains and no
            // texture is set. The required but unknown extension costs a warning, not the load.
            EXPECT_FLOAT_EQ(material->GetMetalness(), 1.0f);
            EXPECT_EQ(material->GetTexture(0), nullptr);
            EXPECT_THAT(r.printed, HasSubstr("Warning: glTF extension KHR_technique_webgl is required by the file but not supported by the loader"));
        }
    }
}

// Compares a Draco-compressed engine with its uncompressed twin, mesh by mesh. Compression is
// lossy, so bounds are compared with a tolerance and vertices are not compared at all.
TEST_F(GLTFSamples, DracoAndPlainEngineAgree)
{
    auto plain = LoadPath(samples + "2CylinderEngine-glTF-Binary/2CylinderEngine.glb");
    auto draco = LoadPath(samples + "draco/2CylinderEngine.gltf");
    ASSERT_TRUE(plain.ok) << plain.printed;
    ASSERT_TRUE(draco.ok) << draco.printed;
    EXPECT_THAT(draco.printed, Not(HasSubstr("Warning")));
    std::vector<std::pair<std::shared_ptr<Mesh>, Mat4>> a, b;
    Meshes(plain.base->model, a);
    Meshes(draco.base->model, b);
    ASSERT_EQ(a.size(), b.size());
    // Keeps the loop below from passing on empty or nearly empty lists.
    ASSERT_GT(a.size(), 30u);
    for (std::size_t k = 0; k < a.size(); ++k)
    {
        SCOPED_TRACE(k);
        const Aabb p = a[k].first->GetBounds(), d = b[k].first->GetBounds();
        for (int c = 0; c < 3; ++c)
        {
            // The tolerance is a fixed part plus 0.2 percent of the coordinate: at 100 it is 0.05
            // + 0.2 = 0.25.
            EXPECT_NEAR(p.min[c], d.min[c], 0.05f + 0.002f * std::fabs(p.min[c]));
            EXPECT_NEAR(p.max[c], d.max[c], 0.05f + 0.002f * std::fabs(p.max[c]));
        }
        // Both wound the way their normals point (a few source meshes are partly inverted).
        EXPECT_GT(Facing(*a[k].first), 0.3f);
        // A score above 0.3 needs more than 65 percent of the voting triangles to agree, which
        // leaves room for the partly inverted meshes but fails one that is wound backwards.
        EXPECT_GT(Facing(*b[k].first), 0.3f);
    }
}

TEST_F(GLTFSamples, PrimitiveModesGiveTheirPrimitiveCounts)
{
    // (kind, primitives) by file: points, lines, line loop, line strip, strip, fan, triangles,
    // first without and then with indices, the last three with each index width.
    const std::pair<MeshPrimitives, int> expected[16] = {
        {MESH_POINTS, 1024}, {MESH_LINES, 4}, {MESH_LINES, 4}, {MESH_LINES, 4}, {MESH_TRIANGLES, 2}, {MESH_TRIANGLES, 2},
        {MESH_TRIANGLES, 2}, {MESH_POINTS, 1024}, {MESH_LINES, 4}, {MESH_LINES, 4}, {MESH_LINES, 4}, {MESH_TRIANGLES, 2},
        {MESH_TRIANGLES, 2}, {MESH_TRIANGLES, 2}, {MESH_TRIANGLES, 2}, {MESH_TRIANGLES, 2}};
    // k is both the number in the file name and the index into expected, so the table must keep
    // the order of the files.
    for (int k = 0; k < 16; ++k)
    {
        char name[128];
        std::snprintf(name, sizeof name, "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_%02d.gltf", k);
        SCOPED_TRACE(name);
        auto r = LoadPath(samples + name);
        ASSERT_TRUE(r.ok) << r.printed;
        std::vector<std::pair<std::shared_ptr<Mesh>, Mat4>> meshes;
        Meshes(r.base->model, meshes);
        ASSERT_EQ(meshes.size(), 1u);
        // Loops and strips arrive as plain lines, and triangle strips and fans as plain triangles.
        // A loop of 4 vertices closes into 4 lines, a line strip needs 5 vertices for 4, and a
        // strip or fan of 4 vertices gives 2 triangles.
        EXPECT_EQ(meshes[0].first->type, expected[k].first);
        EXPECT_EQ(meshes[0].first->CountPrimitives(), expected[k].second);
    }
}

TEST_F(GLTFSamples, SimpleSkin)
{
    auto r = LoadPath(samples + "simple_skin/simple_skin.gltf");
    ASSERT_TRUE(r.ok) << r.printed;
    auto root = r.Root();
    ASSERT_EQ(root->CountMeshes(0), 1);
    EXPECT_EQ(root->GetMesh(0, 0)->CountVertices(), 10);
    EXPECT_EQ(root->GetMesh(0, 0)->CountPrimitives(), 8);
    EXPECT_TRUE(root->GetMesh(0, 0)->GetSkinned());
    auto skeleton = root->GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    // The bone array can hold null slots, so the bones are counted rather than taken from its
    // size.
    int bones = 0;
    for (const auto& b : skeleton->bones) bones += b != nullptr;
    EXPECT_EQ(bones, 3);
    ASSERT_NE(skeleton->bones[2], nullptr);
    ASSERT_EQ(skeleton->bones[2]->sequences.size(), 1u);
    const auto& sequence = skeleton->bones[2]->sequences[0];
    EXPECT_FLOAT_EQ(sequence->length, 5.5f);
    EXPECT_EQ(sequence->keyframes.size(), 13u);
    // Equality, not a bit test: the sequence must carry rotation and no other channel.
    EXPECT_EQ(sequence->flags, Sequence::ChannelRotation);
    // Vertex joints name the skin's joints by node: 1 and 2.
    for (const auto& v : root->GetMesh(0, 0)->vertices)
        for (int c = 0; c < 4; ++c)
            if (v.boneweights[c] > 0.0f) EXPECT_TRUE(v.boneindices[c] == 1 || v.boneindices[c] == 2);
}

// Morph weights are not imported. The channel is reported and passed over, and the rest of the
// file still loads.
TEST_F(GLTFSamples, AnimatedMorphCubeLoadsWithoutItsWeights)
{
    auto r = LoadPath(samples + "glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf");
    ASSERT_TRUE(r.ok) << r.printed;
    EXPECT_THAT(r.printed, HasSubstr("Unsupported animation type \"weights\""));
}

TEST_F(GLTFSamples, InvalidSamplesFailOrReport)
{
    const char* failing[] = {"IndexOutOfRange/IndexOutOfRange.gltf", "IndexOutOfRange/AllIndicesOutOfRange.gltf",
                             "RecursiveNodes/RecursiveNodes.gltf", "MissingBin/BoxTextured.gltf",
                             "TestNoRootNode/NoScene.gltf", "TestNoRootNode/SceneWithoutNodes.gltf"};
    for (const char* f : failing)
    {
        SCOPED_TRACE(f);
        auto r = LoadPath(samples + f);
        // Load may return either value for these files, but a broken file must never pass without
        // an "Error: " line.
        EXPECT_FALSE(r.ok && r.printed.find("Error: ") == std::string::npos);
        EXPECT_THAT(r.printed, HasSubstr("Error: "));
    }
    // Loaded by the rules (a member of another type counts as absent): they only never crash.
    for (const char* f : {"wrongTypes/badArray.gltf", "wrongTypes/badExtension.gltf", "wrongTypes/badNumber.gltf",
                          "wrongTypes/badObject.gltf", "wrongTypes/badString.gltf", "wrongTypes/badUint.gltf",
                          "BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb"})
    {
        SCOPED_TRACE(f);
        // The result is dropped on purpose; returning at all is the check.
        LoadPath(samples + f);
    }
}

namespace
{
    // Builds small documents in a temporary folder, so these tests don't depend on the sample
    // package and run without it.
    class GLTFAnimationTest : public KorvelundTest::TempFolderTest
    {
    protected:
        Loaded Load(GltfBuilder& b)
        {
            Put("a.gltf", b.Text());
            return LoadPath("a.gltf");
        }
        // A channel of the animation over float times and VEC3/VEC4 values.
        static void Channel(GltfBuilder& b, json& animation, int node, const char* path, const std::vector<float>& times,
                            const std::vector<float>& values)
        {
            // Adds one sampler and one channel per call, so repeated calls on the same animation
            // build it up. The values must hold three floats per time, or four for a rotation.
            const int input = b.Floats(times, "SCALAR", 1);
            const bool rotation = std::string(path) == "rotation";
            const int output = b.Floats(values, rotation ? "VEC4" : "VEC3", rotation ? 4 : 3);
            animation["samplers"].push_back({{"input", input}, {"output", output}});
            // The channel refers to the sampler by its index, size - 1, so the sampler has to be
            // pushed first.
            animation["channels"].push_back({{"sampler", animation["samplers"].size() - 1}, {"target", {{"node", node}, {"path", path}}}});
        }
        static std::shared_ptr<Bone> BoneNamed(const std::shared_ptr<Skeleton>& s, const char16_t* name)
        {
            // Null slots are skipped, and an unknown name gives null, which callers assert on.
            for (const auto& b : s->bones)
                if (b && b->name == WString(name)) return b;
            return nullptr;
        }
    };
}

TEST_F(GLTFAnimationTest, KeysAreResampledIntoEvenKeyFrames)
{
    GltfBuilder b;
    const int mesh = b.Mesh({{"attributes", {{"POSITION", b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1}, "VEC3", 3)}}}});
    const int bone = b.Node({{"name", "bone"}, {"mesh", mesh}});
    // Paired with the node below to bracket the loader's tolerance for uneven scale: 1.5 must be
    // reported and 1.01 must not.
    const int wide = b.Node({{"name", "wide"}, {"scale", {1, 1.5, 1}}});
    const int near = b.Node({{"name", "near"}, {"scale", {1, 1.01, 1}}});
    // Left out of the root's children, so it is not part of the scene and gets no bone. As the
    // fourth node made it has index 3, which the third walk channel targets.
    b.Node({{"name", "outside"}});
    b.Scene({b.Node({{"name", "root"}, {"children", {bone, wide, near}}})});
    json walk = {{"name", "walk"}};
    // The channels have different key times: translation at 0 and 1, rotation only at 0.5. The
    // result must be one evenly spaced list that serves both.
    Channel(b, walk, bone, "translation", {0, 1}, {0, 0, 0, 2, 0, 0});
    Channel(b, walk, bone, "rotation", {0.5f}, {0.6f, 0, 0, 0.8f});
    Channel(b, walk, 3, "translation", {0, 1}, {2, 0, 0, 2, 0, 0});
    json still = {{"name", "still"}};
    // A single key at time 0 gives an animation of zero length, the case where dividing by the
    // length would go wrong.
    Channel(b, still, bone, "translation", {0}, {1, 0, 0});
    // This order decides that sequences[0] is walk and sequences[1] is still.
    b.doc["animations"] = {walk, still};
    auto r = Load(b);
    ASSERT_TRUE(r.ok) << r.printed;
    auto skeleton = r.Root()->GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    auto walker = BoneNamed(skeleton, u"bone");
    ASSERT_NE(walker, nullptr);
    ASSERT_EQ(walker->sequences.size(), 2u);
    const auto& s = *walker->sequences[0];
    EXPECT_EQ(s.name, WString(u"walk"));
    EXPECT_FLOAT_EQ(s.length, 1.0f);
    ASSERT_EQ(s.keyframes.size(), 3u);
    // Key frames at 0, 0.5 and 1 with x mirrored.
    EXPECT_EQ(s.keyframes[0].position, Vec3(0, 0, 0));
    // Halfway between x = 0 and x = 2 the interpolated value is 1, which the mirroring turns into
    // -1.
    EXPECT_EQ(s.keyframes[1].position, Vec3(-1, 0, 0));
    EXPECT_EQ(s.keyframes[2].position, Vec3(-2, 0, 0));
    // The only rotation key is at 0.5, so its value must hold before and after it, in all three
    // frames.
    for (const auto& k : s.keyframes)
    {
        EXPECT_FLOAT_EQ(k.rotation.x, -0.6f);
        EXPECT_FLOAT_EQ(k.rotation.w, 0.8f);
    }
    EXPECT_EQ(s.flags, Sequence::ChannelPosition | Sequence::ChannelRotation);
    // The 1.0 is the length and the 2.0 matches the two gaps between three key frames, about
    // 0.0333 in all.
    EXPECT_FLOAT_EQ(s.speed, 0.016666668f / 1.0f * 2.0f);
    // Zero duration: one key frame and a finite speed.
    const auto& z = *walker->sequences[1];
    ASSERT_EQ(z.keyframes.size(), 1u);
    EXPECT_EQ(z.keyframes[0].position, Vec3(-1, 0, 0));
    EXPECT_TRUE(std::isfinite(z.speed));
    EXPECT_THAT(r.printed, HasSubstr("Error: Animation channel targets a node without a bone"));
    EXPECT_THAT(r.printed, HasSubstr("Error: Bone \"wide\" uses non-uniform scaling in initial pose"));
    EXPECT_THAT(r.printed, Not(HasSubstr("\"near\"")));
    // The rigid mesh moved into the model, bound to its node's bone.
    ASSERT_EQ(r.Root()->CountMeshes(0), 1);
    // The vertices carried no joints of their own, so the index comes from the loader. The cast
    // matches the bone id to the width of the stored index.
    EXPECT_EQ(r.Root()->GetMesh(0, 0)->vertices[0].boneindices[0], std::uint8_t(walker->id));
}

TEST_F(GLTFAnimationTest, SkinMatricesAndJointLimits)
{
    GltfBuilder b;
    std::vector<int> kids;
    // The root is created first and takes index 0, so it names children 1 to 300 before they
    // exist. The loop below must then create exactly 300 nodes, in order.
    for (int k = 1; k <= 300; ++k) kids.push_back(k);
    b.Scene({b.Node({{"name", "root"}, {"children", kids}})});
    for (int k = 1; k <= 300; ++k) b.Node({{"name", "n" + std::to_string(k)}});
    // Two 4x4 identity matrices in one array. Stepping by 5 walks the diagonal: m = 1 and d = 2
    // set element 26.
    std::vector<float> two(32, 0.0f);
    for (int m = 0; m < 2; ++m)
        for (int d = 0; d < 4; ++d) two[16 * m + 5 * d] = 1.0f;
    // 5126 is the glTF component type for float, and 2 is the number of matrices.
    const int matrices = b.Accessor(b.View(GltfBuilder::Bytes(two)), 5126, 2, "MAT4");
    // Each skin breaks one rule: the first has three joints but two matrices, the second names
    // node 300, beyond the 256 supported bones. Both are reported while the load still succeeds.
    b.doc["skins"] = {{{"joints", {1, 2, 3}}, {"inverseBindMatrices", matrices}}, {{"joints", {300}}}};
    auto r = Load(b);
    ASSERT_TRUE(r.ok) << r.printed;
    EXPECT_THAT(r.printed, HasSubstr("Error: Skin inverse bind matrices does not match skin joint count."));
    EXPECT_THAT(r.printed, HasSubstr("Error: Up to 256 bones are supported"));
    auto skeleton = r.Root()->GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    // The last slot within the limit must still be filled, so the surplus nodes don't cost the
    // bones before them.
    EXPECT_NE(skeleton->bones[255], nullptr);
}
