// The members of a material file's "material" object that a load reads, by key. Read from the
// file's text through the JSON event reader (Core/JsonEvents.h), no document is built but for
// "extras" and the older texture forms; or taken from a document. Either way a key given twice
// keeps its last value, as the document would.
#pragma once
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Korvelund
{
    struct MaterialFields
    {
        static constexpr int Slots = 32;

        // Members with one value: a number, bool or text, or a document. Null stands for a
        // missing member and for a value of a type the load never reads there.
        enum Key : int
        {
            VertexEffect,
            SpecularWeight,
            RefractionModel,
            DisplacementBlend,
            BlendSmoothing,
            Saturation,
            NonDirectional,
            PickMode,
            AlphaMask,
            DepthMask,
            AlphaCutoff,
            Occlusion,
            NormalScale,
            BackFaceCulling,
            Textures,
            BaseTexture,
            NormalTexture,
            MetallicRoughnessTexture,
            DisplacementTexture,
            EmissionTexture,
            BrdfTexture,
            Family,
            OlderFamily,
            BackFaceLighting,
            Extras,
            Metallic,
            Roughness,
            Transparent,
            Tessellation,
            Thickness,
            Shadow,
            Keys
        };

        // Members read as short arrays of numbers.
        enum ArrayKey : int
        {
            Displacement,
            TextureScroll,
            Color,
            Specular,
            SpecularColor,
            Emission,
            ArrayKeys
        };

        // An array's length and its first four elements; an element that is an array or an
        // object is kept as an empty one of its type.
        struct Small
        {
            bool present = false;
            std::size_t size = 0;
            std::array<nlohmann::json, 4> items;
        };

        std::array<nlohmann::json, Keys> values;
        std::array<Small, ArrayKeys> arrays;
        // "texture" + N and "texturename" + N by N, as a slot number is written; few files
        // have any.
        std::vector<std::pair<int, nlohmann::json>> textures;
        std::vector<std::pair<int, nlohmann::json>> texturenames;

        // The member, null when the load has nothing to read there.
        const nlohmann::json* Get(Key key) const { return values[std::size_t(key)].is_null() ? nullptr : &values[std::size_t(key)]; }
        const Small* Get(ArrayKey key) const { return arrays[std::size_t(key)].present ? &arrays[std::size_t(key)] : nullptr; }
        // The "texture" + N or "texturename" + N member of the slot; null when there is none.
        static const nlohmann::json* Get(const std::vector<std::pair<int, nlohmann::json>>& slots, int slot);

        // The members of a document's "material" value (none when it is not an object).
        void FromDocument(const nlohmann::json& material);

        enum class Outcome
        {
            // Not a JSON object document: the text is for the other loaders.
            NotObject,
            // An object without a "material" object.
            NoMaterial,
            Read,
        };
        // The text as ParseJson takes it (trimmed, "{" to "}", strict JSON) into the members.
        Outcome FromText(std::string_view text);
    };
}
