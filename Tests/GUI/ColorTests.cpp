// Widget colours and fades, the interface's scheme and scheme files.
#include <cmath>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Engine/Timer.h"
#include "ErrorSupport.h"
#include "Files/TableFiles.h"
#include "GuiSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;
using Korvelund::Testing::ErrorOf;

namespace
{
    class Colors : public GuiTest
    {
    protected:
        TestClock clock;
        std::filesystem::path folder;

        void SetUp() override
        {
            GuiTest::SetUp();
            folder = std::filesystem::temp_directory_path() / ("korvelund-gui-" + std::to_string(getpid()));
            std::filesystem::create_directories(folder);
        }
        void TearDown() override
        {
            std::filesystem::remove_all(folder);
            GuiTest::TearDown();
        }
        WString File(const std::string& name, const std::string& content)
        {
            const auto path = folder / name;
            std::ofstream(path) << content;
            return WString(path.string());
        }
        // One tick of the slot's transition timer, as the pump would deliver it.
        static void Tick(const std::shared_ptr<Widget>& w, int slot)
        {
            auto timer = w->GetTransitionTimer(slot);
            ASSERT_TRUE(timer);
            EmitEvent(EVENT_TIMERTICK, timer, 1);
        }
    };

    void ExpectColor(const Vec4& c, const Vec4& expected)
    {
        EXPECT_FLOAT_EQ(c.x, expected.x);
        EXPECT_FLOAT_EQ(c.y, expected.y);
        EXPECT_FLOAT_EQ(c.z, expected.z);
        EXPECT_FLOAT_EQ(c.w, expected.w);
    }
}

TEST_F(Colors, SlotsOutsideTheThirteenAreRefused)
{
    auto w = Probe(ui->background, 0, 0, 10, 10);
    for (int slot : {-1, 13})
    {
        EXPECT_EQ(ErrorOf([&] { w->GetColor(slot); }), "Index out of range.");
        EXPECT_EQ(ErrorOf([&] { w->SetColor(1, 0, 0, 1, slot, 0); }), "Index out of range.");
        EXPECT_EQ(ErrorOf([&] { ui->SetColor(Vec4(1.0f), slot); }), "Index out of range.");
    }
    EXPECT_FALSE(w->GetCustomColors());
}

TEST_F(Colors, AnImmediateColourRedrawsAndReachesTheLinkedWidgets)
{
    auto w = Probe(ui->background, 10, 10, 20, 20);
    auto linked = Probe(ui->background, 50, 10, 20, 20);
    w->AddColorLink(linked);
    Paint();
    w->SetColor(ui->GetSchemeColor(4), WIDGETCOLOR_FOREGROUND, 0);
    EXPECT_EQ(Paint(), iVec4()); // the colour shown already
    EXPECT_TRUE(w->GetCustomColors());
    w->SetColor(1, 0, 0, 1, WIDGETCOLOR_FOREGROUND, 0);
    EXPECT_EQ(Paint(), iVec4(10, 10, 60, 20));
    ExpectColor(linked->GetColor(WIDGETCOLOR_FOREGROUND), Vec4(1, 0, 0, 1));
}

TEST_F(Colors, ACycleOfLinksEnds)
{
    auto a = Probe(ui->background, 0, 0, 10, 10);
    auto b = Probe(ui->background, 0, 0, 10, 10);
    a->AddColorLink(b);
    b->AddColorLink(a);
    a->AddColorLink(a);
    const float nan = std::nanf("");
    // A colour that never equals itself went round the cycle for ever.
    a->SetColor(nan, 0, 0, 1, WIDGETCOLOR_BORDER, 0);
    EXPECT_TRUE(std::isnan(b->GetColor(WIDGETCOLOR_BORDER).x));
    a->SetColor(0, 1, 0, 1, WIDGETCOLOR_BORDER, 0);
    ExpectColor(b->GetColor(WIDGETCOLOR_BORDER), Vec4(0, 1, 0, 1));
}

