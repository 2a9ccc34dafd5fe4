/*
 * Reads a binary model file into a tree of models with their meshes, skeleton, animations and
 * colliders. Load checks the header and version, then ReadNode walks the records recursively,
 * calling ReadLod, ReadMesh, ReadBone and ReadPart as their tags come up. They share one Reading,
 * whose position moves forward with each field, so fields must be read in file order and unwanted
 * ones still have to be passed over. A bad record throws FileError from any depth; Load prints it
 * and drops the half-built prototype.
 */
#include "Loaders/G3DModelLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Core/Buffer.h"
#include "Core/Table.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/Console.h"
#include "Files/BufferStream.h"
#include "Files/LoaderInput.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Bone.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"
#include "Animation/AnimBone.h"
#include "Animation/AnimSkeleton.h"
#include "Loaders/NativeModelFile.h"
#include "Physics/Collider.h"
#include "Platform/Memory.h"

namespace Korvelund::Core
{
    namespace
    {
        using Reading = G3DModelLoader::Reading;

        // A bad record: its "Error: " line.
        struct FileError : std::runtime_error
        {
            using std::runtime_error::runtime_error;
        };

        // Turns a position in the buffer into one in the stream, for messages; origin is where the
        // bytes after the header begin.
        std::uint64_t At(const Reading& r, std::size_t position) { return r.origin + position; }

        // Unwinds through the nested reads to the handler in Load. Being noreturn, it may also end
        // a function that has to return a value.
        [[noreturn]] void Fail(const std::string& text) { throw FileError("Error: " + text); }

        // Cannot wrap, because position stays at or below size. While a physics record is read,
        // size is the end of that record.
        std::size_t Left(const Reading& r) { return r.size - r.position; }

        const std::uint8_t* Take(Reading& r, std::size_t n)
        {
            // Compared with the bytes left instead of adding n to the position, so a huge n cannot
            // overflow the sum. The pointer returned points into the file's bytes and is not a
            // copy.
            if (n > Left(r)) Fail("Model file ends inside a record at position " + std::to_string(At(r, r.position)));
            const std::uint8_t* p = r.data + r.position;
            r.position += n;
            return p;
        }

        std::int32_t Int(Reading& r)
        {
            std::int32_t v;
            // Copied bytewise because fields need not be aligned: strings of any length come
            // before them.
            std::memcpy(&v, Take(r, 4), 4);
            return v;
        }

        float Float(Reading& r)
        {
            float v;
            std::memcpy(&v, Take(r, 4), 4);
            return v;
        }

        Vec3 Vector3(Reading& r)
        {
            float v[3];
            std::memcpy(v, Take(r, 12), 12);
            return Vec3(v[0], v[1], v[2]);
        }

        Vec4 Vector4(Reading& r)
        {
            float v[4];
            std::memcpy(v, Take(r, 16), 16);
            return Vec4(v[0], v[1], v[2], v[3]);
        }

        Quat Quaternion(Reading& r)
        {
            const Vec4 q = Vector4(r);
            return Quat(q.x, q.y, q.z, q.w);
        }

        void Expect(Reading& r, const char* tag)
        {
            // Kept from before the tag is taken, so the message gives the position of the tag
            // itself.
            const std::size_t p = r.position;
            if (std::memcmp(Take(r, 4), tag, 4) == 0) return;
            if (std::strcmp(tag, "PHYS") == 0 || std::strcmp(tag, "PART") == 0)
                Fail(std::string("Expected ") + tag + " tag at position " + std::to_string(At(r, p)));
            Fail(std::string("Expected ") + tag + " tag");
        }

        // A count of elements of at least minbytes bytes each: negative counts and counts that
        // the bytes left cannot hold fail.
        int Count(Reading& r, const char* what, std::size_t minbytes)
        {
            const std::size_t p = r.position;
            const std::int32_t n = Int(r);
            // The sign is tested first, as the cast would turn a negative count into a huge one.
            // Dividing avoids an overflowing product: with 100 bytes left and 12 per element, at
            // most 8 pass. This also keeps callers from reserving room for elements the file
            // cannot contain.
            if (n < 0 || std::size_t(n) > Left(r) / minbytes)
                Fail(std::string("Bad ") + what + " count " + std::to_string(n) + " at position " + std::to_string(At(r, p)));
            return n;
        }

