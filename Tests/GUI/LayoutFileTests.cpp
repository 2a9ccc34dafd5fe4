// The layout document read back: shapes placed again by anchors, distances and the scale
// factor, kids matched by position, and reloads that fail on the way.
#include <nlohmann/json.hpp>

#include "EventRecorder.h"
#include "GuiSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    using nlohmann::json;

    // Records every SetShape; can hold items, and can write a broken size.
    class ShapeProbe : public ProbeWidget
    {
    public:
        std::vector<iVec4> shapes;
        bool brokensize = false;
        using Widget::SetShape;
        void SetShape(int x, int y, int width, int height) override
        {
            shapes.emplace_back(x, y, width, height);
            Widget::SetShape(x, y, width, height);
        }
        void AddEntry(const WString& t, int s)
        {
            WidgetItem item;
            item.text = t;
            item.state = s;
            entries.push_back(item);
        }
        bool SaveJson(json& object, int flags) override
        {
            const bool saved = Widget::SaveJson(object, flags);
            if (brokensize) object["size"] = json::array({"wide", "tall"});
            return saved;
        }
    };

    std::shared_ptr<ShapeProbe> Shaped(const std::shared_ptr<Widget>& parent, int x, int y, int w, int h)
    {
        auto p = std::make_shared<ShapeProbe>();
        if (!p->Initialize(WString(), x, y, w, h, parent, 0)) return nullptr;
        return p;
    }

    // A document for the root with these kid objects.
    json Document(const json& kids)
    {
        json root = json::object();
        root["kids"] = kids;
        return json{{"interface", {{"scale", 1.0}, {"widgets", json::array({root})}}}};
    }

    class LayoutFiles : public GuiTest
    {
    protected:
        iVec2 WindowSize() const override { return iVec2(600, 400); }
    };
}

TEST_F(LayoutFiles, AKidIsPlacedByItsDistancesAndTheScaleFactor)
{
    auto kid = Shaped(ui->background, 0, 0, 10, 10);
    ui->SetScale(1.5f);
    kid->shapes.clear();
    ASSERT_TRUE(ui->LoadJson(Document(json::array({{{"edgedistance", {10, 0, 20, 0}}, {"size", {100, 30}}, {"scale", 1.0}}}))));
    ASSERT_EQ(kid->shapes.size(), 1u);
    EXPECT_EQ(kid->shapes[0], iVec4(15, 30, 150, 45));
    // The same shape read again still runs the update.
    ASSERT_TRUE(ui->LoadJson(Document(json::array({{{"edgedistance", {10, 0, 20, 0}}, {"size", {100, 30}}, {"scale", 1.0}}}))));
    EXPECT_EQ(kid->shapes.size(), 2u);
}

TEST_F(LayoutFiles, AnchorsChooseWhichSidesFollowTheParent)
{
    struct Case
    {
        iVec4 anchors;
        json distances, size;
        double stored;
        int parentwidth;
        float scale;
        int x, width;
    };
    const Case cases[] = {
        {iVec4(1, 1, 1, 0), {10, 10, 0, 0}, {50, 20}, 1.0, 300, 1.0f, 10, 280},
        {iVec4(1, 1, 1, 0), {10, 10, 0, 0}, {50, 20}, 1.0, 450, 1.5f, 15, 420},
        {iVec4(0, 1, 1, 0), {0, 5, 0, 0}, {40, 20}, 1.0, 200, 1.0f, 155, 40},
        // Halves go away from zero: 5 x 0.5 and -5 x 0.5.
        {iVec4(1, 0, 1, 0), {5, 0, 0, 0}, {40, 20}, 2.0, 200, 1.0f, 3, 20},
        {iVec4(1, 0, 1, 0), {-5, 0, 0, 0}, {40, 20}, 2.0, 200, 1.0f, -3, 20},
        // A stored scale of 0 reads at factor 1; floating distances are truncated, booleans are 0 and 1.
        {iVec4(1, 0, 1, 0), {7, 0, 0, 0}, {40, 20}, 0.0, 200, 1.5f, 7, 40},
        {iVec4(1, 0, 1, 0), {7.9, 0, 0, 0}, {true, 20}, 1.0, 200, 1.0f, 7, 1},
    };
    for (const Case& c : cases)
    {
        ui->SetScale(c.scale);
        auto parent = Shaped(ui->background, 0, 0, c.parentwidth, 100);
        auto kid = Shaped(parent, 0, 0, 10, 10);
        kid->SetLayout(c.anchors.x, c.anchors.y, c.anchors.z, c.anchors.w);
        kid->shapes.clear();
        const json parentobject = {{"kids", json::array({{{"edgedistance", c.distances}, {"size", c.size}, {"scale", c.stored}}})}};
        ASSERT_TRUE(ui->LoadJson(Document(json::array({parentobject}))));
        ASSERT_EQ(kid->shapes.size(), 1u);
        EXPECT_EQ(kid->shapes[0].x, c.x) << c.distances << " at " << c.scale;
        EXPECT_EQ(kid->shapes[0].z, c.width) << c.distances << " at " << c.scale;
        parent->SetParent(nullptr);
    }
}

