// A glTF skinned model in the frame: simple_skin, a strip of two bones whose upper bone turns
// about z a quarter into its animation, drawn through the camera pass. Its image must match
// the bone records the shaders read, skinned on the CPU and projected through Camera::Project.
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "Animation/AnimationMode.h"
#include "Animation/BonePacking.h"
#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Skeleton.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureFormat.h"
#include "Math/Quat.h"
#include "Render/CommandRecorder.h"
#include "Render/Device.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/SharedBuffers.h"
#include "World/World.h"
#include "ShaderTestSupport.h"

using namespace KorvelundTest;

namespace
{
    constexpr int N = 128;
    const char* const SimpleSkin = "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";

    struct Box2
    {
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
        void Add(float x, float y)
        {
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        }
        bool Empty() const { return left > right; }
    };

    std::string Text(const Box2& b)
    {
        return "(" + std::to_string(b.left) + ", " + std::to_string(b.top) + ") - (" + std::to_string(b.right) + ", " +
               std::to_string(b.bottom) + ")";
    }

    // One bone record as the shaders read it: position, uniform scale, rotation.
    struct BoneRecord
    {
        Vec3 position;
        float scale = 1.0f;
        std::array<float, 4> rotation{0, 0, 0, 1};

        // Through the engine's own matrix of the record.
        Vec3 Apply(const Vec3& v) const
        {
            return Mat4(position, Quat(rotation[0], rotation[1], rotation[2], rotation[3]), Vec3(scale, scale, scale)) * v;
        }
    };

    class SkinnedFrameTest : public ShaderTest
    {
    protected:
        void SetUp() override
        {
            ShaderTest::SetUp();
            if (!std::filesystem::exists(SimpleSkin)) GTEST_SKIP() << "assimp-testmodels is not installed";
            target = CreateTextureBuffer(N, N);
            ASSERT_TRUE(target);
            world = CreateWorld();
            unlit = LoadShaderFamily(u"Shaders/unlit.fam");
            ASSERT_TRUE(unlit);
            camera = CreateCamera(world);
            camera->SetClearColor(Vec4(0, 0, 0, 1));
            camera->SetRenderTarget(target);
        }

        void TearDown() override
        {
            models.clear();
            camera.reset();
            world.reset();
            Manager().Sync();
            target.reset();
            Manager().Sync();
            ShaderTest::TearDown();
        }