        // Arrays from this size on are given large pages.
        constexpr std::size_t LargeArray = std::size_t(4) << 20;

        // A new array's room, before anything is written to it: large pages when it is large.
        template <class T> void FreshArray(std::vector<T>& v)
        {
            // Goes by capacity, so it is called after reserve and while the vector is still empty.
            // The limit is 4 MiB: room for 30841 vertices of 136 bytes reaches it.
            const std::size_t bytes = v.capacity() * sizeof(T);
            if (bytes >= LargeArray) Platform::AdviseLargePages(v.data(), bytes);
        }

        // Key bytes of a track's channels.
        std::size_t KeyBytes(int channels)
        {
            // Bit 1 is position, bit 2 rotation, bit 4 scale. Channels 7 take 12 + 16 + 12 = 40
            // bytes a key, and channels with none of these bits take 0.
            return ((channels & 1) ? 12u : 0u) + ((channels & 2) ? 16u : 0u) + ((channels & 4) ? 12u : 0u);
        }

        // The bind pose from the bind values, parents first, and the matrices it gives.
        void FinishBones(const std::shared_ptr<Bone>& b, const Mat4* parent)
        {
            // The rest values are relative to the parent, so the parent's matrix goes on the left.
            // Children receive this bone's finished bind matrix, which is why it is set before the
            // recursion.
            Mat4 m(b->restposition, b->restrotation, Vec3(b->restscale, b->restscale, b->restscale));
            if (parent) m = *parent * m;
            b->bindmatrix = m;
            // Replaces the inverse that ReadBone may have taken from the file, so the inverse
            // agrees with the bind matrix computed here.
            b->inversebindmatrix = m.Inverse();
            b->matrix = m;
            if (b->twin)
            {
                auto& pose = b->twin->Pose();
                pose.matrix = m;
                pose.inversebindmatrix = b->inversebindmatrix;
            }
            for (auto& kid : b->kids) FinishBones(kid, &b->bindmatrix);
        }

        std::shared_ptr<Collider> ReadPart(Reading& r)
        {
            // A part is its PART tag, a four-character type and the data of that type. Hulls and
            // meshes have their own layouts and return early; the other types share one layout. A
            // null result from a hull or mesh creation is passed on, and ReadNode leaves it out.
            Expect(r, "PART");
            const std::size_t tagposition = r.position;
            const std::uint8_t* t = Take(r, 4);
            const std::string tag(reinterpret_cast<const char*>(t), 4);
            if (tag == "HULL")
            {
                const float tolerance = Float(r);
                const int n = Count(r, "hull point", 12);
                std::vector<Vec3> points;
                points.reserve(std::size_t(n));
                for (int i = 0; i < n; ++i) points.push_back(Vector3(r));
                auto c = CreateConvexHullCollider(std::move(points), 0.0f);
                if (c) c->tolerance = tolerance;
                return c;
            }
            if (tag == "MESH")
            {
                const std::int32_t optimize = Int(r);
                // A polygon takes at least the 4 bytes of its own point count, which bounds the
                // outer vector before it is allocated.
                const int faces = Count(r, "polygon", 4);
                std::vector<std::vector<Vec3>> polygons(static_cast<std::size_t>(faces));
                for (auto& polygon : polygons)
                {
                    const int n = Count(r, "polygon point", 12);
                    polygon.reserve(std::size_t(n));
                    for (int i = 0; i < n; ++i) polygon.push_back(Vector3(r));
                }
                auto c = CreateMeshCollider(std::move(polygons), false);
                if (c) c->optimize = optimize != 0;
                return c;
            }
            (void)tagposition;
            // The simple shapes store offset, rotation and size, 12 + 16 + 12 = 40 bytes, read
            // before the type is looked at.
            const Vec3 offset = Vector3(r);
            const Quat q = Quaternion(r);
            const Vec3 size = Vector3(r);
            const Vec3 e = q.ToEuler();
            if (tag == "BOX_") return CreateBoxCollider(size, offset, e);
            // size.x is a diameter and size.y the height: a size of (2, 3, 2) gives radius 1 and
            // height 3. The sphere below takes just the radius and offset.
            if (tag == "CYLI") return CreateCylinderCollider(size.x * 0.5f, size.y, offset, e);
            if (tag == "CONE") return CreateConeCollider(size.x * 0.5f, size.y, offset, e);
            if (tag == "CCYL") return CreateChamferCylinderCollider(size.x * 0.5f, size.y, offset, e);
            if (tag == "CAPS") return CreateCapsuleCollider(size.x * 0.5f, size.y, offset, e);
            if (tag == "SPHE") return CreateSphereCollider(size.x * 0.5f, offset);
            std::string shown;
            // The tag is raw file data, so bytes outside printable ASCII are shown as question
            // marks.
            for (char ch : tag) shown += (ch >= 32 && ch < 127) ? ch : '?';
            Fail("Unknown collider type \"" + shown + "\"");
        }
    }

