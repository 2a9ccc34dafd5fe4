// glTF skins, bind poses and animations: one bone per model of the hierarchy, the bind pose
// from the inverse bind matrices, and every animation resampled into evenly spaced key frames
// of one track per bone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/Console.h"
#include "Graphics/Bone.h"
#include "Graphics/KeyFrame.h"
#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"
#include "Animation/AnimSkeleton.h"
#include "Loaders/GLTFDocument.h"
#include "Loaders/GLTFModelLoader.h"
#include "Math/TransformFunctions.h"

namespace Korvelund::Core
{
    using lumetra::table;

    namespace
    {
        // LoadBones calls itself once per level, so this bounds its recursion. The root is at
        // depth 0; entities at depth 256 or deeper get no bone.
        constexpr int MaxBoneDepth = 256;

        // glTF's handedness into the engine's: x mirrored.
        Mat4 Mirrored(const Mat4& m)
        {
            // Flipping x on both sides of the matrix changes the sign of t.x and of the entries
            // that mix x with another axis; i.x is flipped twice and so stays as it is. A
            // translation of (3, 1, 2) becomes (-3, 1, 2), and a second call gives the original
            // matrix back.
            Mat4 r = m;
            r.i.y = -r.i.y;
            r.i.z = -r.i.z;
            r.j.x = -r.j.x;
            r.k.x = -r.k.x;
            r.t.x = -r.t.x;
            return r;
        }

        using KeyMap = std::map<int, std::map<float, Vec4>>;

        // The value at t between the keys around it.
        template <class Mix>
        Vec4 Sample(const std::map<float, Vec4>& keys, float t, Mix mix)
        {
            // The map must hold at least one key, since an empty one would be read through its end
            // iterator; BuildSkeleton tests for that before calling. A time before the first key
            // or after the last takes that key's value, so nothing is extrapolated.
            if (keys.size() == 1) return keys.begin()->second;
            auto hi = keys.lower_bound(t);
            if (hi != keys.end() && hi->first == t) return hi->second;
            if (hi == keys.begin()) return hi->second;
            if (hi == keys.end()) return std::prev(hi)->second;
            auto lo = std::prev(hi);
            // The weight of the later key: with keys at 1 and 3 and t = 1.5 it is 0.5 / 2 = 0.25.
            // Equal times cannot share the map, so the divisor is above zero here.
            const float f = lo->first < hi->first ? (t - lo->first) / (hi->first - lo->first) : 1.0f;
            return mix(lo->second, hi->second, f);
        }
    }

    void ReadSkins(GLTFLoad& load, const table& root)
    {
        const table* skins = Member(root, "skins");
        for (std::size_t k = 0, n = Elements(skins); k < n; ++k)
        {
            // An entry is added even when the element is not an object, so that positions in
            // doc.skins stay the same as in the document.
            GLTFSkin skin;
            if (const table* e = Element(*skins, k); IsObject(e))
            {
                UnsignedInt(Member(*e, "inverseBindMatrices"), skin.inverseBindMatrices);
                const table* joints = Member(*e, "joints");
                for (std::size_t j = 0, m = Elements(joints); j < m; ++j)
                {
                    // An unreadable joint is kept as -1 instead of being dropped, because
                    // joints[p] and matrices[p] are paired by position. BuildSkeleton finds no
                    // bone for -1 and passes over it.
                    int joint = -1;
                    if (!UnsignedInt(Element(*joints, j), joint)) joint = -1;
                    skin.joints.push_back(joint);
                }
            }
            load.doc.skins.push_back(std::move(skin));
        }
    }