        void Frames(int n)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < n || (!Manager().singlethreaded && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300));
                 ++i)
            {
                world->Update();
                world->Render(target, false);
                if (!Manager().singlethreaded) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }

        std::shared_ptr<Pixmap> Capture()
        {
            Frames(6);
            target->GetCaptures();
            target->Capture();
            Frames(3);
            auto captures = target->GetCaptures();
            if (captures.empty()) return nullptr;
            auto p = captures.back();
            return p->format == TEXTURE_RGBA ? p : p->Convert(TEXTURE_RGBA);
        }

        // The camera's draws in one whole frame of a few: pass, instances, depth writes, depth
        // function, colour writes, transparent.
        std::vector<std::string> Draws()
        {
            auto recorder = std::make_shared<Render::CommandRecorder>();
            Render::InstallCommandRecorder(recorder);
            Frames(6);
            Render::InstallCommandRecorder(nullptr);
            std::vector<std::vector<std::string>> frames;
            for (auto& r : recorder->Take())
                if (r.counterpart != camera->rendernode.get())
                    continue;
                else if (r.name == "DrawCamera")
                    frames.emplace_back();
                else if (r.name == "DrawCamera::Draw" && !frames.empty())
                    frames.back().push_back(r.arguments);
            return frames.size() >= 2 ? frames[frames.size() - 2] : std::vector<std::string>{};
        }

        // A simple_skin of the colour at the position, held still at the key frame.
        std::shared_ptr<Model> Skin(const Vec4& colour, const Vec3& position, int frame)
        {
            auto model = LoadModel(world, WString(SimpleSkin), 0);
            if (!model) return nullptr;
            // Loads of one file share their meshes: one white material, the colour by model.
            if (!white)
            {
                white = CreateMaterial();
                white->SetShaderFamily(unlit);
                // The strip faces +z, away from the camera.
                white->SetBackFaceCullMode(false);
            }
            model->SetMaterial(white, true);
            model->SetColor(colour, true);
            model->SetPosition(position.x, position.y, position.z);
            model->Animate(0, 0.0f, 0, ANIMATION_LOOP, frame, 0);
            models.push_back(model);
            return model;
        }

        // The bone records of the skeleton's slot in the buffer the shaders read.
        std::vector<BoneRecord> Bones(int slot, int count)
        {
            auto halves = Ask<std::vector<std::uint16_t>>([slot, count] {
                std::vector<std::uint16_t> out(std::size_t(count) * 8);
                auto* shared = Render::RenderingThreadManager::Instance()->GetDevice()->GetSharedBuffers();
                if (!shared) return std::vector<std::uint16_t>{};
                std::uint32_t named = 0;
                glGetNamedBufferSubData(shared->storage[1]->GetHandle(), Render::SharedBuffers::BoneBufferWord * 4, 4, &named);
                if (named != 4 && named != 5) return std::vector<std::uint16_t>{};
                glGetNamedBufferSubData(shared->storage[named]->GetHandle(), GLintptr(slot) * 4096,
                                        GLsizeiptr(out.size() * 2), out.data());
                return out;
            });
            std::vector<BoneRecord> bones;
            for (std::size_t b = 0; b * 8 + 8 <= halves.size(); ++b)
            {
                float v[8];
                for (int k = 0; k < 8; ++k) v[k] = Animation::HalfToFloat(halves[b * 8 + std::size_t(k)]);
                bones.push_back({Vec3(v[0], v[1], v[2]), v[3], {v[4], v[5], v[6], v[7]}});
            }
            return bones;
        }

        // The model's vertices skinned on the CPU by the records, in target pixels.
        Box2 Expected(const std::shared_ptr<Model>& model, const std::vector<BoneRecord>& bones)
        {
            Box2 box;
            auto mesh = model->GetMesh(0, 0);
            if (!mesh) return box;
            const Mat4 world = model->GetMatrix(true);
            for (const auto& v : mesh->vertices)
            {
                Vec3 p(0, 0, 0);
                for (int i = 0; i < 4; ++i)
                {
                    const float w = v.boneweights[i];
                    const int b = v.boneindices[i];
                    if (w <= 0.0f || b < 0 || b >= int(bones.size())) continue;
                    p = p + bones[std::size_t(b)].Apply(v.position) * w;
                }
                // The pixel the vertex falls in.
                const Vec3 s = camera->Project(world * p, target);
                box.Add(std::floor(s.x), std::floor(s.y));
            }
            return box;
        }

        // The pixels of the colour (red or green channel above 128, the others below 64).
        static Box2 Drawn(const std::shared_ptr<Pixmap>& image, int channel, int left, int right)
        {
            Box2 box;
            for (int y = 0; y < image->size.y; ++y)
                for (int x = left; x < right; ++x)
                {
                    const std::uint8_t* d = image->pixels->Data() + (std::size_t(y) * std::size_t(image->size.x) + std::size_t(x)) * 4;
                    bool match = d[channel] > 128;
                    for (int c = 0; c < 3; ++c)
                        if (c != channel && d[c] > 64) match = false;
                    if (match) box.Add(float(x), float(y));
                }
            return box;
        }

        static ::testing::AssertionResult Matches(const Box2& drawn, const Box2& expected)
        {
            if (drawn.Empty() || expected.Empty()) return ::testing::AssertionFailure() << "nothing drawn or expected";
            const float d = std::max({std::abs(drawn.left - expected.left), std::abs(drawn.top - expected.top),
                                      std::abs(drawn.right - expected.right), std::abs(drawn.bottom - expected.bottom)});
            if (d <= 1.0f) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "drawn " << Text(drawn) << ", skinned on the CPU " << Text(expected);
        }

        std::shared_ptr<TextureBuffer> target;
        std::shared_ptr<World> world;
        std::shared_ptr<ShaderFamily> unlit;
        std::shared_ptr<Camera> camera;
        std::vector<std::shared_ptr<Model>> models;
        std::shared_ptr<Material> white;
    };
}

