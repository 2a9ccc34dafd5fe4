// The interface: locking, scale, text metrics, hiding, layout, focus and the built-in icons.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "GuiSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    class Interfaces : public GuiTest
    {
    };
}

TEST_F(Interfaces, AnUnlockWithoutALockStopsAtZero)
{
    auto w = Probe(ui->background, 10, 10, 20, 20);
    Paint();
    ui->Unlock();
    EXPECT_EQ(ui->GetLockCount(), 0);
    // The next Lock still holds every repaint back.
    ui->Lock();
    w->Redraw();
    EXPECT_EQ(Paint(), iVec4());
    ui->Unlock();
    EXPECT_EQ(Paint(), iVec4(0, 0, 320, 200));
}

TEST_F(Interfaces, AScaleOfZeroOrNotFiniteCountsAsOne)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float s : {0.0f, -0.0f, std::nanf(""), inf, -inf})
    {
        ui->SetScale(1.5f);
        ui->SetScale(s);
        EXPECT_EQ(ui->GetScale(), 1.0f) << s;
    }
    EXPECT_EQ(ui->GetLockCount(), 0);
}

TEST_F(Interfaces, TextHeightsUseTheUnroundedScale)
{
    for (float s : {1.25f, 1.5f})
    {
        ui->SetScale(s);
        const int height = window->GetTextHeight(nullptr, 0, s, 0);
        EXPECT_EQ(ui->GetTextHeight(nullptr, 1.0f, 0), height) << s;
        // The rounded size (1 or 2) gives another height: the test tells the two apart.
        EXPECT_NE(window->GetTextHeight(nullptr, 0, float(std::lround(s)), 0), height) << s;
        EXPECT_EQ(ui->GetLineHeight(nullptr, 1.0f, 0), window->GetLineHeight(nullptr, 0, s, 0));
        EXPECT_EQ(ui->GetTextWidth(nullptr, 1.0f, WString("Hello"), 0), window->GetTextWidth(nullptr, 0, WString("Hello"), s, 0));
    }
}

TEST_F(Interfaces, ANewScaleReplacesTheWidgetsAndRedrawsOnce)
{
    auto w = Probe(ui->background, 10, 20, 30, 40);
    auto right = Probe(ui->background, 0, 0, 40, 10);
    right->SetShape(270, 0, 40, 10);
    right->SetLayout(0, 1, 1, 0); // 10 from the right edge
    Paint();
    const int draws = w->draws;
    ui->SetScale(2.0f);
    EXPECT_EQ(ui->GetScale(), 2.0f);
    EXPECT_EQ(w->position, iVec2(20, 40));
    EXPECT_EQ(w->size, iVec2(60, 80));
    EXPECT_EQ(right->size, iVec2(80, 20));
    EXPECT_EQ(right->position, iVec2(320 - 80 - 20, 0));
    // The root keeps the window's size.
    EXPECT_EQ(ui->background->size, iVec2(320, 200));
    EXPECT_EQ(Paint(), iVec4(0, 0, 320, 200));
    EXPECT_EQ(w->draws, draws + 1);
    // The same scale again does nothing.
    ui->SetScale(2.0f);
    EXPECT_EQ(Paint(), iVec4());
    ui->SetScale(1.0f);
    EXPECT_EQ(w->position, iVec2(10, 20));
    EXPECT_EQ(w->size, iVec2(30, 40));
}

TEST_F(Interfaces, AHiddenInterfaceIsNotPainted)
{
    auto w = Probe(ui->background, 10, 10, 20, 20);
    Paint();
    const int draws = w->draws;
    ui->SetHidden(true);
    w->Redraw();
    Paint();
    EXPECT_EQ(w->draws, draws);
    ui->SetHidden(false);
    Paint();
    EXPECT_EQ(w->draws, draws + 1);
    // A paint of an empty rectangle paints nothing.
    ui->ProcessEvent(EVENT_WINDOWPAINT, window, 0, 0, 0, 0, 100);
    ui->ProcessEvent(EVENT_WINDOWPAINT, window, 0, 0, 0, 100, 0);
    EXPECT_EQ(w->draws, draws + 1);
    ui->ProcessEvent(EVENT_WINDOWPAINT, window, 0, 0, 0, 100, 100);
    EXPECT_EQ(w->draws, draws + 2);
    // Not from a window: ignored.
    ui->ProcessEvent(EVENT_WINDOWPAINT, w, 0, 0, 0, 100, 100);
    ui->ProcessEvent(EVENT_WINDOWPAINT, nullptr, 0, 0, 0, 100, 100);
    EXPECT_EQ(w->draws, draws + 2);
}

