// Post-effect files of arbitrary bytes, in a folder holding the shared vertex module and a
// fragment module the input may name ("a.frag"). Every record the reader stores is in range.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Files/Paths.h"
#include "FuzzSupport.h"
#include "Graphics/PostEffect.h"
#include "Render/RenderPostEffect.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder = [] {
        const std::string f = KorvelundFuzz::ScratchFolder();
        std::filesystem::create_directories(f + "/Shaders/PostEffects");
        std::ofstream(f + "/Shaders/PostEffects/PostEffect.vert") << "void main(){}\n";
        std::ofstream(f + "/a.frag") << "void main(){}\n";
        ChangeDir(WString(f));
        return f;
    }();
    KorvelundFuzz::Guard([&] {
        std::ofstream(folder + "/e.fx", std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
        auto effect = LoadPostEffect(WString(folder + "/e.fx"), LOAD_UNMANAGED | LOAD_QUIET);
        if (!effect) return;
        const auto& r = *effect->GetRenderEffect();
        FUZZ_CHECK(r.subpasses.size() == effect->GetSubpassShaders().size());
        for (const auto& t : r.textures) FUZZ_CHECK(t.miplevels >= 0 && t.format >= 0);
        for (const auto& s : r.subpasses)
        {
            for (int a : s.colorattachments) FUZZ_CHECK(a == -1 || (a >= 0 && a < int(r.textures.size())));
            for (int k : s.samplers) FUZZ_CHECK(k == -1 || (k >= -10 && k <= -2) || (k >= 0 && k < int(r.textures.size())));
            FUZZ_CHECK(s.miplevel >= 0);
        }
    });
    return 0;
}