TEST_F(SkinnedFrameTest, AQuarterInTheUpperBoneTurnsTheStripsTopAsTheCpuSkinningOfItsBoneRecords)
{
    ASSERT_TRUE(GLStarted());
    Box2 boxes[2];
    for (int k = 0; k < 2; ++k)
    {
        // Key frame 3 of 13 falls in the half second the turn is held (1.0-1.5 s of 5.5).
        const int frame = k == 0 ? 0 : 3;
        SCOPED_TRACE(frame);
        auto model = Skin(Vec4(1, 0, 0, 1), Vec3(0.5f, -1, 4), frame);
        ASSERT_TRUE(model);
        ASSERT_EQ(model->CountAnimationFrames(0), 13);
        auto skeleton = model->GetSkeleton();
        ASSERT_TRUE(skeleton);
        auto image = Capture();
        ASSERT_TRUE(image);
        const auto bones = Bones(skeleton->id, 3);
        ASSERT_EQ(bones.size(), 3u);
        // The strip's top edge, from x 0 to 1 at y 2 in the file (our x mirrored: 0 to -1),
        // turns +90 degrees about z there (ours: -90), to point up.
        const Vec3 edge = bones[2].Apply(Vec3(-1, 2, 0)) - bones[2].Apply(Vec3(0, 2, 0));
        EXPECT_NEAR(edge.x, frame == 0 ? -1.0f : 0.0f, 0.05f);
        EXPECT_NEAR(edge.y, frame == 0 ? 0.0f : 1.0f, 0.05f);
        boxes[k] = Expected(model, bones);
        EXPECT_TRUE(Matches(Drawn(image, 0, 0, N), boxes[k]));
        models.clear();
        model.reset();
        Frames(2);
    }
    // The upper half leans towards +x, which the camera sees on its right, and the top comes down.
    EXPECT_GT(boxes[1].right, boxes[0].right + 5.0f);
    EXPECT_GT(boxes[1].top, boxes[0].top + 5.0f);
}

TEST_F(SkinnedFrameTest, TwoInstancesAnimatedApartShowTheirOwnPosesInOneFrame)
{
    ASSERT_TRUE(GLStarted());
    auto rest = Skin(Vec4(1, 0, 0, 1), Vec3(-1.2f, -1, 4), 0);
    auto bent = Skin(Vec4(0, 1, 0, 1), Vec3(1.6f, -1, 4), 3);
    ASSERT_TRUE(rest && bent);
    ASSERT_NE(rest->GetSkeleton(), bent->GetSkeleton());
    auto image = Capture();
    ASSERT_TRUE(image);
    const Box2 red = Expected(rest, Bones(rest->GetSkeleton()->id, 3));
    const Box2 green = Expected(bent, Bones(bent->GetSkeleton()->id, 3));
    EXPECT_TRUE(Matches(Drawn(image, 0, 0, N), red));
    EXPECT_TRUE(Matches(Drawn(image, 1, 0, N), green));
    // Each drew its own pose: the bent strip is wider than the straight one.
    EXPECT_GT(green.right - green.left, red.right - red.left + 5.0f);
    // A quarter in, the upper bone's record turns about z only.
    const auto bones = Bones(bent->GetSkeleton()->id, 3);
    ASSERT_EQ(bones.size(), 3u);
    EXPECT_NEAR(bones[2].rotation[0], 0.0f, 0.01f);
    EXPECT_NEAR(bones[2].rotation[1], 0.0f, 0.01f);
    EXPECT_GT(std::abs(bones[2].rotation[2]), 0.6f);
}

