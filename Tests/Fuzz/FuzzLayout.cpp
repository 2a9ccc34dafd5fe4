// Layout documents: any text read as a layout into an interface with a tree of every widget
// kind, on an off-screen window. Only the documented type error of a non-number size or
// distance may escape; the interface is painted afterwards, and its own document always
// reads back.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "Drawing/OffscreenWindow.h"
#include "FuzzSupport.h"
#include "GUI/Button.h"
#include "GUI/Interface.h"
#include "GUI/Label.h"
#include "GUI/Panel.h"
#include "GUI/ProgressBar.h"

using namespace Korvelund;

namespace
{
    std::shared_ptr<Interface> MakeInterface(const std::shared_ptr<OffscreenWindow>& window)
    {
        auto ui = CreateInterface(window);
        auto group = CreatePanel(4, 4, 120, 80, ui->background, PANEL_GROUP);
        group->SetText(WString("Group"));
        group->SetLayout(1, 1, 1, 1);
        CreateButton(WString("OK"), 2, 2, 40, 16, group, BUTTON_OK)->SetLayout(0, 1, 0, 1);
        CreateButton(WString("Check"), 2, 20, 60, 16, group, BUTTON_CHECKBOX);
        CreateLabel(WString("A label that truncates"), 2, 40, 50, 14, group, LABEL_TRUNCATE | LABEL_BORDER);
        auto side = CreatePanel(130, 4, 50, 80, ui->background, PANEL_BORDER);
        side->SetLayout(0, 1, 1, 1);
        CreateProgressBar(2, 2, 40, 10, side)->SetProgress(0.5);
        CreateButton(WString("R"), 2, 20, 40, 16, side, BUTTON_RADIO);
        return ui;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto window = CreateOffscreenWindow(200, 100);
    static auto ui = MakeInterface(window);
    static nlohmann::json original = [] {
        nlohmann::json doc;
        ui->SaveJson(doc, 0);
        return doc;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return 0;

    KorvelundFuzz::Guard([&] {
        try
        {
            ui->LoadJson(doc);
        }
        catch (const nlohmann::json::type_error&)
        {
        }
        FUZZ_CHECK(ui->GetLockCount() == 0);
        window->Invalidate(0, 0, 200, 100);
        window->Update();
        // What the interface writes it reads back, at another scale and at the first.
        nlohmann::json own;
        FUZZ_CHECK(ui->SaveJson(own, 0));
        FUZZ_CHECK(ui->LoadJson(own));
        ui->SetScale(1.5f);
        ui->SetScale(1.0f);
        FUZZ_CHECK(ui->GetLockCount() == 0);
        FUZZ_CHECK(ui->LoadJson(original));
    });
    return 0;
}
