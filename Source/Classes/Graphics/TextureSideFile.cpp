/*
 * Turns a texture's JSON side file into clamp bits and an optional filter. The path overload finds
 * and loads the file, then hands the document to the other overload. That one stops at the first
 * missing or wrongly typed object and returns what it has gathered so far.
 */
#include "Graphics/TextureSideFile.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Files/FileSystem.h"
#include "Files/TableFiles.h"

namespace Korvelund
{
    namespace
    {
        int ClampBits(const nlohmann::json& object)
        {
            auto c = object.find("clamp");
            if (c == object.end() || !c->is_array()) return 0;
            int bits = 0;
            // [true, false, true] gives 1 | 4 = 5; elements past the third are ignored.
            for (std::size_t k = 0; k < 3 && k < c->size(); ++k)
                if ((*c)[k].is_boolean() && (*c)[k].get<bool>()) bits |= 1 << k;
            return bits;
        }
    }

    TextureSideFile ReadTextureSideFile(const nlohmann::json& document)
    {
        TextureSideFile file;
        if (!document.is_object()) return file;
        file.clamp = ClampBits(document);
        auto m = document.find("metadata");
        if (m == document.end() || !m->is_object()) return file;
        auto t = m->find("texture");
        if (t == m->end() || !t->is_object()) return file;
        file.textureclamp = ClampBits(*t);
        if (auto f = t->find("filter"); f != t->end() && f->is_number())
        {
            double d = f->get<double>();
            // The range is tested before the cast, since converting an out-of-range double to int
            // is undefined. 2.5 fails the floor test.
            if (std::isfinite(d) && d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d)) file.filter = int(d);
        }
        return file;
    }

    TextureSideFile ReadTextureSideFile(const WString& texturepath)
    {
        if (texturepath.empty()) return {};
        WString meta = texturepath + u".meta";
        if (FileType(meta) != 1) return {};
        return ReadTextureSideFile(LoadJson(meta));
    }
}