TEST_F(Colors, AFadeEndsExactlyAtItsTarget)
{
    auto w = Probe(ui->background, 0, 0, 10, 10);
    const Vec4 from = w->GetColor(WIDGETCOLOR_BACKGROUND);
    const Vec4 to(0.9f, 0.1f, 0.3f, 0.7f);
    w->SetColor(to, WIDGETCOLOR_BACKGROUND, 200);
    auto timer = w->GetTransitionTimer(WIDGETCOLOR_BACKGROUND);
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->GetInterval(), 16);
    ExpectColor(w->GetColor(WIDGETCOLOR_BACKGROUND), to); // the target at once
    ExpectColor(w->Colors()[WIDGETCOLOR_BACKGROUND], from); // what is drawn has not moved
    FlushEvents();
    clock.Advance(50);
    Tick(w, WIDGETCOLOR_BACKGROUND);
    ExpectColor(w->Colors()[WIDGETCOLOR_BACKGROUND], from * 0.75f + to * 0.25f);
    clock.Advance(150);
    Tick(w, WIDGETCOLOR_BACKGROUND);
    EXPECT_EQ(w->Colors()[WIDGETCOLOR_BACKGROUND], to);
    EXPECT_FALSE(w->GetTransitionTimer(WIDGETCOLOR_BACKGROUND));
    // The tick events never reach the program's queue.
    EXPECT_EQ(CountEvents(), 0);
}

TEST_F(Colors, TheSameFadeAgainGoesOnAndAnotherTimeRestartsIt)
{
    auto w = Probe(ui->background, 0, 0, 10, 10);
    const Vec4 from = w->GetColor(WIDGETCOLOR_SUNKEN);
    const Vec4 to(1, 1, 1, 1);
    w->SetColor(to, WIDGETCOLOR_SUNKEN, 100);
    auto first = w->GetTransitionTimer(WIDGETCOLOR_SUNKEN);
    clock.Advance(50);
    w->SetColor(to, WIDGETCOLOR_SUNKEN, 100);
    EXPECT_EQ(w->GetTransitionTimer(WIDGETCOLOR_SUNKEN), first);
    Tick(w, WIDGETCOLOR_SUNKEN);
    const Vec4 half = w->Colors()[WIDGETCOLOR_SUNKEN];
    ExpectColor(half, from * 0.5f + to * 0.5f);
    w->SetColor(to, WIDGETCOLOR_SUNKEN, 300);
    EXPECT_NE(w->GetTransitionTimer(WIDGETCOLOR_SUNKEN), first);
    clock.Advance(150);
    Tick(w, WIDGETCOLOR_SUNKEN);
    ExpectColor(w->Colors()[WIDGETCOLOR_SUNKEN], half * 0.5f + to * 0.5f);
    // An immediate colour ends the fade.
    w->SetColor(0, 0, 0, 1, WIDGETCOLOR_SUNKEN, 0);
    EXPECT_FALSE(w->GetTransitionTimer(WIDGETCOLOR_SUNKEN));
    ExpectColor(w->GetColor(WIDGETCOLOR_SUNKEN), Vec4(0, 0, 0, 1));
}

TEST_F(Colors, CustomColoursOutliveSchemeChangesUntilReset)
{
    auto custom = Probe(ui->background, 0, 0, 10, 10);
    auto plain = Probe(ui->background, 0, 0, 10, 10);
    auto kid = Probe(custom, 0, 0, 5, 5);
    custom->SetColor(1, 0, 0, 1, WIDGETCOLOR_BORDER, 0);
    ui->SetColor(Vec4(0, 0, 1, 1), WIDGETCOLOR_BORDER);
    ExpectColor(plain->GetColor(WIDGETCOLOR_BORDER), Vec4(0, 0, 1, 1));
    ExpectColor(custom->GetColor(WIDGETCOLOR_BORDER), Vec4(1, 0, 0, 1));
    // Nor do the kids of a widget with colours of its own hear of it.
    ExpectColor(kid->GetColor(WIDGETCOLOR_BORDER), Vec4(0, 0, 0, 1));
    custom->ResetColors();
    EXPECT_FALSE(custom->GetCustomColors());
    ExpectColor(custom->GetColor(WIDGETCOLOR_BORDER), Vec4(0, 0, 1, 1));
}