TEST_F(SkinnedFrameTest, InstancesPosedApartDrawTheirOwnPosesAfterTheBoneBuffersGrow)
{
    ASSERT_TRUE(GLStarted());
    // Key frames 0, 3 and 8: straight, leaning one way, leaning the other.
    struct Posed
    {
        std::shared_ptr<Model> model;
        int channel;
    };
    std::vector<Posed> posed = {{Skin(Vec4(1, 0, 0, 1), Vec3(-2.6f, -1, 5), 0), 0},
                                {Skin(Vec4(0, 1, 0, 1), Vec3(-0.2f, -1, 5), 3), 1}};
    for (const auto& p : posed) ASSERT_TRUE(p.model);
    const auto sizes = [this] {
        return Ask<std::array<std::uint32_t, 4>>([] {
            auto* shared = Render::RenderingThreadManager::Instance()->GetDevice()->GetSharedBuffers();
            if (!shared) return std::array<std::uint32_t, 4>{};
            return std::array<std::uint32_t, 4>{shared->storage[4]->GetSize(), shared->storage[5]->GetSize(),
                                                shared->storage[4]->GetHandle(), shared->storage[5]->GetHandle()};
        });
    };
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        auto image = Capture();
        ASSERT_TRUE(image);
        for (const auto& p : posed)
            EXPECT_TRUE(Matches(Drawn(image, p.channel, 0, N), Expected(p.model, Bones(p.model->GetSkeleton()->id, 3))))
                << "channel " << p.channel;
    };
    check("two skeletons");
    const auto before = sizes();
    // Skeletons out of sight take slots past the bone buffers' sizes; the one drawn after them
    // sits in the grown part.
    const std::uint64_t end = std::max(before[0], before[1]);
    for (int i = 0; i < 1000; ++i)
    {
        auto filler = Skin(Vec4(1, 1, 1, 1), Vec3(0, 0, -20), i % 13);
        ASSERT_TRUE(filler && filler->GetSkeleton());
        if (std::uint64_t(filler->GetSkeleton()->id) * 4096 >= end) break;
    }
    posed.push_back({Skin(Vec4(0, 0, 1, 1), Vec3(2.4f, -1, 5), 8), 2});
    ASSERT_TRUE(posed.back().model);
    EXPECT_GE(std::uint64_t(posed.back().model->GetSkeleton()->id) * 4096, end);
    check("after the growth");
    const auto after = sizes();
    EXPECT_GT(after[0], before[0]);
    EXPECT_GT(after[1], before[1]);
    // One of the two took a fresh buffer object as it grew.
    EXPECT_TRUE(after[2] != before[2] || after[3] != before[3]);
    // The three poses differ: straight, then leaning to either side.
    const Box2 boxes[3] = {Drawn(Capture(), 0, 0, N), Drawn(Capture(), 1, 0, N), Drawn(Capture(), 2, 0, N)};
    EXPECT_GT(boxes[1].right - boxes[1].left, boxes[0].right - boxes[0].left + 5.0f);
    EXPECT_GT(boxes[2].right - boxes[2].left, boxes[0].right - boxes[0].left + 5.0f);
}

