/*
 * Turns a model and its entities into the bytes of a model file, then writes that file, the queued
 * materials and the side file. Save calls WriteHeader, which starts WriteNode at the root;
 * WriteNode calls itself for the kids and hands meshes and bones to WriteMesh and WriteBones.
 * AssignBoneIds must number the bones before the first mesh, since vertices are stored with the
 * new numbers. MaterialString queues material files for Save. The members filled on the way are
 * not cleared, so one writer object serves one model.
 */
#include "Loaders/ModelWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Assets/Asset.h"
#include "Core/Table.h"
#include "Entities/Model.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/TableFiles.h"
#include "Graphics/Bone.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"
#include "Loaders/NativeModelFile.h"
#include "Math/MathFunctions.h"
#include "Physics/Collider.h"
#include "Physics/PhysicsShape.h"

namespace Korvelund::Core
{
    namespace
    {
        // Maps 0..1 to 0..255 and clamps what lies outside: 0.2 gives 51, and 1.5 gives 255
        // instead of wrapping around.
        std::uint8_t UnitByte(float c) { return std::uint8_t(std::clamp(Round(c * 255.0f), 0, 255)); }

        void Vector(ModelWriter::Output& out, const Vec3& v)
        {
            out.Float(v.x);
            out.Float(v.y);
            out.Float(v.z);
        }

        void Vector(ModelWriter::Output& out, const Vec4& v)
        {
            out.Float(v.x);
            out.Float(v.y);
            out.Float(v.z);
            out.Float(v.w);
        }

        void Quaternion(ModelWriter::Output& out, const Quat& q)
        {
            out.Float(q.x);
            out.Float(q.y);
            out.Float(q.z);
            out.Float(q.w);
        }

        void Matrix(ModelWriter::Output& out, const Mat4& m)
        {
            for (int r = 0; r < 4; ++r) Vector(out, m[r]);
        }

        // Gives four characters, because Output::Tag copies four bytes, or null for a type that
        // has no part record. WriteNode drops the null ones before it writes tags.
        const char* ShapeTag(int type)
        {
            switch (type)
            {
            case COLLIDER_BOX: return "BOX_";
            case COLLIDER_CYLINDER: return "CYLI";
            case COLLIDER_CONE: return "CONE";
            case COLLIDER_SPHERE: return "SPHE";
            case COLLIDER_CAPSULE: return "CAPS";
            case COLLIDER_CHAMFERCYLINDER: return "CCYL";
            case COLLIDER_CONVEXHULL: return "HULL";
            case COLLIDER_MESH: return "MESH";
            default: return nullptr;
            }
        }

        // About the bytes the tree's meshes take, so that the output grows once.
        std::size_t MeshBytes(const std::shared_ptr<Entity>& e)
        {
            // An estimate with indices at their wider 4 bytes and without bones, keyframes or
            // colliders. An error costs a reallocation and nothing else.
            std::size_t n = 256;
            if (auto m = std::dynamic_pointer_cast<Model>(e))
                for (const auto& lod : m->GetLods())
                    for (const auto& h : lod->meshes)
                        if (h) n += 256 + h->vertices.size() * 100 + h->indices.size() * 4 + h->GetEdgeFlags().size();
            for (const auto& kid : e->kids)
                if (kid) n += MeshBytes(kid);
            return n;
        }

        // True when the file's real path lies below the folder's.
        bool Inside(const WString& file, const WString& folder)
        {
            const WString f = RealPath(file), d = RealPath(folder);
            if (f.empty() || d.empty()) return false;
            // The closing slash keeps out a sibling that begins alike: "/game/carpet/a.mat" is not
            // inside "/game/car". The root folder already ends in one.
            const WString prefix = d == u"/" ? d : d + u"/";
            return f.size() > prefix.size() && f.compare(0, prefix.size(), prefix) == 0;
        }
    }

