// Textures through materials: a model's base texture reaches the screen through the frame, the
// camera pass and the unlit programs. The pixel at the centre of the face that looks at the
// camera equals the texture sampled at the texture coordinate of that pixel, found from the
// mesh's own coordinates and the camera's projection, in a texture-buffer camera and (with a
// display) a window camera. The model is BoxTextured from glTF and from a native copy our writer
// made (when the glTF samples are installed), and a box the test makes with a texture of its own.
// Instances of one model, drawn from one draw-stream block, land each at its own node.
#include <epoxy/gl.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Pixmap.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureFormat.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "World/World.h"
#include "RenderTestSupport.h"

using namespace KorvelundTest;

namespace
{
    // Big enough that the face covers more pixels than the logo has texels (no minification).
    constexpr int N = 320;
    const std::string Samples = "/usr/share/assimp/models/glTF2/BoxTextured-glTF/";

    // One triangle of the face towards the camera: its corners on the screen and their
    // texture coordinates.
    struct Corner
    {
        Vec3 screen;
        Vec2 uv;
    };
    using Triangle = std::array<Corner, 3>;

    class TexturedModelTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            char pattern[] = "/tmp/Korvelund-Textured-XXXXXX";
            folder = mkdtemp(pattern);
            world = CreateWorld();
            frame = CreateTextureBuffer(N, N);
            target = CreateTextureBuffer(N, N);
            camera = CreateCamera(world);
            camera->SetClearColor(0.25f, 0.5f, 0.75f, 1.0f);
            camera->SetRange(0.05f, 100.0f);
            unlit = LoadShaderFamily(u"Shaders/unlit.fam");
            ASSERT_TRUE(frame && target && unlit);
            Use("texture buffer");
        }
        void TearDown() override
        {
            camera.reset();
            world.reset();
            Manager().Sync();
            view.reset();
            target.reset();
            frame.reset();
            windowframe.reset();
            window.reset();
            Manager().Sync();
            std::error_code ec;
            if (!folder.empty()) std::filesystem::remove_all(folder, ec);
            RenderTest::TearDown();
        }

        // The views to draw through: the camera's texture buffer, and a window when there is a
        // display. Each one points the camera at it.
        std::vector<std::string> Views()
        {
            const char* display = std::getenv("DISPLAY");
            if (display && *display) return {"texture buffer", "window"};
            return {"texture buffer"};
        }
        void Use(const std::string& name)
        {
            if (name == "window")
            {
                if (!window)
                {
                    window = CreateWindow(u"Textured", 0, 0, N, N, GetDisplays()[0], WINDOW_TITLEBAR);
                    ASSERT_TRUE(window);
                    windowframe = CreateFramebuffer(window);
                    ASSERT_TRUE(windowframe);
                }
                camera->SetRenderTarget(nullptr);
                drawn = windowframe;
                view = windowframe;
            }
            else
            {
                camera->SetRenderTarget(target);
                drawn = frame;
                view = target;
            }
        }

        static bool Threaded() { return !Manager().singlethreaded; }
        void Frames(int n)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < n || (Threaded() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250)); ++i)
            {
                world->Update();
                world->Render(drawn, false);
                if (Threaded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        std::shared_ptr<Pixmap> Capture()
        {
            Frames(4);
            view->GetCaptures();
            view->Capture();
            Frames(3);
            auto captures = view->GetCaptures();
            if (captures.empty()) return nullptr;
            auto p = captures.back();
            return p && p->format != TEXTURE_RGBA ? p->Convert(TEXTURE_RGBA) : p;
        }

        // Every mesh of the model and its children draws with the unlit family.
        void Unlit(const std::shared_ptr<Entity>& e)
        {
            if (auto m = std::dynamic_pointer_cast<Model>(e))
                for (int i = 0; i < m->CountMeshes(0); ++i)
                    if (auto material = m->GetMesh(i, 0)->GetMaterial()) material->SetShaderFamily(unlit);
            for (auto& k : e->kids) Unlit(k);
        }
        // The triangles of the model's meshes that face the camera (at the origin, looking
        // along +z), nearest first.
        void FrontTriangles(const std::shared_ptr<Entity>& e, std::vector<std::pair<float, Triangle>>& out)
        {
            if (auto m = std::dynamic_pointer_cast<Model>(e))
                for (int i = 0; i < m->CountMeshes(0); ++i)
                {
                    auto mesh = m->GetMesh(i, 0);
                    for (int p = 0; p < mesh->CountPrimitives(); ++p)
                    {
                        Triangle t;
                        Vec3 world[3];
                        for (int k = 0; k < 3; ++k)
                        {
                            const std::uint32_t v = mesh->GetPrimitiveVertex(p, k);
                            world[k] = m->globalmatrix * mesh->GetVertexPosition(v);
                            t[std::size_t(k)] = {camera->Project(world[k], view), mesh->GetVertexTexCoords(v, 0)};
                        }
                        // Facing: the face's plane has the camera on its outer side; a face seen
                        // edge on spans no area on the screen.
                        const Vec3 normal = (m->globalmatrix * (mesh->GetVertexPosition(mesh->GetPrimitiveVertex(p, 0)) +
                                                                mesh->GetVertexNormal(mesh->GetPrimitiveVertex(p, 0)))) -
                                            world[0];
                        if (normal.Dot(Vec3(0.0f) - world[0]) <= 1e-4f) continue;
                        const float area = (t[1].screen.x - t[0].screen.x) * (t[2].screen.y - t[0].screen.y) -
                                           (t[2].screen.x - t[0].screen.x) * (t[1].screen.y - t[0].screen.y);
                        if (std::abs(area) < 1.0f) continue;
                        out.emplace_back((world[0].z + world[1].z + world[2].z) / 3.0f, t);
                    }
                }
            for (auto& k : e->kids) FrontTriangles(k, out);
        }

        // The texture bilinearly sampled as GL samples level 0 (u repeats, v is clamped), as bytes.
        static std::array<int, 3> Texel(const std::shared_ptr<Pixmap>& image, Vec2 uv)
        {
            const int w = image->size.x, h = image->size.y;
            const float x = uv.x * float(w) - 0.5f, y = std::clamp(uv.y, 0.0f, 1.0f) * float(h) - 0.5f;
            const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
            const float fx = x - float(x0), fy = y - float(y0);
            const auto at = [&](int i, int j) {
                i = ((i % w) + w) % w;
                j = std::clamp(j, 0, h - 1);
                return image->Sample(iVec2(i, j));
            };
            const Vec4 c = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
            return {int(std::lround(c.x * 255)), int(std::lround(c.y * 255)), int(std::lround(c.z * 255))};
        }

        // Draws the model at z = 1.1 (its front face fills most of the target) and compares the
        // pixel at the front face's centre with the texture at that pixel's coordinate.
        void ExpectFaceCentreShowsTheTexture(const std::shared_ptr<Model>& model, const std::shared_ptr<Pixmap>& texture,
                                             const std::string& what)
        {
            ASSERT_TRUE(model) << what;
            ASSERT_TRUE(texture) << what;
            Unlit(model);
            model->SetPosition(0.0f, 0.0f, 1.1f);
            auto image = Capture();
            ASSERT_TRUE(image) << what;
            ASSERT_EQ(image->size, iVec2(N, N));
            std::vector<std::pair<float, Triangle>> front;
            FrontTriangles(model, front);
            ASSERT_GE(front.size(), 2u) << what;
            std::sort(front.begin(), front.end(), [](auto& a, auto& b) { return a.first < b.first; });
            // The face: the nearest triangles' corners; its centre on the screen.
            Vec3 centre(0.0f);
            for (int t = 0; t < 2; ++t)
                for (auto& c : front[std::size_t(t)].second) centre += c.screen;
            centre = centre * (1.0f / 6.0f);
            const int px = int(std::floor(centre.x)), py = int(std::floor(centre.y));
            ASSERT_TRUE(px > 0 && px < N && py > 0 && py < N) << what;
            // The pixel centre in one of the face's triangles: its coordinate by the screen's
            // barycentric weights (the face is parallel to the screen, so they are the face's).
            const float sx = float(px) + 0.5f, sy = float(py) + 0.5f;
            bool found = false;
            Vec2 uv;
            for (int t = 0; t < 2 && !found; ++t)
            {
                const auto& c = front[std::size_t(t)].second;
                const float d = (c[1].screen.y - c[2].screen.y) * (c[0].screen.x - c[2].screen.x) +
                                (c[2].screen.x - c[1].screen.x) * (c[0].screen.y - c[2].screen.y);
                const float a = ((c[1].screen.y - c[2].screen.y) * (sx - c[2].screen.x) +
                                 (c[2].screen.x - c[1].screen.x) * (sy - c[2].screen.y)) / d;
                const float b = ((c[2].screen.y - c[0].screen.y) * (sx - c[2].screen.x) +
                                 (c[0].screen.x - c[2].screen.x) * (sy - c[2].screen.y)) / d;
                if (a < -1e-3f || b < -1e-3f || a + b > 1.001f) continue;
                uv = c[0].uv * a + c[1].uv * b + c[2].uv * (1.0f - a - b);
                found = true;
            }
            ASSERT_TRUE(found) << what;
            const auto expected = Texel(texture, uv);
            const std::uint8_t* p = image->pixels->Data() + (std::size_t(py) * N + std::size_t(px)) * 4;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(int(p[i]), expected[std::size_t(i)], 2)
                    << what << ": channel " << i << " at " << px << ", " << py << " (uv " << uv.x << ", " << uv.y << ")";
        }

        bool NoErrors()
        {
            for (auto& l : Printed())
                if (l.find("Error") != std::string::npos) return false;
            return true;
        }

        std::filesystem::path folder;
        std::shared_ptr<World> world;
        std::shared_ptr<TextureBuffer> frame, target;
        std::shared_ptr<Window> window;
        std::shared_ptr<Framebuffer> windowframe;
        // What the frames draw into and what the camera's image is read from.
        std::shared_ptr<Framebuffer> drawn, view;
        std::shared_ptr<Camera> camera;
        std::shared_ptr<ShaderFamily> unlit;
    };
}

