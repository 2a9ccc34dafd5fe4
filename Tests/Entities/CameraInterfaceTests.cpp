// A camera's 3D interfaces: the tiles of their widgets join the camera's tiles, the world sizes
// them to the camera's render target and rebuilds their waiting widgets, and scripts make them.
#include <gtest/gtest.h>

#include "Entities/Camera.h"
#include "GUI/Button.h"
#include "GUI/Interface.h"
#include "GUI/Label.h"
#include "Graphics/Font.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/Tile.h"
#include "CameraTestSupport.h"
#include "LuaTestSupport.h"
#include "SceneTestSupport.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    const char* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    std::size_t LiveTiles(const Camera& c)
    {
        std::size_t n = 0;
        for (const auto& t : c.tiles)
            if (!t.expired()) ++n;
        return n;
    }
}

TEST(CameraInterfaces, TheWorldSizesThemToTheTargetAndTheirTilesJoinTheCamera)
{
    auto world = CreateWorld();
    auto camera = CreateCamera(world);
    auto font = LoadFont(WString(DejaVu), LOAD_UNMANAGED);
    ASSERT_TRUE(camera && font);
    auto ui = CreateInterface(camera, font, iVec2(400, 300));
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->GetCamera().get(), static_cast<InterfaceCamera*>(camera.get()));
    auto button = CreateButton(WString("Go"), 10, 10, 80, 24, ui->background, 0);
    ASSERT_TRUE(button);
    EXPECT_EQ(LiveTiles(*camera), 0u) << "tiles are made by the frame";

    // A camera rendering into a texture buffer: its interfaces take the buffer's size.
    auto target = CreateTextureBuffer(256, 128);
    ASSERT_TRUE(target);
    camera->SetRenderTarget(target);
    world->UpdateInterfaces();
    EXPECT_EQ(ui->GetSize(), iVec2(256, 128));
    EXPECT_EQ(ui->background->size, iVec2(256, 128));
    const std::size_t made = LiveTiles(*camera);
    EXPECT_GT(made, 2u);
    for (const auto& t : button->GetBlockObjects())
        if (t) EXPECT_GE(t->GetOrder(), 10001);

    // Nothing waiting: the next frame makes no tiles; a change rebuilds only what changed.
    world->UpdateInterfaces();
    EXPECT_EQ(LiveTiles(*camera), made);
    button->SetText(WString("Stop"));
    EXPECT_FALSE(camera->pendinginterfaces.empty());
    world->UpdateInterfaces();
    EXPECT_EQ(LiveTiles(*camera), made);
    EXPECT_TRUE(camera->pendinginterfaces.empty());

    // Without a render target the frame's framebuffer gives the size.
    camera->SetRenderTarget(nullptr);
    world->UpdateInterfaces(FramebufferOf(640, 360));
    EXPECT_EQ(ui->GetSize(), iVec2(640, 360));
}

TEST(CameraInterfaces, FromLua)
{
    lua_State* L = GetLuaState();
    ASSERT_TRUE(L);
    auto world = CreateWorld();
    auto camera = CreateCamera(world);
    Lua::SetGlobal(L, "camera", camera);
    EXPECT_EQ(LuaRun(L, R"(
        local font = LoadFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
        local gui = CreateInterface(camera, font, iVec2(400, 300))
        assert(gui and gui.font == font and gui.window == nil)
        assert(gui.background:GetSize().x == 400 and gui.background:GetSize().y == 300)
        assert(CreateInterface(camera, nil, iVec2(400, 300)) == nil)
        local label = CreateLabel("hello", 5, 5, 100, 20, gui.background)
        label:SetTexture(CreateTexture(TEXTURE_2D, 8, 8))
        assert(label:GetPixmap() ~= nil)
        gui:ProcessEvent(EVENT_MOUSEMOVE, nil, 0, 10, 10)
        _G.keep = gui
    )"), "");
    EXPECT_EQ(camera->interfaces.size(), 1u);
    LuaRun(L, "camera = nil keep = nil collectgarbage()");
}
