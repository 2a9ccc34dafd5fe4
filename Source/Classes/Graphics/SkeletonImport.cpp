// Taking the animations of another skeleton (the file's of a model's LoadAnimations).
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Animation/AnimBone.h"
#include "Graphics/Bone.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"

namespace Korvelund
{
    namespace
    {
        // Every bone of the tree below root, parents first (no bone twice).
        std::vector<std::shared_ptr<Bone>> TreeBones(const std::shared_ptr<Bone>& root)
        {
            // Walks the tree with a stack; kids are pushed in reverse so that the first comes off
            // first. Root R with kids A and B, and C under A, gives R, A, C, B. The seen set ends
            // loops and drops bones reached twice.
            std::vector<std::shared_ptr<Bone>> out;
            std::vector<std::shared_ptr<Bone>> pending{root};
            std::set<const Bone*> seen;
            while (!pending.empty())
            {
                auto b = std::move(pending.back());
                pending.pop_back();
                if (!b || !seen.insert(b.get()).second) continue;
                out.push_back(b);
                for (auto it = b->kids.rbegin(); it != b->kids.rend(); ++it) pending.push_back(*it);
            }
            return out;
        }
    }

    int Skeleton::ImportAnimations(const Skeleton& source)
    {
        if (!root || !source.root || &source == this) return 0;
        const std::size_t added = source.root->sequences.size();
        if (added == 0) return 0;
        const std::size_t before = root->sequences.size();

        const auto sourcebones = TreeBones(source.root);
        std::map<WString, std::shared_ptr<Bone>> byname;
        std::map<int, std::shared_ptr<Bone>> byid;
        for (const auto& b : sourcebones)
        {
            // When names or ids repeat, emplace keeps the first bone in tree order.
            if (!b->name.empty()) byname.emplace(b->name, b);
            if (b->id >= 0) byid.emplace(b->id, b);
        }

        for (const auto& b : TreeBones(root))
        {
            std::shared_ptr<Bone> partner;
            if (b == root)
                partner = source.root;
            else if (auto n = b->name.empty() ? byname.end() : byname.find(b->name); n != byname.end())
                partner = n->second;
            else if (auto i = b->id < 0 ? byid.end() : byid.find(b->id); i != byid.end())
                partner = i->second;
            // A bone with fewer tracks than the root gets empty places first.
            std::vector<std::shared_ptr<Sequence>> list = b->sequences;
            // With 3 animations before and 2 added, a bone with 1 track is padded to 3 and ends at
            // 5, so the new ones are numbers 3 and 4 here as on the root.
            if (list.size() < before) list.resize(before);
            // The Sequence objects are shared with the source, not copied: a rename or speed
            // change through either skeleton shows in both.
            for (std::size_t k = 0; k < added; ++k)
                list.push_back(partner && k < partner->sequences.size() ? partner->sequences[k] : nullptr);
            // The bone takes its copy before the list is moved into the twin's edit; the other
            // order would leave it without tracks.
            b->sequences = list;
            // The twin's list may be read by a running pass.
            if (b->twin) EditTwins([t = b->twin, list = std::move(list)]() mutable { t->SetSequences(std::move(list)); });
        }
        return static_cast<int>(added);
    }
}
