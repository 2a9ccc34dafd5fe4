// Model::Save: glTF and GLB through the entity's glTF writer, the engine's own file through the
// installed writer, Wavefront OBJ with MTL written here, and any other extension through a
// plug-in that lists it.
#include <atomic>
#include <charconv>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>

#include "Assets/Asset.h"
#include "Core/Buffer.h"
#include "Core/Table.h"
#include "Engine/Loader.h"
#include "Engine/Plugin.h"
#include "Entities/Model.h"
#include "Files/BufferStream.h"
#include "Files/Console.h"
#include "Files/FileOperations.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Texture.h"
#include "Platform/FileSystem.h"

namespace Korvelund
{
    namespace
    {
        // Null until SetNativeModelWriter stores a writer; Model::Save loads it for the mdl
        // extension. Being atomic, it can be installed on one thread while another saves.
        std::atomic<NativeModelWriter> nativewriter{nullptr};

        constexpr const char* MakerAddress = "https://korvelund.org";

        // Six significant digits in the classic form whatever the process locale says.
        void Number(std::string& out, float v)
        {
            char buffer[32];
            // The general form with six digits gives 0.1 for 0.1f and 1.23457e+06 for 1234567. The
            // longest results, such as -1.23457e-05, take about a dozen characters, so the buffer
            // can't overflow and the error code goes unchecked. to_chars writes no terminator,
            // hence the append up to result.ptr.
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
            out.append(buffer, result.ptr);
        }

        void Line(std::string& out, const std::string& text)
        {
            out += text;
            out += "\r\n";
        }

        // A line of a key and its numbers, each after one space.
        void NumberLine(std::string& out, const char* key, std::initializer_list<float> values)
        {
            out += key;
            for (float v : values)
            {
                out += ' ';
                Number(out, v);
            }
            out += "\r\n";
        }

        void Header(std::string& out)
        {
            Line(out, "# Exported from Morva Engine");
            // The second line's own text ends with a line feed.
            out += "# ";
            out += MakerAddress;
            out += "\n\r\n";
        }

        // OBJ and MTL split their lines at spaces, so a material called "Red Paint" is written as
        // RedPaint. The result can be empty, which the caller must handle.
        std::string NoSpaces(const WString& text)
        {
            std::string s = text.Trim().ToLatin1String();
            std::erase(s, ' ');
            return s;
        }

        // Both texts go to new files beside their targets, which replace the old ones only once
        // both are written.
        bool WritePair(const WString& objpath, const std::string& obj, const WString& mtlpath, const std::string& mtl,
                       bool withmtl)
        {
            const std::string objtarget = ToNativePath(RealPath(objpath));
            // Without a material library this stays empty, and mtlnew is then just ".new"; every
            // use of either is guarded by withmtl.
            const std::string mtltarget = withmtl ? ToNativePath(RealPath(mtlpath)) : std::string();
            const std::string objnew = objtarget + ".new", mtlnew = mtltarget + ".new";
            if (withmtl)
            {
                const Platform::Bytes piece[] = {{mtl.data(), mtl.size()}};
                if (!Platform::ReplaceFile(mtlnew, piece, 1)) return false;
            }
            const Platform::Bytes piece[] = {{obj.data(), obj.size()}};
            if (!Platform::ReplaceFile(objnew, piece, 1))
            {
                // The material text was already written under its temporary name, so it is removed
                // again and both targets stay as they were.
                if (withmtl) Platform::RemoveFile(mtlnew);
                return false;
            }
            // The material library moves into place first, so a new OBJ never appears before the
            // library that its mtllib line names.
            if (withmtl && !Platform::RenameReplace(mtlnew, mtltarget))
            {
                Platform::RemoveFile(mtlnew);
                Platform::RemoveFile(objnew);
                return false;
            }
            if (!Platform::RenameReplace(objnew, objtarget))
            {
                Platform::RemoveFile(objnew);
                return false;
            }
            return true;
        }

