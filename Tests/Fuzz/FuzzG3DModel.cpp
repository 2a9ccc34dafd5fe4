// Native model files from arbitrary bytes through LoadModel: a load either fails with its
// message or gives a model; a model the writer takes reads back, and writing it again gives
// as many bytes (rotations pass through Euler angles, so their bits may move).
#include <cstddef>
#include <cstdint>

#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "FuzzSupport.h"
#include "Loaders/G3DModelLoader.h"
#include "Loaders/ModelWriter.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KorvelundFuzz::Guard([&] {
        auto model = LoadModel(nullptr, KorvelundFuzz::StreamOf(data, size), LOAD_QUIET);
        if (!model) return;
        auto base = model->GetBase();
        FUZZ_CHECK(base);
        auto prototype = std::dynamic_pointer_cast<Model>(base->model);
        FUZZ_CHECK(prototype);
        Core::ModelWriter writer;
        Core::ModelWriter::Output first;
        if (!writer.WriteHeader(prototype, WString(), first, 0)) return;
        auto again = std::make_shared<ModelBase>();
        FUZZ_CHECK(Core::G3DModelLoader().Load(KorvelundFuzz::StreamOf(first.bytes.data(), first.bytes.size()), again, LOAD_QUIET));
        Core::ModelWriter rewriter;
        Core::ModelWriter::Output second;
        FUZZ_CHECK(rewriter.WriteHeader(std::dynamic_pointer_cast<Model>(again->model), WString(), second, 0));
        FUZZ_CHECK(first.bytes.size() == second.bytes.size());
    });
    return 0;
}
