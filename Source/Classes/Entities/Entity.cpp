#include "Entities/Entity.h"

#include "Entities/BoundsRecordPass.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "Core/SpareList.h"
#include "Core/WritePrefetch.h"
#include "Engine/GameEngine.h"
#include "Files/Console.h"
#include "Graphics/PickInfo.h"
#include "Math/TransformFunctions.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "Render/CullingNodeLink.h"
#include "Render/RenderNode.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "World/OctreeBoxes.h"
#include "World/OctreeNode.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        constexpr float Nan = std::numeric_limits<float>::quiet_NaN();

        Mat4 Local(const Vec3& p, const Quat& q, const Vec3& s)
        {
            Mat4 m;
            m.MakeTransform(p, q, s);
            return m;
        }

        Mat4 FrameOf(const std::shared_ptr<Entity>& e) { return e ? e->globalmatrix : Mat4(); }

        Vec3 Translation(const Mat4& m) { return m.t.xyz(); }

        // Bounds of many render nodes in one command. Each list is the capture of a command
        // still last in the unsubmitted batch; its buffer goes back to the spares once run.
        // The node by address: an entity's node lives until a command queued after these
        // (its removal, or the hand-off of a replaced node) has run.
        struct BoundsRecord
        {
            Render::RenderNode* node = nullptr;
            Aabb box;
            int kind = 0;
        };
        // A record's kind beside the node's own three: the box is a leaf's global box, and the
        // recursive box is made from it.
        constexpr int GlobalAndRecursive = 3;
        inline void StoreLeafBox(const Aabb& own, Aabb& out);
        using BoundsList = std::vector<BoundsRecord>;
        Core::SpareList<BoundsList>& Spares()
        {
            static auto& spares = *new Core::SpareList<BoundsList>(64);
            return spares;
        }
        // The open list of the main thread: appended to while the manager's stamp is the one
        // read when its command was added.
        struct OpenBounds
        {
            // The list by address, and weakly to see that its command still exists.
            BoundsList* raw = nullptr;
            std::weak_ptr<BoundsList> list;
            const Render::RenderingThreadManager* manager = nullptr;
            std::uint64_t stamp = 0;
        };
        thread_local OpenBounds openbounds;
        // The same while a record pass runs on this thread: its manager, and the open list with
        // the stamp it is open for (an old stamp when there is none). OpenNewBounds, the only
        // place that opens a list, keeps it equal to the open one. Plain data, so no guard.
        struct PassBounds
        {
            const Render::RenderingThreadManager* manager = nullptr;
            BoundsList* raw = nullptr;
            std::uint64_t stamp = 0;
            bool exclusive = false;
        };
        // A list's buffer comes back from the rendering thread, which read it last: a pass asks
        // for the line of the record this many ahead ready for writing.
        constexpr std::size_t BoundsAhead = 8;
        static_assert(sizeof(BoundsRecord) <= 64);
        constinit thread_local PassBounds passbounds;

        // The first record of a new open list and its command.
        [[gnu::noinline]] BoundsRecord& OpenNewBounds(Render::RenderingThreadManager& m, Render::RenderNode* node, int kind)
        {
            OpenBounds& open = openbounds;
            auto list = std::make_shared<BoundsList>();
            Spares().TakeInto(*list);
            if (list->capacity() == 0) list->reserve(64);
            BoundsRecord& r = list->emplace_back();
            r.node = node;
            r.kind = kind;
            m.AddCommand([list] {
                for (const BoundsRecord& r : *list)
                {
                    // A failing node is reported and skipped, the others still get theirs.
                    try
                    {
                        if (r.kind == GlobalAndRecursive)
                        {
                            r.node->SetBounds(r.box, 0);
                            Aabb recursive;
                            StoreLeafBox(r.box, recursive);
                            r.node->SetMovedBounds(recursive);
                        }
                        else
                            r.node->SetBounds(r.box, r.kind);
                    }
                    catch (const std::exception& e)
                    {
                        if (auto* manager = Render::RenderingThreadManager::Instance())
                            manager->AddMessage(std::string("Error: ") + e.what());
                    }
                }
                list->clear();
                Spares().Give(std::move(*list));
            });
            open.raw = list.get();
            open.list = list;
            open.manager = &m;
            open.stamp = m.CommandStamp();
            PassBounds& pass = passbounds;
            if (pass.manager == &m)
            {
                pass.raw = open.raw;
                pass.stamp = open.stamp;
                const std::size_t ahead = std::min(list->capacity(), BoundsAhead + 1);
                for (std::size_t i = 1; i < ahead; ++i) Core::PrefetchForWrite(list->data() + i, pass.exclusive);
            }
            return r;
        }

        // A new record at the end of the open list (a new list and command when there is none),
        // its box for the caller to fill.
        inline BoundsRecord& NewBounds(Render::RenderingThreadManager& m, Render::RenderNode* node, int kind)
        {
            OpenBounds& open = openbounds;
            if (open.manager == &m && open.stamp == m.CommandStamp() && !open.list.expired()) [[likely]]
            {
                BoundsRecord& r = open.raw->emplace_back();
                r.node = node;
                r.kind = kind;
                return r;
            }
            return OpenNewBounds(m, node, kind);
        }

        // The recursive box's record of an entity with a render node, or null without a manager.
        // In a pass the manager is the pass's and the open list is current while the stamp is.
        inline Aabb* NewRecursiveBounds(Render::RenderNode* node)
        {
            const PassBounds& pass = passbounds;
            if (pass.manager && pass.stamp == pass.manager->CommandStamp()) [[likely]]
            {
                BoundsList& list = *pass.raw;
                // Within the room the buffer has (its end less the records made).
                const BoundsRecord* end = std::to_address(list.end());
                if (list.data() + list.capacity() - end > std::ptrdiff_t(BoundsAhead))
                    Core::PrefetchForWrite(end + BoundsAhead, pass.exclusive);
                BoundsRecord& r = list.emplace_back();
                r.node = node;
                r.kind = 1;
                return &r.box;
            }
            if (auto* m = Render::RenderingThreadManager::Instance()) return &NewBounds(*m, node, 1).box;
            return nullptr;
        }

        // A box's fields from registers. With SSE2 in the pieces a copy of the box loads (16, 16,
        // 16 and 4 bytes), so that a copy made at once is served from these stores.
        inline void StoreBox(Aabb& b, float lx, float ly, float lz, float hx, float hy, float hz, float cx, float cy,
                             float cz, float sx, float sy, float sz, float radius)
        {
#if defined(__SSE2__)
            static_assert(sizeof(Vec3) == 12 && offsetof(Aabb, max) == 12 && offsetof(Aabb, center) == 24 &&
                          offsetof(Aabb, size) == 36 && offsetof(Aabb, radius) == 48);
            char* at = reinterpret_cast<char*>(&b);
            _mm_storeu_ps(reinterpret_cast<float*>(at), _mm_setr_ps(lx, ly, lz, hx));
            _mm_storeu_ps(reinterpret_cast<float*>(at + 16), _mm_setr_ps(hy, hz, cx, cy));
            _mm_storeu_ps(reinterpret_cast<float*>(at + 32), _mm_setr_ps(cz, sx, sy, sz));
            b.radius = radius;
#else
            b.min.x = lx;
            b.min.y = ly;
            b.min.z = lz;
            b.max.x = hx;
            b.max.y = hy;
            b.max.z = hz;
            b.center.x = cx;
            b.center.y = cy;
            b.center.z = cz;
            b.size.x = sx;
            b.size.y = sy;
            b.size.z = sz;
            b.radius = radius;
#endif
        }

