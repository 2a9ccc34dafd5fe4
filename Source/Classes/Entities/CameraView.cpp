// A camera's screen projection, picking, frustum volume and culling.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Entities/Camera.h"
#include "Files/Console.h"
#include "Geometry/ConvexHull.h"
#include "Geometry/Face.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/TextureBuffer.h"
#include "Math/TransformFunctions.h"
#include "Render/RenderNode.h"
#include "World/OctreeNode.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // The size the frustum is made for: the viewport's, else the render target's, else that
        // of the framebuffer of the world's last render; (0, 0) without any.
        iVec2 FrustumTargetSize(const Camera& camera)
        {
            if (camera.viewportset) return iVec2(camera.viewport.z, camera.viewport.w);
            if (camera.rendertarget) return camera.rendertarget->GetSize();
            if (auto w = camera.GetWorld()) return w->framebuffersize;
            return iVec2(0, 0);
        }

        // On failure w and h are left untouched, so callers must return without using them.
        bool SizeOf(const std::shared_ptr<Framebuffer>& framebuffer, float& w, float& h)
        {
            if (!framebuffer)
            {
                Print("Error: Camera has no framebuffer");
                return false;
            }
            const iVec2 size = framebuffer->GetSize();
            w = float(size.x);
            h = float(size.y);
            return true;
        }
    }

    const Mat4& Camera::View()
    {
        // The inverse is kept together with the matrix it came from and recomputed only when the
        // global matrix differs. No one needs to mark the cache stale after moving the camera.
        if (globalmatrix != viewsource)
        {
            viewsource = globalmatrix;
            viewmatrix = globalmatrix.Inverse();
        }
        return viewmatrix;
    }

    float Camera::GetFrustumAspect() const
    {
        const iVec2 size = FrustumTargetSize(*this);
        // A size of zero, as before the first submission, would divide by zero, so the stored
        // ratio stands in.
        if (size.x <= 0 || size.y <= 0) return aspectratio;
        return float(size.x) / float(size.y);
    }

    Vec3 Camera::Project(const Vec3& p, const std::shared_ptr<Framebuffer>& framebuffer)
    {
        float w = 0.0f, h = 0.0f;
        if (!SizeOf(framebuffer, w, h)) return p;
        // From here the point is in camera space, with z as the depth along the view. That depth
        // is returned as the third component in both projections, which lets Unproject take the
        // result back.
        const Vec3 q = View() * p;
        switch (projectionmode)
        {
        // Zoom is pixels per world unit: at zoom 100 in a framebuffer 800 wide, x = 2 lands on 2 *
        // 100 + 400 = 600. Screen y grows downwards, hence the minus.
        case PROJECTION_ORTHOGRAPHIC: return Vec3(zoom * q.x + w / 2.0f, h / 2.0f - zoom * q.y, q.z);
        case PROJECTION_PERSPECTIVE:
        {
            const float t = halfangletangent;
            // The width cancels out, so height alone sets the scale. With 800 by 600, a tangent of
            // 1 and q = (1, 0, 2), x is 300 * 0.5 + 400 = 550 and y is 300. A point behind the
            // camera still gives a position, so callers must check the sign of z.
            return Vec3((h / 2.0f) * w * (q.x / q.z) / (w * t) + w / 2.0f, h / 2.0f - (q.y / q.z) * (h / 2.0f) / t, q.z);
        }
        default: return q;
        }
    }

    Vec3 Camera::Unproject(const Vec3& s, const std::shared_ptr<Framebuffer>& framebuffer)
    {
        if (projectionmode == PROJECTION_NONE) RuntimeError("Invalid projection mode.");
        float w = 0.0f, h = 0.0f;
        if (!SizeOf(framebuffer, w, h)) return s;
        // Both offsets are measured in half heights, so nx passes 1 at the sides of a wide
        // framebuffer. For x = 550 in 800 by 600, nx is 150 / 300 = 0.5.
        const float nx = (s.x - w / 2.0f) / w * (2.0f * w / h);
        const float ny = (s.y - h / 2.0f) * 2.0f / h;
        Vec3 local;
        if (projectionmode == PROJECTION_ORTHOGRAPHIC)
            local = Vec3(nx * h * 0.5f / zoom, ny * h * (-0.5f / zoom), s.z);
        else if (projectionmode == PROJECTION_PERSPECTIVE)
        {
            // The far range cancels out between g and the next line, leaving x = z * tangent * nx.
            // With depth 2, tangent 1 and nx 0.5 that gives 1, the point Project started from. The
            // far range must not be zero.
            const float g = s.z / range.y * halfangletangent;
            local = Vec3(g * (range.y * nx), -(g * (range.y * ny)), s.z);
        }
        else
            local = Vec3(nx, ny, s.z);
        return globalmatrix * local;
    }

    PickInfo Camera::Pick(const std::shared_ptr<Framebuffer>& framebuffer, const Vec2& position, float radius, bool closest,
                          const PickFilter& filter, const std::shared_ptr<Object>& extra)
    {
        return Pick(framebuffer, position.x, position.y, radius, closest, filter, extra);
    }

    PickInfo Camera::Pick(const std::shared_ptr<Framebuffer>& framebuffer, float x, float y, float radius, bool closest,
                          const PickFilter& filter, const std::shared_ptr<Object>& extra)
    {
        PickInfo answer;
        auto w = GetWorld();
        if (!w) return answer;
        if (projectionmode == PROJECTION_NONE) RuntimeError("Invalid projection mode.");
        if (!framebuffer)
        {
            Print("Error: Camera has no framebuffer");
            return answer;
        }
        // The ray runs from the near to the far distance under the same pixel, so the camera's
        // range also limits what can be picked.
        const Vec3 p0 = Unproject(Vec3(x, y, range.x), framebuffer);
        const Vec3 p1 = Unproject(Vec3(x, y, range.y), framebuffer);
        // The world's pick completes the texture coordinates of a hit.
        return w->Pick(p0, p1, radius, closest, filter, extra);
    }

    void Camera::UpdateFrustum()
    {
        auto& hull = *frustumvolume;
        // The corners are written in place, so a hull without exactly eight vertices is left
        // alone, and the bounds and octree are not updated either.
        if (hull.vertices.size() != 8) return;
        const float n = range.x, f = range.y;
        float hx[2], hy[2];
        if (projectionmode == PROJECTION_ORTHOGRAPHIC)
        {
            // The visible rectangle: width / zoom by height / zoom world units.
            const iVec2 size = FrustumTargetSize(*this);
            float ex = zoom / 2.0f, ey = zoom / 2.0f;
            if (size.x > 0 && size.y > 0)
            {
                // Half extents, as the corners lie on both sides of the axis: 800 pixels at zoom
                // 100 show 8 units, so ex is 4.
                ex = float(size.x) / (2.0f * zoom);
                ey = float(size.y) / (2.0f * zoom);
            }
            hx[0] = hx[1] = ex;
            hy[0] = hy[1] = ey;
        }
        else
        {
            const float a = GetFrustumAspect(), t = halfangletangent;
            // The half height at a given depth is depth times tangent, and the aspect widens it.
            // With a tangent of 1 and an aspect of 2, the half size at depth 10 is 20 by 10.
            hx[0] = n * a * t, hy[0] = n * t;
            hx[1] = f * a * t, hy[1] = f * t;
        }
        const Mat4& m = globalmatrix;
        // Corners are stored in world space. Vertices 0 to 3 go round the lower side and 4 to 7
        // round the upper side in the same order; 0, 1, 4 and 5 are near, the others far. The
        // hull's faces depend on this numbering.
        hull.vertices[0] = m * Vec3(-hx[0], -hy[0], n);
        hull.vertices[1] = m * Vec3(hx[0], -hy[0], n);
        hull.vertices[4] = m * Vec3(-hx[0], hy[0], n);
        hull.vertices[5] = m * Vec3(hx[0], hy[0], n);
        hull.vertices[3] = m * Vec3(-hx[1], -hy[1], f);
        hull.vertices[2] = m * Vec3(hx[1], -hy[1], f);
        hull.vertices[7] = m * Vec3(-hx[1], hy[1], f);
        hull.vertices[6] = m * Vec3(hx[1], hy[1], f);
        // Must follow the corner writes and come before the planes and bounds are read below.
        hull.Update();
        if (localscale.x < 0.0f || localscale.y < 0.0f || localscale.z < 0.0f)
        {
            // A mirrored corner order turns the faces inside out: the inside goes back behind each.
            const Vec3 c = m * Vec3(0.0f, 0.0f, n + (f - n) / 2.0f);
            for (auto& face : hull.faces)
                if (face->plane.DistanceToPoint(c) > 0.0f) face->plane = face->plane.Inverse();
        }
        cullplanesvalid = hull.faces.size() == 6;
        if (cullplanesvalid)
            for (std::size_t k = 0; k < 8; ++k)
            {
                // The two spare slots get a zero normal and a hugely negative distance, so they
                // can never win the maximum in OutsideVolume.
                const Plane p = k < 6 ? hull.faces[k]->plane : Plane(0.0f, 0.0f, 0.0f, -std::numeric_limits<float>::max());
                cullplanes.x[k] = p.x, cullplanes.y[k] = p.y, cullplanes.z[k] = p.z, cullplanes.d[k] = p.d;
                cullplanes.ax[k] = std::fabs(p.x), cullplanes.ay[k] = std::fabs(p.y), cullplanes.az[k] = std::fabs(p.z);
            }
        boundsdirty = true;
        bounds = hull.bounds;
        if (rendernode)
        {
            Aabb box = bounds;
            QueueBounds(box, 0);
        }
        // Bounds come before the octree, which files the camera by them.
        UpdateBounds(BOUNDS_RECURSIVE);
        UpdateOctree(false);
    }

    bool Camera::OutsideVolume(const Aabb& box) const
    {
        const auto& hull = *frustumvolume;
        if (cullplanesvalid)
        {
            // The box against each face plane: wholly outside one, outside the volume (this also
            // rejects every box whose bounding sphere is outside, the box's extent along a
            // normal being at most its radius).
            const Vec3 c = box.center, h = (box.max - box.min) * 0.5f;
            const CullPlanes& q = cullplanes;
            float outs[8], acrosses[8];
            for (int k = 0; k < 8; ++k)
            {
                const float d = q.x[k] * c.x + q.y[k] * c.y + q.z[k] * c.z + q.d[k];
                // The box's half extent along the plane normal. For half sizes of 1 and a normal
                // along x, e is 1: with d = 3 the nearest side is 2 outside and the box is
                // rejected, while with d = 0.5 it straddles the plane.
                const float e = q.ax[k] * h.x + q.ay[k] * h.y + q.az[k] * h.z;
                outs[k] = d - e;
                acrosses[k] = d + e;
            }
            float out = outs[0], across = acrosses[0];
            for (int k = 1; k < 8; ++k)
            {
                out = std::max(out, outs[k]);
                across = std::max(across, acrosses[k]);
            }
            if (out > 0.0f) return true;
            // A box across a face: the exact test decides.
            return across > 0.0f && !hull.IntersectsAabb(box);
        }
        // Without six face planes the cheaper sphere test goes first and the exact box test
        // settles the rest.
        return !hull.IntersectsSphere(box.center, box.radius) || !hull.IntersectsAabb(box);
    }

    bool Camera::BeyondRange(const Aabb& box, const Entity& entity) const
    {
        // Only perspective cameras and entities of view range class 3 are limited by distance.
        if (projectionmode != PROJECTION_PERSPECTIVE || entity.viewrangeclass != 3) return false;
        const Vec3 d = box.center - globalmatrix.t.xyz();
        const float reach = box.radius + range.y;
        // Measured from the camera position, not along the view axis, so it also drops things in
        // the far corners of the volume. With a far range of 1000 and a radius of 5, a centre 1006
        // away goes and one 1004 away stays. Squares avoid the root.
        return d.Dot(d) > reach * reach;
    }

    bool Camera::Cull(const std::shared_ptr<Entity>& entity)
    {
        if (!entity) return true;
        // Stale bounds must be refreshed before the box is read, or a moved entity would be tested
        // at its old place.
        if (entity->boundsdirty) entity->UpdateBounds(BOUNDS_RECURSIVE);
        const Aabb& box = entity->recursivebounds;
        if (OutsideVolume(box) || BeyondRange(box, *entity)) return true;
        // The occlusion test of an entity kind answers "visible" for every kind so far.
        return false;
    }

    void Camera::CullCell(const Core::OctreeNode& cell, bool inside, std::vector<Entity*>& visible) const
    {
        // Below the root a cell holds the boxes of its entries and of its children's: a cell
        // wholly outside a face plane drops them all, one wholly inside every plane keeps them
        // all. Only clear cases decide (a margin over the rounding of the boxes' own tests); the
        // others go on to the entries' own tests, which are Cull's.
        if (!inside && cullplanesvalid && !cell.parent.expired())
        {
            const Vec3 c = (cell.bounds.min + cell.bounds.max) * 0.5f, h = (cell.bounds.max - cell.bounds.min) * 0.5f;
            const CullPlanes& q = cullplanes;
            float out = -std::numeric_limits<float>::max(), across = out, reach = 0.0f;
            // Only the six real planes are visited. The spare slots' huge distance would enter
            // reach and make the margin so large that no cell could be decided.
            for (int k = 0; k < 6; ++k)
            {
                const float d = q.x[k] * c.x + q.y[k] * c.y + q.z[k] * c.z + q.d[k];
                const float e = q.ax[k] * h.x + q.ay[k] * h.y + q.az[k] * h.z;
                out = std::max(out, d - e);
                across = std::max(across, d + e);
                reach = std::max(reach, std::fabs(q.d[k]));
            }
            // Grows with the size of the numbers involved. For a centre at x = 100, half sizes of
            // 10 and a reach of 1000 it is 0.0001 * 1131, about 0.11 units.
            const float margin =
                1e-4f * (1.0f + std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + h.x + h.y + h.z + reach);
            // Returning here skips the children as well as the cell's own entries.
            if (out > margin) return;
            // Passed down to the children, which then skip the plane tests altogether.
            inside = across < -margin;
        }
        for (const auto& list : cell.entities)
            for (const OctreeEntry& entry : list)
            {
                if (!inside && OutsideVolume(entry.box)) continue;
                // Applies even inside the volume, because the range is a radial distance that the
                // planes do not cover.
                if (BeyondRange(entry.box, *entry.raw)) continue;
                visible.push_back(entry.raw);
            }
        for (const auto& child : cell.children)
            if (child) CullCell(*child, inside, visible);
    }

    void Camera::CullEntities(std::vector<Entity*>& visible)
    {
        // Cleared before the world is looked up, so a camera without a world returns an empty list
        // and not the last one. The pointers filled in do not own their entities.
        visible.clear();
        auto w = world.lock();
        if (!w) return;
        // The entries then hold their entities' current recursive bounds.
        w->UpdateOctree();
        // The root starts as not inside, so its own entries are tested one by one.
        if (w->octree) CullCell(*w->octree, false, visible);
    }
}