    bool ModelWriter::Save(const std::shared_ptr<Model>& model, const WString& path, int flags)
    {
        if (!model) return false;
        Output out;
        if (!WriteHeader(model, path, out, flags)) return false;
        auto stream = WriteFile(path);
        if (!stream) return false;
        bool result = stream->TryWrite(out.bytes.data(), out.bytes.size());
        // TryClose stands first so that the stream is closed even when the write failed; either
        // failure makes the result false.
        result = stream->TryClose() && result;
        stream.reset();
        if (!result)
        {
            Print(u"Error: Failed to write model file \"" + RelativePath(path) + u"\"");
            return false;
        }
        // Saved only now that the model file is complete, so a refused or failed model leaves no
        // new material files behind.
        for (auto& [material, file] : materialsaves) material->Save(file, flags & SAVE_QUIET);

        const WString p = path + u".meta";
        lumetra::table t;
        // An existing side file is loaded first and only its "materialfiles" list is replaced, so
        // its other entries survive. Content that is not an object gives way to an empty table.
        if (FileType(p, false) == 1) t = LoadTable(p);
        if (!t.is_object()) t = lumetra::table();
        if (!t["metadata"].is_object()) t["metadata"] = lumetra::table();
        t["metadata"]["materialfiles"] = lumetra::table();
        for (const WString& f : materialfiles) t["metadata"]["materialfiles"].push_back(lumetra::table(f.ToUtf8String()));
        if (!SaveTable(t, p)) Print("Error: Failed to save meta data");
        return true;
    }

    bool ModelWriter::WriteHeader(const std::shared_ptr<Model>& model, const WString& path, Output& out, int flags)
    {
        target = RealPath(path);
        out.bytes.reserve(out.bytes.size() + MeshBytes(model));
        out.Raw(NativeModelHeader, NativeModelHeaderSize);
        out.Int(NativeModelVersion);
        return WriteNode(model, model, out, flags);
    }

    // Numbers a parent before its kids, so that a bone's number is its index in bonelist. A root
    // with kids A and C, where A has kid B, gives root 0, A 1, B 2, C 3. Null and already numbered
    // bones are skipped.
    void ModelWriter::AssignBoneIds(const std::shared_ptr<Bone>& b)
    {
        if (!b || bonemap.count(b.get())) return;
        bonelist.push_back(b);
        bonemap[b.get()] = int(bonelist.size()) - 1;
        for (auto& kid : b->kids) AssignBoneIds(kid);
    }

    // Writes the bone, then its kids, in the order of their numbers. AssignBoneIds must have run
    // before: the lookup in bonemap would quietly give an unknown bone the number 0.
    bool ModelWriter::WriteBones(const std::shared_ptr<Bone>& b, Output& out, int flags)
    {
        out.Tag("BONE");
        out.Int(bonemap[b.get()]);
        out.Text(b->name.ToUtf8String());
        Vector(out, b->position);
        Quaternion(out, b->rotation);
        out.Float(b->scale);
        out.Float(b->scale);
        out.Float(b->scale);
        Matrix(out, b->matrix.Inverse());
        out.Tag("KIDS");
        // The count must equal the number of records that follow, so null kids are left out here
        // as in the loop below.
        std::int32_t kids = 0;
        for (auto& kid : b->kids) kids += kid ? 1 : 0;
        out.Int(kids);
        for (auto& kid : b->kids)
            if (kid && !WriteBones(kid, out, flags)) return false;
        return true;
    }

    // Returns the text by which a mesh names its material. One with a path is listed for the side
    // file; one without gets a file beside the model.
    WString ModelWriter::MaterialString(const std::shared_ptr<Material>& a)
    {
        const WString folder = ExtractDir(target);
        if (!a->path.empty())
        {
            WString f;
            // Without a target, or for a model directly in the base folder, the plain relative
            // path is used. Otherwise a material below the model's folder gets a "./" path: for a
            // model in "/game/cars", "/game/cars/mats/red.mat" becomes "./mats/red.mat".
            if (target.empty() || ExtractDir(RelativePath(target)).empty())
                f = RelativePath(a->path);
            else if (Inside(a->path, folder))
                f = u"./" + RelativePath(RealPath(a->path), RealPath(folder));
            else
                f = RelativePath(a->path);
            // Only a material whose file does not exist yet is saved; package entries never are.
            if (!a->GetPackage() && FileType(a->path, true) == 0) materialsaves.emplace_back(a, a->path);
            materialfiles.insert(f);
            return f;
        }
        const WString name = a->name.Replace(u"/", u"").Replace(u"\\", u"").Replace(u":", u"");
        WString f;
        if (name.empty())
        {
            auto found = generatednames.find(a.get());
            if (found != generatednames.end())
                f = found->second;
            else
            {
                // The number is one more than the names made so far, read before the new entry is
                // added: for a model "car" the first file is "car1.mat", the second "car2.mat".
                // Meshes that share the material find the entry above and reuse its file.
                f = StripExt(target) + WString(std::to_string(generatednames.size() + 1)) + u".mat";
                generatednames[a.get()] = f;
            }
        }
        else
            f = folder + u"/" + StripExt(name) + u".mat";
        if (std::none_of(materialsaves.begin(), materialsaves.end(),
                         [&](const auto& s) { return s.first == a && s.second == f; }))
            materialsaves.emplace_back(a, f);
        return u"./" + StripDir(f);
    }

