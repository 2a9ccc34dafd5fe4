// Light scene objects from arbitrary bytes: JSON text, then after a 0 byte the side stream,
// through each light kind's Load, then saved and loaded again. Nothing escapes, the shadow-map
// size stays a power of two and a probe's fade distances stay numbers.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "Core/Buffer.h"
#include "Core/Table.h"
#include "Entities/DirectionalLight.h"
#include "Entities/Probe.h"
#include "Files/BufferStream.h"
#include "FuzzSupport.h"
#include "Math/MathFunctions.h"
#include "World/World.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::shared_ptr<World> world = CreateWorld();
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t textsize = zero ? std::size_t(zero - data) : size;
    lumetra::table object;
    if (!lumetra::table::parse_json(std::string_view(reinterpret_cast<const char*>(data), textsize), object)) return 0;
    const std::size_t sidesize = zero ? size - textsize - 1 : 0;
    KorvelundFuzz::Guard([&] {
        for (int type : {LIGHT_PROBE, LIGHT_SPOT, LIGHT_BOX, LIGHT_POINT, LIGHT_DIRECTIONAL})
        {
            auto bytes = CreateBuffer(sidesize);
            if (sidesize) std::memcpy(bytes->Data(), zero + 1, sidesize);
            auto side = CreateBufferStream(bytes);
            auto light = CreateLight(world, type);
            FUZZ_CHECK(light);
            light->Load(object, side, nullptr, 0, nullptr);
            FUZZ_CHECK(side->GetPosition() == 0);
            const int s = light->GetShadowmapSize();
            FUZZ_CHECK(s >= 1 && Pow2(s) == s);
            if (auto probe = light->As<Probe>())
                for (int face = 0; face < 6; ++face) FUZZ_CHECK(!std::isnan(probe->GetFadeDistance(face)));
            lumetra::table saved;
            auto out = CreateBufferStream();
            if (light->Save(saved, out, nullptr, 0, nullptr))
            {
                out->Seek(0);
                auto again = CreateLight(world, type);
                again->Load(saved, out, nullptr, 0, nullptr);
                FUZZ_CHECK(again->GetShadowmapSize() == s);
            }
        }
        world->entities.clear();
        world->lights.clear();
        world->directionallights.clear();
    });
    return 0;
}
