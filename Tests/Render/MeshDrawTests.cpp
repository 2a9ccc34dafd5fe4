// The shipped programs driven with the engine's own records: a world's boxes and camera write
// their node and camera records, materials their records, and the test writes draw-stream
// blocks into storage 0 and draws each surface as the bound-texture path does (its material's
// textures on units 16 and up, the block's offset as base instance). What lands in the target is
// checked against the camera's projection of the boxes.
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "Animation/BonePacking.h"
#include "Graphics/Skeleton.h"
#include "SkeletonTestSupport.h"
#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureFormat.h"
#include "Render/GPUMaterial.h"
#include "Render/RenderCamera.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderMesh.h"
#include "Render/RenderNode.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"
#include "ShaderTestSupport.h"
#include "World/World.h"

using namespace KorvelundTest;

namespace
{
    constexpr int N = 64;
    // The clear colour (0.25, 0.5, 0.75) as bytes.
    constexpr std::uint8_t Clear[3] = {64, 128, 191};

    // One surface to draw: its program, mesh, material and instances (entities).
    struct Surface
    {
        std::shared_ptr<Render::RenderShader> program;
        std::shared_ptr<Render::RenderMesh> mesh;
        std::shared_ptr<Render::RenderMaterial> material;
        std::vector<std::shared_ptr<Render::RenderNode>> instances;
    };