    bool ModelWriter::WriteMesh(const std::shared_ptr<Model>& m, const std::shared_ptr<Mesh>& h, Output& out, int)
    {
        // The type's number also serves below as the count of indices per primitive, so it must
        // not be 0.
        const int kind = int(h->type);
        out.Tag("MESH");
        out.Int(kind);
        out.Float(std::numeric_limits<float>::quiet_NaN());
        out.Int(h->GetTessellation() ? 1 : 0);
        out.Text(h->name.ToUtf8String());
        auto a = h->materials[0];
        if (a)
            out.Text(MaterialString(a).ToUtf8String());
        else
            out.Int(0);
        out.Int(NativeModelVertexStride);
        out.Int(h->CountVertices());

        auto skeleton = m->GetSkeleton();
        const std::size_t start = out.bytes.size();
        // A vertex takes 100 bytes, and the offsets below must add up to that: the last field
        // starts at 96 and is 4 long. The loop fills the space through a raw pointer, so nothing
        // may append to the output meanwhile, as that could move the buffer.
        out.bytes.resize(start + h->vertices.size() * 100);
        std::uint8_t* o = out.bytes.data() + start;
        for (const Vertex& v : h->vertices)
        {
            std::memcpy(o, &v.position, 12);
            std::memcpy(o + 12, &v.normal, 12);
            std::memcpy(o + 24, &v.texcoords, 16);
            o[40] = UnitByte(v.color.x);
            o[41] = UnitByte(v.color.y);
            o[42] = UnitByte(v.color.z);
            o[43] = UnitByte(v.color.w);
            std::memcpy(o + 44, &v.displacement, 4);
            std::memcpy(o + 48, &v.tangent, 12);
            std::memcpy(o + 60, &v.bitangent, 12);
            for (int k = 0; k < 4; ++k)
            {
                const int i = v.boneindices[k];
                int n = i;
                if (skeleton)
                {
                    const auto& bones = skeleton->bones;
                    const Bone* b = std::size_t(i) < bones.size() ? bones[std::size_t(i)].get() : nullptr;
                    if (b)
                    {
                        // Vertices index the skeleton's bones array, whose order may differ from
                        // the file's: a bone at index 5 that AssignBoneIds numbered 2 is stored as
                        // 2. A bone missing from bonemap was not reached from the root, so the
                        // mesh is refused.
                        auto found = bonemap.find(b);
                        if (found == bonemap.end())
                        {
                            Print("Error: Reassigned bone ID mismatch");
                            return false;
                        }
                        n = found->second;
                    }
                    else if (v.boneweights[k] != 0.0f)
                    {
                        // An empty slot matters only when it carries weight; with weight 0 the old
                        // index is stored unchanged.
                        Print("Error: A vertex is weighted to bone " + std::to_string(i) + ", which the skeleton does not have");
                        return false;
                    }
                }
                // Two bytes, low one first, which leaves room for numbers above 255: 300 is stored
                // as 44 and 1.
                o[72 + 2 * k] = std::uint8_t(n);
                o[73 + 2 * k] = std::uint8_t(n >> 8);
            }
            o[80] = UnitByte(v.boneweights.x);
            o[81] = UnitByte(v.boneweights.y);
            o[82] = UnitByte(v.boneweights.z);
            o[83] = UnitByte(v.boneweights.w);
            std::memcpy(o + 84, &v.edgenormal, 12);
            std::memcpy(o + 96, &v.texturescale, 4);
            o += 100;
        }

        // The largest index decides the width, so that every index fits.
        const auto& indices = h->indices;
        std::uint32_t largest = 0;
        for (std::uint32_t i : indices) largest = std::max(largest, i);
        // 65535 still fits two bytes; 65536 switches the whole list to four. An empty list counts
        // as narrow.
        const bool wide = largest > 0xFFFF;
        out.Int(wide ? 4 : 2);
        out.Int(std::int32_t(indices.size()));
        if (wide)
            out.Raw(indices.data(), indices.size() * 4);
        else
        {
            const std::size_t at = out.bytes.size();
            out.bytes.resize(at + indices.size() * 2);
            std::uint8_t* p = out.bytes.data() + at;
            for (std::uint32_t i : indices)
            {
                p[0] = std::uint8_t(i);
                p[1] = std::uint8_t(i >> 8);
                p += 2;
            }
        }

        // Edge flags: none, or one byte per primitive of the index list (the reader's rule).
        std::vector<std::uint8_t> flags = h->GetEdgeFlags();
        const std::size_t primitives = indices.size() / std::size_t(kind);
        // Six indices of a three-index kind make 2 primitives, so a list of one flag gains a 15
        // and a list of three loses its last.
        if (!flags.empty()) flags.resize(primitives, 15);
        // As 15 is also the filler, a list of nothing else is stored as empty.
        if (std::all_of(flags.begin(), flags.end(), [](std::uint8_t f) { return f == 15; })) flags.clear();
        out.Tag("PRIM");
        out.Int(std::int32_t(flags.size()));
        out.Raw(flags.data(), flags.size());
        out.Tag("MSET");
        out.Int(0);
        out.Tag("PICK");
        out.Int(0);
        return true;
    }

