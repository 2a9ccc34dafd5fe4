// Colour scheme files: any text loaded into an interface on an off-screen window, as a file
// and as a parsed document; whatever loads saves, and the saved file loads and saves the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Drawing/OffscreenWindow.h"
#include "Files/TableFiles.h"
#include "FuzzSupport.h"
#include "GUI/Interface.h"
#include "GUI/Panel.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto window = CreateOffscreenWindow(64, 32);
    static auto ui = [] {
        auto made = CreateInterface(window);
        CreatePanel(4, 4, 20, 10, made->background, PANEL_BORDER);
        return made;
    }();
    static const std::string base = KorvelundFuzz::ScratchFolder() + "/scheme";
    static const WString input(base + ".json"), saved(base + "-saved.json");
    const std::string text(reinterpret_cast<const char*>(data), size);

    KorvelundFuzz::Guard([&] {
        if (std::FILE* f = std::fopen((base + ".json").c_str(), "wb"))
        {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        const auto before = ui->GetScheme();
        const bool loaded = ui->LoadColorScheme(input);
        if (!loaded) FUZZ_CHECK(ui->GetScheme() == before);
        const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
        if (!doc.is_discarded()) ui->ApplyColorScheme(doc);
        // A saved scheme loads back and saves as the same file.
        if (loaded && ui->SaveColorScheme(saved))
        {
            const nlohmann::json first = LoadJson(saved);
            FUZZ_CHECK(first.is_object() && first["colorscheme"].size() == WIDGETCOLOR_COUNT);
            FUZZ_CHECK(ui->LoadColorScheme(saved));
            FUZZ_CHECK(ui->SaveColorScheme(saved));
            FUZZ_CHECK(LoadJson(saved) == first);
        }
        std::remove((base + ".json").c_str());
        std::remove((base + "-saved.json").c_str());
    });
    return 0;
}