    // A bone record: position, uniform scale and rotation as eight halves.
    std::array<std::uint16_t, 8> BoneRecord(Vec3 position)
    {
        const float values[8] = {position.x, position.y, position.z, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        std::array<std::uint16_t, 8> out;
        Animation::PackHalves(values, out.data());
        return out;
    }

    class RecordDrawTest : public ShaderTest
    {
    protected:
        void SetUp() override
        {
            ShaderTest::SetUp();
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            world = CreateWorld();
            camera = CreateCamera(world);
            camera->SetRange(0.1f, 100.0f);
            camera->SetPosition(0.0f, 0.0f, -4.0f);
            // For the projection's size only: the target is the buffer below.
            sized = CreateTextureBuffer(N, N);
            unlit = LoadShaderFamily(u"Shaders/unlit.fam");
            ASSERT_TRUE(unlit && sized);
            auto colour = std::make_shared<Render::RenderTexture>();
            auto depth = std::make_shared<Render::RenderTexture>();
            target = std::make_shared<Render::RenderBuffer>();
            Queue([colour, depth, t = target] {
                colour->Initialize(1, TEXTURE_RGBA, N, N, 1, 0, false, 0, 0, -1);
                depth->Initialize(1, -1002, N, N, 1, 0, false, 0, 0, -1);
                t->Initialize(TEXTURE_RGBA, N, N, 1, 0, false, 0, false, 1, 0, false);
                t->SetColorAttachment(colour, 0, 0, 0);
                t->SetDepthAttachment(depth, 0, 0);
            });
            Step(2);
        }
        void TearDown() override
        {
            boxes.clear();
            camera.reset();
            sized.reset();
            world.reset();
            Step(2);
            ShaderTest::TearDown();
        }

        // A box of the unlit family in the given colour, placed and turned.
        std::shared_ptr<Model> Box(Vec3 position, Vec3 rotation, Vec4 color, std::shared_ptr<Texture> texture = nullptr)
        {
            auto box = CreateBox(world, 1.0f);
            auto material = CreateMaterial();
            material->SetShaderFamily(unlit);
            material->SetColor(color);
            if (texture) material->SetTexture(texture, 0);
            box->SetMaterial(material);
            box->SetPosition(position);
            box->SetRotation(rotation);
            boxes.push_back(box);
            return box;
        }
        // The world's per-frame sync of the entities, then the camera's matrices for the target;
        // the next frames write and upload every record.
        void Records()
        {
            for (Entity* e : world->rendersync.Take())
            {
                if (!e->rendernode) continue;
                Queue([n = e->rendernode, m = e->globalmatrix, p = e->localposition, q = e->localquaternion, s = e->localscale,
                       c = e->colorvalue, em = e->emissioncolor] { n->SetTransform(m, p, q, s, c, Vec3(), Vec3(), em); });
            }
            Queue([c = std::dynamic_pointer_cast<Render::RenderCamera>(camera->rendernode), t = target] { c->UpdateMatrices(t); });
            Step(3);
        }
        Surface Of(const std::shared_ptr<Model>& box, std::vector<std::shared_ptr<Model>> instances = {})
        {
            Surface s;
            // Skinned meshes take the animation program of the same entry.
            s.program = FamilyProgram(u"Shaders/unlit.fam", 3, 0, box->GetMesh(0, 0)->GetSkinned() ? 1 : 0);
            auto mesh = box->GetMesh(0, 0);
            s.mesh = mesh->GetRenderMesh();
            s.material = mesh->GetMaterial()->GetRenderMaterial();
            if (instances.empty()) instances.push_back(box);
            for (auto& i : instances) s.instances.push_back(i->rendernode);
            return s;
        }

        // Draws the surfaces, each from its own draw-stream block; the blocks follow a decoy block
        // (the last box's material, every box in reverse order) that no draw points at, so a
        // program that ignored its base instance would draw the wrong things.
        // prepare runs on the rendering thread before the buffers are bound, before runs before
        // each draw.
        std::shared_ptr<Pixmap> Draw(const std::vector<Surface>& surfaces, std::function<void()> before = {},
                                     std::function<void()> prepare = {})
        {
            Surface decoy = Of(boxes.back(), std::vector<std::shared_ptr<Model>>(boxes.rbegin(), boxes.rend()));
            return Ask<std::shared_ptr<Pixmap>>([=, this] {
                auto* manager = Render::RenderingThreadManager::Instance();
                auto& shared = *manager->GetDevice()->GetSharedBuffers();
                // The blocks: material index, material count, level materials, instances.
                std::vector<std::uint16_t> stream;
                std::vector<std::uint32_t> offsets;
                const auto block = [&](const Surface& s) {
                    const auto at = std::uint32_t(stream.size());
                    stream.resize(at + 16, 0);
                    const int material = s.material->GetRenderMaterialId();
                    stream[at] = std::uint16_t(material);
                    stream[at + 4] = 1;
                    stream[at + 8] = std::uint16_t(material);
                    for (auto& n : s.instances)
                    {
                        const std::uint32_t instance = std::uint32_t(n->GetIndex()) / 2;
                        stream.push_back(std::uint16_t(instance & 0xFFFF));
                        stream.push_back(std::uint16_t(instance >> 16));
                    }
                    stream.resize((stream.size() + 7) / 8 * 8, 0);
                    return at;
                };
                block(decoy);
                for (auto& s : surfaces) offsets.push_back(block(s));
                shared.storage[0]->SetData(stream.data(), std::uint32_t(stream.size() * 2));
                if (prepare) prepare();
                manager->BindBuffers();
                GLint vertexarray = 0;
                glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexarray);
                glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
                glViewport(0, 0, N, N);
                glDisable(GL_SCISSOR_TEST);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                glDepthMask(GL_TRUE);
                glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
                glClearDepth(1.0);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glDisable(GL_BLEND);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_LEQUAL);
                // A texture target's projection is flipped: front faces turn counter-clockwise.
                glEnable(GL_CULL_FACE);
                glCullFace(GL_BACK);
                glFrontFace(GL_CCW);
                glBindVertexArray(static_cast<GLuint>(vertexarray));
                const int cameraid = camera->rendernode->GetIndex();
                for (std::size_t i = 0; i < surfaces.size(); ++i)
                {
                    const auto& s = surfaces[i];
                    if (!s.program) continue;
                    glUseProgram(s.program->program);
                    s.program->SetUniform("CameraID", cameraid);
                    s.program->SetUniform("RenderFlags", 0x1002u);
                    s.material->BindTextures();
                    if (before) before();
                    glDrawElementsInstancedBaseVertexBaseInstance(
                        GL_TRIANGLES, s.mesh->indexcount, GL_UNSIGNED_INT,
                        reinterpret_cast<const void*>(std::uintptr_t(s.mesh->indexbase) * 4), GLsizei(s.instances.size()),
                        s.mesh->vertexbase, offsets[i]);
                }
                glUseProgram(0);
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                return target->GetPixmap(0);
            });
        }

