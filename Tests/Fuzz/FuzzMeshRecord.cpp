// Mesh records as a scene file holds them: the JSON text up to the first zero byte, the binary
// side stream after it, loaded through Mesh::LoadJson into a mesh of the record's type.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "Graphics/Mesh.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t textsize = end ? std::size_t(end - data) : size;
    const nlohmann::json record = nlohmann::json::parse(data, data + textsize, nullptr, false);
    if (record.is_discarded()) return 0;
    auto stream = end ? KorvelundFuzz::StreamOf(end + 1, size - textsize - 1) : nullptr;

    KorvelundFuzz::Guard([&] {
        int type = 3;
        if (record.is_object() && record.contains("polygonVertices") && record["polygonVertices"].is_number_integer())
            type = record["polygonVertices"].get<int>();
        auto mesh = CreateMesh(MeshPrimitives(type));
        if (!mesh) return;
        if (!mesh->LoadJson(record, stream, nullptr)) return;
        // A mesh that loaded keeps the rules CreateMesh holds, so its geometry steps run.
        FUZZ_CHECK(mesh->indices.size() % std::size_t(type) == 0);
        for (std::uint32_t index : mesh->indices) FUZZ_CHECK(index < mesh->vertices.size());
        mesh->UpdateNormals();
        mesh->UpdateTangents();
        mesh->UpdateBorderDisplacement();
        mesh->GetAverageEdgeLength();
        nlohmann::json saved;
        FUZZ_CHECK(mesh->SaveJson(saved, nullptr, nullptr, 0));
        auto again = CreateMesh(MeshPrimitives(type));
        FUZZ_CHECK(again->LoadJson(saved, nullptr, nullptr));
        FUZZ_CHECK(again->CountVertices() == mesh->CountVertices());
    });
    return 0;
}
