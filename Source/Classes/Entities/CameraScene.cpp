// A camera's scene-file keys and its debug table.
#include <string>

#include "Entities/Camera.h"
#include "Files/Console.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        using lumetra::table;

        // An integer value sits in a field of its own, so reading number alone would miss a key
        // written as 70 rather than 70.0.
        double Number(const table& t) { return t.is_integer() ? double(t.integer) : t.number; }

        // A missing key gives a null table, so the callers' type tests fail and the camera keeps
        // its current setting.
        table Entry(const table& object, const char* key)
        {
            table o = object;
            auto it = o.find(std::string(key));
            return it == o.end() ? table(nullptr) : it->second;
        }

        // An array of exactly n elements.
        bool IsArrayOf(const table& t, std::size_t n) { return t.is_object() && t.map && t.map->size() == n && t.size() == n; }

        // Arrays and objects share one type tag, so is_array tells them apart. Whatever has no
        // case of its own is reported as a number.
        const char* TypeName(const table& t)
        {
            switch (t.type)
            {
            case table::TYPE_NULL: return "null";
            case table::TYPE_STRING: return "string";
            case table::TYPE_BOOLEAN: return "boolean";
            case table::TYPE_OBJECT: return t.is_array() ? "array" : "object";
            default: return "number";
            }
        }

        // The n numbers of the array; false with an "Error: " line naming the key for an element
        // that is not a number.
        bool Numbers(table a, std::size_t n, const char* key, float* out)
        {
            // Elements before a bad one are already in out when this returns false, so the caller
            // must not use the buffer then.
            for (std::size_t i = 0; i < n; ++i)
            {
                const table e = a[i];
                if (!e.is_number())
                {
                    Print(std::string("Error: Failed to load entity key \"camera.") + key + "\": type must be number, but is " +
                          TypeName(e));
                    return false;
                }
                out[i] = float(Number(e));
            }
            return true;
        }

        // Values are widened to double, the form in which Save also stores the field of view.
        table Array(std::initializer_list<float> values)
        {
            table a;
            for (float v : values) a.push_back(table(double(v)));
            return a;
        }
    }

    bool Camera::Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                      std::shared_ptr<Object> extra)
    {
        // Anything that is not an object is replaced by an empty table, here and for the "camera"
        // key below. An existing "camera" object keeps its other keys.
        if (!object.is_object()) object = table();
        table& o = object["camera"];
        if (!o.is_object()) o = table();
        o["fov"] = table(double(GetFov()));
        o["range"] = Array({range.x, range.y});
        o["clearmode"] = table(GetClearMode());
        // Three components are written; Load passes 1 as the alpha.
        o["clearcolor"] = Array({clearcolor.x, clearcolor.y, clearcolor.z});
        return Entity::Save(object, side, scene, flags, extra);
    }

    bool Camera::Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                      std::shared_ptr<Object> extra)
    {
        // A prefab member skips the camera keys but still goes through Entity::Load below.
        if (object.is_object() && !prefabmember)
        {
            if (const table o = Entry(object, "camera"); o.is_object())
            {
                // A missing range or one of the wrong length is skipped silently. With the right
                // length but a non-number inside, loading stops with false before Entity::Load
                // runs.
                if (const table r = Entry(o, "range"); IsArrayOf(r, 2))
                {
                    float v[2];
                    if (!Numbers(r, 2, "range", v)) return false;
                    SetRange(v[0], v[1]);
                }
                if (const table c = Entry(o, "clearcolor"); IsArrayOf(c, 3))
                {
                    float v[3];
                    // A failure here leaves a range read above in force, since SetRange has
                    // already run.
                    if (!Numbers(c, 3, "clearcolor", v)) return false;
                    SetClearColor(v[0], v[1], v[2], 1.0f);
                }
                if (const table f = Entry(o, "fov"); f.is_number()) SetFov(float(Number(f)));
                // The upper bound is the largest 32-bit int, so the cast below keeps the value:
                // 2147483647 is accepted, while 2147483648 and -1 are ignored.
                if (const table m = Entry(o, "clearmode"); m.is_integer() && m.integer >= 0 && m.integer <= 0x7FFFFFFF)
                    SetClearMode(int(m.integer));
            }
        }
        return Entity::Load(object, side, scene, flags, extra);
    }

    Lua::Table Camera::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Entity::debug(ts);
        t.Set("zoom", zoom);
        t.Set("range", Vec2(range));
        t.Set("viewport", iVec4(viewport));
        t.Set("fogrange", Vec2(fogrange));
        t.Set("fogangle", Vec2(fogangle));
        t.Set("fogcolor", Vec4(fogcolor));
        t.Set("fogmode", bool(fogmode));
        return t;
    }
}
