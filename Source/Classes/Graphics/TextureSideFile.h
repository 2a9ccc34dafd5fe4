// The texture side file: the texture's path with ".meta" appended, a JSON object. Its
// top-level "clamp" and its "metadata" -> "texture" members "clamp" and "filter" set the
// clamp bits and the filter of plug-in textures.
#pragma once
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "Core/WString.h"

namespace Korvelund
{
    struct TextureSideFile
    {
        // Bits 1, 2, 4 of the top-level "clamp" array (true elements).
        int clamp = 0;
        // The same of "metadata"/"texture"/"clamp".
        int textureclamp = 0;
        // "metadata"/"texture"/"filter", when it is an integer number.
        std::optional<int> filter;
    };

    // What the document says; nothing for a document that is not an object.
    TextureSideFile ReadTextureSideFile(const nlohmann::json& document);
    // The side file of a texture path, when it is a file; an empty record otherwise.
    TextureSideFile ReadTextureSideFile(const WString& texturepath);
}