        // Works on an instance outside any world, so collapsing leaves the caller's model as it
        // was. The result is null when the instance is not a Model, and callers must test for
        // that.
        std::shared_ptr<Model> CollapsedInstance(Model& model)
        {
            // No start calls: the export must not run the model's scripts.
            auto c = std::dynamic_pointer_cast<Model>(model.Instantiate(nullptr, true, false));
            if (c) c->Collapse();
            return c;
        }

        // The key may hold one string or an array of strings; entries of other types are skipped.
        // The comparison is exact and ext arrives in lower case without a dot, so a plug-in has to
        // list "abc", not ".abc" or "ABC".
        bool ListsExtension(const nlohmann::json& info, const std::string& ext)
        {
            if (!info.is_object()) return false;
            const auto it = info.find("saveModelExtensions");
            if (it == info.end()) return false;
            if (it->is_string()) return it->get<std::string>() == ext;
            if (!it->is_array()) return false;
            for (const auto& e : *it)
                if (e.is_string() && e.get<std::string>() == ext) return true;
            return false;
        }
    }

    void SetNativeModelWriter(NativeModelWriter writer) { nativewriter.store(writer); }

    // The extension alone picks the route. SAVE_QUIET silences the console messages but does not
    // change the result, and extra reaches only the plug-in route, through the scene overload of
    // Save.
    bool Model::Save(const WString& path, int flags, std::shared_ptr<Object> extra)
    {
        const bool quiet = (flags & SAVE_QUIET) != 0;
        if (!quiet) Print(u"Saving model \"" + RealPath(path).Replace(CurrentDir() + u"/", u"") + u"\"");
        // Lower case here lets "Chair.OBJ" and "chair.obj" take the same route.
        const std::string ext = ExtractExt(path).Lower().ToLatin1String();
        // shared_from_this throws unless a shared_ptr already owns the model, so a model on the
        // stack can't be saved.
        auto self = std::static_pointer_cast<Model>(shared_from_this());

        if (ext == "glb" || ext == "gltf") return SaveGltf(path, flags);

        if (ext == "mdl")
        {
            // The writer installs itself with the engine's loaders.
            Core::LoaderRegistry::Get();
            // Loaded once into a local, so the null test and the call use the same pointer even if
            // another writer is stored in between.
            const NativeModelWriter writer = nativewriter.load();
            if (!writer)
            {
                if (!quiet) Print(WString(u"Error: No model writer for file extension mdl."));
                return false;
            }
            return writer(self, path, flags);
        }

        if (ext == "obj")
        {
            if (lods.empty()) return false;
            // Must outlive the rest of this branch: meshes refers into its first level of detail,
            // and names is keyed by raw pointers to materials that its meshes hold.
            const auto c = CollapsedInstance(*this);
            if (!c || c->CountLods() == 0) return false;
            const WString mtlpath = StripExt(path) + u".mtl";
            std::string obj, mtl;
            bool withmtl = false;
            // Room for the usual line lengths, so that the text seldom moves while it grows.
            std::size_t expected = 256;
            // A guess of 80 characters per vertex and 24 per index: 1000 vertices and 3000 indices
            // reserve 256 + 80000 + 72000 = 152256. A wrong guess costs only a reallocation.
            for (const auto& mesh : c->GetLod(0)->GetMeshes())
                if (mesh) expected += mesh->vertices.size() * 80 + mesh->indices.size() * 24;
            obj.reserve(expected);
            Header(obj);
            std::map<const Material*, std::string> names;
            const auto& meshes = c->GetLod(0)->GetMeshes();
            // The first pass writes all the materials and the mtllib line, so that line stands
            // before the first object and every name is known when the second pass writes usemtl.
            for (const auto& mesh : meshes)
            {
                const auto material = mesh ? mesh->GetMaterial(0) : nullptr;
                // Meshes that share a material share one newmtl entry.
                if (!material || names.count(material.get())) continue;
                // Runs for the first material only. A model without materials gets neither an
                // mtllib line nor an MTL file.
                if (!withmtl)
                {
                    withmtl = true;
                    Header(mtl);
                    Line(mtl, "newmtl default");
                    // Names the library without its directory, as both files lie side by side:
                    // saving out/chair.obj writes out/chair.mtl and refers to chair.mtl.
                    Line(obj, "mtllib " + StripAll(path).ToLatin1String() + ".mtl");
                }
                std::string name = NoSpaces(material->name);
                if (name.empty()) name = NoSpaces(StripAll(material->GetPath()));
                // The material's own name comes first, then its file name, then a number: with two
                // materials already in the map, this one becomes material3.
                if (name.empty()) name = "material" + std::to_string(names.size() + 1);
                Line(mtl, "newmtl " + name);
                const Vec4 color = material->GetColor();
                // White is left out, and so is an alpha of 1 below; an entry may therefore consist
                // of its newmtl line alone.
                if (color.x != 1.0f || color.y != 1.0f || color.z != 1.0f)
                {
                    NumberLine(mtl, "Kd", {color.x, color.y, color.z});
                }
                if (color.w != 1.0f)
                    NumberLine(mtl, "d", {color.w});
                static constexpr const char* keywords[] = {"map_Kd", "map_Bump"};
                for (int slot = 0; slot < 2; ++slot)
                {
                    const auto texture = material->GetTexture(slot);
                    if (!texture) continue;
                    const WString source = texture->GetPath();
                    const WString file = StripDir(source);
                    if (file.empty()) continue;
                    const WString beside = ExtractDir(path) + u"/" + file;
                    // A file already beside the OBJ is used as it is and not overwritten. If the
                    // copy fails, the map line is dropped and the export goes on, so the MTL does
                    // not name a texture that could not be put there.
                    if (FileType(beside) == 1 || CopyFile(source, beside))
                        Line(mtl, std::string(keywords[slot]) + " " + file.ToLatin1String());
                }
                names[material.get()] = name;
            }
            // Vertices written by the earlier meshes. OBJ numbers vertices through the whole file,
            // while each mesh's indices start at zero.
            std::size_t base = 0;
            // Counts only the meshes that exist, so a null entry leaves no gap in the object
            // names.
            int k = 0;
            for (const auto& mesh : meshes)
            {
                if (!mesh) continue;
                ++k;
                Line(obj, "o Mesh" + std::to_string(k));
                const auto material = mesh->GetMaterial(0);
                if (material) Line(obj, "usemtl " + names[material.get()]);
                else if (withmtl) Line(obj, "usemtl default");
                const int count = mesh->CountVertices();
                for (int v = 0; v < count; ++v)
                {
                    const Vec3 p = mesh->GetVertexPosition(std::uint32_t(v));
                    // Negating x mirrors the model, which switches its handedness. The normals
                    // below need the same change or they would no longer match the surface.
                    NumberLine(obj, "v", {-p.x, p.y, p.z});
                }
                for (int v = 0; v < count; ++v)
                {
                    const Vec3 n = mesh->GetVertexNormal(std::uint32_t(v));
                    NumberLine(obj, "vn", {-n.x, n.y, n.z});
                }
                for (int v = 0; v < count; ++v)
                {
                    const Vec2 t = mesh->GetVertexTexCoords(std::uint32_t(v), 0);
                    // Flips the vertical texture axis, since OBJ counts it from the bottom of the
                    // image: 0.25 becomes 0.75.
                    NumberLine(obj, "vt", {t.x, 1.0f - t.y});
                }
                // The mesh type's value doubles as the number of corners per face. Other types
                // write their vertices but no faces.
                const int corners = int(mesh->type);
                if (corners == MESH_TRIANGLES || corners == MESH_QUADS)
                {
                    const int primitives = mesh->CountPrimitives();
                    const auto& indices = mesh->indices;
                    for (int p = 0; p < primitives; ++p)
                    {
                        obj += 'f';
                        for (int j = 0; j < corners; ++j)
                        {
                            // Triangles reversed, quads in their own order: both face out with x mirrored.
                            const int corner = corners == MESH_TRIANGLES ? 2 - j : j;
                            char digits[24];
                            // Adds one because OBJ counts from 1, then the earlier meshes'
                            // vertices: index 0 of a second mesh, after a first with 4 vertices,
                            // is written as 5. The 24 characters hold any 64-bit number.
                            const auto end = std::to_chars(digits, digits + sizeof digits,
                                                           std::size_t(indices[std::size_t(p * corners + corner)]) + 1 + base).ptr;
                            // One number serves position, texture coordinate and normal, because
                            // the three loops above write exactly one of each per vertex: 5/5/5.
                            const std::string_view i(digits, std::size_t(end - digits));
                            obj += ' ';
                            obj += i;
                            obj += '/';
                            obj += i;
                            obj += '/';
                            obj += i;
                        }
                        obj += "\r\n";
                    }
                }
                // Advances for meshes without faces too, as their vertices were also written and
                // count in the file's numbering.
                base += std::size_t(count);
            }
            if (!WritePair(path, obj, mtlpath, mtl, withmtl))
            {
                if (!quiet) Print(u"Error: Failed to write file \"" + path + u"\".");
                return false;
            }
            return true;
        }

        // A plug-in that lists the extension.
        std::shared_ptr<Core::Plugin> plugin;
        // The first match in plug-in order wins. The tests run left to right, so GetInfo is asked
        // only of a loaded plug-in that has a SaveModel function.
        for (const auto& candidate : Core::GetPlugins())
            if (candidate && candidate->IsLoaded() && candidate->SaveModel && ListsExtension(candidate->GetInfo(), ext))
            {
                plugin = candidate;
                break;
            }
        if (!plugin)
        {
            if (!quiet) Print("Error: No plugin found for file extension " + ext + ".");
            return false;
        }
        std::shared_ptr<Model> source = self;
        const auto& info = plugin->GetInfo();
        // ListsExtension has already established that info is an object. A missing or non-boolean
        // value counts as false, and the model itself is then saved.
        if (const auto it = info.find("collapseSavedModels"); it != info.end() && it->is_boolean() && it->get<bool>())
        {
            source = CollapsedInstance(*this);
            if (!source) return false;
        }
        // The model's scene entry as JSON text, its bulk data as the data block.
        const auto side = CreateBufferStream();
        lumetra::table document, entities, object;
        // This is the scene overload of Save: it fills object with the entity's keys and writes
        // bulk data to side. The entry is added to the list only afterwards, once complete.
        if (!source->Save(object, side, nullptr, flags, extra)) return false;
        entities.push_back(object);
        document["scene"]["entities"] = entities;
        const std::string text = document.to_json_string("\t");
        const std::shared_ptr<Buffer> data = side->data;
        // Stays alive until the function returns, so also while the bytes that the plug-in hands
        // back are written to disk.
        Core::PluginCall call(*plugin, true);
        std::uint64_t size = 0;
        // The plug-in returns the finished file as a block of memory, with its length in size, and
        // null means failure. It is given the path, but the file is written below. A side stream
        // without a buffer is passed as null with length 0.
        const void* bytes = plugin->SaveModel(call.Context(), text.data(), text.size(), data ? data->Data() : nullptr,
                                              data ? std::uint64_t(data->GetSize()) : 0, path.c_str(), &size, flags);
        if (!bytes)
        {
            if (!quiet) Print(u"Error: Plugin failed to save model \"" + path + u"\".");
            return false;
        }
        const Platform::Bytes piece[] = {{bytes, std::size_t(size)}};
        if (!Platform::ReplaceFile(ToNativePath(RealPath(path)), piece, 1))
        {
            if (!quiet) Print(u"Error: Failed to write file \"" + path + u"\".");
            return false;
        }
        return true;
    }
}
