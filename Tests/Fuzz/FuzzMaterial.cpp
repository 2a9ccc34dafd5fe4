// Material files of arbitrary bytes: JSON text, optionally a 0 byte and a block of texture
// data, or key=value lines. The folder holds a texture and a family the input may name
// ("t.dds", "./t.dds", "f.fam"). Whatever loads is saved again and read back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "Files/Paths.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureWriter.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder = [] {
        KorvelundFuzz::Start();
        const std::string f = "/tmp/korvelund-fuzz-mat-" + std::to_string(::getpid());
        std::filesystem::create_directories(f);
        ChangeDir(WString(f));
        SaveTexture(WString(f + "/t.dds"), TEXTURE_2D, {CreatePixmap(4, 4)}, 1, SAVE_QUIET);
        std::ofstream(f + "/f.fam") << R"({"shaderfamily": {}})";
        return f;
    }();
    KorvelundFuzz::Guard([&] {
        for (const char* name : {"/m.mat", "/m.json"})
        {
            std::ofstream(folder + name, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
            auto material = LoadMaterial(WString(folder + name), LOAD_UNMANAGED | LOAD_QUIET);
            if (!material) continue;
            for (int i = 0; i < Material::TextureSlots; ++i) (void)material->GetTexture(i);
            if (material->Save(WString(folder + "/saved.mat"), SAVE_QUIET))
                FUZZ_CHECK(LoadMaterial(WString(folder + "/saved.mat"), LOAD_UNMANAGED | LOAD_QUIET) != nullptr);
            material->SetPath(WString());
        }
        auto streamed = LoadMaterial(KorvelundFuzz::StreamOf(data, size), LOAD_UNMANAGED | LOAD_QUIET);
        if (streamed) streamed->SetPath(WString());
    });
    return 0;
}
