// Plug-in texture replies of arbitrary content: the TextureReply test plug-in answers with the
// GTF2 record the input describes (its mip offsets made into addresses inside the plug-in's
// own copy of the payload, null where they do not fit), and the texture reads it. Whatever
// loads is consistent, and the plug-in's context is freed every time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Buffer.h"
#include "Engine/Plugin.h"
#include "FuzzSupport.h"
#include "FuzzTextures.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Render/FrameStep.h"

using namespace Korvelund;

namespace
{
    std::shared_ptr<Core::Plugin> Plugin()
    {
        static auto plugin = Core::LoadPlugin(WString(std::string(KORVELUND_TEST_PLUGINS) + "/TextureReply"), LOAD_QUIET);
        FUZZ_CHECK(plugin);
        return plugin;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto plugin = Plugin();
    static auto contexts = reinterpret_cast<int (*)()>(plugin->GetFunction("TextureReplyContexts"));
    FUZZ_CHECK(contexts);
    // The plug-in's own magic first, so that every input reaches it.
    std::string input = "GTFR";
    input.append(reinterpret_cast<const char*>(data), size);
    KorvelundFuzz::Guard([&] {
        auto texture = LoadTexture(KorvelundFuzz::StreamOf(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()),
                                   LOAD_QUIET | LOAD_MIPCHAIN);
        if (texture)
        {
            FUZZ_CHECK(texture->size.x >= 1 && texture->size.y >= 1);
            FUZZ_CHECK(texture->mipchain.size() == std::size_t(texture->CountMipmaps()) * std::size_t(texture->CountLayers(0)));
            for (const auto& level : texture->mipchain)
            {
                FUZZ_CHECK(level && level->format == texture->format);
                KorvelundFuzz::CheckImage(*level);
            }
        }
    });
    FUZZ_CHECK(contexts() == 0);
    // The queued uploads and releases run, so that nothing piles up between inputs.
    Render::StepFrame();
    return 0;
}
