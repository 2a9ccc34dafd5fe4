// glTF documents built by the tests: buffers, views and accessors over one binary block,
// written as JSON text with a data URI, as JSON text beside a .bin file, or as GLB.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Graphics/Base64.h"

namespace KorvelundTest
{
    class GltfBuilder
    {
    public:
        nlohmann::json doc = {{"asset", {{"version", "2.0"}}}};
        std::string bin;

        template <class T>
        static std::string Bytes(const std::vector<T>& values)
        {
            std::string s(values.size() * sizeof(T), '\0');
            if (!values.empty()) std::memcpy(s.data(), values.data(), s.size());
            return s;
        }

        // A view over the bytes (4-byte aligned in the block); its index.
        int View(const std::string& bytes, int stride = 0)
        {
            while (bin.size() % 4) bin += '\0';
            nlohmann::json v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
            if (stride) v["byteStride"] = stride;
            bin += bytes;
            doc["bufferViews"].push_back(v);
            return int(doc["bufferViews"].size()) - 1;
        }
        int Accessor(int view, int componentType, std::size_t count, const char* type, std::size_t offset = 0)
        {
            nlohmann::json a = {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
            if (offset) a["byteOffset"] = offset;
            doc["accessors"].push_back(a);
            return int(doc["accessors"].size()) - 1;
        }
        int Floats(const std::vector<float>& v, const char* type, int components)
        {
            return Accessor(View(Bytes(v)), 5126, v.size() / std::size_t(components), type);
        }
        int Indices(const std::vector<std::uint32_t>& v) { return Accessor(View(Bytes(v)), 5125, v.size(), "SCALAR"); }
        // A mesh of one primitive; its index.
        int Mesh(const nlohmann::json& primitive)
        {
            doc["meshes"].push_back({{"primitives", {primitive}}});
            return int(doc["meshes"].size()) - 1;
        }
        int Node(const nlohmann::json& node)
        {
            doc["nodes"].push_back(node);
            return int(doc["nodes"].size()) - 1;
        }
        void Scene(const std::vector<int>& roots)
        {
            doc["scenes"] = {{{"nodes", roots}}};
            doc["scene"] = 0;
        }
        // One node with one triangle-list mesh of these positions (and indices when given).
        void Triangles(const std::vector<float>& positions, const std::vector<std::uint32_t>& indices = {})
        {
            nlohmann::json p = {{"attributes", {{"POSITION", Floats(positions, "VEC3", 3)}}}};
            if (!indices.empty()) p["indices"] = Indices(indices);
            Scene({Node({{"mesh", Mesh(p)}})});
        }

        std::string Text()
        {
            nlohmann::json d = doc;
            d["buffers"] = {{{"byteLength", bin.size()}, {"uri", "data:application/octet-stream;base64," +
                                                                      Korvelund::Base64Encode(bin.data(), std::uint32_t(bin.size()))}}};
            return d.dump();
        }
        // JSON text whose buffer is the file uri (the caller writes bin there).
        std::string TextWithFile(const std::string& uri)
        {
            nlohmann::json d = doc;
            d["buffers"] = {{{"byteLength", bin.size()}, {"uri", uri}}};
            return d.dump();
        }
        std::string Glb()
        {
            nlohmann::json d = doc;
            d["buffers"] = {{{"byteLength", bin.size()}}};
            std::string json = d.dump();
            while (json.size() % 4) json += ' ';
            std::string b = bin;
            while (b.size() % 4) b += '\0';
            std::string out = "glTF";
            const auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
            u32(2);
            u32(std::uint32_t(12 + 8 + json.size() + 8 + b.size()));
            u32(std::uint32_t(json.size()));
            u32(0x4E4F534A);
            out += json;
            u32(std::uint32_t(b.size()));
            u32(0x004E4942);
            out += b;
            return out;
        }
    };
}
