// A light's scene-file keys, kept in an object nested in the entity's scene object.
#include <cmath>
#include <string>

#include "Entities/Light.h"
#include "Files/Console.h"

namespace Korvelund
{
    namespace
    {
        // A table keeps integers apart from other numbers, so the type decides which of the two
        // fields holds the value.
        double Number(const lumetra::table& t) { return t.is_integer() ? double(t.integer) : t.number; }

        // Each float is widened to double, so 0.1f goes in as about 0.100000001; narrowing that
        // again gives the same float.
        lumetra::table Array(std::initializer_list<float> values)
        {
            lumetra::table a;
            for (float v : values) a.push_back(lumetra::table(double(v)));
            return a;
        }

        // The entry under the key, null when missing.
        lumetra::table Entry(lumetra::table& object, const char* key)
        {
            // The lookup uses find, so asking for a missing key leaves no empty entry behind in
            // the table.
            auto it = object.find(std::string(key));
            return it == object.end() ? lumetra::table(nullptr) : it->second;
        }

        // An array of exactly n elements (number keys 0 .. n-1 and nothing else).
        bool IsArrayOf(const lumetra::table& t, std::size_t n)
        {
            // With n = 2, a table holding 0, 1 and one named key has three map entries and is
            // refused.
            return t.is_object() && t.map && t.map->size() == n && t.size() == n;
        }

        bool IsNumberArray(lumetra::table t, std::size_t n)
        {
            // The length is checked first, so the loop below asks only for indices that exist.
            if (!IsArrayOf(t, n)) return false;
            for (std::size_t i = 0; i < n; ++i)
                if (!t[i].is_number()) return false;
            return true;
        }

        const char* JsonTypeName(const lumetra::table& t)
        {
            switch (t.type)
            {
            case lumetra::table::TYPE_NULL: return "null";
            case lumetra::table::TYPE_STRING: return "string";
            case lumetra::table::TYPE_BOOLEAN: return "boolean";
            // Arrays and objects share one type value, so is_array has to tell them apart.
            case lumetra::table::TYPE_OBJECT: return t.is_array() ? "array" : "object";
            default: return "number";
            }
        }
    }

    const char* Light::SceneKey() const
    {
        switch (descriptor.lighttype)
        {
        case LIGHT_SPOT: return "spotlight";
        case LIGHT_BOX: return "boxlight";
        case LIGHT_DIRECTIONAL: return "directionallight";
        // A type without a case of its own, such as LIGHT_PROBE, shares the point light's key.
        default: return "pointlight";
        }
    }

    void Light::SaveLightKeys(lumetra::table& object)
    {
        lumetra::table& o = object[SceneKey()];
        // An object already under the key is kept, so entries not written below survive; a value
        // of another type is replaced.
        if (!o.is_object()) o = lumetra::table();
        o["shadowmapsize"] = lumetra::table(GetShadowmapSize());
        o["range"] = Array({range.x, range.y});
        // The descriptor's coneangles hold two angles for a spot light but width and height for a
        // box light, so the light type decides under which name the pair is stored.
        if (descriptor.lighttype == LIGHT_SPOT) o["coneangles"] = Array({descriptor.coneangles.x, descriptor.coneangles.y});
        if (descriptor.lighttype == LIGHT_BOX) o["area"] = Array({descriptor.coneangles.x, descriptor.coneangles.y});
        if (descriptor.lighttype == LIGHT_DIRECTIONAL)
        {
            const Vec4 c = descriptor.cascadedistance;
            o["cascadedistance"] = Array({c.x, c.y, c.z, c.w});
        }
    }

    bool Light::LoadLightKeys(const lumetra::table& source)
    {
        lumetra::table object = source;
        if (!object.is_object() || prefabmember) return true;
        lumetra::table o = Entry(object, SceneKey());
        // A missing nested object is no error: the light keeps its current values and the load
        // goes on.
        if (!o.is_object()) return true;

        if (auto size = Entry(o, "shadowmapsize"); size.is_number())
        {
            // Truncated; values beyond an int are no power of two that fits.
            const double v = std::trunc(Number(size));
            // 1073741824 is 2 to the 30th, the largest power of two an int can hold. The range
            // test also stops a NaN, so the cast to int is defined for what gets through. A stored
            // 512.9 arrives as 512, and 0.5 is dropped as 0.
            if (v > 0.0 && v <= 1073741824.0) SetShadowmapSize(int(v));
        }
        if (auto r = Entry(o, "range"); IsNumberArray(r, 2)) SetRange(float(Number(r[0])), float(Number(r[1])));
        if (auto c = Entry(o, "cascadedistance"); IsNumberArray(c, 4))
            SetShadowCascadeDistance(float(Number(c[0])), float(Number(c[1])), float(Number(c[2])), float(Number(c[3])));
        // The pair goes through the setter and its ordering rule, so a stored (30, 40) ends up as
        // (30, 30).
        if (auto c = Entry(o, "coneangles"); IsNumberArray(c, 2))
            if (auto spot = As<SpotLight>()) spot->SetConeAngles(float(Number(c[0])), float(Number(c[1])));
        // Only the length is checked here, because the elements may be booleans too: [true, 2]
        // gives an area of 1 by 2.
        if (auto a = Entry(o, "area"); IsArrayOf(a, 2))
            if (auto box = As<BoxLight>())
            {
                // Both elements are converted before SetArea is called, so a bad second element
                // leaves the area as it was.
                float v[2];
                for (int i = 0; i < 2; ++i)
                {
                    const lumetra::table e = a[i];
                    if (e.is_boolean())
                        v[i] = e.boolean ? 1.0f : 0.0f;
                    else if (e.is_number())
                        v[i] = float(Number(e));
                    else
                    {
                        Print(std::string("Error: type must be number, but is ") + JsonTypeName(e));
                        return false;
                    }
                }
                box->SetArea(v[0], v[1]);
            }
        return true;
    }
}

namespace Korvelund
{
    bool Light::Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                     std::shared_ptr<Object> extra)
    {
        // The light keys come first, and a failure returns before Entity::Load has read anything.
        if (!LoadLightKeys(object)) return false;
        return Entity::Load(object, side, scene, flags, extra);
    }

    bool Light::Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                     std::shared_ptr<Object> extra)
    {
        if (!object.is_object()) object = lumetra::table();
        SaveLightKeys(object);
        return Entity::Save(object, side, scene, flags, extra);
    }
}
