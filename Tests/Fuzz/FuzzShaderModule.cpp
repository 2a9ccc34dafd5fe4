// GLSL module text with includes over an in-memory folder: the input is split at lines "@@"
// into the module "/fuzz/main.vert" and the files "/fuzz/0.glsl", "/fuzz/1.glsl", ... (the
// last one also as "/fuzz/sub/x.glsl"). What the preprocessor reports must agree with itself.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "FuzzSupport.h"
#include "Graphics/ShaderPreprocessor.h"

using namespace Korvelund;

namespace
{
    std::shared_ptr<Stream> Open(const std::string& bytes, const WString& path)
    {
        auto buffer = CreateBuffer(bytes.size());
        if (!bytes.empty()) buffer->PokeMem(0, bytes.data(), bytes.size());
        auto stream = std::make_shared<BufferStream>();
        stream->SetData(buffer);
        stream->SetPath(path);
        return stream;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KorvelundFuzz::Guard([&] {
        const std::string input(reinterpret_cast<const char*>(data), size);
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;)
        {
            const std::size_t cut = input.find("\n@@\n", start);
            parts.push_back(input.substr(start, cut == std::string::npos ? std::string::npos : cut + 1 - start));
            if (cut == std::string::npos || parts.size() == 9) break;
            start = cut + 4;
        }
        std::map<WString, std::string> folder;
        for (std::size_t i = 1; i < parts.size(); ++i) folder[WString("/fuzz/" + std::to_string(i - 1) + ".glsl")] = parts[i];
        if (parts.size() > 1) folder[u"/fuzz/sub/x.glsl"] = parts.back();
        int opened = 0;
        ShaderFileOpener open = [&](const WString& path) -> std::shared_ptr<Stream> {
            ++opened;
            auto it = folder.find(path);
            return it == folder.end() ? nullptr : Open(it->second, path);
        };
        ShaderSourceState state;
        String text;
        auto main = Open(parts[0], u"/fuzz/main.vert");
        const bool ok = PreprocessShader(*main, u"/fuzz/main.vert", open, state, text);
        FUZZ_CHECK(state.sourcefiles.size() == std::size_t(state.includecounter) + 1);
        FUZZ_CHECK(state.includecounter <= opened);
        FUZZ_CHECK(state.depth == 0);
        for (std::size_t i = 1; i < state.sourcefiles.size(); ++i) FUZZ_CHECK(folder.contains(state.sourcefiles[i]));
        if (ok)
        {
            // The same files give the same text again.
            ShaderSourceState again;
            String second;
            auto replay = Open(parts[0], u"/fuzz/main.vert");
            FUZZ_CHECK(PreprocessShader(*replay, u"/fuzz/main.vert", open, again, second));
            FUZZ_CHECK(second == text && again.sourcefiles == state.sourcefiles);
        }
    });
    return 0;
}
