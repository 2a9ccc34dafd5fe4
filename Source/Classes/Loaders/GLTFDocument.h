// The records of one glTF document as read from its JSON, and the state of one load: the
// buffers' bytes, the collected messages and the failure flag.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/Table.h"
#include "Core/WString.h"
#include "Math/Mat4.h"

namespace Korvelund
{
    class Buffer;
    class Entity;
    class Material;
    class Mesh;
    class Model;
    class ModelBase;
    class Stream;
    class Texture;
}

namespace Korvelund::Core
{
    struct GLTFModelLoader;

    struct GLTFBuffer
    {
        std::uint64_t byteLength = 0;
        std::string uri;
        // The bytes, read on first use.
        bool opened = false;
        std::shared_ptr<Buffer> bytes;
        std::string decoded;
        const std::uint8_t* data = nullptr;
        std::uint64_t size = 0;
    };

    struct GLTFBufferView
    {
        int buffer = -1;
        int target = -1;
        int byteStride = -1;
        std::uint64_t byteLength = 0;
        std::uint64_t byteOffset = 0;
    };

    struct GLTFAccessor
    {
        int bufferView = -1;
        std::uint64_t byteOffset = 0;
        int componentType = 0;
        std::int64_t count = 0;
        std::string type;
    };

    struct GLTFScene
    {
        std::string name;
        std::vector<int> nodes;
    };

    struct GLTFImage
    {
        int bufferView = -1;
        std::string mimeType;
        std::string uri;
        bool tried = false;
        std::shared_ptr<Texture> texture;
    };

    struct GLTFSampler
    {
        int wrapS = -1, wrapT = -1, magFilter = -1, minFilter = -1;
    };

    struct GLTFTexture
    {
        bool tried = false;
        std::shared_ptr<Texture> texture;
        lumetra::table extras = nullptr;
        int sampler = -1;
        int source = -1;
        int alternateSource = -1;
        WString name;
    };

    struct GLTFMaterial
    {
        lumetra::table extras = nullptr;
        bool tessellation = false, shadow = true, pickmode = true;
        WString shaderfamily;
        float displacementStrength = 0.1f, displacementOffset = 0.0f;
        int displacementTexture = -1;
        bool unlit = false, specularGlossiness = false;
        float baseColorFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float metallicFactor = 1.0f, roughnessFactor = 1.0f;
        int baseColorTexture = -1, metallicRoughnessTexture = -1;
        float diffuseFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        int diffuseTexture = -1, specularGlossinessTexture = -1;
        float specularFactor[3] = {1.0f, 1.0f, 1.0f};
        float glossinessFactor = 1.0f;
        std::string name;
        float emissiveFactor[3] = {0.0f, 0.0f, 0.0f};
        std::string alphaMode = "OPAQUE";
        bool doubleSided = false;
        float alphaCutoff = 0.5f;
        int normalTexture = -1, emissiveTexture = -1, occlusionTexture = -1;
    };

    struct GLTFPrimitive
    {
        int indices = -1;
        int quads = 0;
        int material = -1;
        // 0 points, 1 lines, 2 line loop, 3 line strip, 4 triangles, 5 strip, 6 fan.
        int mode = 4;
        std::map<std::string, int> attributes;
        // As read, and its mirrored copy (made when a node with a negative determinant uses it).
        std::shared_ptr<Mesh> meshes[2];
        bool inuse[2] = {false, false};
        int dracoView = -1;
    };

    struct GLTFMesh
    {
        std::string name;
        std::vector<GLTFPrimitive> primitives;
    };

    struct GLTFNode
    {
        lumetra::table extras = nullptr;
        std::string name;
        int mesh = -1;
        int skin = -1;
        std::vector<int> children;
        float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        bool hasRotation = false;
        float translation[3] = {0.0f, 0.0f, 0.0f};
        bool hasTranslation = false;
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        bool hasMatrix = false;
        float scale[3] = {1.0f, 1.0f, 1.0f};
        bool hasScale = false;
    };

    struct GLTFSkin
    {
        int inverseBindMatrices = -1;
        std::vector<int> joints;
        std::vector<Mat4> matrices;
    };

    struct GLTFChannel
    {
        int sampler = -1;
        int node = -1;
        std::string path;
    };

    struct GLTFAnimationSampler
    {
        int input = -1;
        int output = -1;
        std::string interpolation = "LINEAR";
    };

    struct GLTFAnimation
    {
        std::string name;
        std::vector<GLTFChannel> channels;
        std::vector<GLTFAnimationSampler> samplers;
    };

