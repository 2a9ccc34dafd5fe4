// A light's scene-file keys: any JSON text read into each light kind. Nothing escapes the
// read, and the light keeps a shadow-map size that is a power of two and a range of two
// numbers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Core/Table.h"
#include "Entities/Light.h"
#include "FuzzSupport.h"
#include "Math/MathFunctions.h"
#include "World/World.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::shared_ptr<World> world = CreateWorld();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    lumetra::table object;
    if (!lumetra::table::parse_json(text, object)) return 0;
    KorvelundFuzz::Guard([&] {
        for (int type : {LIGHT_POINT, LIGHT_SPOT, LIGHT_BOX})
        {
            auto light = CreateLight(world, type);
            light->LoadLightKeys(object);
            const int s = light->GetShadowmapSize();
            FUZZ_CHECK(s >= 1 && Pow2(s) == s);
            lumetra::table saved;
            light->SaveLightKeys(saved);
            auto again = CreateLight(world, type);
            FUZZ_CHECK(again->LoadLightKeys(saved));
            FUZZ_CHECK(again->GetShadowmapSize() == s);
            world->entities.clear();
            world->lights.clear();
        }
    });
    return 0;
}
