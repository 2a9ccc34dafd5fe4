// The engine's text material files: an optional "//Korvelund Material File" header, then
// key=value lines that set textures, blending, shadows, culling and colour. JSON material
// files are declined, for the material's own reader.
#pragma once
#include <memory>

#include "Engine/Loader.h"

namespace Korvelund::Core
{
    class MATMaterialLoader : public Loader
    {
    public:
        // The extension "mat".
        MATMaterialLoader();

        // False, with nothing changed, for data of another format: no header and a path not
        // ending in ".mat", nothing after the header, or a first character "<" or "{".
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags) override;
    };
}