    void ReadAnimations(GLTFLoad& load, const table& root)
    {
        const table* animations = Member(root, "animations");
        for (std::size_t k = 0, n = Elements(animations); k < n; ++k)
        {
            GLTFAnimation a;
            if (const table* e = Element(*animations, k); IsObject(e))
            {
                Text(Member(*e, "name"), a.name);
                const table* channels = Member(*e, "channels");
                for (std::size_t j = 0, m = Elements(channels); j < m; ++j)
                {
                    const table* c = Element(*channels, j);
                    // Channels are not referred to by position, so a malformed one can be dropped
                    // without disturbing the others. The samplers below cannot be treated this
                    // way.
                    if (!IsObject(c)) continue;
                    GLTFChannel channel;
                    UnsignedInt(Member(*c, "sampler"), channel.sampler);
                    if (const table* target = Member(*c, "target"); IsObject(target))
                    {
                        UnsignedInt(Member(*target, "node"), channel.node);
                        Text(Member(*target, "path"), channel.path);
                    }
                    a.channels.push_back(std::move(channel));
                }
                const table* samplers = Member(*e, "samplers");
                for (std::size_t j = 0, m = Elements(samplers); j < m; ++j)
                {
                    // Channels name their sampler by index, so a malformed element still takes its
                    // place in the list. Dropping it would shift every later sampler under the
                    // wrong channels.
                    GLTFAnimationSampler sampler;
                    if (const table* s = Element(*samplers, j); IsObject(s))
                    {
                        UnsignedInt(Member(*s, "input"), sampler.input);
                        UnsignedInt(Member(*s, "output"), sampler.output);
                        Text(Member(*s, "interpolation"), sampler.interpolation);
                    }
                    a.samplers.push_back(std::move(sampler));
                }
            }
            load.doc.animations.push_back(std::move(a));
        }
    }

    // Needs the skins and the accessors to be in the document already. A skin whose matrices are
    // declined keeps an empty list, which BuildSkeleton takes as a sign to use the pose of the
    // nodes instead. Only a bad accessor index or a failed document ends the whole loop.
    void ReadInverseBindMatrices(GLTFLoad& load)
    {
        for (GLTFSkin& skin : load.doc.skins)
        {
            if (skin.inverseBindMatrices < 0) continue;
            if (std::size_t(skin.inverseBindMatrices) >= load.doc.accessors.size())
            {
                load.Fail("Error: Accessor index out of range.");
                return;
            }
            const GLTFAccessor& accessor = load.doc.accessors[skin.inverseBindMatrices];
            if (accessor.type != "MAT4")
            {
                load.Say("Error: Skin inverse bind matrices must be stored as a Mat4 value.");
                continue;
            }
            // BuildSkeleton indexes matrices with the position of the joint and tests only for an
            // empty list, so the two counts have to be equal.
            if (accessor.count != std::int64_t(skin.joints.size()))
            {
                load.Say("Error: Skin inverse bind matrices does not match skin joint count.");
                continue;
            }
            // The copy below takes the bytes as sixteen floats without conversion, so no other
            // component type may get past this point.
            if (accessor.componentType != 5126)
            {
                load.Say("Error: Skin inverse bind matrices using wrong component type (" +
                         std::to_string(accessor.componentType) + ").");
                continue;
            }
            GLTFAccessorData a;
            if (!load.Access(skin.inverseBindMatrices, a))
            {
                // Access can decline one accessor without failing the document; then just this
                // skin goes without matrices.
                if (load.failed) return;
                continue;
            }
            skin.matrices.resize(std::size_t(a.count));
            for (std::int64_t k = 0; k < a.count; ++k)
            {
                float m[16];
                // Each matrix is 64 bytes, 16 floats of 4, while the distance between two of them
                // is the stride, which may differ. Copying bytes also avoids any demand on the
                // alignment of the source.
                std::memcpy(m, a.data + std::uint64_t(k) * a.stride, 64);
                skin.matrices[std::size_t(k)] = Mat4(m);
            }
        }
    }

