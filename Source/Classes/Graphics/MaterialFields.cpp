/*
 * Sorts the members of a material description into MaterialFields, by one of two ways.
 * FromDocument walks a "material" object that is already parsed; FromText starts from the text of
 * the whole file and lets Reader pick the members out of the parser's events, without building a
 * document of everything. Both find a key's place with Find and then SlotMember, so a key lands in
 * the same member either way. Neither clears the fields before it starts, so they expect a fresh
 * object.
 */
#include "Graphics/MaterialFields.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "Core/JsonEvents.h"

namespace Korvelund
{
    using json = nlohmann::json;

    namespace
    {
        // What a member key reads into: a value, an array, or nothing.
        struct Target
        {
            // Document members may hold containers and are kept whole. For a Value member Reader
            // keeps scalars only and skips a container.
            enum Kind
            {
                None,
                Value,
                Document,
                Array
            } kind = None;
            // Into values for Value and Document, into arrays for Array.
            int index = 0;
        };

        struct Named
        {
            std::string_view key;
            Target target;
        };

        // The members read, in key order.
        constexpr Named KeyTable[] = {
            {"alphacutoff", {Target::Value, MaterialFields::AlphaCutoff}},
            {"alphamask", {Target::Value, MaterialFields::AlphaMask}},
            {"backfaceculling", {Target::Value, MaterialFields::BackFaceCulling}},
            {"backfacelighting", {Target::Value, MaterialFields::BackFaceLighting}},
            {"baseTexture", {Target::Document, MaterialFields::BaseTexture}},
            {"blendsmoothing", {Target::Value, MaterialFields::BlendSmoothing}},
            {"brdfTexture", {Target::Document, MaterialFields::BrdfTexture}},
            {"color", {Target::Array, MaterialFields::Color}},
            {"depthmask", {Target::Value, MaterialFields::DepthMask}},
            {"displacement", {Target::Array, MaterialFields::Displacement}},
            {"displacementTexture", {Target::Document, MaterialFields::DisplacementTexture}},
            {"displacementblend", {Target::Value, MaterialFields::DisplacementBlend}},
            {"emission", {Target::Array, MaterialFields::Emission}},
            {"emissionTexture", {Target::Document, MaterialFields::EmissionTexture}},
            {"extras", {Target::Document, MaterialFields::Extras}},
            {"metallic", {Target::Value, MaterialFields::Metallic}},
            {"metallicRoughnessTexture", {Target::Document, MaterialFields::MetallicRoughnessTexture}},
            {"nondirectional", {Target::Value, MaterialFields::NonDirectional}},
            {"normalTexture", {Target::Document, MaterialFields::NormalTexture}},
            {"normalscale", {Target::Value, MaterialFields::NormalScale}},
            {"occlusion", {Target::Value, MaterialFields::Occlusion}},
            {"pickmode", {Target::Value, MaterialFields::PickMode}},
            {"refractionmodel", {Target::Value, MaterialFields::RefractionModel}},
            {"roughness", {Target::Value, MaterialFields::Roughness}},
            {"saturation", {Target::Value, MaterialFields::Saturation}},
            {"shaderFamily", {Target::Value, MaterialFields::OlderFamily}},
            {"shaderfamily", {Target::Value, MaterialFields::Family}},
            {"shadow", {Target::Value, MaterialFields::Shadow}},
            {"specular", {Target::Array, MaterialFields::Specular}},
            {"specularcolor", {Target::Array, MaterialFields::SpecularColor}},
            {"specularweight", {Target::Value, MaterialFields::SpecularWeight}},
            {"tessellation", {Target::Value, MaterialFields::Tessellation}},
            {"textures", {Target::Document, MaterialFields::Textures}},
            {"texturescroll", {Target::Array, MaterialFields::TextureScroll}},
            {"thickness", {Target::Value, MaterialFields::Thickness}},
            {"transparent", {Target::Value, MaterialFields::Transparent}},
            {"vertexeffect", {Target::Value, MaterialFields::VertexEffect}},
        };
        // Compares the counts, so an enumerator added without a row, or a row without an
        // enumerator, stops the build.
        static_assert(std::size(KeyTable) == MaterialFields::Keys + MaterialFields::ArrayKeys);