    // Writes one entity and everything below it in a fixed order of sections. An empty section
    // still gets its tag and a 0 or -1, and a refusal at any depth returns false up to the root.
    bool ModelWriter::WriteNode(const std::shared_ptr<Model>& root, const std::shared_ptr<Entity>& e, Output& out, int flags)
    {
        out.Tag("NODE");
        out.Text(e->name.ToUtf8String());
        out.Int(0);
        out.Int(0);
        Vector(out, e->GetPosition(false));
        Quaternion(out, e->GetQuaternion(false));
        Vector(out, e->GetScale(false));
        Vector(out, e->GetColor());
        auto m = std::dynamic_pointer_cast<Model>(e);
        if (!m)
        {
            // NaN keeps the reader's defaults.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            Vector(out, Vec3(nan, nan, nan));
            out.Int(0);
            out.Tag("SKEL");
            out.Int(0);
        }
        else
        {
            Vector(out, m->GetLodDistance());
            auto skeleton = m->GetSkeleton();
            // The file has a single set of bone numbers, so a skeleton further down the tree is
            // refused.
            if (skeleton && m != root)
            {
                Print(u"Error: Only the root model can have a skeleton (\"" + m->name + u"\" has one)");
                return false;
            }
            if (skeleton)
            {
                AssignBoneIds(skeleton->root);
                if (int(bonelist.size()) > Skeleton::MaxBones)
                {
                    Print("Error: A skeleton can have at most " + std::to_string(Skeleton::MaxBones) + " bones");
                    return false;
                }
            }
            out.Int(m->CountLods());
            for (const auto& lod : m->GetLods())
            {
                out.Tag("LOD_");
                out.Float(0.0f);
                std::int32_t meshes = 0;
                for (auto& h : lod->meshes) meshes += h ? 1 : 0;
                out.Int(meshes);
                for (auto& h : lod->meshes)
                    if (h && !WriteMesh(m, h, out, flags)) return false;
            }
            out.Tag("SKEL");
            if (skeleton && skeleton->root)
            {
                out.Int(std::int32_t(bonelist.size()));
                if (!WriteBones(skeleton->root, out, flags)) return false;
            }
            else
                out.Int(0);
        }

        // Attachments to bones are not written.
        out.Tag("ATCH");
        out.Int(-1);

        out.Tag("ASET");
        auto skeleton = m ? m->GetSkeleton() : nullptr;
        if (!skeleton || !skeleton->root)
            out.Int(0);
        else
        {
            const auto& r = skeleton->root;
            // The root bone alone decides how many animations there are and gives their names and
            // speeds. A null entry still gets a record, so later animations keep their index.
            const std::size_t c = r->sequences.size();
            out.Int(std::int32_t(c));
            for (std::size_t a = 0; a < c; ++a)
            {
                const auto& head = r->sequences[a];
                out.Tag("ANIM");
                out.Text(head ? head->name.ToUtf8String() : std::string());
                out.Float(head ? head->speed : 1.0f);
                // Every track holds as many keys as the longest (shorter ones repeat their last).
                std::size_t frames = 0;
                for (auto& b : bonelist)
                    if (a < b->sequences.size() && b->sequences[a]) frames = std::max(frames, b->sequences[a]->keyframes.size());
                out.Int(std::int32_t(frames));
                out.Int(std::int32_t(bonelist.size()));
                for (auto& b : bonelist)
                {
                    // No bone number is stored with a track; its place in bonelist order tells
                    // which bone it belongs to, so a bone without keys still needs a record.
                    out.Tag("BONE");
                    const Sequence* s = a < b->sequences.size() ? b->sequences[a].get() : nullptr;
                    if (!s || s->keyframes.empty())
                    {
                        out.Int(0);
                        continue;
                    }
                    out.Int(7);
                    for (std::size_t k = 0; k < frames; ++k)
                    {
                        // With 30 frames and a track of 10 keys, frame 12 reads key 9, the last
                        // one.
                        const KeyFrame& key = s->keyframes[std::min(k, s->keyframes.size() - 1)];
                        Vector(out, key.position);
                        Quaternion(out, key.rotation);
                        out.Float(key.scale);
                        out.Float(key.scale);
                        out.Float(key.scale);
                    }
                }
            }
        }

        out.Tag("PHYS");
        // Remembers where the section's length goes; the 0 written now remains when there is no
        // usable part. An offset stays valid when the buffer grows, while a pointer might not.
        const std::size_t p0 = out.bytes.size();
        out.Int(0);
        if (auto c = e->GetCollider())
        {
            std::vector<const Collider*> parts;
            if (c->subshapes.empty())
                parts.push_back(c.get());
            else
                for (auto& s : c->subshapes) parts.push_back(s.get());
            // Shapes without a part record of their own (heightfields, nested compounds) are left out.
            std::erase_if(parts, [](const Collider* s) { return !s || !ShapeTag(s->type); });
            if (!parts.empty())
            {
                out.Int(std::int32_t(parts.size()));
                for (const Collider* s : parts)
                {
                    out.Tag("PART");
                    out.Tag(ShapeTag(s->type));
                    if (s->type == COLLIDER_CONVEXHULL)
                    {
                        out.Float(s->tolerance);
                        // Points are a flat run of floats, three to a point. Rounding down both
                        // times keeps count and data in step: 13 floats give 4 points and 48
                        // bytes.
                        out.Int(std::int32_t(s->points.size() / 3));
                        out.Raw(s->points.data(), (s->points.size() / 3) * 3 * sizeof(float));
                    }
                    else if (s->type == COLLIDER_MESH)
                    {
                        // The physics shape's polygons are used only when the collider has none of
                        // its own; with neither, a count of 0 is written.
                        const auto& polygons =
                            !s->polygons.empty() || !s->physicsshape ? s->polygons : s->physicsshape->polygons;
                        out.Int(s->optimize ? 1 : 0);
                        out.Int(std::int32_t(polygons.size()));
                        for (const auto& polygon : polygons)
                        {
                            out.Int(std::int32_t(polygon.size()));
                            for (const Vec3& v : polygon) Vector(out, v);
                        }
                    }
                    else
                    {
                        Vector(out, s->offset);
                        Quaternion(out, Quat(s->rotation));
                        Vector(out, s->size);
                    }
                }
                // The length leaves out its own four bytes. A single hull of 4 points gives 68:
                // part count 4, two tags 8, tolerance 4, point count 4, points 48.
                out.PutInt(p0, std::int32_t(out.bytes.size() - p0 - 4));
            }
        }

        out.Tag("KIDS");
        std::int32_t kids = 0;
        for (auto& kid : e->kids) kids += kid ? 1 : 0;
        out.Int(kids);
        for (auto& kid : e->kids)
            if (kid && !WriteNode(root, kid, out, flags)) return false;
        return true;
    }
}
