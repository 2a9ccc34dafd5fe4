/*
 * Creates the light entities and keeps each one's render-side mirror in step with it. Setters
 * change the entity's own fields and descriptor first, then queue commands that carry copies of
 * the values to the rendering thread, which applies them to the mirror. Several setters also pass
 * the change on to linked lights: the cascade lights and the per-camera directional lights.
 * Creation order matters, because the mirror must exist before anything can be queued for it and
 * its initialization is queued ahead of its first descriptor.
 */
#include "Entities/Light.h"

#include <cmath>

#include "Entities/DirectionalLight.h"
#include "Entities/EntitySlab.h"
#include "Entities/Probe.h"
#include "Files/Console.h"
#include "Math/MathFunctions.h"
#include "Render/CullingNodeLink.h"
#include "Render/RenderLight.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "Render/ShadowMapSize.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // The maker is a local static, so it is constructed on first use and can be set even
        // during static initialization. Returning a reference lets SetRenderLightMaker replace it.
        RenderLightMaker& Maker()
        {
            static RenderLightMaker maker;
            return maker;
        }
    }

    void SetRenderLightMaker(RenderLightMaker maker) { Maker() = std::move(maker); }

    Light::Light()
    {
        renderlayers = 0xFFFFFFFFu;
        castshadows = true;
        collisiontype = 0;
        lightcount = 1;
        islight = true;
    }

    Light::~Light() = default;

    // Gives null when no render node is set or when it is not a RenderLight; QueueLight relies on
    // this.
    std::shared_ptr<Render::RenderLight> Light::RenderMirror() const
    {
        return std::dynamic_pointer_cast<Render::RenderLight>(rendernode);
    }

    // The call is dropped without notice when there is no mirror or no rendering thread manager,
    // so setters may run at any point of a light's life. What the call needs must be captured by
    // value, since it runs later.
    void Light::QueueLight(std::function<void(Render::RenderLight&)> call)
    {
        auto mirror = RenderMirror();
        if (!mirror) return;
        auto* m = Render::RenderingThreadManager::Instance();
        if (!m) return;
        // The command shares ownership of the mirror, so the mirror outlives the entity if the
        // light is freed before the command runs.
        m->AddCommand([mirror, call = std::move(call)] { call(*mirror); });
    }

    void Light::SendDescriptor()
    {
        // The descriptor is copied at this moment; later edits reach the mirror only through
        // another send.
        QueueLight([d = descriptor](Render::RenderLight& l) { l.SetDescriptor(d); });
    }

    // The factory.

    namespace
    {
        // Falls back to a plain RenderLight both when no maker is set and when the maker returns
        // null, so the result is never null.
        std::shared_ptr<Render::RenderLight> MakeMirror()
        {
            auto mirror = Maker() ? Maker()() : nullptr;
            return mirror ? mirror : std::make_shared<Render::RenderLight>();
        }

        // The directional branch of the factory: the entity joins its world before its mirror
        // is made.
        std::shared_ptr<Light> CreateDirectional(const std::shared_ptr<World>& world)
        {
            auto light = MakeEntity<DirectionalLight>();
            light->UpdateVolume();
            light->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            light->world = world;
            light->UpdateOctree(false);
            if (world) world->entities.push_back(light);
            auto mirror = MakeMirror();
            light->rendernode = mirror;
            // Without a world the light keeps its mirror, but nothing is queued to initialize it.
            if (!world) return light;
            if (!Render::RenderingThreadManager::Instance()) return nullptr;
            world->lights.push_back(std::static_pointer_cast<WorldLight>(light));
            light->descriptor.lighttype = LIGHT_DIRECTIONAL;
            light->descriptor.range = light->range;
            light->descriptor.coneangles = light->coneangles;
            // Written before the first command hands the mirror to the rendering thread.
            mirror->renderableCount = 1;
            if (auto& twin = mirror->cullingNode) twin->SetRenderableCount(1);
            auto rworld = world->renderworld;
            // Queued before the descriptor command below, so the mirror is set up before it gets
            // its values.
            Render::RenderingThreadManager::Instance()->AddCommand([mirror, rworld] { mirror->Initialize(rworld, LIGHT_DIRECTIONAL); });
            light->UpdateOctree(false);
            Render::RenderingThreadManager::Instance()->AddCommand([mirror, d = light->descriptor] { mirror->SetDescriptor(d); });
            if (DirectionalLightRegistration()) world->directionallights.push_back(light);
            return light;
        }
    }

    std::shared_ptr<Light> CreateLight(const std::shared_ptr<World>& world, int type)
    {
        std::shared_ptr<Light> light;
        switch (type)
        {
        case LIGHT_PROBE: light = MakeEntity<Probe>(); break;
        case LIGHT_SPOT: light = MakeEntity<SpotLight>(); break;
        case LIGHT_BOX: light = MakeEntity<BoxLight>(); break;
        case LIGHT_POINT: light = MakeEntity<PointLight>(); break;
        // The directional kind returns here with its own setup, so the shared mirror code and
        // default ranges below do not apply to it.
        case LIGHT_DIRECTIONAL: return CreateDirectional(world);
        default: RuntimeError("Invalid light type");
        }
        auto mirror = MakeMirror();
        light->rendernode = mirror;
        light->world = world;
        light->descriptor.lighttype = type;
        light->descriptor.range = light->range;
        light->descriptor.coneangles = light->coneangles;
        // Written directly: no other thread has the mirror yet. The culling twin counts the
        // light as a renderable too, or no camera's walk would reach it.
        mirror->renderableCount = 1;
        if (auto& twin = mirror->cullingNode) twin->SetRenderableCount(1);
        if (world)
        {
            world->lights.push_back(std::static_pointer_cast<WorldLight>(light));
            auto rworld = world->renderworld;
            // Must come before the setters in the switch below, which queue commands of their own
            // for the same mirror.
            light->QueueLight([rworld, type](Render::RenderLight& l) { l.Initialize(rworld, type); });
            light->SendDescriptor();
        }
        // The starting values go through the setters, so bounds, descriptor, mirror and shadows
        // follow. The point light's near range of 0.05 is a hundredth of its far range of 5, the
        // same ratio the one-argument SetRange uses.
        switch (type)
        {
        case LIGHT_PROBE: light->SetRange(0.1f, 5.01f); break;
        case LIGHT_SPOT:
            light->SetRange(0.1f, 10.0f);
            light->SetShadowmapSize(512);
            break;
        case LIGHT_BOX:
            light->SetProjectionMode(PROJECTION_ORTHOGRAPHIC);
            std::static_pointer_cast<BoxLight>(light)->SetArea(10.0f, 10.0f);
            light->SetRange(0.0f, 10.0f);
            light->SetShadowmapSize(512);
            break;
        default:
            light->SetRange(0.05f, 5.0f);
            light->SetShadowmapSize(512);
            break;
        }
        // SetRange does nothing to the bounds when the range already has the wanted value, so they
        // are computed here in any case.
        light->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
        light->UpdateOctree(false);
        if (world) world->entities.push_back(light);
        return light;
    }

    // The near range follows from the far one: a range of 20 gives 0.2 to 20.
    std::shared_ptr<PointLight> CreatePointLight(const std::shared_ptr<World>& world, float range)
    {
        auto light = std::dynamic_pointer_cast<PointLight>(CreateLight(world, LIGHT_POINT));
        if (light) light->SetRange(range);
        return light;
    }

    std::shared_ptr<SpotLight> CreateSpotLight(const std::shared_ptr<World>& world)
    {
        return std::dynamic_pointer_cast<SpotLight>(CreateLight(world, LIGHT_SPOT));
    }

    std::shared_ptr<BoxLight> CreateBoxLight(const std::shared_ptr<World>& world)
    {
        return std::dynamic_pointer_cast<BoxLight>(CreateLight(world, LIGHT_BOX));
    }

    // Entity operations.

    void Light::UpdateTransform()
    {
        // Without shadow casting there is no shadow to redraw when the light moves, so no command
        // is queued.
        if (castshadows) InvalidateShadows();
        Entity::UpdateTransform();
        UpdateLinkedTransforms();
    }

    void Light::SetMatrix(const Mat4& m, bool global)
    {
        Entity::SetMatrix(m, global);
        UpdateLinkedTransforms();
        InvalidateShadows();
    }

    void Light::UpdateBounds(int kinds)
    {
        Entity::UpdateBounds(kinds);
        if (kinds & BOUNDS_GLOBAL)
        {
            // Copied here as well as in UpdateDescriptorBounds, which returns early without a
            // mirror. This way the descriptor is already right when it is first sent after
            // creation.
            descriptor.bounds = bounds;
            UpdateDescriptorBounds();
        }
    }

    void Light::SetHidden(bool h)
    {
        if (h == hidden) return;
        Entity::SetHidden(h);
        // Shadows are redrawn only if the light is really visible afterwards; clearing its own
        // flag may not be enough for that.
        if (!GetHidden(true)) InvalidateShadows();
    }

    void Light::SetShadows(bool s)
    {
        if (s == castshadows) return;
        Entity::SetShadows(s);
        InvalidateShadows();
    }

    // Own operations.

    void Light::CopySettings(const std::shared_ptr<Light>& target, bool deep)
    {
        if (!target) return;
        target->coneangles = coneangles;
        CopyTo(target, deep);
        target->SetProjectionMode(projectionmode);
        target->descriptor = descriptor;
        target->SetRange(range.x, range.y);
        target->SetShadowmapSize(shadowmapsize);
        // SetRange sends nothing when the target already has this range, so the copied descriptor
        // is sent explicitly at the end.
        target->SendDescriptor();
    }

    void Light::InvalidateShadows()
    {
        QueueLight([](Render::RenderLight& l) { l.InvalidateShadows(); });
    }

    void Light::Unhide()
    {
        if (!hidden) return;
        Entity::SetHidden(false);
        if (!GetHidden(true)) InvalidateShadows();
    }

    void Light::SetProjectionMode(CameraProjectionMode mode)
    {
        // Stored on the entity and sent as its own command; the mode is not written to the
        // descriptor here.
        projectionmode = mode;
        QueueLight([mode](Render::RenderLight& l) { l.SetProjectionMode(mode); });
    }

    void Light::UpdateDescriptorBounds()
    {
        if (!rendernode) return;
        descriptor.bounds = bounds;
        SendDescriptor();
    }

    // Camera lights take the whole global matrix, while cascade lights take only the rotation and
    // keep their own positions. Null cascade entries are skipped.
    void Light::UpdateLinkedTransforms()
    {
        if (!cameralights.empty())
            for (auto& l : CameraLights()) l->SetMatrix(globalmatrix, true);
        if (cascadelights.empty()) return;
        const Quat q = GetQuaternion(true);
        for (auto& c : cascadelights)
            if (c) c->SetRotation(q, true);
    }

    // Returns owning pointers in a separate list, so a caller's loop does not depend on the map
    // staying unchanged. Entries whose camera has expired are left out but not erased from the
    // map.
    std::vector<std::shared_ptr<DirectionalLight>> Light::CameraLights() const
    {
        std::vector<std::shared_ptr<DirectionalLight>> out;
        out.reserve(cameralights.size());
        for (auto& [camera, l] : cameralights)
            if (l && !camera.expired()) out.push_back(l);
        return out;
    }

    void Light::SetColor(float r, float g, float b, float a, bool recursive)
    {
        Entity::SetColor(r, g, b, a, recursive);
        // The linked lights get the colour without recursion, so it does not spread to their
        // children.
        for (auto& l : CameraLights()) l->SetColor(r, g, b, a, false);
    }

    void Light::SetShadowCascadeDistance(float d0, float d1, float d2, float d3)
    {
        descriptor.cascadedistance = Vec4(d0, d1, d2, d3);
    }

    // Each cascade reaches twice as far as the one before: a distance of 10 gives 10, 20, 40 and
    // 80.
    void Light::SetShadowCascadeDistance(float d) { SetShadowCascadeDistance(d, 2.0f * d, 4.0f * d, 8.0f * d); }

    void Light::SetShadowParameters(float a, float b)
    {
        if (a == descriptor.shadowparams.x && b == descriptor.shadowparams.y) return;
        descriptor.shadowparams = Vec2(a, b);
        SendDescriptor();
        QueueLight([](Render::RenderLight& l) { l.InvalidateShadows(); });
        for (auto& c : cascadelights)
            if (c) c->SetShadowParameters(a, b);
        // On the per-camera lights the values are set for cascade index 0 only.
        for (auto& l : CameraLights()) l->SetCascadeShadowParameters(a, b, 0);
    }

    void Light::SetRange(float nearrange, float farrange)
    {
        // An unchanged range skips the costly bounds, octree and shadow work, but the linked
        // lights below are still given the range, as theirs may differ.
        if (nearrange != range.x || farrange != range.y)
        {
            range = Vec2(nearrange, farrange);
            descriptor.range = range;
            InvalidateBounds();
            UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            UpdateOctree(false);
            InvalidateShadows();
            descriptor.bounds = bounds;
            if (rendernode)
            {
                SendDescriptor();
                QueueLight([nearrange, farrange](Render::RenderLight& l) { l.SetRange(nearrange, farrange); });
                UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            }
        }
        for (auto& c : cascadelights)
            if (c) c->SetRange(range.x, range.y);
        for (auto& l : CameraLights()) l->SetRange(range.x, range.y);
    }

    void Light::SetRange(float farrange)
    {
        // Derives the near range by kind: a far range of 200 gives a spot or point light 2 to 200
        // and a box light 0 to 200. Other kinds ignore this form and need both values.
        switch (descriptor.lighttype)
        {
        case LIGHT_SPOT:
        case LIGHT_POINT: SetRange(0.01f * farrange, farrange); break;
        case LIGHT_BOX: SetRange(0.0f, farrange); break;
        default: break;
        }
    }

    void Light::SetFalloff(LightFalloffMode mode)
    {
        if (mode == descriptor.falloff) return;
        descriptor.falloff = mode;
        SendDescriptor();
    }

    void Light::SetShadowmapSize(int size)
    {
        // Pow2(0) is 0, so the size test alone would let 0 through.
        if (size == shadowmapsize || size < 1 || Pow2(size) != size) return;
        // The requested size is kept, not the clamped one. Without a world it is only stored,
        // because the size to send depends on the world's shadow quality.
        shadowmapsize = size;
        if (auto w = GetWorld())
        {
            bool clamped = false;
            const int sent = Render::ShadowMapSize(size, w->shadowquality, &clamped);
            if (clamped) Print("Warning: Shadow map size clamped to " + std::to_string(sent) + ", the largest texture side");
            SendShadowmapSize(sent);
        }
        // Linked lights get the requested size too, so each works out its own size to send.
        for (auto& c : cascadelights)
            if (c) c->SetShadowmapSize(size);
        for (auto& l : CameraLights()) l->SetShadowmapSize(size);
        InvalidateShadows();
    }

    // Sends a size without touching shadowmapsize, so the requested and the effective size can
    // differ.
    void Light::SendShadowmapSize(int size)
    {
        QueueLight([size](Render::RenderLight& l) { l.SetShadowmapSize(size); });
    }

    void Light::RefreshCulling()
    {
        QueueLight([](Render::RenderLight& l) { l.RefreshCulling(); });
    }

    bool Light::IntersectsSphere(const Vec3& centre, float radius) const
    {
        // The cast is needed because IntersectsPoint is not a const member; the radius is passed
        // as its second argument.
        return const_cast<Light*>(this)->IntersectsPoint(centre, radius);
    }
}