    // Walks the entities parent first, so that a parent's matrix is ready when its children are
    // placed. The first call makes the root bone, recognised by the skeleton having no root yet.
    // Besides the bones it moves the meshes of unskinned nodes into the model, which changes the
    // hierarchy it walks.
    void GLTFModelLoader::LoadBones(GLTFLoad& load, const std::shared_ptr<Skeleton>& skeleton, const std::shared_ptr<Model>& model,
                                    const std::shared_ptr<Entity>& entity, const std::shared_ptr<Bone>& parent, int depth)
    {
        if (!entity || depth >= MaxBoneDepth) return;
        auto bone = std::make_shared<Bone>(parent, skeleton);
        bone->name = entity->name;
        if (parent) parent->kids.push_back(bone);
        // Bones are registered under the index of their glTF node, which is how skins and
        // animation channels find them later. An entity that stands for no node gets -1 and is
        // reachable through the tree only.
        const auto found = load.doc.nodemap.find(entity.get());
        const int node = found == load.doc.nodemap.end() ? -1 : found->second.second;
        // The link to the parent was made above, so a bone that finds no place in the list still
        // takes part in the hierarchy and carries its children.
        if (node >= 0 && !skeleton->SetBone(node, bone)) load.Collect("Error: Up to 256 bones are supported");
        const bool isroot = skeleton->root == nullptr;
        // The root bone keeps the pose it was constructed with; the placement of the model itself
        // is not copied into it. All other bones take the entity's local pose.
        if (!isroot)
        {
            bone->restposition = entity->GetPosition(false);
            bone->restrotation = entity->GetQuaternion(false);
            bone->euler = entity->GetRotation(false);
            const Vec3 s = entity->GetScale(false);
            const std::string name = entity->name.ToUtf8String();
            if (s.x < 0.0f || s.y < 0.0f || s.z < 0.0f)
                load.Collect("Error: Bone \"" + name + "\" uses negative scaling in initial pose");
            // Two axes may differ by up to 2 percent of the larger one. Scales of 1 and 1.01 pass,
            // as 0.01 is below 0.0202; 1 and 1.03 are reported, as 0.03 is above 0.0206.
            if (std::fabs(s.x - s.y) > std::max(s.x, s.y) * 0.02f || std::fabs(s.x - s.z) > std::max(s.x, s.z) * 0.02f ||
                std::fabs(s.z - s.y) > std::max(s.z, s.y) * 0.02f)
                load.Collect("Error: Bone \"" + name + "\" uses non-uniform scaling in initial pose");
            // A bone has a single scale, so the three axes are averaged: (1, 1, 1.3) gives 1.1.
            // The messages above point out poses that this changes visibly.
            bone->restscale = (s.x + s.y + s.z) * 0.33333334f;
            bone->position = bone->restposition;
            bone->rotation = bone->restrotation;
            bone->scale = bone->restscale;
        }
        bone->UpdateMatrix(false);
        bone->inversebindmatrix = bone->matrix.Inverse();

        auto child = std::dynamic_pointer_cast<Model>(entity);
        // Meshes of a node with a skin already follow the joints of that skin and must not be
        // bound again to this one bone.
        const bool skinned = node >= 0 && load.doc.nodes[node].skin >= 0;
        // The upper limit matters because the index is stored in one byte per vertex below. The
        // root is left out, since its meshes are in the model already.
        if (!isroot && child && !skinned && node >= 0 && node < Skeleton::MaxBones)
        {
            // The node's meshes move into the model, rigidly bound to this bone.
            const Mat4 from = entity->GetMatrix(true), to = model->GetMatrix(true);
            for (const auto& lod : child->GetLods())
                for (const auto& source : lod->meshes)
                {
                    if (!source) continue;
                    auto mesh = source->Copy();
                    mesh->name = source->name;
                    std::vector<Vertex> vertices(mesh->vertices.begin(), mesh->vertices.end());
                    for (Vertex& v : vertices)
                    {
                        // Positions and normals go from the node's space into the model's, as the
                        // mesh will no longer have the node above it to place it.
                        v.position = TransformPoint(v.position, from, to);
                        v.normal = TransformNormal(v.normal, from, to);
                        v.boneindices[0] = std::uint8_t(node);
                        v.boneindices[1] = v.boneindices[2] = v.boneindices[3] = 0;
                        // The full weight lies on the first index, so the other three indices have
                        // no influence and are only set to a defined value.
                        v.boneweights = Vec4(1.0f, 0.0f, 0.0f, 0.0f);
                    }
                    mesh->ModifyVertices(vertices);
                    mesh->SetSkinned(true);
                    // Bounds and tangents depend on the vertices just changed, so they are renewed
                    // before the upload is queued.
                    mesh->UpdateBounds();
                    mesh->UpdateTangents();
                    mesh->QueueUpload();
                    model->AddMesh(mesh, 0);
                }
            // Comes after the loop, which still reads the child's meshes. Left in place, they
            // would exist twice, once in the node and once in the model.
            child->Clear();
        }
        if (isroot)
        {
            // Set before the children are visited: with no root recorded, each child would take
            // itself for the root and lose its pose.
            skeleton->root = bone;
            if (skeleton->animationtwin) skeleton->animationtwin->root = bone->twin;
        }
        // A copy of the list, so that changes to the entity's children during the recursion cannot
        // disturb the iteration.
        const auto kids = entity->kids;
        for (const auto& kid : kids) LoadBones(load, skeleton, model, kid, bone, depth + 1);
    }