        // The table's keys by length, for a look-up that compares few of them.
        struct ByLength
        {
            // The length of "metallicRoughnessTexture", the longest key in the table.
            static constexpr std::size_t Longest = 24;
            // For each length, the range of its keys in order.
            std::array<std::uint8_t, Longest + 2> first{};
            std::array<std::uint8_t, std::size(KeyTable)> order{};
            // Runs at compile time. For each length it notes where its keys start, then appends
            // their rows in table order. "color" is the one key of 5 letters and "extras" and
            // "shadow" are those of 6, so first[5] is 0, first[6] is 1 and first[7] is 3, and
            // order starts 7, 14, 27.
            constexpr ByLength()
            {
                std::size_t k = 0;
                for (std::size_t length = 0; length <= Longest; ++length)
                {
                    first[length] = std::uint8_t(k);
                    for (std::size_t i = 0; i < std::size(KeyTable); ++i)
                        if (KeyTable[i].key.size() == length) order[k++] = std::uint8_t(i);
                }
                // An end mark, so that first[length + 1] closes the range for the longest keys
                // too.
                first[Longest + 1] = std::uint8_t(k);
            }
        };
        constexpr ByLength Lengths;
        // A longer key would get no place in order, and the count reached at the end would fall
        // short of the table's size.
        static_assert(Lengths.first[ByLength::Longest + 1] == std::size(KeyTable), "a key longer than the look-up holds");

        // Looking for "shadow" takes places 1 and 2 of order and compares with "extras" and
        // "shadow" only. Letter case counts, so "shaderFamily" and "shaderfamily" give different
        // members.
        std::optional<Target> Find(std::string_view key)
        {
            if (key.size() > ByLength::Longest) return std::nullopt;
            for (std::size_t k = Lengths.first[key.size()]; k < Lengths.first[key.size() + 1]; ++k)
                if (const auto& named = KeyTable[Lengths.order[k]]; named.key == key) return named.target;
            return std::nullopt;
        }

        // N of "texture" + N as std::to_string writes a slot number; -1 otherwise.
        int SlotOfDigits(std::string_view digits)
        {
            // "7" and "12" can pass, "07" cannot, so each slot has a single spelling. The limit of
            // two digits also keeps n at 99 or below.
            if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return -1;
            int n = 0;
            for (char c : digits)
            {
                if (c < '0' || c > '9') return -1;
                n = n * 10 + (c - '0');
            }
            return n < MaterialFields::Slots ? n : -1;
        }

        // Finds the slot's entry or appends a null one, in the order the keys arrive. The
        // reference is good only until the next append to the same vector, so Reader takes a new
        // one for each key.
        json& Place(std::vector<std::pair<int, json>>& slots, int slot)
        {
            for (auto& [n, value] : slots)
                if (n == slot) return value;
            return slots.emplace_back(slot, json()).second;
        }

        // The member of a "texture" + N key (textures) or a "texturename" + N key (names).
        json* SlotMember(MaterialFields& fields, std::string_view key)
        {
            constexpr std::string_view name = "texturename", texture = "texture";
            // Tested first because "texturename3" also starts with "texture"; the second test
            // would see "name3" and refuse it.
            if (key.starts_with(name))
            {
                const int n = SlotOfDigits(key.substr(name.size()));
                return n >= 0 ? &Place(fields.texturenames, n) : nullptr;
            }
            if (key.starts_with(texture))
            {
                const int n = SlotOfDigits(key.substr(texture.size()));
                return n >= 0 ? &Place(fields.textures, n) : nullptr;
            }
            return nullptr;
        }

        bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

        // The reader's events (nlohmann json's SAX interface) into the members. Only the object's
        // own members are kept; the values of other keys are skipped, and a document is built
        // only for the members read as documents. A root that is not an object stops the parse.
        class Reader
        {
        public:
            using string_t = json::string_t;
            using binary_t = json::binary_t;

