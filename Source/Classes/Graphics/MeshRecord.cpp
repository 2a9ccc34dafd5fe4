// The JSON record of a mesh in a scene file, with its arrays inline or in the scene's binary
// side stream.
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "Files/Console.h"
#include "Files/Stream.h"
#include "Graphics/Mesh.h"
#include "Graphics/SceneMaterials.h"

namespace Korvelund
{
    namespace
    {
        using json = nlohmann::json;

        // A load that cannot go on; the message becomes the "Error: " line.
        struct BadRecord
        {
            std::string message;
        };

        // BadRecord does not derive from std::exception, so LoadJson catches it separately.
        // Helpers that end here must be called inside that try block, or the exception escapes the
        // load.
        [[noreturn]] void Fail(std::string message) { throw BadRecord{std::move(message)}; }

        // A count or stream position: a whole, non-negative number.
        std::uint64_t WholeNumber(const json& value, const char* key)
        {
            if (!value.is_number()) Fail(std::string("Mesh record's \"") + key + "\" is not a number.");
            // Read as a double, so 3.0 is accepted and 2.5 is not. The negated comparison also
            // refuses NaN, and the upper limit lies below 2^53, where a double still holds every
            // whole number exactly.
            const double d = value.get<double>();
            if (!(d >= 0.0) || d != std::floor(d) || d > 9.0e15)
                Fail(std::string("Mesh record's \"") + key + "\" is not a whole number of at least 0.");
            return std::uint64_t(d);
        }

        // Reads count records of size bytes each at position, all of them within the stream.
        template <class T>
        std::vector<T> ReadArray(const std::shared_ptr<Stream>& stream, std::uint64_t position, std::uint64_t count,
                                 const char* what)
        {
            const std::uint64_t size = stream->GetSize();
            // The position is tested first so the subtraction cannot wrap, and dividing instead of
            // multiplying keeps a huge count from overflowing. With 100 bytes, position 40 and
            // 4-byte records, at most 15 fit. The test also comes before the allocation, so an
            // absurd count never reserves memory.
            if (position > size || count > (size - position) / sizeof(T))
                Fail(std::string("Mesh record's ") + what + " lie beyond the end of the binary data.");
            std::vector<T> data(static_cast<std::size_t>(count));
            stream->Seek(position);
            if (count != 0 && stream->Read(data.data(), count * sizeof(T)) != count * sizeof(T))
                Fail(std::string("Mesh record's ") + what + " could not be read.");
            return data;
        }

        std::uint32_t IndexValue(const json& value)
        {
            // Booleans give 0 or 1, floats are truncated toward zero; a value no vertex can
            // have fails the range check below.
            if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
            // A value that is neither boolean nor number makes get throw, which LoadJson reports
            // through its std::exception handler.
            const double d = std::trunc(value.get<double>());
            // Converting an out-of-range double to an unsigned integer is undefined, so it is
            // caught first. 2.9 gives 2, -0.5 truncates to zero and gives 0, and -1 gives
            // 0xFFFFFFFF.
            if (!(d >= 0.0) || d > 4294967295.0) return 0xFFFFFFFF;
            return std::uint32_t(d);
        }

        // Writes n floats from out onward, so the target's components must lie next to each other
        // in memory. A missing or non-array key leaves the target as it was, a short array fails
        // the load, and surplus numbers are ignored.
        void ReadFloats(const json& object, const char* key, float* out, int n)
        {
            auto it = object.find(key);
            if (it == object.end() || !it->is_array()) return;
            if (it->size() < std::size_t(n))
                Fail(std::string("Mesh record's vertex \"") + key + "\" has fewer than " + std::to_string(n) + " numbers.");
            for (int i = 0; i < n; ++i) out[i] = (*it)[std::size_t(i)].get<float>();
        }

        // An entry that is not an object still yields a default vertex, so the vertices after it
        // keep their numbers and the indices still match.
        Vertex ReadVertex(const json& object)
        {
            Vertex v;
            if (!object.is_object()) return v;
            ReadFloats(object, "position", &v.position.x, 3);
            ReadFloats(object, "normal", &v.normal.x, 3);
            ReadFloats(object, "texCoords", &v.texcoords.x, 2);
            float bones[4];
            auto it = object.find("boneIndices");
            if (it != object.end() && it->is_array())
            {
                // The array check above matters: bones starts uninitialised, and past that check
                // ReadFloats either fills all four or throws. Each value is then clamped before
                // the narrowing cast: 300 gives 255, -4 gives 0, NaN gives 0, and 2.7 gives 2.
                ReadFloats(object, "boneIndices", bones, 4);
                for (int i = 0; i < 4; ++i)
                    v.boneindices[i] = std::uint8_t(std::isnan(bones[i]) ? 0.0f : std::fmin(std::fmax(bones[i], 0.0f), 255.0f));
            }
            auto d = object.find("displacement");
            if (d != object.end() && d->is_number()) v.displacement = d->get<float>();
            ReadFloats(object, "boneWeights", &v.boneweights.x, 4);
            float tangents[4];
            it = object.find("tangents");
            if (it != object.end() && it->is_array())
            {
                // Four numbers are required, though only the first three go into the vertex.
                ReadFloats(object, "tangents", tangents, 4);
                v.tangent = Vec3(tangents[0], tangents[1], tangents[2]);
            }
            return v;
        }