TEST_F(LayoutFiles, AKidsMismatchIsReportedOnceAndTheSiblingsStillLoad)
{
    auto first = Shaped(ui->background, 0, 0, 10, 10);
    Shaped(first, 0, 0, 5, 5);
    Shaped(first, 0, 0, 5, 5);
    auto second = Shaped(ui->background, 0, 0, 10, 10);
    auto recorder = EventRecorder::Start();
    const json mismatched = {{"edgedistance", {1, 0, 2, 0}}, {"size", {30, 40}}, {"kids", json::array({json::object()})}};
    const json sibling = {{"edgedistance", {3, 0, 4, 0}}, {"size", {50, 60}}};
    EXPECT_TRUE(ui->LoadJson(Document(json::array({mismatched, sibling}))));
    EXPECT_EQ(recorder->Printed(), std::vector<std::string>{"Error: kids list does not match"});
    // The mismatched widget's own shape was applied, and its sibling's.
    EXPECT_EQ(first->position, iVec2(1, 2));
    EXPECT_EQ(second->position, iVec2(3, 4));
    EXPECT_EQ(second->size, iVec2(50, 60));
    // At the top level the mismatch fails the whole load.
    EXPECT_FALSE(ui->LoadJson(Document(json::array())));
    FlushEvents();
}

TEST_F(LayoutFiles, ExtraWidgetObjectsAreIgnoredAndMissingOnesFail)
{
    auto kid = Shaped(ui->background, 0, 0, 10, 10);
    json doc = Document(json::array({{{"edgedistance", {4, 0, 5, 0}}, {"size", {6, 7}}}}));
    doc["interface"]["widgets"].push_back(json::object());
    doc["interface"]["widgets"].push_back(42);
    EXPECT_TRUE(ui->LoadJson(doc));
    EXPECT_EQ(kid->position, iVec2(4, 5));
    // A second top-level widget without its object.
    auto other = std::make_shared<ProbeWidget>();
    ASSERT_TRUE(other->Initialize(WString(), 0, 0, 10, 10, ui, 0));
    doc["interface"]["widgets"].erase(1);
    doc["interface"]["widgets"].erase(1);
    EXPECT_FALSE(ui->LoadJson(doc));
    // Missing or short distances or sizes leave the shape alone.
    kid->shapes.clear();
    EXPECT_TRUE(ui->LoadJson(json{{"interface", {{"widgets", {{{"kids", {{{"edgedistance", {1, 2, 3}}, {"size", {4, 5}}}}}}, json::object()}}}}}));
    EXPECT_TRUE(kid->shapes.empty());
}

TEST_F(LayoutFiles, ItemsAndTextsAreWrittenAsCodeUnits)
{
    auto kid = Shaped(ui->background, 0, 0, 10, 10);
    kid->AddEntry(WString(), 1);
    kid->AddEntry(WString("Hi"), 0);
    kid->SetText(WString(std::string("a\xF0\x9F\x98\x80")));
    json doc;
    ASSERT_TRUE(ui->SaveJson(doc, 0));
    const json& object = doc["interface"]["widgets"][0]["kids"][0];
    EXPECT_EQ(object["items"], json::array({{{"state", 1}}, {{"state", 0}, {"text", {72, 105}}}}));
    EXPECT_EQ(object["text"], json::array({97, 0xD83D, 0xDE00}));
    EXPECT_EQ(object.size(), 8u);
}

TEST_F(LayoutFiles, AReloadThatThrowsIsReportedAndLeavesTheInterfaceUnlocked)
{
    auto kid = Shaped(ui->background, 10, 10, 20, 20);
    auto broken = Shaped(ui->background, 50, 10, 20, 20);
    broken->brokensize = true;
    auto recorder = EventRecorder::Start();
    Paint();
    ui->SetScale(2.0f);
    EXPECT_EQ(ui->GetScale(), 2.0f);
    EXPECT_EQ(recorder->Printed(), std::vector<std::string>{"Error: Failed to reload user interface."});
    EXPECT_EQ(ui->GetLockCount(), 0);
    // Widgets read before the failure keep their new shapes; painting goes on.
    EXPECT_EQ(kid->position, iVec2(20, 20));
    EXPECT_EQ(Paint(), iVec4(0, 0, 600, 400));
    kid->Redraw();
    EXPECT_EQ(Paint(), iVec4(20, 20, 40, 40));
    // Read directly, the same document raises the library's type error.
    json doc;
    ui->SaveJson(doc, 0);
    EXPECT_THROW(ui->LoadJson(doc), json::type_error);
    FlushEvents();
}

TEST_F(LayoutFiles, ShapesReadBackStayWithinTwoToTheTwentyPixels)
{
    auto parent = Shaped(ui->background, 100, 100, 50, 50);
    auto kid = Shaped(parent, 0, 0, 10, 10);
    const json kidobject = {{"edgedistance", {2147483647, 0, -2147483648.0, 0}}, {"size", {1e30, -1e30}}};
    ASSERT_TRUE(ui->LoadJson(Document(json::array({{{"kids", json::array({kidobject})}}}))));
    EXPECT_EQ(kid->shapes.back(), iVec4(1 << 20, -(1 << 20), 1 << 20, -(1 << 20)));
    // Its global rectangle and the parent's still add up.
    EXPECT_EQ(kid->GetPosition(true), iVec2(100 + (1 << 20), 100 - (1 << 20)));
}