TEST_F(TexturedModelTest, BoxTexturedShowsItsLogoFromGltfAndFromANativeCopy)
{
    if (!std::filesystem::exists(Samples + "BoxTextured.gltf")) GTEST_SKIP() << "the glTF samples are not installed";
    auto logo = LoadPixmap(WString(Samples + "CesiumLogoFlat.png"));
    auto gltf = LoadModel(world, WString(Samples + "BoxTextured.gltf"), 0);
    // Our writer's copy, read back.
    ASSERT_TRUE(gltf && gltf->Save(WString((folder / "BoxTextured.mdl").string())));
    auto native = LoadModel(world, WString((folder / "BoxTextured.mdl").string()), 0);
    ASSERT_TRUE(native);
    for (auto& v : Views())
    {
        Use(v);
        native->SetHidden(true);
        gltf->SetHidden(false);
        ExpectFaceCentreShowsTheTexture(gltf, logo, "glTF, " + v);
        gltf->SetHidden(true);
        native->SetHidden(false);
        ExpectFaceCentreShowsTheTexture(native, logo, "native copy, " + v);
    }
    EXPECT_TRUE(NoErrors()) << ::testing::PrintToString(Printed());
}

TEST_F(TexturedModelTest, ABoxWithATextureOfItsOwnShowsItsTexelAtTheFaceCentre)
{
    // Cells of 8 × 8 texels in colours that differ from cell to cell, filtered bilinearly.
    constexpr int S = 64;
    auto pixmap = CreatePixmap(S, S, TEXTURE_RGBA);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x)
            pixmap->WritePixel(x, y, Vec4(float(x / 8) / 7.0f, float(y / 8) / 7.0f, float((x / 8 + y / 8) % 3) / 2.0f, 1.0f));
    auto texture = CreateTexture(TEXTURE_2D, S, S, TEXTURE_RGBA, {pixmap}, 1, TEXTURE_DEFAULT, TEXTUREFILTER_LINEAR);
    ASSERT_TRUE(texture);
    auto material = CreateMaterial();
    material->SetTexture(texture, 0);
    auto box = CreateBox(world, 1.0f);
    box->SetMaterial(material);
    for (auto& v : Views())
    {
        Use(v);
        ExpectFaceCentreShowsTheTexture(box, pixmap, "made box, " + v);
    }
    EXPECT_TRUE(NoErrors()) << ::testing::PrintToString(Printed());
}