    struct GLTFAsset
    {
        std::string version, copyright, generator;
    };

    struct GLTFDocument
    {
        WString path;
        Mat4 rootmatrix;
        // Which node each model was made from.
        std::map<const Entity*, std::pair<std::shared_ptr<Entity>, int>> nodemap;
        // GLB: where the binary chunk's data begins in the stream, and its length.
        std::uint64_t binaryOffset = 0;
        std::uint64_t binaryLength = 0;
        bool binary = false;
        int defaultScene = 0;
        GLTFAsset asset;
        std::set<const Mesh*> remapped;
        std::vector<GLTFBuffer> buffers;
        std::vector<GLTFBufferView> bufferViews;
        std::vector<GLTFAccessor> accessors;
        std::vector<GLTFMesh> meshes;
        std::vector<GLTFNode> nodes;
        std::vector<GLTFScene> scenes;
        std::vector<GLTFMaterial> materials;
        std::vector<GLTFSampler> samplers;
        std::vector<GLTFImage> images;
        std::vector<GLTFTexture> textures;
        std::vector<GLTFAnimation> animations;
        std::vector<GLTFSkin> skins;
        // The engine materials, by glTF material index.
        std::vector<std::shared_ptr<Material>> materialobjects;
    };

    // One accessor's elements in memory, checked against its view and buffer.
    struct GLTFAccessorData
    {
        const std::uint8_t* data = nullptr;
        std::uint64_t stride = 0;
        int components = 0;
        int componentType = 0;
        int componentSize = 0;
        std::int64_t count = 0;
    };

    struct GLTFLoad
    {
        GLTFModelLoader* loader = nullptr;
        GLTFDocument doc;
        std::shared_ptr<Stream> stream;
        std::shared_ptr<ModelBase> base;
        int flags = 0;
        // Texts printed once each, in order, at the end of a successful load.
        std::set<WString> messages;
        // Buffer files by path, read once per load.
        std::map<WString, std::shared_ptr<Buffer>> files;
        // The nodes already made (a node may appear once in the hierarchy).
        std::vector<char> visited;
        // Set by the first error that fails the load.
        bool failed = false;

        // Prints the line unless the load is quiet.
        void Say(const std::string& text) const;
        // Prints the line and fails the load.
        void Fail(const std::string& text);
        void Collect(const std::string& text);

        // The buffer's bytes (null, with the load failed, when they cannot be had).
        const GLTFBuffer* BufferBytes(int index);
        // The bytes of a buffer view, checked against its buffer.
        bool ViewBytes(int view, const std::uint8_t*& data, std::uint64_t& size);
        // The accessor's elements: (count - 1) * stride + element size bytes, inside its view.
        // False, with its "Error: " line, for a bad accessor; unknown component types are only
        // reported (the caller skips the attribute) and do not fail the load.
        bool Access(int accessor, GLTFAccessorData& out);
    };

    // Element k's components as integers and as floats (normalised integers); components the
    // type does not have keep their values.
    void DecodeElement(const GLTFAccessorData& a, std::int64_t k, std::int32_t i[4], float f[4]);
    // %XX sequences decoded to their bytes.
    std::string PercentDecode(const std::string& uri);
    // The JSON helpers the readers share.
    const lumetra::table* Member(const lumetra::table& object, const char* key);
    const lumetra::table* Element(const lumetra::table& array, std::size_t k);
    std::size_t Elements(const lumetra::table* array);
    bool UnsignedInt(const lumetra::table* v, int& out);
    bool Number(const lumetra::table* v, float& out);
    bool Text(const lumetra::table* v, std::string& out);
    bool Boolean(const lumetra::table* v, bool& out);
    bool IsObject(const lumetra::table* v);

    // The readers of the parts of a document, in the order a load calls them.
    void ReadMaterials(GLTFLoad& load, const lumetra::table& root);
    void ReadMeshes(GLTFLoad& load, const lumetra::table& root);
    void ReadNodes(GLTFLoad& load, const lumetra::table& root);
    void ReadSkins(GLTFLoad& load, const lumetra::table& root);
    void ReadAnimations(GLTFLoad& load, const lumetra::table& root);
    void ReadInverseBindMatrices(GLTFLoad& load);
    void MakeMaterials(GLTFLoad& load);
    bool MakeMeshes(GLTFLoad& load);
    void AddEmbeddedTextures(GLTFLoad& load);
    void BuildSkeleton(GLTFLoad& load, const std::shared_ptr<Model>& model);
}
