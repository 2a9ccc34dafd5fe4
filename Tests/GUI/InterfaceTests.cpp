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
#include "Math/MathFunctions.h"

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

// Every combination of anchors keeps its widget where the anchors put it, at every scale: an
// edge that follows the parent keeps its scaled distance while the parent has room; where it
// has none (the window did not grow with the scale) the widget keeps its scaled place and
// size inside the parent instead of being pushed out or to a negative size.
TEST_F(Interfaces, AnchoredWidgetsStayWhereTheirAnchorsPutThemAtEveryScale)
{
    struct Placed
    {
        std::shared_ptr<ProbeWidget> w;
        iVec4 anchors;
        iVec2 start; // the parent's client size when the widget was placed
    };
    // Inside the root and inside a padded panel that follows all four edges of the root.
    auto panel = Probe(ui->background, 20, 20, 280, 160);
    panel->SetLayout(1, 1, 1, 1);
    panel->SetPadding(4, 6, 8, 2);
    const iVec2 pos(30, 40), size(50, 20);
    std::vector<Placed> placed;
    for (const auto& parent : {std::static_pointer_cast<Widget>(ui->background), std::static_pointer_cast<Widget>(panel)})
        for (int anchors = 0; anchors < 16; ++anchors)
        {
            const iVec4 a((anchors >> 3) & 1, (anchors >> 2) & 1, (anchors >> 1) & 1, anchors & 1);
            auto w = Probe(parent, pos.x, pos.y, size.x, size.y);
            w->SetLayout(a.x, a.y, a.z, a.w);
            placed.push_back({w, a, parent->ClientSize()});
        }
    // One axis: near and far anchors, the place, length and far distance at scale 1, the
    // parent's client extent now.
    auto axis = [](int nearanchor, int faranchor, int at, int length, int far, int client, float s, int& x, int& w) {
        const int a = Round(float(at) * s), z = Round(float(length) * s), b = Round(float(far) * s);
        x = a;
        w = z;
        if (faranchor && nearanchor)
            w = client - a - b >= 0 ? client - a - b : std::min(z, std::max(client - a, 0));
        else if (faranchor)
        {
            x = client - z - b;
            if (x < 0 && a > x) x = std::min(a, std::max(client - z, 0));
        }
    };
    for (float s : {1.5f, 2.0f, 1.0f, 2.0f, 1.5f, 1.0f})
    {
        ui->SetScale(s);
        for (const auto& p : placed)
        {
            const iVec2 client = p.w->GetParent()->ClientSize();
            int x, y, w, h;
            axis(p.anchors.x, p.anchors.y, pos.x, size.x, p.start.x - pos.x - size.x, client.x, s, x, w);
            axis(p.anchors.z, p.anchors.w, pos.y, size.y, p.start.y - pos.y - size.y, client.y, s, y, h);
            const std::string where = "anchors " + std::to_string(p.anchors.x) + std::to_string(p.anchors.y) +
                                      std::to_string(p.anchors.z) + std::to_string(p.anchors.w) + " at scale " +
                                      std::to_string(s) + (p.w->GetParent() == panel ? " in the panel" : "");
            EXPECT_EQ(p.w->position, iVec2(x, y)) << where;
            EXPECT_EQ(p.w->size, iVec2(w, h)) << where;
            // Visible; an axis that follows the far edge stays inside the parent's client area.
            EXPECT_GT(p.w->size.x, 0) << where;
            EXPECT_GT(p.w->size.y, 0) << where;
            EXPECT_GE(p.w->position.x, 0) << where;
            EXPECT_GE(p.w->position.y, 0) << where;
            if (p.anchors.y) EXPECT_LE(p.w->position.x + p.w->size.x, client.x) << where;
            if (p.anchors.w) EXPECT_LE(p.w->position.y + p.w->size.y, client.y) << where;
        }
    }
    // Back at scale 1 every widget is where it started.
    for (const auto& p : placed)
    {
        EXPECT_EQ(p.w->position, pos);
        EXPECT_EQ(p.w->size, size);
    }
    // A window that grows after the scale gives the far edges their full distances back.
    ui->SetScale(2.0f);
    window->SetClientSize(640, 400);
    ui->ProcessEvent(EVENT_WINDOWSIZE, window, 0, 0, 0, 640, 400);
    for (const auto& p : placed)
        if (p.w->GetParent() == ui->background)
        {
            int x, y, w, h;
            axis(p.anchors.x, p.anchors.y, pos.x, size.x, 320 - pos.x - size.x, 640, 2.0f, x, w);
            axis(p.anchors.z, p.anchors.w, pos.y, size.y, 200 - pos.y - size.y, 400, 2.0f, y, h);
            EXPECT_EQ(p.w->position, iVec2(x, y));
            EXPECT_EQ(p.w->size, iVec2(w, h));
        }
}
