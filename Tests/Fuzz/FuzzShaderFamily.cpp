// Shader family files of arbitrary bytes, in a folder that also holds modules and a root
// family the input may name ("m.vert", "m.frag", "root.fam", "./root.fam", "f.fam" itself).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "Graphics/Shader.h"
#include "Graphics/ShaderFamily.h"
#include "Files/Paths.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder = [] {
        const std::string f = KorvelundFuzz::ScratchFolder();
        std::filesystem::create_directories(f);
        std::ofstream(f + "/m.vert") << "void main(){}\n";
        std::ofstream(f + "/m.frag") << "#include \"m.vert\"\n";
        std::ofstream(f + "/root.fam")
            << R"({"shaderfamily": {"static": {"float": {"opaque": {"default": {"base": {"vertex": "m.vert", "fragment": "m.frag"}}}}}}})";
        ChangeDir(WString(f));
        return f;
    }();
    KorvelundFuzz::Guard([&] {
        std::ofstream(folder + "/f.fam", std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
        auto family = LoadShaderFamily(WString(folder + "/f.fam"), LOAD_UNMANAGED | LOAD_QUIET);
        if (family)
        {
            // 624 programs at most, each with modules in stages 0 to 5 only.
            FUZZ_CHECK(family->GetShaders().size() <= 624);
            for (auto& s : family->GetShaders()) FUZZ_CHECK(s != nullptr);
        }
    });
    return 0;
}