TEST_F(TexturedModelTest, InstancesOfOneModelDrawFromOneBlockEachAtItsOwnNode)
{
    // Three instances share one mesh, so the culling puts them into one batch whose block lists
    // their nodes; each must land where the camera projects its own position.
    auto material = CreateMaterial();
    material->SetShaderFamily(unlit);
    material->SetColor(1.0f, 1.0f, 0.0f, 1.0f);
    auto box = CreateBox(world, 0.5f);
    box->SetMaterial(material);
    std::vector<std::shared_ptr<Entity>> all{box, box->Instantiate(), box->Instantiate()};
    const Vec3 places[3] = {Vec3(-1.2f, 0.6f, 4.0f), Vec3(0.0f, -0.5f, 4.0f), Vec3(1.3f, 0.4f, 4.0f)};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(all[std::size_t(i)]);
        all[std::size_t(i)]->SetPosition(places[i]);
    }
    ASSERT_EQ(std::dynamic_pointer_cast<Model>(all[1])->GetMesh(0, 0), box->GetMesh(0, 0));
    for (auto& v : Views())
    {
        Use(v);
        auto image = Capture();
        ASSERT_TRUE(image) << v;
        const auto at = [&](const Vec3& p) {
            const Vec3 s = camera->Project(p, view);
            return image->pixels->Data() + (std::size_t(s.y) * N + std::size_t(s.x)) * 4;
        };
        for (auto& p : places)
        {
            const std::uint8_t* c = at(p - Vec3(0.0f, 0.0f, 0.25f));
            EXPECT_TRUE(c[0] > 250 && c[1] > 250 && c[2] < 5) << v << ": " << p.x << ", " << p.y;
        }
        // Between them, the clear colour.
        const std::uint8_t* c = at(Vec3(-0.6f, 0.05f, 3.75f));
        EXPECT_TRUE(std::abs(c[0] - 64) <= 2 && std::abs(c[1] - 128) <= 2 && std::abs(c[2] - 191) <= 2) << v;
    }
    EXPECT_TRUE(NoErrors()) << ::testing::PrintToString(Printed());
}
