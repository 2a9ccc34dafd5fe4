// A camera's scene object: any JSON text through the camera's Load. Nothing escapes the load,
// and what it saves afterwards loads back into another camera.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Core/Table.h"
#include "Entities/Camera.h"
#include "FuzzSupport.h"
#include "World/World.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::shared_ptr<World> world = CreateWorld();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    lumetra::table object;
    if (!lumetra::table::parse_json(text, object)) return 0;
    KorvelundFuzz::Guard([&] {
        auto camera = CreateCamera(world);
        camera->Load(object, nullptr, nullptr, 0, nullptr);
        lumetra::table saved;
        camera->Save(saved, nullptr, nullptr, 0, nullptr);
        auto again = CreateCamera(world);
        FUZZ_CHECK(again->Load(saved, nullptr, nullptr, 0, nullptr));
        FUZZ_CHECK(again->GetClearMode() == camera->GetClearMode());
        world->entities.clear();
        world->cameras.clear();
    });
    return 0;
}