#if defined(__SSE2__)
        // The same stores from the three pieces already packed.
        inline void StoreBox(Aabb& b, __m128 first, __m128 second, __m128 third, float radius)
        {
            char* at = reinterpret_cast<char*>(&b);
            _mm_storeu_ps(reinterpret_cast<float*>(at), first);
            _mm_storeu_ps(reinterpret_cast<float*>(at + 16), second);
            _mm_storeu_ps(reinterpret_cast<float*>(at + 32), third);
            b.radius = radius;
        }

        // min and max in lanes x, y, z (lane 3 unused), loaded in two of the pieces StoreBox
        // writes (offsets 0 and 16), so that a box just stored is read from those stores.
        inline void LoadCorners(const Aabb& b, __m128& min, __m128& max)
        {
            static_assert(sizeof(Vec3) == 12 && offsetof(Aabb, max) == 12);
            const char* at = reinterpret_cast<const char*>(&b);
            min = _mm_loadu_ps(reinterpret_cast<const float*>(at));  // min.x min.y min.z max.x
            const __m128 next = _mm_loadu_ps(reinterpret_cast<const float*>(at + 16));  // max.y max.z
            const __m128 ends = _mm_shuffle_ps(min, next, _MM_SHUFFLE(1, 0, 3, 3));   // max.x max.x max.y max.z
            max = _mm_shuffle_ps(ends, ends, _MM_SHUFFLE(3, 3, 2, 0));
        }
#endif

        // The box of a point: min, max and centre the point, no size.
        inline void StorePointBox(Aabb& b, float x, float y, float z)
        {
            StoreBox(b, x, y, z, x, y, z, x, y, z, 0.0f, 0.0f, 0.0f, 0.0f);
        }

        // The recursive box of an entity whose bounds are dirty, and its record. The dirty
        // children's boxes first (a child's update touches its own subtree only), then this
        // record: no call lies between the loads, the arithmetic and the stores below. Out of
        // line, so that a recursive update alone takes no stack frame on its way here.
        [[gnu::noinline]] void UpdateDirtyKids(Entity& e)
        {
            for (auto& kid : e.kids)
                if (kid->boundsdirty) kid->UpdateBounds(BOUNDS_RECURSIVE);
        }
#if defined(__SSE2__)
        // The box from min and max in lanes x, y, z (lane 3 unused), its other fields as the
        // scalar steps of Aabb::Update give them (no product fused), into each of the targets.
        inline void StoreMerged(__m128 lo, __m128 hi, Aabb& out, Aabb* also)
        {
            const __m128 size = _mm_sub_ps(hi, lo);
            const __m128 center = _mm_add_ps(_mm_mul_ps(size, _mm_set1_ps(0.5f)), lo);
            // The length from x on, as Vec3::Length sums it.
            const __m128 squares = _mm_mul_ps(size, size);
            const __m128 sum = _mm_add_ss(_mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1))),
                                          _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2)));
            const float radius = std::sqrt(_mm_cvtss_f32(sum)) * 0.5f;
            // The stored pieces: min and max.x; max.y, max.z and center.x, y; center.z and size.
            const __m128 zx = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(0, 0, 2, 2));
            const __m128 first = _mm_shuffle_ps(lo, zx, _MM_SHUFFLE(2, 0, 1, 0));
            const __m128 second = _mm_shuffle_ps(hi, center, _MM_SHUFFLE(1, 0, 2, 1));
            const __m128 zs = _mm_shuffle_ps(center, size, _MM_SHUFFLE(0, 0, 2, 2));
            const __m128 third = _mm_shuffle_ps(zs, size, _MM_SHUFFLE(2, 1, 2, 0));
            StoreBox(out, first, second, third, radius);
            if (also) StoreBox(*also, first, second, third, radius);
        }