TEST_F(Colors, TheDefaultSchemeSavesAsThePartsHexDigits)
{
    const WString path = File("scheme.json", "");
    ASSERT_TRUE(ui->SaveColorScheme(path));
    const nlohmann::json doc = LoadJson(path);
    const auto& s = doc["colorscheme"];
    EXPECT_EQ(s["background"], "#333333");
    EXPECT_EQ(s["sunken"], "#202020");
    EXPECT_EQ(s["selection"], "#2979ff");
    EXPECT_EQ(s["sliderTrackHovered"], "#999999");
    EXPECT_EQ(s["border"], "#000000");
    EXPECT_EQ(s.size(), 13u);
    EXPECT_FALSE(ui->SaveColorScheme(WString((folder / "no" / "such" / "x.json").string())));
    // The hovered track is the track times 1.5, alpha included.
    ExpectColor(ui->GetSchemeColor(WIDGETCOLOR_SLIDERTRACKHOVERED), Vec4(0.6f, 0.6f, 0.6f, 1.5f));
}

TEST_F(Colors, SchemeColoursAreReadAsOneHexadecimalNumber)
{
    for (const char* text : {"#FF8000", "#ff8000", "#80FF8000", "ff8000", "0xff8000"})
    {
        ASSERT_TRUE(ui->LoadColorScheme(File("c.json", std::string(R"({"colorScheme": {"foreground": ")") + text + "\"}}")));
        ExpectColor(ui->GetSchemeColor(WIDGETCOLOR_FOREGROUND), Vec4(1.0f, 0.5019608f, 0.0f, 1.0f));
    }
    ASSERT_TRUE(ui->LoadColorScheme(File("c.json", R"({"colorScheme": {"foreground": "#xyz"}})")));
    ExpectColor(ui->GetSchemeColor(WIDGETCOLOR_FOREGROUND), Vec4(0, 0, 0, 1));
}

TEST_F(Colors, LoadingASchemeChangesOnlyWhatItNames)
{
    auto w = Probe(ui->background, 0, 0, 10, 10);
    ASSERT_TRUE(ui->LoadColorScheme(File("a.json", R"({"colorScheme": {"selectedtextbold": true, "border": "#ffffff"}})")));
    EXPECT_TRUE(ui->GetSelectedTextBold());
    ASSERT_TRUE(ui->LoadColorScheme(File("b.json", R"({"colorScheme": {"foreground": "#102030", "sunken": 5}})")));
    ExpectColor(ui->GetSchemeColor(WIDGETCOLOR_FOREGROUND), Vec4(16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1));
    ExpectColor(ui->GetSchemeColor(WIDGETCOLOR_BORDER), Vec4(1, 1, 1, 1)); // as the last file left it
    ExpectColor(ui->GetSchemeColor(WIDGETCOLOR_SUNKEN), Interface::DefaultColors()[WIDGETCOLOR_SUNKEN]);
    EXPECT_FALSE(ui->GetSelectedTextBold());
    // The widgets follow the scheme.
    ExpectColor(w->GetColor(WIDGETCOLOR_FOREGROUND), Vec4(16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1));
    // The lower-case key wins.
    ASSERT_TRUE(ui->LoadColorScheme(File("c.json", R"({"colorScheme": {"popup": "#010101"}, "colorscheme": {"popup": "#020202"}})")));
    ExpectColor(ui->GetSchemeColor(WIDGETCOLOR_POPUP), Vec4(2 / 255.0f, 2 / 255.0f, 2 / 255.0f, 1));
}

TEST_F(Colors, FilesWithoutASchemeChangeNothing)
{
    const auto before = ui->GetScheme();
    for (const char* text : {"", "[1, 2]", R"({"colorScheme": 3})", R"({"other": {}})", "{\"colorScheme\": {"})
        EXPECT_FALSE(ui->LoadColorScheme(File("bad.json", text))) << text;
    EXPECT_FALSE(ui->LoadColorScheme(WString((folder / "missing.json").string())));
    EXPECT_EQ(ui->GetScheme(), before);
}