            explicit Reader(MaterialFields& fields) : fields(fields) {}

            bool found = false;

            // The scalar events share one order of tests: inside a skipped value they are
            // swallowed, inside a document they go to its builder, else Value stores them. A false
            // result stops the parse.
            bool null() { return skip || (builder ? builder->null() : Value(json())); }
            bool boolean(bool b) { return skip || (builder ? builder->boolean(b) : Value(json(b))); }
            bool number_integer(json::number_integer_t v) { return skip || (builder ? builder->number_integer(v) : Value(json(v))); }
            bool number_unsigned(json::number_unsigned_t v) { return skip || (builder ? builder->number_unsigned(v) : Value(json(v))); }
            bool number_float(json::number_float_t v, const string_t& s)
            {
                return skip || (builder ? builder->number_float(v, s) : Value(json(v)));
            }
            bool string(string_t& s)
            {
                if (skip) return true;
                if (builder) return builder->string(s);
                return Value(json(std::move(s)));
            }
            bool binary(binary_t&) { return false; }
            bool start_object(std::size_t n) { return Open(true, n); }
            bool start_array(std::size_t n) { return Open(false, n); }
            bool end_object() { return Close(true); }
            bool end_array() { return Close(false); }
            bool key(string_t& k)
            {
                if (skip) return true;
                if (builder) return builder->key(k);
                // No key arrives at depth 3, which is inside an array; keys of objects nested
                // there are skipped above.
                if (depth == 1)
                    inmaterial = k == "material";
                else if (depth == 2)
                    Member(k);
                return true;
            }
            bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

        private:
            MaterialFields& fields;
            // Containers open around the event, outside skipped and built ones.
            int depth = 0;
            // At the root: the member is "material".
            bool inmaterial = false;
            // In the material: where the member's value goes.
            Target target;
            json* slot = nullptr;
            MaterialFields::Small* array = nullptr;
            // Open containers of a value skipped.
            int skip = 0;
            // The document of a member read as one, and its open containers.
            std::optional<nlohmann::detail::json_sax_dom_parser<json>> builder;
            int built = 0;

            // Points slot or array at the place for the next value and clears that place, so a
            // repeated key replaces its earlier value. Both stay null for an unknown key, whose
            // value is then dropped.
            void Member(std::string_view k)
            {
                target = Find(k).value_or(Target{});
                slot = nullptr;
                array = nullptr;
                if (target.kind == Target::Array)
                {
                    array = &fields.arrays[std::size_t(target.index)];
                    *array = MaterialFields::Small();
                    return;
                }
                if (target.kind != Target::None)
                    slot = &fields.values[std::size_t(target.index)];
                else if ((slot = SlotMember(fields, k)))
                    target.kind = Target::Value;
                // The last value of a key counts, whatever came before.
                if (slot) *slot = json();
            }

            // Stores a scalar by where it stands: depth 0 is the root itself, 1 a member of the
            // root, 2 a member of the material, 3 an element of an array member.
            bool Value(json&& v)
            {
                switch (depth)
                {
                case 0: return false;
                case 1:
                    // A later "material" that is not an object hides an earlier one.
                    if (inmaterial && found) Forget();
                    return true;
                case 2:
                    // slot is null for unknown keys and for array members: a "color" of 5 is
                    // dropped and leaves present false.
                    if (slot) *slot = std::move(v);
                    return true;
                default:
                    // Elements past the end of items are dropped but still counted, so size is the
                    // length in the file, as in FromDocument. array is set here, since Open goes
                    // to depth 3 only for an array member.
                    if (array->size < array->items.size()) array->items[array->size] = std::move(v);
                    ++array->size;
                    return true;
                }
            }

            // slot may be left pointing into the old contents; it is not used before the next
            // Member call sets it again.
            void Forget()
            {
                fields = MaterialFields();
                found = false;
            }