TEST_F(Interfaces, TheRootFollowsTheWindow)
{
    auto kid = Probe(ui->background, 0, 0, 10, 10);
    kid->SetLayout(1, 1, 1, 1);
    window->SetClientSize(400, 300);
    ui->UpdateLayout();
    EXPECT_EQ(ui->background->size, iVec2(400, 300));
    EXPECT_EQ(kid->size, iVec2(90, 110));
    window->SetClientSize(320, 200);
    ui->ProcessEvent(EVENT_WINDOWSIZE, window, 0, 0, 0, 320, 200);
    EXPECT_EQ(ui->background->size, iVec2(320, 200));
    EXPECT_EQ(kid->size, iVec2(10, 10));
}

TEST_F(Interfaces, TheFocusMovesAndAHiddenFocusIsDropped)
{
    auto a = Probe(ui->background, 0, 0, 10, 10);
    auto b = Probe(ui->background, 0, 0, 10, 10);
    a->Activate();
    EXPECT_EQ(ui->GetFocus(), a);
    ui->SetFocus(b);
    EXPECT_EQ(ui->GetFocus(), b);
    b->SetHidden(true);
    EXPECT_EQ(ui->GetFocus(), nullptr);
}

TEST_F(Interfaces, TheBuiltInIconsRasteriseAtOneAndTwoTimes)
{
    const iVec2 sizes[BUILTIN_ICON_COUNT] = {{18, 9},  {9, 18},  {10, 13}, {10, 13}, {13, 10},
                                             {13, 10}, {13, 13}, {10, 13}, {13, 10}, {16, 16}};
    for (int i = 0; i < BUILTIN_ICON_COUNT; ++i)
    {
        const auto& icon = ui->icons[i];
        ASSERT_TRUE(icon) << i;
        EXPECT_EQ(icon->size, sizes[i]) << i;
        for (float s : {1.0f, 2.0f})
        {
            auto raster = icon->Rasterize(s, true);
            ASSERT_TRUE(raster) << i;
            EXPECT_EQ(raster->size, iVec2(int(sizes[i].x * s), int(sizes[i].y * s))) << i;
            // White where the polygon is, and never opaque everywhere.
            int covered = 0, uncovered = 0;
            for (int y = 0; y < raster->size.y; ++y)
                for (int x = 0; x < raster->size.x; ++x)
                {
                    const std::uint32_t p = raster->ReadPixel(x, y);
                    if ((p >> 24) == 255)
                    {
                        ++covered;
                        EXPECT_EQ(p, 0xffffffffu);
                    }
                    else if ((p >> 24) == 0)
                        ++uncovered;
                }
            EXPECT_GT(covered, 0) << i;
            EXPECT_GT(uncovered, 0) << i;
        }
    }
    // Every interface parses its own.
    auto other = CreateInterface(CreateOffscreenWindow(10, 10));
    EXPECT_NE(other->icons[9], ui->icons[9]);
}

TEST_F(Interfaces, TheLayoutDocumentDescribesEveryWidget)
{
    auto w = Probe(ui->background, 10, 20, 30, 40, 7);
    nlohmann::json doc;
    ASSERT_TRUE(ui->SaveJson(doc, 0));
    const auto& root = doc["interface"]["widgets"][0];
    ASSERT_EQ(root["kids"].size(), 1u);
    const auto& bare = root["kids"][0];
    EXPECT_EQ(bare.size(), 6u);
    EXPECT_EQ(bare["position"], nlohmann::json({10, 20}));
    EXPECT_EQ(bare["size"], nlohmann::json({30, 40}));
    EXPECT_EQ(bare["style"], 7);
    EXPECT_EQ(bare["alignment"], nlohmann::json({1, 0, 1, 0}));
    EXPECT_EQ(bare["edgedistance"], nlohmann::json({10, 0, 20, 0}));
    EXPECT_EQ(bare["scale"], 1.0);
    w->SetText(WString("Hi"));
    ASSERT_TRUE(ui->SaveJson(doc, 0));
    EXPECT_EQ(doc["interface"]["widgets"][0]["kids"][0]["text"], nlohmann::json({72, 105}));
    // As a file: one tab per level, keys in order.
    const std::string path = std::filesystem::temp_directory_path() / ("korvelund-layout-" + std::to_string(getpid()) + ".json");
    ASSERT_TRUE(ui->SaveLayout(WString(path), 0));
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    EXPECT_EQ(text.substr(0, 16), "{\n\t\"interface\": ");
    EXPECT_EQ(text.back(), '}');
    EXPECT_FALSE(ui->SaveLayout(WString("/nonexistent-folder/x.json"), 0));
    // A document that does not fit changes nothing and says so.
    EXPECT_FALSE(ui->LoadJson(nlohmann::json::object()));
    EXPECT_FALSE(ui->LoadJson(nlohmann::json{{"interface", {{"widgets", nlohmann::json::array()}}}}));
}