    G3DModelLoader::G3DModelLoader() { extensions = {WString(u"mdl")}; }

    bool G3DModelLoader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        // A wrong asset type, a short stream or a foreign header returns false without a message.
        // Once the header matches, failures print an error line.
        auto base = std::dynamic_pointer_cast<ModelBase>(asset);
        if (!base || !stream) return false;
        // The model may start partway into the stream, so sizes and reported positions are counted
        // from here.
        const std::uint64_t h = stream->GetPosition();
        const std::uint64_t total = stream->GetSize();
        if (total < h + NativeModelHeaderSize) return false;
        char header[NativeModelHeaderSize];
        if (stream->Read(header, NativeModelHeaderSize) != NativeModelHeaderSize) return false;
        if (std::memcmp(header, NativeModelHeader, NativeModelHeaderSize) != 0) return false;

        // A memory stream's bytes are used where they are; a large file's pages are mapped.
        std::shared_ptr<Buffer> bytes;
        try
        {
            bytes = std::dynamic_pointer_cast<BufferStream>(stream) ? LoaderInput(stream)
                                                                    : stream->ReadBytes(total - h - NativeModelHeaderSize);
        }
        catch (const std::exception&)
        {
            // An exception while fetching the bytes is handled like a null result, with one
            // message for both.
            bytes = nullptr;
        }
        if (!bytes)
        {
            Print("Error: Failed to read model file");
            return false;
        }
        std::vector<std::uint8_t> copy;
        Reading r;
        r.size = std::size_t(bytes->GetSize());
        r.data = bytes->Data();
        // A buffer that gives no direct pointer is copied out. The reader then points into copy,
        // which has to live as long as the reading does.
        if (!r.data && r.size)
        {
            copy.resize(r.size);
            bytes->PeekMem(0, copy.data(), r.size);
            r.data = copy.data();
        }
        r.origin = h + NativeModelHeaderSize;
        r.path = stream->path;
        // Nothing reaches the base unless the whole file reads.
        auto prototype = CreateModel(nullptr);
        try
        {
            // The version comes first after the header, and later steps branch on it to learn
            // which fields are present.
            r.version = Int(r);
            if (r.version < FirstVersion || r.version > LastVersion)
            {
                Print("Error: MDL version " + std::to_string(r.version) + " not supported");
                return false;
            }
            ReadNode(r, prototype, flags);
        }
        catch (const FileError& e)
        {
            Print(e.what());
            return false;
        }
        // Reached after the complete tree has been read, so a failed load leaves the base's former
        // model and version in place.
        base->model = prototype;
        base->fileversion = r.version;
        return true;
    }

    String G3DModelLoader::ReadString(Reading& r)
    {
        // The position of the length field, for the error message.
        const std::size_t p = r.position;
        const std::int32_t n = Int(r);
        if (n < 0 || std::size_t(n) > Left(r))
            Fail("Bad string length " + std::to_string(n) + " at position " + std::to_string(At(r, p)));
        const char* text = reinterpret_cast<const char*>(Take(r, std::size_t(n)));
        // The text ends at the first zero byte, but the whole stated length is consumed. A length
        // of 6 holding "Box", a zero and two more bytes gives "Box" and moves on by 4 + 6 bytes.
        const void* zero = std::memchr(text, 0, std::size_t(n));
        const std::size_t length = zero ? std::size_t(static_cast<const char*>(zero) - text) : std::size_t(n);
        return String(std::string(text, length));
    }

    void G3DModelLoader::ReadNode(Reading& r, const std::shared_ptr<Model>& m, int flags)
    {
        // Bounds the recursion, so a deeply nested file fails with a message instead of exhausting
        // the stack. The matching decrement is at the end; a failure needs none, as the Reading is
        // abandoned.
        if (++r.depth > MaxNodeDepth) Fail("Model node tree is deeper than " + std::to_string(MaxNodeDepth) + " levels");
        Expect(r, "NODE");
        m->name = WString(ReadString(r));
        {
            const std::size_t p = r.position;
            const String extras = ReadString(r);
            lumetra::table t(nullptr);
            // Empty extras are not parsed and leave the table null; text that is not valid JSON
            // fails the load.
            if (!extras.empty() && !lumetra::table::parse_json(extras, t))
                Fail("Bad extras JSON text at position " + std::to_string(At(r, p)));
            m->extras = t;
            // A second string follows the extras; it is read just to move past it.
            ReadString(r);
        }
        const Vec3 position = Vector3(r);
        const Quat rotation = Quaternion(r);
        const Vec3 scale = Vector3(r);
        const Vec4 colour = Vector4(r);
        m->SetPosition(position, false);
        m->SetRotation(rotation, false);
        m->SetScale(scale);
        m->SetColor(colour);
        if (r.version > 300)
        {
            // NaN in a component means that distance is not given: (NaN, 20, NaN) changes y and
            // keeps the model's own x and z.
            const Vec3 triple = Vector3(r);
            Vec3 d = m->GetLodDistance();
            if (!std::isnan(triple.x)) d.x = triple.x;
            if (!std::isnan(triple.y)) d.y = triple.y;
            if (!std::isnan(triple.z)) d.z = triple.z;
            m->SetLodDistance(d.x, d.y, d.z);
        }

        // The smallest LOD is its tag, a distance and a mesh count, 4 bytes each.
        const int lods = Count(r, "LOD", 12);
        if (lods > MaxModelLods) Fail("A model has at most " + std::to_string(MaxModelLods) + " LODs, not " + std::to_string(lods));
        for (int i = 0; i < lods; ++i) ReadLod(r, m, i, flags);

        Expect(r, "SKEL");
        {
            const std::size_t p = r.position;
            // Zero means no skeleton, which is the value a child node must have.
            const std::int32_t c = Int(r);
            if (c != 0)
            {
                if (m->GetParent()) Fail("Skeleton can only appear in the model root node");
                if (c < 0) Fail("Skeleton bones must be more than zero");
                // The smallest bone record is 60 bytes: tag, id and name length 12, position 12,
                // rotation 16, scale 12, then the child tag and count 8. The check comes before
                // the slots are allocated.
                if (c > Skeleton::MaxBones || std::size_t(c) > Left(r) / 60)
                    Fail("Bad bone count " + std::to_string(c) + " at position " + std::to_string(At(r, p)));
                auto s = CreateSkeleton(nullptr);
                auto root = std::make_shared<Bone>(nullptr, s);
                s->root = root;
                s->animationtwin->root = root->twin;
                // The slots start null: ReadBone takes a filled one as a repeated id, and the loop
                // after it takes an empty one as a missing id.
                s->bones.assign(std::size_t(c), nullptr);
                // Kept in the Reading for the animation block below, whose tracks address bones by
                // their place in this list.
                r.skeleton = s;
                ReadBone(r, s, root, flags);
                for (std::size_t i = 0; i < s->bones.size(); ++i)
                    if (!s->bones[i])
                        Fail("Skeleton of " + std::to_string(c) + " bones has no bone " + std::to_string(i));
                // Needs the finished tree, since matrices are built from the root down.
                FinishBones(root, nullptr);
                s->UpdateBoneData();
                m->SetSkeleton(s);
            }
        }

        Expect(r, "ATCH");
        {
            const std::size_t p = r.position;
            const std::int32_t id = Int(r);
            if (id < -1) Fail("Bad attachment bone id " + std::to_string(id) + " at position " + std::to_string(At(r, p)));
            // A bone id other than -1 is followed by 64 bytes, passed over to reach the next tag.
            if (id != -1) Take(r, 64);
        }

        Expect(r, "ASET");
        {
            // The smallest animation is 20 bytes: tag, name length, speed, frame count and track
            // count.
            const int c = Count(r, "animation", 20);
            if (c != 0)
            {
                if (m->GetParent()) Fail("Animations can only appear in the model root node");
                auto s = r.skeleton;
                if (!s) Fail("Animations need a skeleton in the model root node");
                auto& rootbone = s->root;
                // Marks the bones that got a track in some animation; just these and the root hand
                // their sequences to their twins.
                std::vector<bool> touched(s->bones.size(), false);
                for (int a = 0; a < c; ++a)
                {
                    Expect(r, "ANIM");
                    rootbone->sequences.resize(std::size_t(a) + 1);
                    // A placeholder, so the root has an entry for each animation even where the
                    // file has no track for it. A track for the root replaces it below.
                    rootbone->sequences[std::size_t(a)] = std::make_shared<Sequence>();
                    const WString name(ReadString(r));
                    const float speed = Float(r);
                    const std::size_t fp = r.position;
                    const std::int32_t frames = Int(r);
                    if (frames < 0) Fail("Bad frame count " + std::to_string(frames) + " at position " + std::to_string(At(r, fp)));
                    const std::size_t bp = r.position;
                    const std::int32_t tracks = Int(r);
                    // Track t belongs to bone t, so there cannot be more tracks than bones. A
                    // track takes at least 8 bytes, its tag and channel mask.
                    if (tracks < 0 || std::size_t(tracks) > s->bones.size() || std::size_t(tracks) > Left(r) / 8)
                        Fail("Bad bone track count " + std::to_string(tracks) + " at position " + std::to_string(At(r, bp)));
                    for (int t = 0; t < tracks; ++t)
                    {
                        Expect(r, "BONE");
                        const int channels = Int(r) & 0xFF;
                        const std::size_t keybytes = KeyBytes(channels);
                        // Checks the keys of the whole track before room is made for them. The
                        // divisor is at least 1, because a nonzero mask without the three known
                        // bits has keys of 0 bytes.
                        if (channels != 0 && std::size_t(frames) > Left(r) / std::max<std::size_t>(keybytes, 1))
                            Fail("Animation \"" + name.ToUtf8String() + "\" ends inside its keys");
                        auto& b = s->bones[std::size_t(t)];
                        // Makes room for the full animation count; on bones other than the root,
                        // entries for animations without a track stay null.
                        b->sequences.resize(std::size_t(c));
                        auto q = std::make_shared<Sequence>();
                        q->name = name;
                        q->speed = speed;
                        // Frames are sixtieths, scaled by speed: 30 frames at speed 2 give a
                        // length of about 1.
                        q->length = float(frames) * 0.016666668f * speed;
                        // A track without these bits keeps the sequence's default flags.
                        if (channels & 7) q->flags = channels & 7;
                        if (channels != 0)
                        {
                            q->keyframes.resize(std::size_t(frames));
                            for (auto& key : q->keyframes)
                            {
                                if (channels & 1) key.position = Vector3(r);
                                if (channels & 2) key.rotation = Quaternion(r);
                                if (channels & 4)
                                {
                                    // The file stores three floats of scale; the first is used and
                                    // the other 8 bytes are passed over, matching the 12 that
                                    // KeyBytes counts.
                                    key.scale = Float(r);
                                    Take(r, 8);
                                }
                            }
                        }
                        b->sequences[std::size_t(a)] = q;
                        touched[std::size_t(t)] = true;
                    }
                    if (!rootbone->sequences[std::size_t(a)]) rootbone->sequences[std::size_t(a)] = std::make_shared<Sequence>();
                    // Names the placeholder when the root had no track of its own.
                    if (rootbone->sequences[std::size_t(a)]->name.empty()) rootbone->sequences[std::size_t(a)]->name = name;
                }
                for (std::size_t i = 0; i < s->bones.size(); ++i)
                {
                    auto& b = s->bones[i];
                    if (b == rootbone || touched[i]) b->twin->SetSequences(b->sequences);
                }
            }
        }

        Expect(r, "PHYS");
        {
            const std::size_t sp = r.position;
            const std::int32_t size = Int(r);
            const std::size_t p = r.position;
            // Checked against the whole file first, so the end computed below lies within it.
            if (size < 0 || std::size_t(size) > Left(r))
                Fail("Bad physics record size " + std::to_string(size) + " at position " + std::to_string(At(r, sp)));
            if (size != 0)
            {
                // The parts are read within the record.
                const std::size_t end = p + std::size_t(size);
                const std::size_t fullsize = r.size;
                // Lowering size makes Take and Count stop at the end of this record, so a bad part
                // cannot read into the records after it. The full size is put back once the parts
                // are read.
                r.size = end;
                // The smallest part is two tags, 8 bytes.
                const int k = Count(r, "collider part", 8);
                std::vector<std::shared_ptr<Collider>> parts;
                for (int i = 0; i < k; ++i)
                    if (auto c = ReadPart(r)) parts.push_back(std::move(c));
                r.size = fullsize;
                // One part becomes the collider itself, several are joined in a compound, and none
                // leaves the model's collider alone.
                if (parts.size() == 1)
                    m->SetCollider(parts[0]);
                else if (parts.size() > 1)
                    m->SetCollider(CreateCompoundCollider(std::move(parts)));
                // Jumps to the stated end, so bytes left over after the parts are skipped.
                r.position = end;
            }
        }

        Expect(r, "KIDS");
        // 116 bytes is a node with nothing in it: tag and three string lengths 16, transform and
        // colour 56, LOD count 4, and five tags each with a 4-byte value 40.
        const int kids = Count(r, "child node", 116);
        for (int i = 0; i < kids; ++i)
        {
            auto k = CreateModel(nullptr);
            k->islimb = true;
            // The parent is set before the node is read, because the skeleton and animation checks
            // use it to tell a child from the root.
            k->SetParent(m, true);
            ReadNode(r, k, flags);
        }
        // Comes after the children, so the recursive update covers the finished subtree.
        m->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
        --r.depth;
    }

    void G3DModelLoader::ReadLod(Reading& r, const std::shared_ptr<Model>& m, int lod, int flags)
    {
        Expect(r, "LOD_");
        // Adds a level just when the model does not have it yet.
        if (lod >= m->CountLods()) m->AddLod();
        const float x = Float(r);
        // Before version 301 the distances are stored with the LODs. The slot follows from the LOD
        // count: two LODs fill d[0], four fill d[2]. From 301 on ReadNode has set them, and the
        // value read here is ignored.
        if (r.version < 301 && x > 0.0f && m->CountLods() >= 2 && m->CountLods() <= 4)
        {
            Vec3 d = m->GetLodDistance();
            d[m->CountLods() - 2] = x;
            m->SetLodDistance(d.x, d.y, d.z);
        }
        // The smallest mesh is 56 bytes: fourteen 4-byte fields, counting tags, empty strings and
        // zero counts.
        const int n = Count(r, "mesh", 56);
        for (int i = 0; i < n; ++i) ReadMesh(r, m, lod, flags);
    }

    void G3DModelLoader::ReadMesh(Reading& r, const std::shared_ptr<Model>& m, int lod, int flags)
    {
        Expect(r, "MESH");
        const std::int32_t kind = Int(r);
        // The type is also the number of indices per primitive, so 3 means triangles. Ruling out 0
        // here keeps the divisions by kind further down valid.
        if (kind < 1 || kind > 4) Fail("Mesh type must be between one and four");
        auto h = m->AddMesh(kind, lod);
        if (!h) Fail("Mesh of LOD " + std::to_string(lod) + " could not be added");
        if (r.version > 302)
        {
            // A float comes before the tessellation switch and is read just to move past it.
            Float(r);
            h->SetTessellation(Int(r) != 0);
        }
        h->name = WString(ReadString(r));
        WString f(ReadString(r));
        if (!f.empty())
        {
            // A path starting with "./" is taken from the model file's folder. Other paths, or a
            // stream without a path, leave it as written.
            if (f.size() >= 2 && f[0] == u'.' && f[1] == u'/' && !r.path.empty()) f = ExtractDir(r.path) + u"/" + f;
            // A material that does not load is no error; the mesh is simply not given one.
            if (auto a = LoadMaterial(f, flags & LOAD_QUIET)) h->SetMaterial(a, 0);
        }
        const std::int32_t stride = Int(r);
        if (stride != NativeModelVertexStride)
            Fail("Vertex stride must be " + std::to_string(NativeModelVertexStride) + ", not " + std::to_string(stride));

        // Versions above 303 add a 4-byte texture scale at the end of the vertex.
        const std::size_t record = r.version > 303 ? 100 : 96;
        const int n = Count(r, "vertex", record);
        // The whole block is taken at once, so the loop can read at fixed offsets without further
        // checks.
        const std::uint8_t* in = Take(r, std::size_t(n) * record);
        std::vector<Vertex> vertices;
        vertices.reserve(static_cast<std::size_t>(n));
        FreshArray(vertices);
        bool skinned = false;
        // Each vertex starts as a copy of a blank one (faster than constructing each).
        static const Vertex blank;
        for (int i = 0; i < n; ++i)
        {
            Vertex& v = vertices.emplace_back(blank);
            // Position is at byte 0, normal 12, texture coordinates 24, colour 40, displacement
            // 44, tangent 48, bitangent 60, bone indices 72, weights 80, edge normal 84 and
            // texture scale 96.
            std::memcpy(&v.position, in, 12);
            std::memcpy(&v.normal, in + 12, 12);
            std::memcpy(&v.texcoords, in + 24, 16);
            // The factor is about 1/255, so byte 255 becomes about 1 and 0 stays 0.
            v.color = Vec4(float(in[40]) * 0.003921569f, float(in[41]) * 0.003921569f, float(in[42]) * 0.003921569f,
                           float(in[43]) * 0.003921569f);
            std::memcpy(&v.displacement, in + 44, 4);
            std::memcpy(&v.tangent, in + 48, 12);
            std::memcpy(&v.bitangent, in + 60, 12);
            // Bone indices are two bytes apart in the record, and the first byte of each pair is
            // taken.
            for (int k = 0; k < 4; ++k) v.boneindices[k] = in[72 + 2 * k];
            v.boneweights = Vec4(float(in[80]) * 0.003921569f, float(in[81]) * 0.003921569f, float(in[82]) * 0.003921569f,
                                 float(in[83]) * 0.003921569f);
            // One nonzero weight byte in one vertex is enough to make the mesh skinned.
            skinned = skinned || (in[80] | in[81] | in[82] | in[83]) != 0;
            std::memcpy(&v.edgenormal, in + 84, 12);
            // Shorter records leave the blank vertex's scale of 1.
            if (record == 100) std::memcpy(&v.texturescale, in + 96, 4);
            in += record;
        }
        if (skinned) h->SetSkinned(true);

        const std::size_t wp = r.position;
        const std::int32_t width = Int(r);
        if (width != 2 && width != 4)
            Fail("Index width must be 2 or 4, not " + std::to_string(width) + " at position " + std::to_string(At(r, wp)));
        const int count = Count(r, "index", std::size_t(width));
        const std::uint8_t* ip = Take(r, std::size_t(count) * std::size_t(width));
        std::vector<std::uint32_t> indices;
        indices.reserve(static_cast<std::size_t>(count));
        FreshArray(indices);
        // Resizing writes zeros and so touches the memory, which is why the large-page advice
        // comes between reserve and this.
        indices.resize(static_cast<std::size_t>(count));
        if (width == 4 && count > 0)
            std::memcpy(indices.data(), ip, std::size_t(count) * 4);
        else if (width == 2)
            for (int i = 0; i < count; ++i) indices[std::size_t(i)] = std::uint32_t(ip[2 * i]) | (std::uint32_t(ip[2 * i + 1]) << 8);
        // With type 3, 12 indices pass and 13 fail.
        if (count % kind != 0)
            Fail("Index count " + std::to_string(count) + " is not a multiple of the mesh type " + std::to_string(kind));
        // The largest index first (a loop the compiler vectorises); the bad one only when there is one.
        std::uint32_t largest = 0;
        for (std::uint32_t index : indices) largest = std::max(largest, index);
        // Without indices, largest is still 0 and would fail for a mesh of no vertices, hence the
        // count test.
        if (count > 0 && largest >= std::uint32_t(n))
            for (std::uint32_t index : indices)
                if (index >= std::uint32_t(n))
                    Fail("Index " + std::to_string(index) + " names no vertex of a mesh of " + std::to_string(n) + " vertices");

        Expect(r, "PRIM");
        const std::int32_t p = Int(r);
        // Zero means no edge flags; otherwise there is one byte per primitive, so 12 indices of
        // type 3 need 4. A negative number fails here too, before it is used as a size.
        if (p != 0 && p != count / kind)
            Fail("Primitives count must be equal to the number of primitives in the mesh, or zero");
        const std::uint8_t* fp = Take(r, std::size_t(p));
        std::vector<std::uint8_t> edgeflags(fp, fp + p);

        Expect(r, "MSET");
        const int targets = Count(r, "morph target", 8);
        for (int t = 0; t < targets; ++t)
        {
            Expect(r, "MORP");
            if (Int(r) != 48) Fail("Morph target stride must be 48");
            // Morph data is 48 bytes per vertex and target; it is checked for length and passed
            // over.
            Take(r, std::size_t(n) * 48);
        }

        Expect(r, "PICK");
        const int pick = Count(r, "pick byte", 1);
        // The pick bytes are passed over as well.
        Take(r, std::size_t(pick));

        // Handed over last, once the whole mesh record has been read and the indices are known to
        // be in range.
        if (!h->TakeGeometry(vertices, indices, edgeflags)) Fail("Mesh geometry is inconsistent");
    }

    void G3DModelLoader::ReadBone(Reading& r, const std::shared_ptr<Skeleton>& s, const std::shared_ptr<Bone>& b, int flags)
    {
        Expect(r, "BONE");
        const std::size_t p = r.position;
        const std::int32_t id = Int(r);
        // Checked before the id is used as an index into the slots.
        if (id < 0 || std::size_t(id) >= s->bones.size())
            Fail("Bone id " + std::to_string(id) + " out of range at position " + std::to_string(At(r, p)));
        if (s->bones[std::size_t(id)]) Fail("Bone id " + std::to_string(id) + " appears twice");
        s->SetBone(id, b);
        if (b->twin) b->twin->id = id;
        b->name = WString(ReadString(r));
        // The transform is relative to the parent; FinishBones turns it into matrices once the
        // tree is complete.
        b->restposition = Vector3(r);
        b->restrotation = Quaternion(r);
        b->restscale = Float(r);
        // Scale is stored as three floats and one is used, so the other two are passed over.
        Take(r, 8);
        if (r.version > 301)
        {
            // Versions above 301 store a 4 by 4 matrix here. It has to be consumed to reach the
            // child tag.
            float m[16];
            std::memcpy(m, Take(r, 64), 64);
            b->inversebindmatrix = Mat4(m);
        }
        b->euler = b->restrotation.ToEuler();
        // The bone starts out in its rest pose, and the twin's pose below gets the same values.
        b->position = b->restposition;
        b->rotation = b->restrotation;
        b->scale = b->restscale;
        if (b->twin)
        {
            auto& pose = b->twin->Pose();
            pose.position = b->position;
            pose.rotation = b->rotation;
            pose.scale = b->scale;
        }
        Expect(r, "KIDS");
        // Each bone id appears once, so the tree holds at most the skeleton's bone count.
        const int n = Count(r, "bone child", 60);
        // Each level of recursion uses up a new bone id, so the depth is bounded by the bone count
        // as well.
        for (int i = 0; i < n; ++i)
        {
            auto c = std::make_shared<Bone>(b, s);
            b->kids.push_back(c);
            ReadBone(r, s, c, flags);
        }
    }
}