TEST_F(SkinnedFrameTest, SkinnedBatchesOutOfThePrepassGiveTheImageAndDepthOfAFrameWithoutPrepass)
{
    ASSERT_TRUE(GLStarted());
    // Three strips posed apart, overlapping at three depths, between a box in front of the
    // middle one and a wall behind them all (each in a batch of its own).
    auto red = Skin(Vec4(1, 0, 0, 1), Vec3(-0.7f, -1, 5.0f), 0);
    auto green = Skin(Vec4(0, 1, 0, 1), Vec3(0.1f, -1, 5.3f), 3);
    auto blue = Skin(Vec4(0, 0, 1, 1), Vec3(0.9f, -1, 4.7f), 8);
    ASSERT_TRUE(red && green && blue);
    const auto flat = [this](const Vec4& colour) {
        auto m = CreateMaterial();
        m->SetShaderFamily(unlit);
        m->SetColor(colour);
        return m;
    };
    auto box = CreateBox(world, 0.4f);
    box->SetMaterial(flat(Vec4(1, 1, 0, 1)));
    box->SetPosition(-0.35f, -0.2f, 4.0f);
    auto wall = CreateBox(world, 1.0f);
    wall->SetScale(8.0f, 8.0f, 0.2f);
    wall->SetMaterial(flat(Vec4(0.5f, 0.5f, 0.5f, 1)));
    wall->SetPosition(0, 0, 7.0f);

    struct Frame
    {
        std::shared_ptr<Pixmap> image;
        std::vector<float> depth;
        std::vector<std::string> draws;
    };
    const auto frame = [&](bool prepass) {
        camera->SetDepthPrepass(prepass);
        Frame f;
        f.image = Capture();
        f.draws = Draws();
        auto texture = target->GetDepthAttachment();
        if (!texture) return f;
        f.depth = Ask<std::vector<float>>([texture] {
            std::vector<float> d(std::size_t(N) * N);
            glGetTextureImage(texture->GetName(), 0, GL_DEPTH_COMPONENT, GL_FLOAT, GLsizei(d.size() * 4), d.data());
            return d;
        });
        return f;
    };
    const Frame plain = frame(false), prepass = frame(true);
    ASSERT_TRUE(plain.image && prepass.image);
    ASSERT_EQ(plain.depth.size(), std::size_t(N) * N);
    ASSERT_EQ(prepass.depth.size(), plain.depth.size());

    // The image and the depth are a frame without prepass's, byte for byte.
    EXPECT_TRUE(SameBytes(plain.image, prepass.image));
    std::size_t differ = 0;
    for (std::size_t i = 0; i < plain.depth.size(); ++i)
        differ += std::memcmp(&plain.depth[i], &prepass.depth[i], sizeof(float)) != 0;
    EXPECT_EQ(differ, 0u);
    // Every strip shows, and the box hides part of them.
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_FALSE(Drawn(prepass.image, channel, 0, N).Empty()) << "channel " << channel;
    const Vec3 centre = camera->Project(box->GetPosition(true), target);
    const std::uint8_t* at =
        prepass.image->pixels->Data() + (std::size_t(centre.y) * std::size_t(N) + std::size_t(centre.x)) * 4;
    EXPECT_GT(at[0], 200);
    EXPECT_GT(at[1], 200);
    EXPECT_LT(at[2], 64);

    // With the prepass the strips' batch is drawn once, in the colour pass, testing and writing
    // its own depth; the box and the wall go through the prepass.
    const std::string once = "2,3,true,515,true,false";
    EXPECT_EQ(std::count(prepass.draws.begin(), prepass.draws.end(), once), 1) << ::testing::PrintToString(prepass.draws);
    EXPECT_EQ(std::count(prepass.draws.begin(), prepass.draws.end(), "1,1,true,515,false,false"), 2);
    EXPECT_EQ(std::count(prepass.draws.begin(), prepass.draws.end(), "2,1,false,514,true,false"), 2);
    EXPECT_EQ(std::count_if(prepass.draws.begin(), prepass.draws.end(), [](const std::string& d) { return d.rfind("1,3,", 0) == 0; }),
              0);
}

TEST_F(SkinnedFrameTest, OnlyOpaqueSkinnedBatchesThatWriteDepthLeaveThePrepass)
{
    ASSERT_TRUE(GLStarted());
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(Skin(Vec4(1, 0, 0, 1), Vec3(-1.5f + 1.5f * float(k), -1, 5), 3 * k));
    struct Case
    {
        const char* name;
        std::function<void(Material&)> set;
        std::vector<std::string> draws; // pass, instances, depth writes, depth function, colour writes, transparent
    };
    const Case cases[] = {
        {"opaque", [](Material&) {}, {"2,3,true,515,true,false"}},
        {"masked", [](Material& m) { m.SetAlphaMask(true); }, {"1,3,true,515,false,false", "2,3,false,514,true,false"}},
        {"no depth writes", [](Material& m) { m.SetDepthMask(false); }, {"1,3,false,515,false,false", "2,3,false,514,true,false"}},
        // Sorted: one draw per instance.
        {"transparent", [](Material& m) { m.SetTransparent(true); }, std::vector<std::string>(3, "2,1,false,515,true,true")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        white->SetAlphaMask(false);
        white->SetDepthMask(true);
        white->SetTransparent(false);
        c.set(*white);
        Frames(4);
        EXPECT_EQ(Draws(), c.draws);
    }
}
