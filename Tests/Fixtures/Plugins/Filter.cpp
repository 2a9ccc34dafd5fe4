// A model plug-in: "reverse" flips each primitive's winding in place; "grow" returns new
// arrays of its own with every vertex twice and a second copy of the indices; "fail" refuses.
// It also loads "TRI1" files as a GMF2 container with one triangle.
#include <cstring>
#include <string>
#include <vector>

#include "PluginSDK/Exports.h"
#include "PluginSDK/Memory.h"
#include "PluginSDK/Model.h"

using namespace Korvelund::PluginSDK;

namespace
{
    // Filters meshes and builds a model, with each result kept in the Context that CreateContext
    // made. FilterMesh either edits the caller's indices in place or points the caller at the
    // context's vectors, and LoadModel returns a pointer into the context's writer. The caller
    // must therefore finish with a result before it reuses the context for the same kind of call
    // or passes it to FreeContext.
    struct Context
    {
        std::vector<std::uint8_t> vertices;
        std::vector<std::uint32_t> indices;
        MemWriter output;
    };
}

KORVELUND_PLUGIN_EXPORT int GetPluginInfo(char* buffer, int capacity)
{
    const std::string info = R"({"plugin": {"title": "Mesh filters", "description": "Filters meshes",
        "loadModelExtensions": [{"extension": "tri,tr1"}, "ignored"], "filter": "reverse;grow"}})";
    std::strncpy(buffer, info.c_str(), static_cast<std::size_t>(capacity));
    return static_cast<int>(info.size());
}

KORVELUND_PLUGIN_EXPORT void* CreateContext() { return new Context; }
KORVELUND_PLUGIN_EXPORT void FreeContext(void* context) { delete static_cast<Context*>(context); }

KORVELUND_PLUGIN_EXPORT int FilterMesh(void* c, const char* filter, void*, void** vertices, int* vertexcount,
                                       std::uint32_t** indices, int* indexcount, int verticesperprimitive)
{
    auto* context = static_cast<Context*>(c);
    std::string name(filter);
    if (name == "reverse")
    {
        // Swapping the first and last index reverses a triangle: 0 1 2 becomes 2 1 0. Indices left
        // over after the last whole primitive stay as they are.
        for (int p = 0; p + verticesperprimitive <= *indexcount; p += verticesperprimitive)
            std::swap((*indices)[p], (*indices)[p + verticesperprimitive - 1]);
        return 1;
    }
    if (name == "grow")
    {
        // Bytes per vertex; the copies below are sized by it, so it must match the caller's vertex
        // layout.
        const std::size_t record = 136;
        auto* v = static_cast<std::uint8_t*>(*vertices);
        context->vertices.assign(v, v + std::size_t(*vertexcount) * record);
        context->vertices.insert(context->vertices.end(), v, v + std::size_t(*vertexcount) * record);
        context->indices.assign(*indices, *indices + *indexcount);
        // The second copy must refer to the second set of vertices, so it is shifted by the old
        // count: with 3 vertices, 0 1 2 becomes 3 4 5. This has to run before the count is
        // doubled.
        for (int i = 0; i < *indexcount; ++i) context->indices.push_back((*indices)[i] + std::uint32_t(*vertexcount));
        *vertices = context->vertices.data();
        *vertexcount *= 2;
        *indices = context->indices.data();
        *indexcount *= 2;
        return 1;
    }
    // An unknown filter name, "fail" included, leaves the mesh and counts untouched.
    return 0;
}

KORVELUND_PLUGIN_EXPORT void* LoadModel(void* c, const void* data, std::uint64_t size, const char16_t*, std::uint64_t* outsize)
{
    auto* context = static_cast<Context*>(c);
    // The size is tested first so that the comparison never reads past a short input.
    if (size < 4 || std::memcmp(data, "TRI1", 4) != 0) return nullptr;
    GMFFile file;
    auto* mesh = new GMFMesh(&file, 3);
    mesh->AddVertex(0, 0, 0, 0, 0, 1, 0, 0);
    mesh->AddVertex(1, 0, 0, 0, 0, 1, 1, 0);
    mesh->AddVertex(0, 1, 0, 0, 0, 1, 0, 1);
    mesh->AddTriangle(0, 1, 2);
    auto* node = new GMFNode(&file, 1);
    node->name = u"triangle";
    node->AddLod()->AddMesh(mesh);
    // The file object is local and ends with this call, so the bytes go to the context's writer,
    // which outlives it.
    file.Save(context->output);
    *outsize = context->output.GetSize();
    return context->output.Data();
}