        // The pixel at screen position (x, y), rows from the top as the projection counts them
        // (the flipped projection puts the top row first in the read-back).
        static const std::uint8_t* Pixel(const std::shared_ptr<Pixmap>& p, int x, int y)
        {
            return p->pixels->Data() + (y * N + x) * 4;
        }
        static bool Near(const std::uint8_t* p, int r, int g, int b, int tolerance = 2)
        {
            return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
        }
        Vec3 Project(const Vec3& p) { return camera->Project(p, sized); }
        // The screen rectangle the box's eight corners project into.
        void Bounds(const std::shared_ptr<Model>& box, float& x0, float& y0, float& x1, float& y1)
        {
            x0 = y0 = 1e9f;
            x1 = y1 = -1e9f;
            for (int i = 0; i < 8; ++i)
            {
                const Vec3 local((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
                const Vec3 s = Project(box->globalmatrix * local);
                x0 = std::min(x0, s.x), y0 = std::min(y0, s.y), x1 = std::max(x1, s.x), y1 = std::max(y1, s.y);
            }
        }
        bool NoErrors()
        {
            for (auto& l : Posted())
                if (l.find("Error") != std::string::npos) return false;
            return true;
        }

        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::shared_ptr<TextureBuffer> sized;
        std::shared_ptr<ShaderFamily> unlit;
        std::shared_ptr<Render::RenderBuffer> target;
        std::vector<std::shared_ptr<Model>> boxes;
    };
}

TEST_F(RecordDrawTest, ABoxLandsWhereTheCameraProjectsItsNodeRecordsMatrix)
{
    // Off the axis and turned, so that the node record's rows and the camera record's matrices
    // all take part; one box far to the side that only the decoy block draws.
    auto box = Box(Vec3(0.6f, -0.4f, 0.5f), Vec3(20.0f, 35.0f, 0.0f), Vec4(1, 0, 0, 1));
    auto other = Box(Vec3(-30.0f, 0.0f, 0.0f), Vec3(), Vec4(0, 1, 0, 1));
    Records();
    auto drawn = Draw({Of(box)});
    ASSERT_TRUE(drawn);
    float x0, y0, x1, y1;
    Bounds(box, x0, y0, x1, y1);
    ASSERT_GT(x1 - x0, 8.0f);
    ASSERT_GT(y1 - y0, 8.0f);
    // Red inside the projected centre, the clear colour well outside the corners' rectangle.
    const Vec3 centre = Project(box->globalmatrix * Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Near(Pixel(drawn, int(centre.x), int(centre.y)), 255, 0, 0)) << centre.x << ", " << centre.y;
    int red = 0, misplaced = 0;
    int rx0 = N, ry0 = N, rx1 = -1, ry1 = -1;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
        {
            const auto* p = Pixel(drawn, x, y);
            if (Near(p, 255, 0, 0))
            {
                ++red;
                rx0 = std::min(rx0, x), ry0 = std::min(ry0, y), rx1 = std::max(rx1, x), ry1 = std::max(ry1, y);
            }
            else if (!Near(p, Clear[0], Clear[1], Clear[2]) && !(x + 1 >= x0 && x <= x1 && y + 1 >= y0 && y <= y1))
                ++misplaced;
        }
    EXPECT_GT(red, 40);
    EXPECT_EQ(misplaced, 0);
    // The red pixels fill the projected box's rectangle to within a pixel or two.
    EXPECT_NEAR(float(rx0), x0, 2.0f);
    EXPECT_NEAR(float(rx1 + 1), x1, 2.0f);
    EXPECT_NEAR(float(ry0), y0, 2.0f);
    EXPECT_NEAR(float(ry1 + 1), y1, 2.0f);
    EXPECT_TRUE(NoErrors()) << ::testing::PrintToString(Printed());
}

TEST_F(RecordDrawTest, EveryInstanceOfABlockDrawsAtItsOwnNode)
{
    // One mesh, two instances: the second box takes the first's mesh, not its own.
    auto left = Box(Vec3(-1.2f, 0.0f, 0.0f), Vec3(), Vec4(1, 1, 0, 1));
    auto right = Box(Vec3(1.2f, 0.0f, 0.0f), Vec3(), Vec4(1, 1, 0, 1));
    // Out of sight, in the decoy block's material.
    Box(Vec3(-30.0f, 0.0f, 0.0f), Vec3(), Vec4(0, 1, 0, 1));
    Records();
    auto drawn = Draw({Of(left, {left, right})});
    ASSERT_TRUE(drawn);
    for (auto& b : {left, right})
    {
        const Vec3 c = Project(b->globalmatrix * Vec3(0.0f, 0.0f, -0.5f));
        EXPECT_TRUE(Near(Pixel(drawn, int(c.x), int(c.y)), 255, 255, 0)) << c.x << ", " << c.y;
    }
    const Vec3 between = Project(Vec3(0.0f, 0.0f, -0.5f));
    EXPECT_TRUE(Near(Pixel(drawn, int(between.x), int(between.y)), Clear[0], Clear[1], Clear[2]));
}

TEST_F(RecordDrawTest, TheMaterialsColourAndBoundTextureReachTheFragmentAndAnEmptySlotReadsTheFallback)
{
    // A texture of one colour, so that the face's texture coordinates do not matter.
    auto pixmap = CreatePixmap(8, 8, TEXTURE_RGBA);
    ASSERT_TRUE(pixmap);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pixmap->WritePixel(x, y, Vec4(0.2f, 0.6f, 1.0f, 1.0f));
    auto texture = CreateTexture(TEXTURE_2D, 8, 8, TEXTURE_RGBA, {pixmap});
    ASSERT_TRUE(texture);
    auto textured = Box(Vec3(-1.1f, 0.0f, 0.0f), Vec3(), Vec4(0.5f, 1.0f, 1.0f, 1.0f), texture);
    auto plain = Box(Vec3(1.1f, 0.0f, 0.0f), Vec3(), Vec4(0.0f, 1.0f, 0.5f, 1.0f));
    Records();
    const Vec3 a = Project(textured->globalmatrix * Vec3(0.0f, 0.0f, -0.5f));
    const Vec3 b = Project(plain->globalmatrix * Vec3(0.0f, 0.0f, -0.5f));
    // The plain material's slot 0 word is 0: the fallback (white) is taken even with the
    // texture left on its unit by another draw.
    auto stray = texture->GetRenderTexture();
    auto drawn = Draw({Of(textured), Of(plain)}, [stray] { glBindTextureUnit(16, stray->texture); });
    ASSERT_TRUE(drawn);
    // 0.2 * 0.5, 0.6, 1.0 for the textured box; the plain colour for the other.
    EXPECT_TRUE(Near(Pixel(drawn, int(a.x), int(a.y)), 26, 153, 255)) << int(Pixel(drawn, int(a.x), int(a.y))[0]);
    EXPECT_TRUE(Near(Pixel(drawn, int(b.x), int(b.y)), 0, 255, 128)) << int(Pixel(drawn, int(b.x), int(b.y))[0]);
    // The record words the shaders test: slot 0 carries the marker, the plain material's none.
    auto words = Ask<std::vector<std::uint64_t>>([t = Of(textured).material, p = Of(plain).material] {
        return std::vector<std::uint64_t>{t->block.texturehandles[0], t->block.texturehandles[1], p->block.texturehandles[0]};
    });
    EXPECT_EQ(words, (std::vector<std::uint64_t>{Render::GPUMaterial::BoundTextureMarker(0), 0, 0}));

    // Cleared, the slot reads the fallback again.
    textured->GetMesh(0, 0)->GetMaterial()->SetTexture(nullptr, 0);
    Step(2);
    drawn = Draw({Of(textured)}, [stray] { glBindTextureUnit(16, stray->texture); });
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(Near(Pixel(drawn, int(a.x), int(a.y)), 128, 255, 255));
    EXPECT_TRUE(NoErrors()) << ::testing::PrintToString(Printed());
}

TEST_F(RecordDrawTest, ASkinnedBoxMovesByItsSkeletonsBonesFromTheBoneBufferTheWorldBlockNames)
{
    // Every vertex follows bone 1 alone.
    auto box = Box(Vec3(0.0f, 0.0f, 0.0f), Vec3(), Vec4(1, 0, 1, 1));
    auto mesh = box->GetMesh(0, 0);
    std::vector<Vertex> vertices = mesh->vertices;
    for (auto& v : vertices)
    {
        v.boneweights = Vec4(1.0f, 0.0f, 0.0f, 0.0f);
        v.boneindices[0] = 1;
    }
    mesh->ModifyVertices(vertices);
    mesh->SetSkinned(true);
    auto skeleton = Testing::MakeSkeleton(nullptr, 2);
    box->SetSkeleton(skeleton);
    Records();
    const int slot = skeleton->id;
    ASSERT_GE(slot, 0);
    // Storage 4 moves bone 1 to the right, storage 5 to the left (both otherwise at rest); the
    // world block's word 8 picks one.
    const auto bones = [slot](float x) {
        std::vector<std::uint16_t> data(std::size_t(slot + 1) * 256 * 8);
        for (std::size_t b = 0; b < data.size() / 8; ++b)
        {
            const auto r = BoneRecord(Vec3(b == std::size_t(slot) * 256 + 1 ? x : 0.0f, 0.0f, 0.0f));
            std::copy(r.begin(), r.end(), data.begin() + std::ptrdiff_t(b * 8));
        }
        return data;
    };
    const auto right = bones(1.2f), left = bones(-1.2f);
    const Vec3 r = Project(Vec3(1.2f, 0.0f, -0.5f)), l = Project(Vec3(-1.2f, 0.0f, -0.5f)), c = Project(Vec3(0.0f, 0.0f, -0.5f));
    for (std::uint32_t named : {4u, 5u})
    {
        auto drawn = Draw({Of(box)}, {}, [&, named] {
            auto& shared = *Render::RenderingThreadManager::Instance()->GetDevice()->GetSharedBuffers();
            shared.storage[4]->SetData(right.data(), std::uint32_t(right.size() * 2));
            shared.storage[5]->SetData(left.data(), std::uint32_t(left.size() * 2));
            glNamedBufferSubData(shared.storage[1]->GetHandle(), Render::SharedBuffers::BoneBufferWord * 4, 4, &named);
        });
        ASSERT_TRUE(drawn);
        const Vec3& at = named == 4 ? r : l;
        const Vec3& away = named == 4 ? l : r;
        EXPECT_TRUE(Near(Pixel(drawn, int(at.x), int(at.y)), 255, 0, 255)) << named;
        EXPECT_TRUE(Near(Pixel(drawn, int(away.x), int(away.y)), Clear[0], Clear[1], Clear[2])) << named;
        EXPECT_TRUE(Near(Pixel(drawn, int(c.x), int(c.y)), Clear[0], Clear[1], Clear[2])) << named;
    }
    EXPECT_TRUE(NoErrors()) << ::testing::PrintToString(Printed());
}

TEST_F(RecordDrawTest, PassIndexPicksTheFaceMatrixOfTheCameraRecord)
{
    // Face 1 of a camera's record is its second matrix, identity for a camera: the box's world
    // coordinates are then clip coordinates, and it covers the middle half of the target.
    auto box = Box(Vec3(0.0f, 0.0f, 0.5f), Vec3(), Vec4(1, 1, 1, 1));
    Records();
    const auto face = [](int index) {
        return [index] {
            GLint program = 0;
            glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            glUniform1i(glGetUniformLocation(GLuint(program), "PassIndex"), index);
        };
    };
    auto drawn = Draw({Of(box)}, face(1));
    ASSERT_TRUE(drawn);
    for (auto [x, y, inside] : {std::tuple{N / 2, N / 2, true}, {N / 4 + 2, N / 4 + 2, true}, {3 * N / 4 - 3, N / 2, true},
                                {N / 4 - 3, N / 2, false}, {N / 2, 3 * N / 4 + 2, false}})
        EXPECT_TRUE(inside ? Near(Pixel(drawn, x, y), 255, 255, 255) : Near(Pixel(drawn, x, y), Clear[0], Clear[1], Clear[2]))
            << x << ", " << y;
    // Face 0, the camera's own matrix, draws the box far smaller.
    drawn = Draw({Of(box)}, face(0));
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(Near(Pixel(drawn, N / 4 + 2, N / 4 + 2), Clear[0], Clear[1], Clear[2]));
    EXPECT_TRUE(Near(Pixel(drawn, N / 2, N / 2), 255, 255, 255));
}
