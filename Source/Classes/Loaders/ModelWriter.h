// Writes a model and its entity tree as the engine's own model file (version 304), with a
// JSON side file (path + ".meta") that lists the material files the model refers to.
//
// The file is assembled in memory and written only when the whole tree could be written, so
// a refused model leaves an existing file as it was. The skeleton's bones are numbered depth
// first from 0 and every vertex names its bone by the new number. Materials that have no file
// yet are saved beside the model (path-less ones under their name or a generated one); files
// that exist, and paths inside packages, are never written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"

namespace Korvelund
{
    class Bone;
    class Entity;
    class Material;
    class Mesh;
    class Model;
}

namespace Korvelund::Core
{
    class ModelWriter : public Object
    {
    public:
        // The bytes of the file being written.
        class Output
        {
        public:
            void Int(std::int32_t v) { Raw(&v, 4); }
            void Float(float v) { Raw(&v, 4); }
            void Short(std::uint16_t v) { Raw(&v, 2); }
            void Byte(std::uint8_t v) { bytes.push_back(v); }
            void Tag(const char* tag) { Raw(tag, 4); }
            void Text(const std::string& s)
            {
                Int(std::int32_t(s.size()));
                Raw(s.data(), s.size());
            }
            void Raw(const void* p, std::size_t n)
            {
                if (n == 0) return;
                const auto* b = static_cast<const std::uint8_t*>(p);
                bytes.insert(bytes.end(), b, b + n);
            }
            void PutInt(std::size_t at, std::int32_t v)
            {
                for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(std::uint32_t(v) >> (8 * i));
            }
            std::vector<std::uint8_t> bytes;
        };

        ModelWriter() = default;

        // Writes the file and its side file; true when the model file was written completely.
        // A refused model prints its "Error: " line and leaves the file and the side file alone.
        bool Save(const std::shared_ptr<Model>& model, const WString& path, int flags);
        // The file's bytes for a model saved at the path (whose folder "./" material paths are
        // relative to); false after an "Error: " line. Nothing is written to disk.
        bool WriteHeader(const std::shared_ptr<Model>& model, const WString& path, Output& out, int flags);
        bool WriteNode(const std::shared_ptr<Model>& root, const std::shared_ptr<Entity>& e, Output& out, int flags);
        bool WriteBones(const std::shared_ptr<Bone>& b, Output& out, int flags);
        void AssignBoneIds(const std::shared_ptr<Bone>& b);

        // The material file names of materials with a path, in order; listed in the side file.
        std::set<WString> materialfiles;
        // The number the file gives each bone, and the bones in that order.
        std::map<const Bone*, int> bonemap;
        std::vector<std::shared_ptr<Bone>> bonelist;
        // The file made for each nameless, path-less material.
        std::map<const Material*, WString> generatednames;
        // Materials to save once the model file is written, and where.
        std::vector<std::pair<std::shared_ptr<Material>, WString>> materialsaves;

    private:
        bool WriteMesh(const std::shared_ptr<Model>& m, const std::shared_ptr<Mesh>& h, Output& out, int flags);
        WString MaterialString(const std::shared_ptr<Material>& a);
        // The model file's absolute path.
        WString target;
    };
}
