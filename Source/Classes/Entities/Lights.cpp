// The point, spot and box lights: their volumes, shape parameters and copies.
#include <cmath>

#include "Entities/Light.h"
#include "Files/Console.h"
#include "Math/MathFunctions.h"
#include "Render/RenderLight.h"
#include "Render/RenderNode.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // The local lights' shared defaults: each counts as a renderable itself.
        void SetLocalLightDefaults(Entity& e)
        {
            e.renderablecount = 1;
            e.selfrenderable = true;
            e.occlusionculling = true;
            e.lightcount = 1;
            // The camera's culling test reads it for entities with kids.
            e.locallight = 1;
        }

        // At 45 degrees this is 1, so a cone with that outer angle is as wide to each side as it
        // is long.
        float TanDegrees(float degrees) { return std::tan(degrees * float(M_PI) / 180.0f); }
    }

    // Point lights.

    PointLight::PointLight() { SetLocalLightDefaults(*this); }

    void PointLight::UpdateBounds(int kinds)
    {
        const float f = range.y;
        if (kinds & BOUNDS_LOCAL)
        {
            localbounds.min = Vec3(-f);
            localbounds.max = Vec3(f);
            localbounds.Update();
        }
        if (kinds & BOUNDS_GLOBAL)
        {
            // The range is a world-space radius, so only the position matters here, not rotation
            // or scale. A range of 5 at (1, 0, 0) gives a box from (-4, -5, -5) to (6, 5, 5).
            const Vec3 p = GetPosition(true);
            bounds.min = p - Vec3(f);
            bounds.max = p + Vec3(f);
            bounds.Update();
            const Aabb box = bounds;
            QueueBounds(box, 0);
            UpdateDescriptorBounds();
        }
        // The two kinds handled above are masked out, so the entity's version doesn't work them
        // out again; the recursive bit still goes through.
        Entity::UpdateBounds(kinds & ~(BOUNDS_LOCAL | BOUNDS_GLOBAL));
    }

    bool PointLight::IntersectsPoint(const Vec3& point, float padding)
    {
        // The comparison is strict: with a range of 5 and a padding of 1, a point exactly 6 away
        // is outside.
        return (point - GetPosition(true)).Length() < padding + range.y;
    }

    std::shared_ptr<Light> PointLight::CopyLight(const std::shared_ptr<World>& w, bool deep)
    {
        auto copy = CreatePointLight(w, 5.0f);
        CopySettings(copy, deep);
        return copy;
    }

    // Spot lights.

    SpotLight::SpotLight()
    {
        SetLocalLightDefaults(*this);
        range = Vec2(0.1f, 10.0f);
    }

    void SpotLight::UpdateBounds(int kinds)
    {
        const float f = range.y;
        // Half the width of the volume at its far end, from the outer angle: 45 degrees and a
        // range of 10 give 10.
        const float a = TanDegrees(coneangles.x) * f;
        if (kinds & BOUNDS_LOCAL)
        {
            localbounds.min = Vec3(-a, -a, 0.0f);
            localbounds.max = Vec3(a, a, f);
            localbounds.Update();
        }
        if (kinds & BOUNDS_GLOBAL)
        {
            const Vec3 p = GetPosition(true);
            // The box starts at the apex and grows by the four corners of the far square, each
            // moved by globalmatrix. These five points span the pyramid around the cone, so the
            // box holds the whole volume at any rotation.
            Vec3 lo = p, hi = p;
            for (float x : {-a, a})
                for (float y : {-a, a})
                {
                    const Vec3 c = globalmatrix * Vec3(x, y, f);
                    lo = Vec3(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
                    hi = Vec3(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
                }
            bounds.min = lo;
            bounds.max = hi;
            bounds.Update();
            descriptor.bounds = bounds;
            const Aabb box = bounds;
            QueueBounds(box, 0);
            UpdateDescriptorBounds();
        }
        Entity::UpdateBounds(kinds & ~(BOUNDS_LOCAL | BOUNDS_GLOBAL));
    }

    bool SpotLight::IntersectsPoint(const Vec3& point, float padding)
    {
        // Any padding answers true: only extra shadow updates follow.
        if (padding != 0.0f) return true;
        // In local space the apex is the origin and the cone opens along +z, so the allowed radius
        // grows with depth. At 45 degrees and z = 3, a point 2 off the axis is inside and one 4
        // off is outside.
        const Vec3 q = globalmatrix.Inverse() * point;
        if (q.z < 0.0f || q.z > range.y) return false;
        return std::sqrt(q.x * q.x + q.y * q.y) <= TanDegrees(coneangles.x) * q.z;
    }

    std::shared_ptr<Light> SpotLight::CopyLight(const std::shared_ptr<World>& w, bool deep)
    {
        auto copy = CreateSpotLight(w);
        CopySettings(copy, deep);
        return copy;
    }

    void SpotLight::SetConeAngles(float outer, float inner)
    {
        // (NaN, NaN) would call itself for ever.
        if (std::isnan(outer)) return;
        if (std::isnan(inner) || inner > outer)
        {
            // The second call can't come back here, since outer is a number and not above itself.
            // Going round again lets the change test below see the pair that would really be
            // stored.
            SetConeAngles(outer, outer);
            return;
        }
        if (outer == descriptor.coneangles.x && inner == descriptor.coneangles.y) return;
        const bool outerchanged = outer != descriptor.coneangles.x;
        descriptor.coneangles = Vec2(outer, inner);
        // The bounds and the point test read this member, not the descriptor, so both must change
        // together and before UpdateBounds runs.
        coneangles = descriptor.coneangles;
        // Only the outer angle shapes the volume; a new inner angle just sends the descriptor.
        if (outerchanged)
        {
            InvalidateBounds();
            UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            InvalidateShadows();
            UpdateOctree(false);
        }
        if (!RenderMirror()) RuntimeError("Spotlight line 51");
        SendDescriptor();
    }

    // Box lights.

    BoxLight::BoxLight()
    {
        SetLocalLightDefaults(*this);
        range = Vec2(0.0f, 1.0f);
        localbounds = Aabb(Vec3(-0.5f), Vec3(0.5f));
    }

    void BoxLight::UpdateBounds(int kinds)
    {
        if (kinds & BOUNDS_LOCAL)
        {
            // The area is centred on the axis while depth runs from near to far range: an area of
            // 4 by 2 with a range of (0, 10) gives (-2, -1, 0) to (2, 1, 10).
            const Vec2 area = descriptor.coneangles;
            localbounds.min = Vec3(-area.x * 0.5f, -area.y * 0.5f, range.x);
            localbounds.max = Vec3(area.x * 0.5f, area.y * 0.5f, range.y);
            localbounds.Update();
        }
        // The local box is set first and its bit removed, so the entity's version doesn't replace
        // it. The descriptor's bounds are refreshed only when more than the local box was asked
        // for.
        const int rest = kinds & ~BOUNDS_LOCAL;
        Entity::UpdateBounds(rest);
        if (rest) UpdateDescriptorBounds();
    }

    bool BoxLight::IntersectsPoint(const Vec3& point, float padding)
    {
        // The point is taken into local space, so a rotated light is tested against its true box;
        // the padding is applied in local units as well.
        return localbounds.IntersectsPoint(globalmatrix.Inverse() * point, padding);
    }

    std::shared_ptr<Light> BoxLight::CopyLight(const std::shared_ptr<World>& w, bool deep)
    {
        auto copy = CreateBoxLight(w);
        const Vec2 area = GetArea();
        copy->SetArea(area.x, area.y);
        CopySettings(copy, deep);
        return copy;
    }

    void BoxLight::SetArea(float width, float height)
    {
        if (width == descriptor.coneangles.x && height == descriptor.coneangles.y) return;
        // The new area must be stored before UpdateBounds below, which builds the local box from
        // the descriptor.
        descriptor.coneangles = Vec2(width, height);
        SendDescriptor();
        QueueLight([](Render::RenderLight& l) { l.InvalidateShadows(); });
        UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
    }
}

#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    Lua::Table BoxLight::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Entity::debug(ts);
        t.Set("area", GetArea());
        return t;
    }
}