            bool Open(bool object, std::size_t n)
            {
                if (skip)
                {
                    // Only the nesting is counted. For an unknown member [[1], 2] skip goes 1, 2,
                    // 1 and, at the last bracket, 0.
                    ++skip;
                    return true;
                }
                if (builder)
                {
                    ++built;
                    return object ? builder->start_object(n) : builder->start_array(n);
                }
                switch (depth)
                {
                case 0:
                    if (!object) return false;
                    depth = 1;
                    return true;
                case 1:
                    if (inmaterial)
                    {
                        // A second "material" replaces the first as a whole instead of merging
                        // with it.
                        if (found) Forget();
                        if (object)
                        {
                            found = true;
                            depth = 2;
                            return true;
                        }
                    }
                    skip = 1;
                    return true;
                case 2:
                    if (target.kind == Target::Document)
                    {
                        // The builder writes into *slot itself, and built counts its open
                        // containers so that Close knows when the document ends. The true lets it
                        // raise on errors, which FromText catches.
                        builder.emplace(*slot, true);
                        built = 1;
                        return object ? builder->start_object(n) : builder->start_array(n);
                    }
                    if (target.kind == Target::Array && !object)
                    {
                        array->present = true;
                        depth = 3;
                        return true;
                    }
                    // A container given for a plain value, or an object for an array member, is
                    // passed over, which leaves the plain value null and the array not present.
                    skip = 1;
                    return true;
                default:
                    // An element that is a container counts by its type only.
                    Value(json(object ? json::value_t::object : json::value_t::array));
                    skip = 1;
                    return true;
                }
            }

            bool Close(bool object)
            {
                // The tests go in the order Open uses, so an end is booked to the same counter as
                // its start.
                if (skip)
                {
                    --skip;
                    return true;
                }
                if (builder)
                {
                    const bool ok = object ? builder->end_object() : builder->end_array();
                    if (--built == 0) builder.reset();
                    return ok;
                }
                // Leaves an array member (3 to 2), the material (2 to 1) or the root (1 to 0).
                --depth;
                return true;
            }
        };
    }

    // nullptr means that no key named the slot; a key with the value null gives a pointer to a
    // null json.
    const json* MaterialFields::Get(const std::vector<std::pair<int, json>>& slots, int slot)
    {
        for (const auto& [n, value] : slots)
            if (n == slot) return &value;
        return nullptr;
    }

    void MaterialFields::FromDocument(const json& material)
    {
        if (!material.is_object()) return;
        const auto& members = material.get_ref<const json::object_t&>();
        for (const auto& [key, value] : members)
        {
            if (const auto target = Find(key))
            {
                if (target->kind != Target::Array)
                {
                    values[std::size_t(target->index)] = value;
                    continue;
                }
                if (!value.is_array()) continue;
                auto& a = arrays[std::size_t(target->index)];
                a.present = true;
                a.size = value.size();
                // Stops at the shorter of the two lengths, while size above keeps the full one.
                for (std::size_t i = 0; i < a.size && i < a.items.size(); ++i) a.items[i] = value[i];
            }
            else if (json* slot = SlotMember(*this, key))
                *slot = value;
        }
    }

    MaterialFields::Outcome MaterialFields::FromText(std::string_view text)
    {
        while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
        while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
        // A cheap test before any parsing, which turns away other formats. The size comes first,
        // as front and back need a character. A 0 byte does not count as space, so a binary block
        // behind the text has to be cut off by the caller.
        if (text.size() < 2 || text.front() != '{' || text.back() != '}') return Outcome::NotObject;
        Reader reader(*this);
        try
        {
            // Members read before a stop may remain, so the fields are of use only after
            // Outcome::Read.
            if (!Core::ReadJsonEvents(text, reader))
                return Outcome::NotObject;
        }
        catch (const std::exception&)
        {
            return Outcome::NotObject;
        }
        // An empty "material" object gives Read with no members; NoMaterial is for a root without
        // the key or one whose last "material" is not an object.
        return reader.found ? Outcome::Read : Outcome::NoMaterial;
    }
}
