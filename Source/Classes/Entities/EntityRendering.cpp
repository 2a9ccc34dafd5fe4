// An entity's appearance: what it stores on the main thread and the commands that carry it to
// its render node.
#include "Entities/Entity.h"

#include "Graphics/Material.h"
#include "Render/CullingNodeLink.h"
#include "Render/RenderNode.h"
#include "Render/RenderWorld.h"
#include "World/OctreeNode.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // A NaN never counts as a change.
        bool Differs(float a, float b) { return a < b || a > b; }
    }

    // A change is judged part by part against the stored colour, so a call that changes nothing
    // queues nothing for this entity. A NaN part alone counts as no change, but it is stored when
    // another part differs. The colour has no command of its own: the render sync carries it.
    void Entity::SetColor(float r, float g, float b, float a, bool recursive)
    {
        // The children first, whether or not this entity changes.
        if (recursive)
        {
            // The loop runs over a copy of the list, which also holds a reference to each kid, so
            // a change to kids made during a call can't invalidate the iteration.
            auto list = kids;
            for (auto& kid : list) kid->SetColor(r, g, b, a, true);
        }
        const Vec4& c = colorvalue;
        if (!Differs(r, c.x) && !Differs(g, c.y) && !Differs(b, c.z) && !Differs(a, c.w)) return;
        colorvalue = Vec4(r, g, b, a);
        QueueRenderSync();
    }

    void Entity::SetEmissionColor(float r, float g, float b, bool recursive)
    {
        if (recursive)
        {
            auto list = kids;
            for (auto& kid : list) kid->SetEmissionColor(r, g, b, true);
        }
        const Vec3& e = emissioncolor;
        if (!Differs(r, e.x) && !Differs(g, e.y) && !Differs(b, e.z)) return;
        emissioncolor = Vec3(r, g, b);
        QueueRenderSync();
    }

    void Entity::SetFog(bool f)
    {
        if (f == fog) return;
        fog = f;
        QueueRender([f](Render::RenderNode& n) { n.SetFog(f); });
    }

    void Entity::SetReflection(bool r)
    {
        // The stored value is a number because it has a third state: EnsureRenderNode sends
        // nothing to the culling twin while it is 2. From 2, either argument counts as a change,
        // so the first call is queued even for false.
        const std::int32_t value = r ? 1 : 0;
        if (value == reflection) return;
        reflection = value;
        QueueRender([r](Render::RenderNode& n) { n.SetReflection(r); });
    }

    void Entity::SetViewRange(float d)
    {
        if (!Differs(d, viewrange)) return;
        viewrange = d;
        QueueRender([d](Render::RenderNode& n) { n.SetViewRange(d); });
    }

    void Entity::SetRenderLayers(std::uint32_t mask, bool recursive)
    {
        // An equal mask ends the call before the kids are reached, unlike in SetColor. With this
        // entity at 1 and a kid at 2, SetRenderLayers(1, true) leaves the kid at 2.
        if (mask == renderlayers) return;
        renderlayers = mask;
        QueueRender([mask](Render::RenderNode& n) { n.SetRenderLayers(mask); });
        if (!recursive) return;
        auto list = kids;
        for (auto& kid : list) kid->SetRenderLayers(mask, true);
    }

    void Entity::SetDecalLayers(std::uint32_t mask, bool recursive)
    {
        if (mask == decallayers) return;
        decallayers = mask;
        QueueRender([mask](Render::RenderNode& n) { n.SetDecalLayers(mask); });
        if (!recursive) return;
        auto list = kids;
        for (auto& kid : list) kid->SetDecalLayers(mask, true);
    }

    void Entity::SetOcclusionCulling(bool o, bool recursive)
    {
        if (o != occlusionculling)
        {
            occlusionculling = o;
            QueueRender([o](Render::RenderNode& n) { n.SetOcclusionCulling(o); });
            // The node's mirror keeps occlusion-culled entities in a list of their own: its
            // contents are sent again.
            if (octreenode) octreenode->FlagModified();
        }
        if (!recursive) return;
        auto list = kids;
        for (auto& kid : list) kid->SetOcclusionCulling(o, true);
    }

    void Entity::SetTextureOffset(float x, float y)
    {
        if (!Differs(x, textureoffset.x) && !Differs(y, textureoffset.y)) return;
        textureoffset = Vec2(x, y);
        // The command takes offset and scale together, so the unchanged scale is sent along from
        // the stored value.
        SendTextureTransform(textureoffset.x, textureoffset.y, texturescale.x, texturescale.y);
    }

    void Entity::SetTextureScale(float x, float y)
    {
        if (!Differs(x, texturescale.x) && !Differs(y, texturescale.y)) return;
        texturescale = Vec2(x, y);
        SendTextureTransform(textureoffset.x, textureoffset.y, texturescale.x, texturescale.y);
    }

    void Entity::SendTextureTransform(float offsetx, float offsety, float scalex, float scaley)
    {
        // The lambda captures the four floats by value, so the command carries the values of this
        // call and reads nothing from the entity when it runs.
        QueueRender([offsetx, offsety, scalex, scaley](Render::RenderNode& n) {
            n.SetTextureTransform(offsetx, offsety, scalex, scaley);
        });
    }

    void Entity::SetMaterial(std::shared_ptr<Material> material, bool recursive)
    {
        if (!recursive) return;
        auto list = kids;
        for (auto& kid : list) kid->SetMaterial(material, true);
    }

    void Entity::VisitKids(bool recursive)
    {
        if (!recursive) return;
        auto list = kids;
        for (auto& kid : list) kid->VisitKids(true);
    }

    void Entity::SetStoredPair(float a, float b)
    {
        // The test a != a is true only for NaN. With (0, 5) stored, a call with (3, 6) stores (3,
        // 6), since b differs; a call with (3, 5) keeps y and sets x to 1. Zero or NaN in a is
        // stored as given.
        if (a == 0.0f || a != a || Differs(b, storedpair.y))
            storedpair = Vec2(a, b);
        else
            storedpair.x = 1.0f;
    }

    std::uint32_t Entity::GetRenderIndex() const
    {
        // The largest 32-bit value is the answer while there is no render node, so callers must
        // test for it before using the result as an index.
        if (!rendernode) return 0xFFFFFFFFu;
        return std::uint32_t(rendernode->sharedIndex.load());
    }

    bool Entity::GetShadows(bool recursive) const
    {
        if (!recursive) return castshadows;
        // False at the first entity up the chain that casts none.
        std::shared_ptr<Entity> hold;
        // hold keeps the parent alive while e points at it. The parent is locked through the
        // current entity before the assignment releases that entity, and an entity without a
        // living parent ends the loop.
        for (const Entity* e = this; e; e = hold.get())
        {
            if (!e->castshadows) return false;
            hold = e->parent.lock();
        }
        return true;
    }

    void Entity::EnsureRenderNode()
    {
        if (rendernode) return;
        auto node = std::make_shared<Render::RenderNode>();
        // Not shared with another thread yet: the stored values are written directly.
        node->renderableCount = renderablecount;
        node->hidden = hidden;
        node->castShadows = castshadows;
        node->renderLayers = renderlayers;
        node->decalLayers = decallayers;
        node->occlusionCulling = occlusionculling;
        node->textureOffset = textureoffset;
        node->textureScale = texturescale;
        if (!fog) node->flags |= Render::RenderNode::FlagNoFog;
        if (auto& twin = node->cullingNode)
        {
            twin->SetRenderableCount(renderablecount);
            twin->SetHidden(hidden);
            twin->SetShadows(castshadows);
            twin->SetRenderLayers(renderlayers);
            twin->SetOcclusionCulling(occlusionculling);
            twin->SetViewRange(viewrange);
            if (reflection != 2) twin->SetReflection(reflection != 0);
        }
        rendernode = node;
        if (octreenode) octreenode->RefreshTwin(*this);
        if (auto w = world.lock())
        {
            auto rworld = w->renderworld;
            QueueRender([rworld](Render::RenderNode& n) { n.SetWorld(rworld); });
        }
        // Under the parent's node, so that hiding and moving the parent reach it.
        if (auto p = GetParent())
        {
            // The parent's node must exist before it can be captured; the call climbs the chain
            // until it meets an entity that already has a node. The captured shared pointer keeps
            // the parent's node alive until the command has run.
            p->EnsureRenderNode();
            auto up = p->rendernode;
            QueueRender([up](Render::RenderNode& n) { n.SetParent(up); });
        }
        // The transform, colour and emission go with the next sync.
        QueueRenderSync();
    }
}