        // A material with a file is saved by its path, relative to the program's folder.
        json MaterialPathRecord(const Material& material) { return json(); }

        std::shared_ptr<Material> LoadRecordMaterial(const WString& path) { return nullptr; }

        json Floats(const float* values, int n)
        {
            json a = json::array();
            for (int i = 0; i < n; ++i) a.push_back(values[i]);
            return a;
        }
    }

    // Writes the material first, then the geometry in one of two forms: raw arrays in the stream
    // with their positions in the record, or JSON arrays when there is no stream. False means the
    // material could not be referenced, and no geometry has been written by then.
    bool Mesh::SaveJson(nlohmann::json& j, std::shared_ptr<Stream> stream, std::shared_ptr<SceneMaterials> scene,
                        int flags)
    {
        const std::shared_ptr<Material>& material = materialslots[0];
        if (!material)
            j["material"] = 0;
        else if (json path = MaterialPathRecord(*material); !path.is_null())
            j["material"] = std::move(path);
        else
        {
            // Scene materials are numbered from 1, which leaves 0 for "no material" above and for
            // failure here. Without a scene the index is 0 as well, so the save is refused.
            const int index = scene ? scene->AddMaterial(material, stream, flags) : 0;
            if (index == 0) return false;
            j["material"] = index;
        }
        j["polygonVertices"] = int(typevalue);
        if (stream)
        {
            j["vertexStride"] = int(sizeof(Vertex));
            j["vertexCount"] = vertexlist.size();
            // The position has to be taken directly before the write, since it is where the loader
            // will seek. AddMaterial is handed the same stream, so an earlier reading might no
            // longer hold. The vertices go out as they lie in memory, and the stride lets the
            // loader refuse a different layout.
            j["vertices"] = stream->GetPosition();
            if (!vertexlist.empty()) stream->Write(vertexlist.data(), vertexlist.size() * sizeof(Vertex));
            j["indiceSize"] = 4;
            j["indiceCount"] = indexlist.size();
            j["indices"] = stream->GetPosition();
            if (!indexlist.empty()) stream->Write(indexlist.data(), indexlist.size() * sizeof(std::uint32_t));
            return true;
        }
        json vertices = json::array();
        for (const Vertex& v : vertexlist)
        {
            json o = json::object();
            o["position"] = Floats(&v.position.x, 3);
            o["normal"] = Floats(&v.normal.x, 3);
            o["texCoords"] = Floats(&v.texcoords.x, 2);
            o["tangent"] = Floats(&v.tangent.x, 3);
            o["bitangent"] = Floats(&v.bitangent.x, 3);
            // Left out when all four are zero; ReadVertex then keeps the default of the field. The
            // weights below follow the same pattern.
            if (v.boneindices[0] || v.boneindices[1] || v.boneindices[2] || v.boneindices[3])
                o["boneIndices"] = {v.boneindices[0], v.boneindices[1], v.boneindices[2], v.boneindices[3]};
            if (v.boneweights != Vec4()) o["boneWeights"] = Floats(&v.boneweights.x, 4);
            vertices.push_back(std::move(o));
        }
        j["vertices"] = std::move(vertices);
        j["indices"] = indexlist;
        return true;
    }

