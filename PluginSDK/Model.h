// The GMF2 model container: textures, materials, meshes and a node tree with a JSON header,
// serialised through a MemWriter and read back through a MemReader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PluginSDK/Texture.h"

namespace Korvelund::PluginSDK
{
    class MemReader;
    class MemWriter;
    class GMFFile;

    constexpr std::int32_t GMFVersion = 200;
    // The deepest nesting of arrays and objects a container's JSON header may have.
    constexpr int GMFHeaderDepth = 128;

    // 116 bytes, the layout of the vertex array in memory and in the container.
    struct GMFVertex
    {
        float position[3] = {};
        float unused[4] = {};
        float texcoords[4] = {};
        float normal[3] = {};
        float displacement = 0;
        float tangent[3] = {};
        float bitangent[3] = {};
        float boneweights[4] = {};
        std::uint8_t boneindices[4] = {};
        float extra[3] = {};
    };
    static_assert(sizeof(GMFVertex) == 116);

    struct GMFMaterial
    {
        explicit GMFMaterial(GMFFile* file);
        ~GMFMaterial();

        std::u16string path;
        std::string text;
        // An optional material file; freed by the container only when Load allocated it.
        void* data = nullptr;
        std::uint64_t size = 0;
        std::int32_t index = -1;
        nlohmann::json properties;
        bool owned = false;
    };

    struct GMFMesh
    {
        GMFMesh(GMFFile* file, int verticesperprimitive);

        // The new vertex's 0-based number; its other fields are 0.
        int AddVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v, float displacement = 0);
        // Each gives (index count / vertices per primitive) - 1.
        int AddLine(std::uint32_t a, std::uint32_t b);
        int AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
        int AddQuad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
        void SetMaterial(const GMFMaterial* material);
        // False without vertices (the bounds stay).
        bool UpdateBounds();
        // False unless triangles or quads and set 0 or 1.
        bool UpdateTangents(int set);
        const float* GetNormal(int vertex) const { return vertices[static_cast<std::size_t>(vertex)].normal; }

        std::int32_t index = 0;
        std::int32_t verticesperprimitive = 3;
        std::int32_t reserved = 4;
        // Minimum, maximum, centre and size (x, y, z each), radius.
        float bounds[13] = {};
        std::int32_t material = 0;
        std::u16string name;
        std::vector<GMFVertex> vertices;
        std::vector<std::uint32_t> indices;
        std::string text;
    };

    struct GMFLod
    {
        explicit GMFLod(GMFFile* file) : file(file) {}
        void AddMesh(const GMFMesh* mesh) { meshes.push_back(mesh ? mesh->index : 0); }

        GMFFile* file;
        std::vector<std::int32_t> meshes;
    };

    struct GMFNode
    {
        GMFNode(GMFFile* file, int kind);
        ~GMFNode();

        void SetPosition(float x, float y, float z) { SetPosition(double(x), double(y), double(z)); }
        void SetPosition(double x, double y, double z);
        void SetRotation(float pitch, float yaw, float roll);
        void SetRotation(float x, float y, float z, float w);
        void SetScale(double x, double y, double z);
        void SetMatrix(const float m[16]);
        void SetMatrix(const double m[16]);
        void SetColor(float r, float g, float b, float a);
        void SetParent(const GMFNode* node) { parent = node ? node->index : 0; }
        // Kind 1 only; null for the others.
        GMFLod* AddLod();

        GMFFile* file;
        std::int32_t kind = 0;
        std::int32_t index = 0;
        std::int32_t flags = 0; // 1 position, 2 angles, 4 quaternion, 8 scale, 16 matrix
        std::int32_t parent = 0;
        double position[3] = {0, 0, 0};
        float rotation[3] = {0, 0, 0};
        float quaternion[4] = {0, 0, 0, 1};
        double scale[3] = {1, 1, 1};
        double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float color[4] = {1, 1, 1, 1};
        nlohmann::json properties;
        std::u16string name;
        std::vector<GMFLod*> lods;
    };

    class GMFFile
    {
    public:
        GMFFile();
        GMFFile(const GMFFile&) = delete;
        GMFFile& operator=(const GMFFile&) = delete;
        ~GMFFile();

        // Deletes every node, mesh and material.
        void Clear();
        GTFTexture* AddTexture(const GTFTexture& texture);

        // Bit 1 of flags empties each mesh's arrays once it is written. False only when
        // the writer throws (its C-string error propagates).
        bool Save(MemWriter& writer, int flags = 0);
        bool Save(const std::string& path, int flags = 0);
        bool Save(const std::u16string& path, int flags = 0);
        // False for another magic or version, a header that is not JSON (or nested deeper than
        // GMFHeaderDepth), or a record that
        // claims more than the image holds or overlaps the next one. Texture addresses are
        // kept only when trusted (the image came from this process); from file bytes they
        // are null.
        bool Load(MemReader& reader, const std::u16string& = {}, const std::u16string& = {}, bool trustaddresses = false);

        std::int32_t version = GMFVersion;
        std::vector<GTFTexture> textures;
        std::vector<GMFMaterial*> materials;
        std::vector<GMFMesh*> meshes;
        std::vector<GMFNode*> nodes;
        nlohmann::json header;
    };
}