#else
        inline void StoreMerged(const Vec3& lo, const Vec3& hi, Aabb& out, Aabb* also)
        {
            const float lx = lo.x, ly = lo.y, lz = lo.z, hx = hi.x, hy = hi.y, hz = hi.z;
            const float sx = hx - lx, sy = hy - ly, sz = hz - lz;
            const float cx = sx * 0.5f + lx, cy = sy * 0.5f + ly, cz = sz * 0.5f + lz;
            const float radius = Vec3(sx, sy, sz).Length() * 0.5f;
            StoreBox(out, lx, ly, lz, hx, hy, hz, cx, cy, cz, sx, sy, sz, radius);
            if (also) StoreBox(*also, lx, ly, lz, hx, hy, hz, cx, cy, cz, sx, sy, sz, radius);
        }
#endif

        // The recursive box of an entity without children: its own box's corners, its other
        // fields made again.
        inline void StoreLeafBox(const Aabb& own, Aabb& out)
        {
#if defined(__SSE2__)
            __m128 lo, hi;
            LoadCorners(own, lo, hi);
            StoreMerged(lo, hi, out, nullptr);
#else
            StoreMerged(own.min, own.max, out, nullptr);
#endif
        }

        // The same for a point box.
        inline void StoreLeafPointBox(Aabb& out, float x, float y, float z)
        {
#if defined(__SSE2__)
            const __m128 p = _mm_setr_ps(x, y, z, 0.0f);
            StoreMerged(p, p, out, nullptr);
#else
            StoreMerged(Vec3(x, y, z), Vec3(x, y, z), out, nullptr);
#endif
        }

        [[gnu::noinline]] void UpdateRecursiveBounds(Entity& e)
        {
            e.boundsdirty = false;
            // Apart, so that an entity without children saves no registers for the calls.
            if (!e.kids.empty()) UpdateDirtyKids(e);
            Aabb* record = e.rendernode ? NewRecursiveBounds(e.rendernode.get()) : nullptr;
#if defined(__SSE2__)
            // Lanes x, y, z as the scalar steps would give them (lane 3 is not used): min and
            // max take the child's value only when it is lower or higher, as std::min and
            // std::max.
            __m128 lo, hi;
            LoadCorners(e.bounds, lo, hi);
            for (auto& kid : e.kids)
            {
                __m128 klo, khi;
                LoadCorners(kid->recursivebounds, klo, khi);
                lo = _mm_min_ps(klo, lo);
                hi = _mm_max_ps(khi, hi);
            }
            StoreMerged(lo, hi, e.recursivebounds, record);
#else
            Vec3 lo = e.bounds.min, hi = e.bounds.max;
            for (auto& kid : e.kids)
            {
                const Aabb& k = kid->recursivebounds;
                lo = Vec3(std::min(lo.x, k.min.x), std::min(lo.y, k.min.y), std::min(lo.z, k.min.z));
                hi = Vec3(std::max(hi.x, k.max.x), std::max(hi.y, k.max.y), std::max(hi.z, k.max.z));
            }
            StoreMerged(lo, hi, e.recursivebounds, record);
#endif
        }

        void AddBounds(Render::RenderingThreadManager& m, Render::RenderNode* node, const Aabb& box, int kind)
        {
            NewBounds(m, node, kind).box = box;
        }

        // Asks for the cache lines a transform update reads and writes of an entity, from its
        // start to its physics node's address.
        void PrefetchTransform(const Entity& e)
        {
            const char* at = reinterpret_cast<const char*>(&e);
            const char* end = reinterpret_cast<const char*>(&e.physicsnode) + 1;
            for (; at < end; at += 64) __builtin_prefetch(at, 1);
        }
    }

    BoundsRecordPass::BoundsRecordPass()
    {
        PassBounds& pass = passbounds;
        if (pass.manager) return;
        auto* m = Render::RenderingThreadManager::Instance();
        if (!m) return;
        owner = true;
        pass.manager = m;
        pass.exclusive = Core::HasWritePrefetch();
        const OpenBounds& open = openbounds;
        if (open.manager == m && open.stamp == m->CommandStamp() && !open.list.expired())
        {
            pass.raw = open.raw;
            pass.stamp = open.stamp;
        }
        else
        {
            // Never read again: the stamp only grows.
            pass.raw = nullptr;
            pass.stamp = m->CommandStamp() - 1;
        }
    }

    BoundsRecordPass::~BoundsRecordPass()
    {
        if (owner) passbounds = PassBounds();
    }

    Entity::Entity()
        : position(localposition), rotation(localrotation), quaternion(localquaternion), scale(localscale),
          matrix(globalmatrix), color(colorvalue), velocity(linearvelocity), omega(angularvelocity), tags(tagset),
          gravity(Nan), masscenter(Nan)
    {
    }

    Entity::~Entity()
    {
        shadowmovepending = true;
        // The world's next update sweeps its entity list.
        if (auto w = world.lock()) ++w->expiredentities;
        if (octreenode)
        {
            // The checked removal only fails when the tree was corrupted; a destructor never throws.
            try
            {
                octreenode->RemoveEntity(this);
            }
            catch (...)
            {
            }
            octreenode.reset();
        }
        navobstacle = false;
        if (rendernode)
        {
            // Queued commands may hold the node by address: a command queued after them holds it
            // (a plain hold when the engine has stopped).
            if (auto* m = Render::RenderingThreadManager::Instance())
            {
                auto node = rendernode;
                if (Core::GameEngine::Running())
                    m->AddCommand([node] { node->Remove(); });
                else
                    m->AddCommand([node] {});
            }
            rendernode.reset();
        }
        for (auto& c : components) c->entity.reset();
        auto orphans = kids;
        kids.clear();
        for (auto& kid : orphans)
        {
            try
            {
                kid->DetachFromDyingParent();
            }
            catch (...)
            {
            }
        }
        if (physicsnode)
        {
            if (auto w = world.lock())
            {
                auto node = physicsnode;
                w->physicsthread->AddCommand([node] { node->Destroy(); });
            }
            physicsnode.reset();
        }
        orphans.clear();
        // Last: the world's frame lists lose the entity.
        if (auto w = world.lock())
        {
            w->pendingoctree.Erase(*this);
            w->rendersync.Erase(*this);
        }
    }

    void Entity::DetachFromDyingParent()
    {
        // The parent cannot be locked any more; its own counts and bounds die with it.
        parent.reset();
        parententity = nullptr;
        UpdateLocalTransform();
        if (rendernode) QueueRender([](Render::RenderNode& n) { n.SetParent(nullptr); });
        InvalidateBounds();
        UpdateOctree(false);
        UpdatePhysicsHidden(GetHidden(true));
    }

    void Entity::AddToWorld(const std::shared_ptr<World>& w, std::shared_ptr<Render::RenderNode> node)
    {
        if (auto old = world.lock(); old && old != w)
        {
            old->pendingoctree.Erase(*this);
            old->rendersync.Erase(*this);
        }
        world = w;
        SetRenderNode(std::move(node));
        auto self = std::static_pointer_cast<Entity>(SharedFromThis());
        if (w) w->entities.push_back(self);
        UpdateOctree(false);
        if (w && rendernode)
        {
            auto rworld = w->renderworld;
            QueueRender([rworld](Render::RenderNode& n) { n.SetWorld(rworld); });
        }
    }

    void Entity::SendRender(std::function<void(Render::RenderNode&)> call)
    {
        auto* m = Render::RenderingThreadManager::Instance();
        if (!m) return;
        auto node = rendernode;
        m->AddCommand([node, call = std::move(call)] { call(*node); });
    }

    void Entity::SendRenderCommand(std::function<void()> command)
    {
        if (auto* m = Render::RenderingThreadManager::Instance()) m->AddCommand(std::move(command));
    }

    void Entity::SetRenderNode(std::shared_ptr<Render::RenderNode> node)
    {
        if (rendernode && rendernode != node)
            if (auto* m = Render::RenderingThreadManager::Instance()) m->AddCommand([old = std::move(rendernode)] {});
        rendernode = std::move(node);
        // The node's entry names the new twin from its next contents on.
        if (octreenode) octreenode->RefreshTwin(*this);
    }

    void Entity::QueueBounds(const Aabb& box, int kind)
    {
        if (!rendernode) return;
        if (auto* m = Render::RenderingThreadManager::Instance()) AddBounds(*m, rendernode.get(), box, kind);
    }

    void Entity::SendPhysics(std::function<void(Physics::PhysicsNode&)> call)
    {
        auto w = world.lock();
        if (!w) return;
        auto node = physicsnode;
        w->physicsthread->AddCommand([node, call = std::move(call)] { call(*node); });
    }

    // Hierarchy.

    void Entity::SetParent(std::shared_ptr<Entity> p, bool global)
    {
        auto old = parent.lock();
        if (p == old) return;
        RecordShadowMove();
        if (p.get() == this) RuntimeError("Cannot parent an entity to itself.");
        if (p && p->GetWorld() != GetWorld()) RuntimeError("Entities must be in same world.");
        for (auto up = p; up; up = up->GetParent())
            if (up.get() == this) RuntimeError("Cannot parent an entity to its own subhierarchy.");
        auto self = std::static_pointer_cast<Entity>(SharedFromThis());
        if (old)
        {
            if (lightcount > 0) old->AddLightCount(-lightcount);
            old->AddRenderableCount(-renderablecount);
            old->InvalidateBounds();
            auto& list = old->kids;
            list.erase(std::remove(list.begin(), list.end(), self), list.end());
            parent.reset();
            parententity = nullptr;
            if (global)
                UpdateLocalTransform();
            else
                UpdateMatrix(false);
        }
        parent = p;
        parententity = p.get();
        if (p)
        {
            RemoveFromOctree();
            if (lightcount > 0) p->AddLightCount(lightcount);
            p->AddRenderableCount(renderablecount);
            p->InvalidateBounds();
            p->kids.push_back(self);
            if (global)
                UpdateLocalTransform();
            else
                UpdateMatrix(false);
        }
        if (rendernode)
        {
            std::shared_ptr<Render::RenderNode> target;
            if (p)
            {
                p->EnsureRenderNode();
                target = p->rendernode;
            }
            QueueRender([target](Render::RenderNode& n) { n.SetParent(target); });
        }
        UpdateKids();
        UpdateOctree(false);
        if (!global)
        {
            RecordShadowMove();
            InvalidateBounds();
        }
        UpdatePhysicsHidden(GetHidden(true));
    }

    std::shared_ptr<Entity> Entity::FindChild(const WString& name_, bool casesensitive)
    {
        WString want = casesensitive ? name_ : name_.Lower();
        for (auto& kid : kids)
        {
            WString have = casesensitive ? kid->name : kid->name.Lower();
            if (have.Match(want) || have == want) return kid;
            if (auto found = kid->FindChild(name_, casesensitive)) return found;
        }
        return nullptr;
    }

    void Entity::FindChildrenInto(const WString& want, bool casesensitive, std::vector<std::shared_ptr<Entity>>& out)
    {
        for (auto& kid : kids)
        {
            WString have = casesensitive ? kid->name : kid->name.Lower();
            if (have.Match(want)) out.push_back(kid);
            kid->FindChildrenInto(want, casesensitive, out);
        }
    }

    std::vector<std::shared_ptr<Entity>> Entity::FindChildren(const WString& name_, bool casesensitive)
    {
        std::vector<std::shared_ptr<Entity>> out;
        FindChildrenInto(casesensitive ? name_ : name_.Lower(), casesensitive, out);
        return out;
    }

    void Entity::Discard()
    {
        SetParent(nullptr, true);
        SetHidden(true);
        SetPhysicsMode(PHYSICS_DISABLED);
    }

    void Entity::AddLightCount(int delta)
    {
        std::shared_ptr<Entity> top;
        for (Entity* e = this; e;)
        {
            e->lightcount += delta;
            auto up = e->parent.lock();
            if (!up) top = std::static_pointer_cast<Entity>(e->SharedFromThis());
            e = up.get();
        }
        // A listed root that gains its first light or loses its last one is listed again in
        // its node, so that the node's light list and light count stay true.
        if (top && top->octreenode && (top->lightcount > 0) != top->octreelightlisted)
        {
            auto node = top->octreenode;
            node->RemoveEntity(top);
            node->AddEntity(top);
        }
    }

    void Entity::RemoveFromOctree()
    {
        if (!octreenode) return;
        auto node = octreenode;
        node->RemoveEntity(std::static_pointer_cast<Entity>(SharedFromThis()));
        octreenode.reset();
    }

    void Entity::QueueRenderSync()
    {
        if (!rendernode) return;
        if (auto w = world.lock()) w->rendersync.Insert(*this);
    }

    // Transforms.

    Vec3 Entity::GetPosition(bool global) const { return global ? Translation(globalmatrix) : localposition; }

    Vec3 Entity::GetRotation(bool global) const
    {
        if (global && GetParent()) return globalmatrix.GetRotation();
        return localrotation;
    }

    Quat Entity::GetQuaternion(bool global) const { return global ? globalmatrix.GetQuaternion() : localquaternion; }

    Vec3 Entity::GetScale(bool global) const { return global ? globalmatrix.GetScale() : localscale; }

    Mat4 Entity::GetMatrix(bool global)
    {
        if (global) return globalmatrix;
        return Local(localposition, localquaternion, localscale);
    }

    void Entity::SetPosition(float x, float y, float z, bool global)
    {
        if (isstatic) return;
        Vec3 p(x, y, z);
        if (global)
        {
            if (p == Translation(globalmatrix)) return;
            localposition = TransformPoint(p, Mat4(), FrameOf(GetParent()));
        }
        else
        {
            if (p == localposition) return;
            localposition = p;
        }
        if (updatehold == 0) UpdateTransform();
    }

    void Entity::SetRotation(float x, float y, float z, bool global)
    {
        if (isstatic) return;
        Vec3 r(x, y, z);
        auto p = GetParent();
        if (global && p)
        {
            localquaternion = TransformRotation(Quat(r), Mat4(), p->globalmatrix);
            localrotation = localquaternion.ToEuler();
        }
        else
        {
            if (!global && r == localrotation) return;
            localrotation = r;
            localquaternion = Quat(r);
        }
        if (updatehold == 0) UpdateTransform();
    }

    void Entity::SetRotation(const Quat& q, bool global)
    {
        if (isstatic) return;
        auto p = GetParent();
        if (global && p)
            localquaternion = TransformRotation(q, Mat4(), p->globalmatrix);
        else
        {
            if (q.x == localquaternion.x && q.y == localquaternion.y && q.z == localquaternion.z &&
                q.w == localquaternion.w)
                return;
            localquaternion = q;
        }
        localrotation = localquaternion.ToEuler();
        if (updatehold == 0) UpdateTransform();
    }

    void Entity::SetScale(float x, float y, float z)
    {
        if (isstatic) return;
        Vec3 s(x, y, z);
        if (s == localscale) return;
        localscale = s;
        if (updatehold == 0) UpdateTransform();
    }

    void Entity::SetMatrix(const Mat4& m, bool global)
    {
        if (isstatic) return;
        RecordShadowMove();
        globalmatrix = m;
        if (global)
            UpdateLocalTransform();
        else
        {
            localposition = Translation(m);
            localquaternion = m.Normalize().GetQuaternion();
            localrotation = localquaternion.ToEuler();
            localscale = m.GetScale();
            UpdateMatrix(false);
        }
        QueueRenderSync();
        UpdatePhysicsMatrix();
        UpdateKids();
        UpdateBounds(BOUNDS_GLOBAL);
        InvalidateBounds();
        if (!HasParent()) UpdateOctree(false);
        NotifyComponentsOfTransform();
    }

    void Entity::Translate(float x, float y, float z, bool global)
    {
        if (isstatic || (x == 0.0f && y == 0.0f && z == 0.0f)) return;
        SetPosition(GetPosition(global) + Vec3(x, y, z), global);
    }

    void Entity::Turn(float x, float y, float z, bool global)
    {
        if (isstatic || (x == 0.0f && y == 0.0f && z == 0.0f)) return;
        auto p = GetParent();
        Quat turn(Vec3(x, y, z));
        if (global)
        {
            Mat4 r;
            r.MakeRotation(turn);
            Mat4 n = r * globalmatrix.Normalize();
            Quat q = n.GetQuaternion();
            localquaternion = p ? TransformRotation(q, Mat4(), p->globalmatrix) : q;
        }
        else
        {
            Quat q = (turn * globalmatrix.GetQuaternion()).Normalize();
            localquaternion = p ? TransformRotation(q, Mat4(), p->globalmatrix) : q;
        }
        localrotation = localquaternion.ToEuler();
        if (updatehold == 0) UpdateTransform();
    }

    void Entity::Move(float x, float y, float z)
    {
        if (isstatic || (x == 0.0f && y == 0.0f && z == 0.0f)) return;
        Vec3 v(x, y, z);
        float length = v.Length();
        Vec3 d = v.Normalize();
        Vec3 w = TransformNormal(d, globalmatrix, Mat4());
        Vec3 t = Translation(globalmatrix) + w * length;
        localposition = TransformPoint(t, Mat4(), FrameOf(GetParent()));
        UpdateTransform();
    }

    void Entity::AlignToVector(float x, float y, float z, int axis, float rate, float roll)
    {
        Vec3 v(x, y, z);
        if (isstatic || v.Length() == 0.0f) return;
        Vec3 n = v.Normalize();
        Mat4 t = globalmatrix;
        Quat q0 = t.GetQuaternion();
        float si = t.i.xyz().Length(), sj = t.j.xyz().Length(), sk = t.k.xyz().Length();
        Vec4 translation = t.t;
        Vec3 r = std::fabs(n.Dot(Vec3(0, 1, 0))) >= 0.5f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
        auto setrow = [](Vec4& row, const Vec3& value) { row = Vec4(value.x, value.y, value.z, row.w); };
        if (axis == 0)
        {
            Vec3 k = -(n.Cross(r));
            if (k.z < 0.0f) k = -k;
            k = k.Normalize();
            setrow(t.i, n);
            setrow(t.k, k);
            setrow(t.j, (-(n.Cross(k))).Normalize());
        }
        else if (axis == 1)
        {
            Vec3 k = -(n.Cross(r));
            if (k.z < 0.0f) k = -k;
            k = k.Normalize();
            setrow(t.j, n);
            setrow(t.k, k);
            setrow(t.i, n.Cross(k).Normalize());
        }
        else if (axis == 2)
        {
            Vec3 i = (-(n.Cross(r))).Normalize();
            setrow(t.k, n);
            setrow(t.i, i);
            setrow(t.j, n.Cross(i).Normalize());
        }
        if (roll != 0.0f && axis >= 0 && axis <= 2)
        {
            Mat4 rr;
            if (axis == 0) rr.MakeRotationX(roll);
            if (axis == 1) rr.MakeRotationY(roll);
            if (axis == 2) rr.MakeRotationZ(roll);
            t = t * rr;
        }
        if (rate != 1.0f)
        {
            Quat q = q0.Slerp(t.GetQuaternion(), rate);
            Mat4 m;
            m.MakeRotation(q);
            t = m;
        }
        t.t = translation;
        t.i = t.i * si;
        t.j = t.j * sj;
        t.k = t.k * sk;
        SetMatrix(t, true);
    }

    void Entity::Point(const Vec3& target, int axis, float rate, float roll)
    {
        if (isstatic) return;
        Vec3 d = (target - GetPosition(true)).Normalize();
        float pitch = std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * -57.29578f;
        float yaw = std::atan2(d.x, d.z) * 57.29578f;
        Mat4 n = globalmatrix.Normalize();
        if (rate == 1.0f && axis == 2)
        {
            SetRotation(pitch, yaw, roll, true);
            return;
        }
        auto permute = [axis](Mat4 m) {
            Mat4 r = m;
            if (axis == 0)
            {
                r.k = m.i;
                r.i = m.k;
                r.j = m.j * -1.0f;
            }
            else if (axis == 1)
            {
                r.k = m.j;
                r.j = m.k;
                r.i = m.i * -1.0f;
            }
            return r;
        };
        n = permute(n);
        Quat q = n.GetQuaternion().Slerp(Quat(Vec3(pitch, yaw, roll)), rate);
        SetRotation(q.ToEuler(), true);
        if (axis != 0 && axis != 1) return;
        Mat4 m = permute(globalmatrix.Normalize());
        if (axis == 0 && m.k.z < 0.0f)
        {
            m.k = m.k * -1.0f;
            m.j = m.j * -1.0f;
        }
        auto p = GetParent();
        localquaternion = TransformRotation(m.GetQuaternion(), Mat4(), FrameOf(p));
        localrotation = localquaternion.ToEuler();
        if (updatehold == 0) UpdateTransform();
    }

    void Entity::Point(const std::shared_ptr<Entity>& target)
    {
        if (target) Point(target->GetPosition(true), 2, 1.0f, 0.0f);
    }

    float Entity::GetDistance(const Vec3& p) const { return (Translation(globalmatrix) - p).Length(); }

    float Entity::GetDistance(const std::shared_ptr<Entity>& e) const
    {
        return e ? (GetPosition(true) - e->GetPosition(true)).Length() : 0.0f;
    }

    Vec3 Entity::GetAngularVelocity(bool global) const
    {
        if (global) return angularvelocity;
        return TransformRotation(angularvelocity, Mat4(), globalmatrix);
    }

    Vec3 Entity::GetVelocity(bool global) const
    {
        if (global) return linearvelocity;
        return TransformVector(linearvelocity, Mat4(), globalmatrix);
    }

    Vec3 Entity::GetPointVelocity(const Vec3& p) const
    {
        Vec3 w = GetAngularVelocity(true);
        Vec3 v = GetVelocity(true);
        Vec3 r = p - Translation(globalmatrix);
        return v - r.Cross(w);
    }

    void Entity::ApplyScale()
    {
        if (isstatic) return;
        Vec3 s = GetScale(true);
        auto list = kids;
        for (auto& kid : list)
        {
            kid->ApplyScale();
            kid->SetPosition(kid->localposition * s, false);
        }
        SetScale(1.0f, 1.0f, 1.0f);
    }

    void Entity::ReleaseUpdates(int mode)
    {
        int was = updatehold;
        --updatehold;
        if (was != 1) return;
        if (mode == 1)
            UpdateTransform();
        else if (mode == 2)
            UpdateMatrix(true);
    }

    void Entity::UpdateTransform()
    {
        if (isstatic) return;
        RecordShadowMove();
        leafboundsmade = false;
        UpdateMatrix(false);
        UpdateKids();
        // UpdateMatrix has made the global bounds; the children may have cleaned the
        // recursive ones, which must be made again when next read. A leaf's recursive bounds,
        // made with its global ones, stay.
        if (!(leafboundsmade && kids.empty())) InvalidateBounds();
        if (!HasParent()) UpdateOctree(false);
        NotifyComponentsOfTransform();
    }

    void Entity::UpdateMatrix(bool recursive)
    {
        const Mat4 local(localposition, localquaternion, localscale);
        // The local transform first, then the parent's (A * B applies B first).
        if (const Entity* p = LiveParent())
            globalmatrix = p->globalmatrix * local;
        else
            globalmatrix = local;
        // The recursive bounds are made when read (placement, queries, GetBounds): a moving
        // hierarchy would otherwise make them again at every level.
        UpdateBounds(BOUNDS_GLOBAL);
        QueueRenderSync();
        UpdatePhysicsMatrix();
        if (recursive)
            for (auto& kid : kids) kid->UpdateMatrix(true);
    }

    void Entity::UpdatePhysicsMatrix()
    {
        if (!physicsnode) return;
        if (auto w = world.lock()) physicsstamp = w->renderframes;
        Mat4 m = globalmatrix;
        QueuePhysics([m](Physics::PhysicsNode& n) { n.SetMatrix(m); });
    }

    void Entity::UpdateLocalTransform()
    {
        if (isstatic) return;
        auto p = GetParent();
        Mat4 frame = FrameOf(p);
        localposition = TransformPoint(Translation(globalmatrix), Mat4(), frame);
        localquaternion = TransformRotation(globalmatrix.GetQuaternion(), Mat4(), frame);
        localrotation = localquaternion.ToEuler();
        localscale = globalmatrix.GetScale();
        if (p) localscale = localscale / p->globalmatrix.GetScale();
    }

    void Entity::UpdateKids()
    {
        // The children are fetched together before the first one is updated.
        for (const auto& kid : kids) PrefetchTransform(*kid);
        // A child's update does not change this list.
        for (std::size_t i = 0; i < kids.size(); ++i) kids[i]->UpdateTransform();
    }

    void Entity::UpdateBounds(int kinds)
    {
        if (kinds & BOUNDS_LOCAL)
        {
            localbounds = Aabb();
            Aabb box = localbounds;
            QueueBounds(box, 2);
        }
        if (kinds & BOUNDS_GLOBAL)
        {
            // A leaf's recursive box is made at once from its global box, whose record stands
            // for both.
            InvalidateBounds();
            if (localbounds.radius <= 0.0f)
            {
                // A point box: nothing to derive. Its record is filled from registers as the
                // entity's box is (a copy of the box just written would wait for those writes).
                const Vec3 p = Translation(globalmatrix);
                const bool leaf = kids.empty();
                Aabb* record = nullptr;
                if (rendernode)
                    if (auto* m = Render::RenderingThreadManager::Instance())
                        record = &NewBounds(*m, rendernode.get(), leaf ? GlobalAndRecursive : 0).box;
                StorePointBox(bounds, p.x, p.y, p.z);
                if (record) StorePointBox(*record, p.x, p.y, p.z);
                if (leaf)
                {
                    StoreLeafPointBox(recursivebounds, p.x, p.y, p.z);
                    boundsdirty = false;
                    leafboundsmade = true;
                }
            }
            else
            {
                bounds = TransformAabb(localbounds, globalmatrix, Mat4(), true);
                const bool leaf = kids.empty();
                if (rendernode)
                {
                    Aabb box = bounds;
                    QueueBounds(box, leaf ? GlobalAndRecursive : 0);
                }
                if (leaf)
                {
                    StoreLeafBox(bounds, recursivebounds);
                    boundsdirty = false;
                    leafboundsmade = true;
                }
            }
        }
        if ((kinds & BOUNDS_RECURSIVE) && boundsdirty) UpdateRecursiveBounds(*this);
    }

    Aabb Entity::GetBounds(int kind)
    {
        switch (kind)
        {
            case BOUNDS_LOCAL: return localbounds;
            case BOUNDS_GLOBAL: return bounds;
            case BOUNDS_RECURSIVE:
                if (boundsdirty) UpdateBounds(BOUNDS_RECURSIVE);
                return recursivebounds;
            default: RuntimeError("Invalid parameter.");
        }
    }

    void Entity::InvalidateBounds()
    {
        if (boundsdirty) return;
        if (Entity* p = LiveParent())
        {
            if (!p->boundsdirty) p->InvalidateBounds();
        }
        else
            UpdateOctree(false);
        boundsdirty = true;
    }

    namespace
    {
        // The placement of a top-level, shown entity that its node does not keep (or that has
        // none): the search from its node when that still holds it (or is a root), else from
        // the root, and the move to the node found.
        [[gnu::noinline]] void MoveInOctree(Entity& e, World& w)
        {
            auto current = e.octreenode;
            std::shared_ptr<Core::OctreeNode> target;
            if (current && (current->bounds.Contains(e.recursivebounds) || current->parent.expired()))
            {
                target = current->FindNode(e.recursivebounds);
                if (target == current)
                {
                    current->Refresh(e);
                    current->FlagModified();
                    return;
                }
            }
            else
                target = e.IsCamera() ? w.octree : w.octree->FindNode(e.recursivebounds);
            if (target == current)
            {
                // Cannot happen in a consistent tree: keep the entry and have the node sent again.
                if (current)
                {
                    current->Refresh(e);
                    current->FlagModified();
                }
                return;
            }
            auto self = std::static_pointer_cast<Entity>(e.SharedFromThis());
            if (current) current->RemoveEntity(self);
            target->AddEntity(self);
        }
    }

    // Octree placement.

    void Entity::UpdateOctree(bool now)
    {
        if (HasParent())
        {
            RemoveFromOctree();
            return;
        }
        if (IsCamera() && octreenode)
        {
            // A camera stays in the root; its entry takes its new bounds.
            UpdateBounds(BOUNDS_RECURSIVE);
            octreenode->Refresh(*this);
            return;
        }
        auto w = world.lock();
        if (!now)
        {
            if (w) w->pendingoctree.Insert(*this);
            return;
        }
        if (!w)
        {
            if (boundsdirty) UpdateBounds(BOUNDS_RECURSIVE);
            return;
        }
        PlaceInOctree(*w);
    }

    void Entity::PlaceInOctree(World& w)
    {
        if (HasParent() || (IsCamera() && octreenode))
        {
            UpdateOctree(true);
            return;
        }
        if (boundsdirty) UpdateBounds(BOUNDS_RECURSIVE);
        if (!w.octree) return;
        // Without a parent, hidden by its own flag only.
        if (hidden)
        {
            RemoveFromOctree();
            return;
        }
        // Still best placed in its node: no references taken.
        if (Core::OctreeNode* here = octreenode.get(); here && here->KeepsPlaced(*this)) return;
        MoveInOctree(*this, w);
    }

    void Entity::RecordShadowMove()
    {
        if (shadowmovepending || renderablecount <= 0 || !castshadows || isstatic) return;
        auto w = world.lock();
        if (!w) return;
        if (Entity* p = LiveParent())
        {
            p->RecordShadowMove();
            return;
        }
        if (boundsdirty) UpdateBounds(BOUNDS_RECURSIVE);
        ShadowMoveRecord record;
        record.bounds = recursivebounds;
        record.node = octreenode;
        record.entity = std::static_pointer_cast<Entity>(SharedFromThis());
        record.isstatic = isstatic;
        if (w->shadowmovespares.empty())
            w->shadowmoves.push_front(std::move(record));
        else
        {
            w->shadowmoves.splice(w->shadowmoves.begin(), w->shadowmovespares, w->shadowmovespares.begin());
            w->shadowmoves.front() = std::move(record);
        }
        shadowmovelink = w->shadowmoves.begin();
        shadowmovepending = true;
    }

    // Rendering properties.

    void Entity::SetHidden(bool h)
    {
        if (h == hidden) return;
        hidden = h;
        QueueRender([h](Render::RenderNode& n) { n.SetHidden(h); });
        RecordShadowMove();
        if (!GetParent())
        {
            if (hidden)
                RemoveFromOctree();
            else
                UpdateOctree(false);
        }
        UpdatePhysicsHidden(h);
    }

    bool Entity::GetHidden(bool recursive) const
    {
        if (hidden) return true;
        if (recursive)
            if (auto p = GetParent()) return p->GetHidden(true);
        return false;
    }

    void Entity::SetShadows(bool s)
    {
        if (s == castshadows) return;
        RecordShadowMove();
        castshadows = s;
        QueueRender([s](Render::RenderNode& n) { n.SetShadows(s); });
        RecordShadowMove();
    }

    void Entity::AddRenderableCount(int delta)
    {
        if (renderablecount == 0) UpdateOctree(false);
        if (delta == 0) return;
        renderablecount += delta;
        int count = renderablecount;
        QueueRender([count](Render::RenderNode& n) { n.SetRenderableCount(count); });
        if (auto p = GetParent()) p->AddRenderableCount(delta);
        if (renderablecount < 0) RuntimeError("Renderable entity count error.");
    }

    void Entity::UpdatePhysicsHidden(bool h)
    {
        if (physicsnode && world.lock())
        {
            bool effective = GetHidden(true);
            QueuePhysics([effective](Physics::PhysicsNode& n) { n.SetHidden(effective); });
        }
        for (auto& kid : kids) kid->UpdatePhysicsHidden(h);
    }
}
