// The entity's scene data: one JSON object per entity, its kids nested, hex transform floats.
#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <iterator>
#include <utility>

#include "Core/Buffer.h"
#include "Core/String.h"
#include "Files/BufferStream.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Math/MathFunctions.h"
#include "Platform/FileSystem.h"
#include "Entities/Entity.h"
#include "Core/TableJsonWriter.h"
#include "Entities/EntitySceneText.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        using lumetra::table;
        // A single bit, 1 << 14, of the flags given to SaveFile: when set, no side stream is made
        // and no ".bin" file is kept beside the scene.
        constexpr int SAVE_ASCII_FLAG = 16384;

        // The entry, or null; never inserts.
        const table* Member(const table& object, const char* key)
        {
            if (!object.is_object() || !object.map) return nullptr;
            auto it = object.map->find(lumetra::tablekey(std::string(key)));
            return it == object.map->end() ? nullptr : &it->second;
        }
        const table* Element(const table& array, std::int64_t i)
        {
            // Arrays are tables too: element i sits under the integer key i, counted from 0.
            if (!array.is_object() || !array.map) return nullptr;
            auto it = array.map->find(lumetra::tablekey(i));
            return it == array.map->end() ? nullptr : &it->second;
        }
        // An array of at least n elements.
        bool ArrayOf(const table* v, std::size_t n) { return v && v->is_object() && v->map && v->size() >= n && n > 0; }
        // Exactly n elements, all numbers.
        bool Numbers(const table* v, std::size_t n)
        {
            // The map's own entry count is tested beside size(), so a table that has further named
            // keys next to its n elements is refused.
            if (!v || !v->is_object() || !v->map || v->map->size() != n || v->size() != n) return false;
            for (std::size_t i = 0; i < n; ++i)
                if (!Element(*v, std::int64_t(i))->is_number()) return false;
            return true;
        }
        float Num(const table& v) { return v.is_float() ? float(v.number) : float(v.integer); }
        float Num(const table* array, int i) { return Num(*Element(*array, i)); }

        float HexToFloat(std::string_view text)
        {
            // The text holds the bits of a float, not its value: "0x3f800000" is 1065353216 as an
            // integer, which read as float bits is 1.0. The mask keeps the low 32 bits.
            return UintBitsToFloat(static_cast<std::uint32_t>(String(std::string(text)).Dec() & 0xFFFFFFFFu));
        }
        // As Hex(FloatBitsToUint(f)) gives it: "0x" and lower-case digits.
        table FloatToHex(float f)
        {
            // Room for the prefix and at most eight hex digits, so to_chars can't run out of
            // space. Leading zeros aren't written: 1.0 gives "0x3f800000" and 0.0 gives "0x0".
            char buffer[12] = {'0', 'x'};
            const auto r = std::to_chars(buffer + 2, buffer + sizeof(buffer), FloatBitsToUint(f), 16);
            return table(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)));
        }

        // Elements must be hex strings: false (the value unchanged) otherwise.
        template <std::size_t N> bool ReadHex(const table* v, float (&out)[N])
        {
            // A missing, short or non-array value quietly gives false, whereas a wrong element
            // type throws and ends Load. Elements beyond N are ignored.
            if (!ArrayOf(v, N)) return false;
            // Filled first and copied out only when all N elements are read, so a throw halfway
            // leaves the caller's array as it was.
            float r[N];
            for (std::size_t i = 0; i < N; ++i)
            {
                const table* e = Element(*v, std::int64_t(i));
                // Hex floats are strings: another type is a type error of the entity.
                if (!e || !e->is_string())
                    throw std::runtime_error(std::string("type must be string, but is ") +
                                             (!e || e->is_null() ? "null" : e->is_number() ? "number" : e->is_boolean() ? "boolean" : "object"));
                r[i] = HexToFloat(e->text);
            }
            for (std::size_t i = 0; i < N; ++i) out[i] = r[i];
            return true;
        }
        table HexArray(std::initializer_list<float> values)
        {
            table a;
            auto& m = *a.map;
            m.reserve(values.size());
            std::int64_t k = 0;
            for (float f : values) m.append_unsorted(k++, FloatToHex(f));
            return a;
        }
        table NumberArray(std::initializer_list<float> values)
        {
            table a;
            auto& m = *a.map;
            m.reserve(values.size());
            std::int64_t k = 0;
            for (float f : values) m.append_unsorted(k++, table(double(f)));
            return a;
        }
        // Out-of-range and NaN numbers saturate (a plain cast would be undefined).
        std::int64_t Whole(const table& v, std::int64_t lo, std::int64_t hi)
        {
            if (v.is_integer()) return std::clamp(v.integer, lo, hi);
            const double d = v.number;
            // NaN must be caught first: both range tests below are false for it, and it would
            // reach the cast. The cast itself drops the fraction, so 3.9 gives 3.
            if (!(d == d)) return 0;
            if (d <= double(lo)) return lo;
            if (d >= double(hi)) return hi;
            return static_cast<std::int64_t>(d);
        }
        // With these bounds -1 gives 0 and 5000000000 gives 4294967295.
        std::uint32_t Unsigned(const table& v) { return static_cast<std::uint32_t>(Whole(v, 0, 0xFFFFFFFFll)); }
        int Int(const table& v) { return static_cast<int>(Whole(v, INT32_MIN, INT32_MAX)); }
    }

    // Applies the keys in the order written here: transform first, then the properties, then the
    // kids, with bounds and sync last. A standard exception thrown on the way becomes a message
    // and false; what was applied before it stays applied.
    bool Entity::Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                      std::shared_ptr<Object> extra)
    {
        // Names the key being read, for the message in the catch block, so it must be set before
        // each read that can throw.
        const char* key = "";
        try
        {
            scenetable = object.is_object() ? object.copy(true) : table();
            // The side stream's position on entry is kept and set again before the kids are read,
            // so that they start from the same place as this entity.
            const std::uint64_t mark = side ? side->GetPos() : 0;
            key = "position";
            if (const table* v = Member(object, "position"); ArrayOf(v, 3))
            {
                float p[3] = {localposition.x, localposition.y, localposition.z};
                for (int i = 0; i < 3; ++i)
                {
                    const table& e = *Element(*v, i);
                    // Hex strings and plain numbers may be mixed. An element of another type
                    // becomes 0, whereas in the scale below it keeps the current value.
                    p[i] = e.is_string() ? HexToFloat(e.text) : e.is_number() ? Num(e) : 0.0f;
                }
                localposition = Vec3(p[0], p[1], p[2]);
            }
            key = "rotation";
            if (float r[3]; ReadHex(Member(object, "rotation"), r)) localrotation = Vec3(r[0], r[1], r[2]);
            key = "quaternion";
            if (float q[4]; ReadHex(Member(object, "quaternion"), q)) localquaternion = Quat(q[0], q[1], q[2], q[3]);
            key = "scale";
            if (const table* v = Member(object, "scale"); ArrayOf(v, 3))
            {
                float s[3] = {localscale.x, localscale.y, localscale.z};
                for (int i = 0; i < 3; ++i)
                {
                    const table& e = *Element(*v, i);
                    if (e.is_string())
                        s[i] = HexToFloat(e.text);
                    else if (e.is_number())
                        s[i] = Num(e);
                }
                localscale = Vec3(s[0], s[1], s[2]);
            }
            boundsdirty = true;
            // A prefab member takes only its transform and its kids' data from the object; name,
            // colour, physics and the other keys below aren't applied. Save stops early for such
            // an entity in the same way.
            if (prefabmember)
            {
                UpdateMatrix(false);
                if (side) side->Seek(mark);
                LoadKids(object, side, scene, flags, extra);
                UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
                return true;
            }
            key = "reflection";
            if (const table* v = Member(object, "reflection"); v && v->is_boolean()) SetReflection(v->boolean);
            key = "name";
            if (const table* v = Member(object, "name"); v && v->is_string()) name = WString(v->text);
            key = "viewrange";
            if (const table* v = Member(object, "viewrange"); v && v->is_number()) SetViewRange(Num(*v));
            key = "velocity";
            // r has no values until ReadHex returns true, so that test has to come first. The
            // setter is called only for a velocity that isn't zero.
            if (float r[3]; ReadHex(Member(object, "velocity"), r) && (r[0] != 0.0f || r[1] != 0.0f || r[2] != 0.0f))
                SetVelocity(Vec3(r[0], r[1], r[2]), true);
            key = "omega";
            if (float r[3]; ReadHex(Member(object, "omega"), r) && (r[0] != 0.0f || r[1] != 0.0f || r[2] != 0.0f))
                SetAngularVelocity(Vec3(r[0], r[1], r[2]), true);
            UpdateMatrix(false);
            UpdateKids();
            key = "color";
            // Exactly four numbers are needed: a colour of three is ignored here, though
            // SetProperties accepts one. The false leaves the kids' colours alone, since each
            // loaded kid reads its own.
            if (const table* v = Member(object, "color"); Numbers(v, 4)) SetColor(Num(v, 0), Num(v, 1), Num(v, 2), Num(v, 3), false);
            key = "emissioncolor";
            if (const table* v = Member(object, "emissioncolor"); Numbers(v, 3)) SetEmissionColor(Num(v, 0), Num(v, 1), Num(v, 2), false);
            key = "texturescale";
            if (const table* v = Member(object, "texturescale"); Numbers(v, 2)) SetTextureScale(Num(v, 0), Num(v, 1));
            key = "textureoffset";
            if (const table* v = Member(object, "textureoffset"); Numbers(v, 2)) SetTextureOffset(Num(v, 0), Num(v, 1));
            key = "castshadows";
            if (const table* v = Member(object, "castshadows"); v && v->is_boolean()) SetShadows(v->boolean);
            key = "decallayers";
            if (const table* v = Member(object, "decallayers"); v && v->is_number()) SetDecalLayers(Unsigned(*v), false);
            key = "renderlayers";
            if (const table* v = Member(object, "renderlayers"); v && v->is_number()) SetRenderLayers(Unsigned(*v), false);
            key = "tags";
            // Cleared even when the object has no tags, so the entity ends up with only the loaded
            // ones.
            ClearTags();
            if (const table* v = Member(object, "tags"); v && v->is_object() && v->map)
            {
                for (std::size_t i = 0; i < v->size(); ++i)
                {
                    const table& e = *Element(*v, std::int64_t(i));
                    if (e.is_string())
                        AddTag(WString(e.text));
                    else if (e.is_object())
                    {
                        // A tag can also be a list of UTF-16 code units: [72, 105] gives "Hi". A
                        // character beyond 16 bits takes two elements, and elements that aren't
                        // numbers are left out.
                        std::u16string text;
                        for (std::size_t k = 0; k < e.size(); ++k)
                        {
                            const table& c = *Element(e, std::int64_t(k));
                            if (c.is_number()) text.push_back(static_cast<char16_t>(Whole(c, 0, 0xFFFF)));
                        }
                        AddTag(WString(text));
                    }
                }
            }
            key = "navobstacle";
            if (const table* v = Member(object, "navobstacle"); v && v->is_boolean()) SetNavObstacle(v->boolean);
            key = "friction";
            if (const table* v = Member(object, "friction"); Numbers(v, 2)) SetFriction(Num(v, 0), Num(v, 1));
            key = "damping";
            if (const table* v = Member(object, "damping"); Numbers(v, 2)) SetDamping(Num(v, 0), Num(v, 1));
            key = "gravity";
            if (const table* v = Member(object, "gravity"); v && v->is_boolean()) SetGravityMode(v->boolean);
            key = "elasticity";
            if (const table* v = Member(object, "elasticity"); v && v->is_number()) SetElasticity(Num(*v));
            key = "collisiontype";
            if (const table* v = Member(object, "collisiontype"); v && v->is_number()) SetCollisionType(Int(*v), false);
            key = "pickmode";
            if (const table* v = Member(object, "pickmode"); v && v->is_number()) SetPickMode(Int(*v), false);
            key = "mass";
            if (const table* v = Member(object, "mass"); v && v->is_number()) SetMass(Num(*v));
            key = "sweptcollision";
            if (const table* v = Member(object, "sweptcollision"); v && v->is_boolean()) SetSweptCollision(v->boolean);
            key = "hidden";
            if (const table* v = Member(object, "hidden"); v && v->is_boolean()) SetHidden(v->boolean);
            key = "kids";
            if (side) side->Seek(mark);
            // One kid that fails to load makes this entity fail too, before extras, bounds and
            // sync are reached.
            if (!LoadKids(object, side, scene, flags, extra)) return false;
            key = "extras";
            // Reset first, so extras from an earlier load don't remain when the object has none.
            extras = table();
            if (const table* v = Member(object, "extras"); v && v->is_object()) extras = v->copy(true);
            InvalidateBounds();
            UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            Sync();
            return true;
        }
        catch (const std::exception& e)
        {
            Print(std::string("Error: Failed to load entity key \"") + key + "\": " + e.what());
            return false;
        }
    }

    // Makes no entities: it matches the saved entries to kids that already exist, by prefab id or
    // by position among the limbs, and loads each match. Having no "kids" key is a success.
    bool Entity::LoadKids(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                          std::shared_ptr<Object> extra)
    {
        const std::uint64_t mark = side ? side->GetPos() : 0;
        const table* list = Member(object, "kids");
        if (!list || !list->is_object() || !list->map) return true;
        // Counts limb entries only and is used as an index into kids: entries limb, other, limb
        // load into kids[0] and kids[1].
        std::size_t limb = 0;
        bool warned = false, skipped = false;
        const auto reload = [&](const std::shared_ptr<Entity>& kid, const table& kidobject) {
            // Load replaces scenetable, so the old one is taken first. For a prefab member it is
            // put back afterwards, and only "group" is carried over from the newly loaded object.
            const table saved = kid->scenetable;
            if (!kid->Load(kidobject, side, scene, flags, extra)) return false;
            if (kid->prefabmember)
            {
                table group = kid->scenetable.is_object() ? (Member(kid->scenetable, "group") ? *Member(kid->scenetable, "group") : table(nullptr)) : table(nullptr);
                kid->scenetable = saved;
                if (!group.is_null()) kid->scenetable["group"] = group;
            }
            return true;
        };
        for (std::size_t i = 0; i < list->size(); ++i)
        {
            const table& kidobject = *Element(*list, std::int64_t(i));
            // Every entry starts at the same side position, however far the kid before it has
            // read.
            if (side) side->Seek(mark);
            if (const table* uuidvalue = Member(kidobject, "prefabuuid"); uuidvalue && uuidvalue->is_string())
            {
                // The first kid with the id takes the entry. An entry without a match is passed
                // over without a message and never falls through to the limb test.
                for (auto& kid : std::vector<std::shared_ptr<Entity>>(kids))
                {
                    if (std::string(kid->prefabuuid) != uuidvalue->text) continue;
                    if (!reload(kid, kidobject)) return false;
                    break;
                }
                continue;
            }
            const table* model = Member(kidobject, "model");
            const table* islimb = model ? Member(*model, "islimb") : nullptr;
            if (islimb && islimb->is_boolean() && islimb->boolean)
            {
                if (limb < kids.size())
                {
                    auto kid = kids[limb];
                    if (!reload(kid, kidobject)) return false;
                }
                else if (!warned)
                {
                    Print(std::string("Error: Limb index exceeds child count. Model hierarchy may have changed."));
                    warned = true;
                }
                // The number moves on even for an entry past the end, and the message above is
                // printed only once however many there are.
                ++limb;
                continue;
            }
            // New kids are made by the scene reader, which knows every entity kind.
            if (!skipped)
            {
                Print(std::string("Warning: Kids that need scene loading are skipped"));
                skipped = true;
            }
        }
        return true;
    }

    namespace
    {
        // The keys Entity::Save writes itself, in key order.
        enum SavedKey
        {
            // Each enumerator is the index of its name in SavedKeyNames, so a new key goes at the
            // same place in both lists. An enumerator out of step would save its value under
            // another key's name.
            KeyCastShadows, KeyCollisionType, KeyColor, KeyComponents, KeyDamping, KeyDecalLayers, KeyElasticity,
            KeyEmissionColor, KeyExtras, KeyFriction, KeyGravity, KeyHidden, KeyMass, KeyMatrix, KeyName, KeyNavObstacle,
            KeyOmega, KeyPhysicsMode, KeyPickMode, KeyPosition, KeyPrefabUuid, KeyQuaternion, KeyReflection,
            KeyRenderLayers, KeyRotation, KeyScale, KeyScripts, KeyStatic, KeySweptCollision, KeyTags, KeyTextureOffset,
            KeyTextureScale, KeyUuid, KeyVelocity, KeyViewRange, SavedKeyCount
        };
        constexpr std::string_view SavedKeyNames[SavedKeyCount] = {
            "castshadows", "collisiontype", "color", "components", "damping", "decallayers", "elasticity",
            "emissioncolor", "extras", "friction", "gravity", "hidden", "mass", "matrix", "name", "navobstacle",
            "omega", "physicsmode", "pickmode", "position", "prefabuuid", "quaternion", "reflection",
            "renderlayers", "rotation", "scale", "scripts", "static", "sweptcollision", "tags", "textureoffset",
            "texturescale", "uuid", "velocity", "viewrange"};
        // Keeps the names in the order that AddTo appends them in. It also catches a name too few:
        // the array would then end in an empty entry, which sorts before "viewrange".
        static_assert(std::is_sorted(std::begin(SavedKeyNames), std::end(SavedKeyNames)));

        // The values of the saved keys, each filled at its turn (none is null) and added to the
        // object together: in key order, without an index or a search, into an empty object.
        struct SavedKeys
        {
            // A default-made table is an empty object, not null, so each slot is built as null
            // explicitly: null means that the key isn't written.
            std::array<table, SavedKeyCount> values = Nulls(std::make_index_sequence<SavedKeyCount>());
            template <std::size_t... I> static std::array<table, SavedKeyCount> Nulls(std::index_sequence<I...>)
            {
                return {{((void)I, table(nullptr))...}};
            }
            table& operator[](SavedKey k) { return values[k]; }
            void AddTo(table& object)
            {
                // The values are moved out below, so a SavedKeys can be added only once.
                table::map_type& m = *object.get_map();
                // An object the caller has already filled may hold one of these keys, so nothing
                // is appended blindly: each value is assigned by name and replaces an entry of
                // that name.
                if (!m.empty())
                {
                    for (int k = 0; k < SavedKeyCount; ++k)
                        if (!values[k].is_null()) object[std::string(SavedKeyNames[k])] = std::move(values[k]);
                    return;
                }
                for (int k = 0; k < SavedKeyCount; ++k)
                    if (!values[k].is_null()) m.append_unsorted(SavedKeyNames[k], std::move(values[k]));
                // Closes the run of unsorted appends before the object is searched by key again,
                // as SaveKids does.
                m.sort_appended();
            }
        };
    }

    // Gathers the entity's own keys in saved, adds them to object in one go, then lets
    // propertytable override them and appends the kids. Each return path calls AddTo first, so the
    // caller gets the keys filled so far even on failure.
    bool Entity::Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                      std::shared_ptr<Object> extra)
    {
        // The entity's objects (its kids' too) in one storage rather than one allocation each.
        lumetra::table_build_scope scope(16384);
        if (!object.is_object()) object = table();
        // Room for the keys below at once.
        object.get_map()->reserve(object.get_map()->size() + 24);
        SavedKeys saved;
        if (!prefabuuid.empty()) saved[KeyPrefabUuid] = table(std::string(prefabuuid));
        saved[KeyNavObstacle] = table(GetNavObstacle());
        saved[KeyUuid] = table(std::string(GetUuid()));
        // Hex bits bring the transform back exactly, with no decimal rounding. Load reads the
        // elements in this same order.
        saved[KeyPosition] = HexArray({localposition.x, localposition.y, localposition.z});
        saved[KeyRotation] = HexArray({localrotation.x, localrotation.y, localrotation.z});
        saved[KeyScale] = HexArray({localscale.x, localscale.y, localscale.z});
        saved[KeyViewRange] = table(double(GetViewRange()));
        saved[KeyQuaternion] = HexArray({localquaternion.x, localquaternion.y, localquaternion.z, localquaternion.w});
        if (linearvelocity != Vec3(0.0f)) saved[KeyVelocity] = HexArray({linearvelocity.x, linearvelocity.y, linearvelocity.z});
        if (angularvelocity != Vec3(0.0f))
            saved[KeyOmega] = HexArray({angularvelocity.x, angularvelocity.y, angularvelocity.z});
        {
            // Sixteen floats, four each from i, j, k and t. Load doesn't read this key: it sets
            // the local transform and calls UpdateMatrix.
            const Mat4& m = globalmatrix;
            saved[KeyMatrix] = HexArray({m.i.x, m.i.y, m.i.z, m.i.w, m.j.x, m.j.y, m.j.z, m.j.w, m.k.x, m.k.y, m.k.z, m.k.w, m.t.x,
                                         m.t.y, m.t.z, m.t.w});
        }
        if (prefabmember)
        {
            saved.AddTo(object);
            return SaveKids(object, side, scene, flags, extra);
        }
        if (!name.empty()) saved[KeyName] = table(std::string(name.ToUtf8String()));
        saved[KeyReflection] = table(GetReflection());
        // A value left out here must be the one a new entity starts with, because Load doesn't
        // touch the colour when its key is absent. The same holds for hidden, the texture offset
        // and scale, and the emission colour.
        if (colorvalue != Vec4(1.0f)) saved[KeyColor] = NumberArray({colorvalue.x, colorvalue.y, colorvalue.z, colorvalue.w});
        saved[KeyPickMode] = table(GetPickMode());
        if (hidden) saved[KeyHidden] = table(true);
        saved[KeyCastShadows] = table(castshadows);
        // Widened to a signed 64-bit number so that a mask with the top bit set stays positive:
        // all bits set is saved as 4294967295, which Unsigned reads back unchanged.
        saved[KeyDecalLayers] = table(static_cast<long long>(decallayers));
        saved[KeyRenderLayers] = table(static_cast<long long>(renderlayers));
        if (textureoffset.x != 0.0f || textureoffset.y != 0.0f) saved[KeyTextureOffset] = NumberArray({textureoffset.x, textureoffset.y});
        if (texturescale.x != 1.0f || texturescale.y != 1.0f) saved[KeyTextureScale] = NumberArray({texturescale.x, texturescale.y});
        if (emissioncolor != Vec3(1.0f)) saved[KeyEmissionColor] = NumberArray({emissioncolor.x, emissioncolor.y, emissioncolor.z});

        // A script "Save" function returning 1 writes the components' one object.
        bool scripted = false;
        // The script's function gets an empty table t to fill. What it puts there is used only if
        // the call succeeds and the first value returned is the number 1.
        if (GetField(std::string("Save")).Type() == LUA_TFUNCTION)
        {
            Lua::Value f = GetField(std::string("Save"));
            lua_State* L = f.State();
            Lua::Table t(L);
            std::vector<Lua::Value> results;
            if (CallScriptFunction("Save", {t}, results) && !results.empty() && results[0].Type() == LUA_TNUMBER &&
                results[0].As<double>() == 1.0)
            {
                // This local hides the member of the same name. It is an array with one element,
                // while the loop below builds an object keyed by component name.
                table components;
                components.push_back(table(Lua::Value(t)));
                saved[KeyComponents] = components;
            }
            // Set whatever the call returned: an entity that has the function never has its
            // components saved one by one.
            scripted = true;
        }
        if (!scripted)
        {
            for (auto& c : components)
            {
                table data;
                if (!c->Save(data, side.get(), flags))
                {
                    saved.AddTo(object);
                    return false;
                }
                // An unnamed component has no key to be stored under. Its Save has run all the
                // same and was given the side stream to write to.
                if (c->name.empty()) continue;
                // Null until the first named component, so an entity without one gets no
                // components key from here. Later components find the list already made, and one
                // with a name used before replaces the earlier entry.
                table& list = saved[KeyComponents];
                // The object's own components object, when it has one, gains the entry.
                if (list.is_null())
                    if (const table* own = Member(object, "components"); own && own->is_object()) list = *own;
                if (!list.is_object()) list = table();
                list[std::string(c->name.ToUtf8String())] = data;
            }
        }
        if (!tagset.empty())
        {
            table tags;
            for (const WString& tag : tagset) tags.push_back(table(std::string(tag.ToUtf8String())));
            saved[KeyTags] = tags;
        }
        if (mass != 0.0f) saved[KeyMass] = table(double(mass));
        saved[KeySweptCollision] = table(sweptcollision);
        saved[KeyPhysicsMode] = table(physicsmode);
        saved[KeyFriction] = NumberArray({GetFriction().x, GetFriction().y});
        saved[KeyDamping] = NumberArray({damping.x, damping.y});
        saved[KeyElasticity] = table(double(elasticity));
        saved[KeyGravity] = table(gravitymode);
        saved[KeyCollisionType] = table(collisiontype);
        if (isstatic) saved[KeyStatic] = table(true);
        if (!scripts.empty())
        {
            table list;
            for (const WString& path : scripts)
            {
                table units;
                // The path is written as UTF-16 code units rather than text: "a.b" would be [97,
                // 46, 98].
                for (char16_t u : static_cast<const std::u16string&>(CasedPath(path))) units.push_back(table(int(u)));
                list.push_back(units);
            }
            saved[KeyScripts] = list;
        }
        if (extras.is_object() && !extras.empty()) saved[KeyExtras] = extras.copy(true);
        saved.AddTo(object);
        // Has to follow AddTo: these entries win over keys of the same name, and an object filled
        // earlier would lose AddTo's append path for empty objects.
        if (propertytable.is_object() && propertytable.map)
            for (auto& [k, v] : *propertytable.map)
                if (!v.is_null() && k.is_string()) object[k.text] = v.copy(true);
        return SaveKids(object, side, scene, flags, extra);
    }

    bool Entity::SaveKids(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                          std::shared_ptr<Object> extra)
    {
        for (auto& kid : std::vector<std::shared_ptr<Entity>>(kids))
        {
            // Setting "save" to false in a kid's extras leaves out that kid and everything below
            // it; a value of another type has no effect.
            if (const table* s = Member(kid->extras, "save"); s && s->is_boolean() && !s->boolean) continue;
            table kidobject;
            // A kid that fails to save is left out, and the ones after it are still saved.
            if (!kid->Save(kidobject, side, scene, flags, extra)) continue;
            // Made at the first kid that is stored, so an entity without stored kids gets no
            // "kids" key. An array the object already has is added to.
            if (!Member(object, "kids")) object["kids"] = table();
            object["kids"].push_back(kidobject);
        }
        return true;
    }

    void Entity::SetProperties(const lumetra::table& properties)
    {
        if (const table* v = Member(properties, "color"))
        {
            // Three numbers are taken as an opaque colour, with alpha 1.
            if (Numbers(v, 4))
                SetColor(Num(v, 0), Num(v, 1), Num(v, 2), Num(v, 3), false);
            else if (Numbers(v, 3))
                SetColor(Num(v, 0), Num(v, 1), Num(v, 2), 1.0f, false);
        }
        const auto unsignedint = [&](const char* key) -> const table* {
            const table* v = Member(properties, key);
            // A negative number counts as absent, so the setter isn't called.
            return v && v->is_integer() && v->integer >= 0 ? v : nullptr;
        };
        const auto floating = [&](const char* key) -> const table* {
            const table* v = Member(properties, key);
            // A whole number isn't accepted here: a mass stored as the integer 10 is passed over,
            // while 10.0 is used.
            return v && v->is_float() ? v : nullptr;
        };
        const auto boolean = [&](const char* key) -> const table* {
            const table* v = Member(properties, key);
            return v && v->is_boolean() ? v : nullptr;
        };
        if (auto v = unsignedint("physicsmode")) SetPhysicsMode(int(v->integer));
        if (auto v = floating("mass")) SetMass(float(v->number));
        if (auto v = unsignedint("collisiontype")) SetCollisionType(int(v->integer), false);
        if (auto v = floating("elasticity")) SetElasticity(float(v->number));
        if (auto v = unsignedint("pickmode")) SetPickMode(int(v->integer), false);
        if (auto v = boolean("navobstacle")) SetNavObstacle(v->boolean);
        if (auto v = boolean("gravity")) SetGravityMode(v->boolean);
        // The key is "shadows" here but "castshadows" in the scene data read by Load.
        if (auto v = boolean("shadows")) SetShadows(v->boolean);
        if (auto v = boolean("hidden")) SetHidden(v->boolean);
    }

    namespace
    {
        bool WriteSceneText(Entity* const* list, std::size_t count, std::string& text, const std::shared_ptr<Stream>& side,
                            const std::shared_ptr<Object>& scene, int flags, const std::shared_ptr<Object>& extra)
        {
            // Builds {"scene": {"entities": [...]}}. Each entity's table is dropped once written,
            // so only one entity and its kids are held as tables at a time.
            lumetra::table_json_writer writer("\t");
            writer.begin_object();
            writer.begin_object("scene");
            writer.begin_array("entities");
            for (std::size_t i = 0; i < count; ++i)
            {
                table object;
                if (!list[i]->Save(object, side, scene, flags, extra)) return false;
                writer.value(object);
            }
            writer.end();
            writer.end();
            writer.end();
            // The caller's text is set only here, so it is unchanged when an entity fails to save.
            text = writer.text();
            return true;
        }
    }

    bool SaveSceneText(const std::vector<std::shared_ptr<Entity>>& entities, std::string& text, std::shared_ptr<Stream> side,
                       std::shared_ptr<Object> scene, int flags, std::shared_ptr<Object> extra)
    {
        std::vector<Entity*> list;
        list.reserve(entities.size());
        for (const auto& e : entities)
        {
            // A single null entry refuses the whole list before any entity is saved.
            if (!e) return false;
            list.push_back(e.get());
        }
        return WriteSceneText(list.data(), list.size(), text, side, scene, flags, extra);
    }

    bool Entity::SaveFile(const WString& path, std::shared_ptr<Object> scene, int flags, std::shared_ptr<Object> extra)
    {
        const bool ascii = (flags & SAVE_ASCII_FLAG) != 0;
        // The side file shares the scene's name: "map.json" is paired with "map.bin".
        const WString binpath = StripExt(path) + u".bin";
        std::shared_ptr<BufferStream> side;
        // In ASCII mode side stays null, and that null is what each Save and each component
        // receives.
        if (!ascii) side = CreateBufferStream();
        std::string text;
        Entity* const self = this;
        if (!WriteSceneText(&self, 1, text, side, scene, flags, extra)) return false;
        const std::string target = ToNativePath(RealPath(path));
        const std::string bintarget = ToNativePath(RealPath(binpath));
        // Both new files are written beside the old pair first; the pair is replaced only once
        // both exist, so a failed save leaves the old files whole.
        const std::string newmain = target + ".new", newbin = bintarget + ".new";
        const Platform::Bytes mainpiece[] = {{text.data(), text.size()}};
        if (!Platform::ReplaceFile(newmain, mainpiece, 1))
        {
            Print(u"Error: Failed to write \"" + path + u"\"");
            return false;
        }
        if (!ascii)
        {
            const std::shared_ptr<Buffer> bytes = side->data;
            // With no buffer the piece is null with size 0, so the side file is still written, but
            // empty.
            const Platform::Bytes binpiece[] = {{bytes ? bytes->Data() : nullptr, bytes ? std::size_t(bytes->GetSize()) : 0}};
            if (!Platform::ReplaceFile(newbin, binpiece, 1))
            {
                Platform::RemoveFile(newmain);
                Print(u"Error: Failed to write \"" + binpath + u"\"");
                return false;
            }
            if (!Platform::RenameReplace(newbin, bintarget))
            {
                // The rename failed, so both temporary files may still be there and have to go.
                Platform::RemoveFile(newmain);
                Platform::RemoveFile(newbin);
                Print(u"Error: Failed to write \"" + binpath + u"\"");
                return false;
            }
        }
        if (!Platform::RenameReplace(newmain, target))
        {
            Platform::RemoveFile(newmain);
            Print(u"Error: Failed to write \"" + path + u"\"");
            return false;
        }
        // A stale side file goes only once the new scene is in place.
        if (ascii) Platform::RemoveFile(bintarget);
        return true;
    }
}