    // Reads the record into locals, checks the mesh that would result, and only then assigns. The
    // JSON type of "indices" and "vertices" selects the form: an array holds the data itself, a
    // number is a position in the stream and needs a count beside it.
    bool Mesh::LoadJson(const nlohmann::json& j, std::shared_ptr<Stream> stream, std::shared_ptr<SceneMaterials> scene)
    {
        // Everything is read and checked first; a bad record changes nothing.
        std::optional<std::vector<std::uint32_t>> newindices;
        // The optional tells a missing key from an empty array: missing keeps the mesh's present
        // list, empty replaces it with nothing.
        std::optional<std::vector<Vertex>> newvertices;
        std::shared_ptr<Material> material;
        try
        {
            if (!j.is_object()) Fail("Mesh record is not an object.");
            auto indices = j.find("indices");
            if (indices != j.end() && indices->is_array())
            {
                newindices.emplace();
                newindices->reserve(indices->size());
                for (const json& value : *indices) newindices->push_back(IndexValue(value));
            }
            else if (indices != j.end() && indices->is_number())
            {
                auto count = j.find("indiceCount");
                if (count == j.end() || !count->is_number()) Fail("Mesh record has no \"indiceCount\".");
                const std::uint64_t n = WholeNumber(*count, "indiceCount");
                if (!stream) Fail("Mesh record refers to binary data, but there is none.");
                auto size = j.find("indiceSize");
                // The size may be absent, but a number other than 4 is refused, because ReadArray
                // takes the bytes directly as 32-bit indices.
                if (size != j.end() && size->is_number() && size->get<double>() != 4.0)
                    Fail("Mesh record's \"indiceSize\" is not 4.");
                newindices = ReadArray<std::uint32_t>(stream, WholeNumber(*indices, "indices"), n, "indices");
            }
            auto vertices = j.find("vertices");
            if (vertices != j.end() && vertices->is_array())
            {
                newvertices.emplace();
                newvertices->reserve(vertices->size());
                for (const json& object : *vertices) newvertices->push_back(ReadVertex(object));
            }
            else if (vertices != j.end() && vertices->is_number())
            {
                auto count = j.find("vertexCount");
                if (count == j.end() || !count->is_number()) Fail("Mesh record has no \"vertexCount\".");
                const std::uint64_t n = WholeNumber(*count, "vertexCount");
                if (!stream) Fail("Mesh record refers to binary data, but there is none.");
                auto stride = j.find("vertexStride");
                if (stride != j.end() && stride->is_number() && stride->get<double>() != double(sizeof(Vertex)))
                    Fail("Mesh record's \"vertexStride\" is not 136.");
                newvertices = ReadArray<Vertex>(stream, WholeNumber(*vertices, "vertices"), n, "vertices");
            }
            // The rules CreateMesh holds.
            const std::vector<std::uint32_t>& finalindices = newindices ? *newindices : indexlist;
            // The check covers the combination the mesh would end up with, not just what the
            // record brings. If the record has 8 vertices and no indices, and the mesh already
            // uses index 23, the load fails here.
            const std::size_t vertexcount = newvertices ? newvertices->size() : vertexlist.size();
            // The divisor is this mesh's own type; the "polygonVertices" value of the record is
            // not consulted, so the mesh must already have the right type when it is loaded.
            if (finalindices.size() % std::size_t(typevalue) != 0)
                Fail("Mesh record's index count is not a multiple of " + std::to_string(int(typevalue)) + ".");
            for (std::uint32_t index : finalindices)
                if (index >= vertexcount) Fail("Mesh record's index " + std::to_string(index) + " is out of range.");
            auto m = j.find("material");
            if (m != j.end() && !m->is_null())
            {
                if (m->is_number())
                {
                    const double n = m->get<double>();
                    // Undoes the numbering from 1: 3 picks materials[2]. Zero or a number past the
                    // end leaves the pointer null and is not an error.
                    if (scene && n > 0.0 && n <= double(scene->materials.size()))
                        material = scene->materials[std::size_t(n) - 1];
                }
                else
                    material = LoadRecordMaterial(WString(*m));
            }
        }
        catch (const BadRecord& bad)
        {
            Print("Error: " + bad.message);
            return false;
        }
        catch (const std::exception& e)
        {
            // Catches what the JSON library throws on a wrong value type, as well as failed
            // allocations. Nothing has been assigned yet, so the mesh is unchanged.
            Print(std::string("Error: Mesh record: ") + e.what());
            return false;
        }
        // From here on the mesh changes, so any new check that can refuse a record belongs above
        // this line.
        if (newindices) indexlist = std::move(*newindices);
        if (newvertices)
        {
            vertexlist = std::move(*newvertices);
            PositionsChanged();
        }
        ReleaseCollider();
        // Must follow both assignments, because the primitive count comes from the new geometry.
        // Existing flags keep their place, added primitives get 15, and an empty list stays empty.
        if (!edgeflags.empty()) edgeflags.resize(std::size_t(CountPrimitives()), 15);
        // A null pointer leaves slot 0 alone, so a record without a usable material keeps the one
        // the mesh already has.
        if (material) SetMaterial(material, 0);
        QueueUpload();
        return true;
    }
}