    // Runs in a fixed order: bones from the hierarchy, then the bind pose, then the rest pose
    // derived from it, then the animations, whose key frames start from the rest pose. The nodes,
    // the node map and the inverse bind matrices must have been read before.
    void BuildSkeleton(GLTFLoad& load, const std::shared_ptr<Model>& model)
    {
        GLTFDocument& doc = load.doc;
        auto skeleton = CreateSkeleton(nullptr);
        model->SetSkeleton(skeleton);
        load.loader->LoadBones(load, skeleton, model, model, nullptr, 0);
        if (!skeleton->root) return;
        skeleton->root->UpdateMatrix(true);
        skeleton->Update();
        // Null for a negative index, one past the end of the list, or a node without a bone;
        // callers rely on this instead of testing indices themselves.
        const auto boneOf = [&](int node) -> std::shared_ptr<Bone> {
            if (node < 0 || std::size_t(node) >= skeleton->bones.size()) return nullptr;
            return skeleton->bones[node];
        };

        // The bind pose.
        if (!doc.skins.empty())
        {
            for (const GLTFSkin& skin : doc.skins)
                for (std::size_t p = 0; p < skin.joints.size(); ++p)
                {
                    const int joint = skin.joints[p];
                    if (joint > 255)
                    {
                        load.Collect("Error: Up to 256 bones are supported");
                        continue;
                    }
                    auto bone = boneOf(joint);
                    // The root keeps its own matrix even if a skin lists it as a joint.
                    if (!bone || bone == skeleton->root) continue;
                    // Without matrices from the file, the pose the node has in the hierarchy
                    // serves as the bind pose.
                    Mat4 bind = bone->matrix;
                    if (!skin.matrices.empty())
                    {
                        const Mat4 m = Mirrored(skin.matrices[p]);
                        if (!m.IsRightHanded()) load.Collect("Error: Bind matrices must be left-handed");
                        // The file stores the way from mesh to joint, so its inverse is the
                        // joint's place in the bind pose; the root matrix is then taken out. If
                        // several skins list the same joint, the last one with matrices decides.
                        bind = doc.rootmatrix.Inverse() * m.Inverse();
                        bone->matrix = bind;
                    }
                    bone->bindmatrix = bind;
                    bone->inversebindmatrix = bind.Inverse();
                }
            // A separate pass, because a skin may list a child before its parent and the local
            // pose needs the final matrices of both. With a parent at x = 1 and a bone at x = 3,
            // both unrotated and unscaled, the local position is x = 2.
            for (const auto& bone : skeleton->bones)
            {
                if (!bone) continue;
                const auto parent = bone->GetParent();
                const Mat4 local = parent ? parent->matrix.Inverse() * bone->matrix : bone->matrix;
                bone->restposition = local.GetPosition();
                bone->restrotation = local.GetQuaternion();
                // The length of one axis stands for all three, as a bone has a single scale.
                bone->restscale = local.i.xyz().Length();
                bone->euler = bone->restrotation.ToEuler();
                bone->UpdateSkin();
            }
        }
        else
            for (const auto& bone : skeleton->bones)
            {
                if (!bone) continue;
                bone->inversebindmatrix = bone->matrix.Inverse();
                bone->UpdateSkin();
            }
        for (const auto& bone : skeleton->bones)
        {
            if (!bone) continue;
            // The current pose is reset to the rest pose, so that the matrix update after the loop
            // places the bones by it.
            bone->position = bone->restposition;
            bone->rotation = bone->restrotation;
            bone->scale = bone->restscale;
        }
        skeleton->root->UpdateMatrix(true);

        // Animations.
        for (const GLTFAnimation& animation : doc.animations)
        {
            // One map per kind of channel, 0 translation, 1 rotation and 2 scale; in each, the
            // node index leads to the keys sorted by time.
            KeyMap keys[3];
            int flagsOf[256] = {};
            float duration = 0.0f;
            std::size_t framecount = 0;
            for (const GLTFChannel& channel : animation.channels)
            {
                // Any other path gives -1; such a channel is reported and the rest of the
                // animation is still read.
                const int kind = channel.path == "translation" ? 0 : channel.path == "rotation" ? 1 : channel.path == "scale" ? 2 : -1;
                if (kind < 0)
                {
                    load.Say("Unsupported animation type \"" + channel.path + "\"");
                    continue;
                }
                auto bone = boneOf(channel.node);
                if (!bone || channel.sampler < 0 || std::size_t(channel.sampler) >= animation.samplers.size())
                {
                    load.Say(bone ? "Error: Animation channel sampler index out of range; the channel is skipped."
                                  : "Error: Animation channel targets a node without a bone; the channel is skipped.");
                    continue;
                }
                const GLTFAnimationSampler& sampler = animation.samplers[channel.sampler];
                if (sampler.input < 0 || std::size_t(sampler.input) >= doc.accessors.size() || sampler.output < 0 ||
                    std::size_t(sampler.output) >= doc.accessors.size())
                {
                    load.Say("Error: Animation sampler accessor index out of range; the channel is skipped.");
                    continue;
                }
                const GLTFAccessor& input = doc.accessors[sampler.input];
                const GLTFAccessor& output = doc.accessors[sampler.output];
                if (input.type != "SCALAR")
                {
                    load.Say("Error: Keyframe times should be stored as scalar values.");
                    continue;
                }
                if (input.componentType != 5126)
                {
                    load.Say("Error: Invalid keyframe time component type (" + std::to_string(input.componentType) + ")");
                    continue;
                }
                const char* wanted = kind == 1 ? "VEC4" : "VEC3";
                if (output.type != wanted)
                {
                    load.Say(kind == 1 ? "Error: Invalid accessor type for rotation \"" + output.type + "\""
                                       : "Error: Invalid accessor type for " + channel.path + " \"" + output.type + "\"");
                    continue;
                }
                if (output.componentType == 5124 || output.componentType == 5125)
                {
                    load.Say("Error: Invalid key time component type (" + std::to_string(output.componentType) + ")");
                    continue;
                }
                GLTFAccessorData in, out;
                if (!load.Access(sampler.input, in) || !load.Access(sampler.output, out))
                {
                    if (load.failed) return;
                    continue;
                }
                // Cubic splines store (in-tangent, value, out-tangent) per key: the values are used.
                const bool cubic = sampler.interpolation == "CUBICSPLINE";
                const std::int64_t values = cubic ? out.count / 3 : out.count;
                // For cubic splines 9 output elements match 3 key times. With 10 the division also
                // gives 3, so the remainder has to be tested as well.
                if (values != in.count || (cubic && out.count % 3 != 0))
                {
                    load.Say("Error: Keyframe time and frame count do not match.");
                    continue;
                }
                std::vector<float> times(std::size_t(in.count));
                bool finite = true;
                for (std::int64_t k = 0; k < in.count; ++k)
                {
                    std::memcpy(&times[std::size_t(k)], in.data + std::uint64_t(k) * in.stride, 4);
                    // Times are sort keys of the map below, and a NaN would break its ordering.
                    if (!std::isfinite(times[std::size_t(k)])) finite = false;
                    else duration = std::max(times[std::size_t(k)], duration);
                }
                if (!finite)
                {
                    load.Say("Error: Keyframe times must be finite numbers.");
                    continue;
                }
                // The channel with the most keys sets the number of frames for all tracks of the
                // animation.
                framecount = std::max(framecount, times.size());
                // This creates the entry even when the channel has no keys, which is why the maps
                // are tested for being empty before sampling.
                auto& map = keys[kind][channel.node];
                for (std::int64_t k = 0; k < in.count; ++k)
                {
                    std::int32_t i[4] = {};
                    float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                    // With cubic splines the value is the middle element of each group of three:
                    // elements 1, 4 and 7 for the first three keys. Components the accessor lacks
                    // stay 0.
                    DecodeElement(out, cubic ? 3 * k + 1 : k, i, f);
                    const Vec4 value(f[0], f[1], f[2], f[3]);
                    if (kind == 2)
                    {
                        const std::string name = animation.name;
                        if ((f[0] < 0.0f || (f[0] == 0.0f && (f[1] < 0.0f || (f[1] == 0.0f && (f[2] < 0.0f || (f[2] == 0.0f && f[3] < 0.0f)))))))
                            load.Collect("Error: Animation \"" + name + "\" contains negative scale keys");
                        else if (f[0] == 0.0f && f[1] == 0.0f && f[2] == 0.0f && f[3] == 0.0f)
                            load.Collect("Error: Animation \"" + name + "\" contains zero scaling");
                        if (std::fabs(f[0] - f[1]) > std::max(f[0], f[1]) || std::fabs(f[2] - f[1]) > std::max(f[1], f[2]) ||
                            std::fabs(f[0] - f[2]) > std::max(f[0], f[2]))
                            load.Collect("Error: Animation \"" + name + "\" contains non-uniform scaling");
                    }
                    // A repeated time replaces the earlier value, also across two channels with
                    // the same node and path.
                    map[times[std::size_t(k)]] = value;
                }
                // One bit per kind of channel: a node with translation and scale keys gets 1 | 4 =
                // 5.
                if (channel.node >= 0 && channel.node < 256) flagsOf[channel.node] |= 1 << kind;
            }

            // One track per bone; an animation of zero duration has one key frame.
            const std::size_t frames = duration > 0.0f && framecount > 0 ? framecount : 0;
            // The unnamed model of several roots has a bone outside the list: it gets a track too,
            // so that its skeleton finds the animation by name.
            std::vector<std::shared_ptr<Bone>> tracked;
            if (skeleton->root->id < 0) tracked.push_back(skeleton->root);
            for (const auto& bone : skeleton->bones)
                if (bone) tracked.push_back(bone);
            for (const auto& bone : tracked)
            {
                auto sequence = std::make_shared<Sequence>();
                sequence->name = WString(animation.name);
                sequence->length = duration;
                // The number of frame steps in a sixtieth of a second. 60 steps over 2 seconds
                // give 0.5; a single key frame has nothing to advance through and gets 1.
                sequence->speed = frames > 0 ? 0.016666668f / duration * float(frames) : 1.0f;
                const int id = bone->id;
                sequence->flags = id >= 0 && id < 256 ? flagsOf[id] : 0;
                sequence->keyframes.reserve(frames + 1);
                // Null when no channel targets this bone. It still gets a track, which holds its
                // rest pose throughout.
                const auto* translation = keys[0].count(id) ? &keys[0].at(id) : nullptr;
                const auto* rotation = keys[1].count(id) ? &keys[1].at(id) : nullptr;
                const auto* scale = keys[2].count(id) ? &keys[2].at(id) : nullptr;
                for (std::size_t k = 0; k <= frames; ++k)
                {
                    // The loop includes k = frames, so the last key frame falls on the end of the
                    // animation: 4 frames over 2 seconds are sampled at 0, 0.5, 1, 1.5 and 2.
                    const float t = frames > 0 ? float(k) / float(frames) * duration : 0.0f;
                    // Starts from the rest pose, so whatever has no channel of its own keeps its
                    // rest value.
                    KeyFrame key(bone->restposition, bone->restscale, bone->restrotation);
                    if (rotation && !rotation->empty())
                    {
                        const Vec4 q = Sample(*rotation, t, [](const Vec4& a, const Vec4& b, float f) {
                            // Sample returns either a stored key or a mixed one, and both must
                            // have the file's signs. The mix is therefore done with x negated and
                            // then negated back, and the conversion follows once, after the call.
                            const Quat r = Quat(-a.x, a.y, a.z, a.w).Slerp(Quat(-b.x, b.y, b.z, b.w), f);
                            return Vec4(-r.x, r.y, r.z, r.w);
                        });
                        key.rotation = Quat(-q.x, q.y, q.z, q.w);
                    }
                    const auto lerp = [](const Vec4& a, const Vec4& b, float f) {
                        return Vec4(a.x * (1.0f - f) + b.x * f, a.y * (1.0f - f) + b.y * f, a.z * (1.0f - f) + b.z * f, 0.0f);
                    };
                    if (translation && !translation->empty())
                    {
                        const Vec4 p = Sample(*translation, t, lerp);
                        // The same mirroring of x as in Mirrored, so that key frames and rest pose
                        // agree.
                        key.position = Vec3(-p.x, p.y, p.z);
                    }
                    if (scale && !scale->empty())
                    {
                        const Vec4 s = Sample(*scale, t, lerp);
                        // Averaged like the rest scale: (1, 2, 3) gives 2.
                        key.scale = (s.x + s.y + s.z) * 0.33333334f;
                    }
                    sequence->keyframes.push_back(key);
                }
                bone->AddSequence(sequence);
            }
            skeleton->root->UpdateMatrix(true);
        }
    }
}
