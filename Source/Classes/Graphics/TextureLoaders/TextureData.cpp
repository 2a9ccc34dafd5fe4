#include "Graphics/TextureLoaders/TextureData.h"

#include <nlohmann/json.hpp>

#include "Files/FileSystem.h"
#include "Files/TableFiles.h"

namespace Korvelund::Core
{
    void ApplyTextureSideFile(const WString& path, int& clamp, int& filter)
    {
        if (path.empty()) return;
        WString meta = path + u".meta";
        if (FileType(meta) != 1) return;
        nlohmann::json document = LoadJson(meta);
        if (!document.is_object()) return;
        const nlohmann::json* keys = &document;
        if (auto m = document.find("metadata"); m != document.end() && m->is_object())
            if (auto t = m->find("texture"); t != m->end() && t->is_object()) keys = &*t;
        auto integer = [](const nlohmann::json& v, int& out) {
            if (!v.is_number()) return;
            double d = v.get<double>();
            if (d >= -2147483648.0 && d <= 2147483647.0) out = int(d);
        };
        if (auto c = keys->find("clamp"); c != keys->end() && c->is_array())
        {
            int bits = 0;
            for (std::size_t k = 0; k < 3 && k < c->size(); ++k)
                if ((*c)[k].is_boolean() && (*c)[k].get<bool>()) bits |= 1 << k;
            clamp |= bits;
        }
        if (auto c = keys->find("clampmode"); c != keys->end()) integer(*c, clamp);
        if (auto f = keys->find("filter"); f != keys->end()) integer(*f, filter);
    }
}
