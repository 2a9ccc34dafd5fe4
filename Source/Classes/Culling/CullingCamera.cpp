/*
 * Turns a camera's settings into world-space box hulls to cull against, and converts points
 * between world space and the screen. UpdateFrustum takes corners from GetFrustumCorners and
 * passes them to WriteBoxHull, which rewrites a hull in place and has RefreshHull redo its planes.
 * It also stores the buffer size the one-argument Unproject works from, so that call needs an
 * earlier update to see the real aspect. The hulls are placed by matrix, but Project and Unproject
 * go through viewmatrix, so they agree only while the two match.
 */
#include "Culling/CullingCamera.h"

#include <cmath>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingThreadManager.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"
#include "Engine/GameEngine.h"
#include "Geometry/Face.h"
#include "Math/TransformFunctions.h"

namespace Korvelund::Culling
{
    namespace
    {
        // tan(45 degrees) as the projection stores it.
        constexpr double TangentOf45 = 0.9999999982051032;

        bool IsBoxShaped(const Core::ConvexHull& hull)
        {
            // WriteBoxHull overwrites vertices 0 to 7 and keeps the face indices, so only eight
            // vertices with six quads will do.
            if (hull.vertices.size() != 8 || hull.faces.size() != 6) return false;
            for (const auto& f : hull.faces)
                if (!f || f->indices.size() != 4) return false;
            return true;
        }
    }

    void CullingCamera::SetWorld(std::shared_ptr<Render::CullingWorldLink> value)
    {
        // The base call comes first so that the new world is in place when it is locked below.
        CullingNode::SetWorld(value);
        if (AsLight()) return;
        if (auto w = world.lock()) w->cameras.push_back(std::static_pointer_cast<CullingNode>(SharedFromThis()));
    }

    void CullingCamera::SetRenderTarget(std::shared_ptr<Object> buffer)
    {
        rendertarget = std::dynamic_pointer_cast<CullingBuffer>(buffer);
    }

    void CullingCamera::SetViewport(int x, int y, int width, int height)
    {
        if (x == 0 && y == 0 && width == 0 && height == 0)
        {
            // The old rectangle stays in viewport, so readers must test viewportset before using
            // it.
            viewportset = false;
            return;
        }
        viewport = Vec4(float(x), float(y), float(width), float(height));
        viewportset = true;
    }

    bool CullingCamera::IsMultithreaded() const
    {
        if (auto* manager = CullingThreadManager::Instance()) return !manager->singlethreaded;
        if (auto* engine = Core::GameEngine::Running()) return engine->multithreaded;
        return true;
    }

    void CullingCamera::GetFrustumCorners(int mode, const Mat4& at, const Vec2& nearfar, float aspectratio, float zoomfactor,
                                          const iVec2& buffersize, std::array<Vec3, 8>& corners) const
    {
        float n = nearfar.x, f = nearfar.y;
        std::array<Vec3, 8> local;
        if (mode == 1)
        {
            // At zoom 1 a unit is a pixel. An 800 by 600 buffer at zoom 2 gives half extents of
            // 200 and 150 at both planes.
            float w = viewportset ? viewport.z : float(buffersize.x);
            float h = viewportset ? viewport.w : float(buffersize.y);
            w /= zoomfactor;
            h /= zoomfactor;
            const float a = w * 0.5f, b = h * 0.5f;
            local = {Vec3(-a, -b, n), Vec3(a, -b, n), Vec3(a, -b, f), Vec3(-a, -b, f),
                     Vec3(-a, b, n), Vec3(a, b, n), Vec3(a, b, f), Vec3(-a, b, f)};
        }
        else if (mode == 2)
        {
            // A near range of 0 would fold the near corners into one point and lose planes.
            if (!(n > 0.0f)) n = f > 0.0f ? f * 1.0e-4f : 1.0e-4f;
            // Half the view height per unit of depth. At zoom 1 and aspect 2, a far range of 10
            // puts the far corners at about 20 in x and 10 in y from the axis.
            const float t = float(TangentOf45 / double(zoomfactor));
            const float gn = n * aspectratio * t, hn = n * t, gf = f * aspectratio * t, hf = f * t;
            local = {Vec3(-gn, -hn, n), Vec3(gn, -hn, n), Vec3(gf, -hf, f), Vec3(-gf, -hf, f),
                     Vec3(-gn, hn, n), Vec3(gn, hn, n), Vec3(gf, hf, f), Vec3(-gf, hf, f)};
        }
        else
            return;
        for (std::size_t c = 0; c < 8; ++c) corners[c] = at * local[c];
    }

    void CullingCamera::WriteBoxHull(std::shared_ptr<Core::ConvexHull>& hull, const std::array<Vec3, 8>& corners)
    {
        // A hull of another shape is let go, not altered. A box hull is reused, so everyone
        // sharing it sees the new corners.
        if (hull && !IsBoxShaped(*hull)) hull.reset();
        if (!hull) hull = Core::CreateBoxConvexHull(1.0f, 1.0f, 1.0f);
        for (std::size_t c = 0; c < 8; ++c) hull->vertices[c] = corners[c];
        RefreshHull(*hull);
    }

    void CullingCamera::RefreshHull(Core::ConvexHull& hull)
    {
        hull.Update();
        if (hull.vertices.empty() || hull.faces.empty()) return;
        // The average of the vertices lies inside a convex hull, so it must be behind every
        // outward face. Mirroring turns all faces at once, so testing the first is enough.
        Vec3 centre;
        for (const Vec3& v : hull.vertices) centre = centre + v;
        centre = centre * (1.0f / float(hull.vertices.size()));
        if (hull.faces[0]->plane.DistanceToPoint(centre) > 0.0f)
        {
            hull.OrientFaces();
            hull.UpdatePlanes();
        }
    }

    void CullingCamera::UpdateFrustum(const CullingBuffer& buffer)
    {
        // This clears the flag itself, so swept culling stays off until SetSweptCulling turns it
        // on again.
        if (!IsMultithreaded()) sweptculling = false;
        if (buffer.size.x <= 0 || buffer.size.y <= 0) return;
        framesize = buffer.size;
        aspect = float(buffer.size.x) / float(buffer.size.y);
        std::array<Vec3, 8> corners;
        if (!sweptculling || AsLight())
        {
            GetFrustumCorners(projectionmode, matrix, range, aspect, zoom, buffer.size, corners);
            WriteBoxHull(frustum, corners);
            return;
        }
        GetFrustumCorners(projectionmode, previousmatrix, range, aspect, zoom, buffer.size, corners);
        WriteBoxHull(previousfrustum, corners);

        // Extrapolated three steps along the last move.
        const Quat predictedrotation = previousrotation.Slerp(rotation, 3.0f);
        // A camera that went from x = 9 to x = 10 is predicted at x = 13.
        const Vec3 predictedposition = position + (position - previousposition) * 3.0f;
        Mat4 predicted(predictedposition, predictedrotation, Vec3(1.0f, 1.0f, 1.0f));
        GetFrustumCorners(projectionmode, predicted, range, aspect, zoom, buffer.size, corners);
        WriteBoxHull(predictedfrustum, corners);

        GetFrustumCorners(projectionmode, matrix, range, aspect, zoom, buffer.size, corners);
        WriteBoxHull(frustum, corners);
    }

    bool CullingCamera::Project(const Vec3& point, const CullingBuffer& buffer, Vec3& result) const
    {
        const float w = float(buffer.size.x), h = float(buffer.size.y);
        if (!(w > 0.0f) || !(h > 0.0f)) return false;
        const float ratio = w / h;
        const float t = float(TangentOf45 / double(zoom));
        // The inverse is redone only when viewmatrix has changed. This writes mutable members in a
        // const method, so two threads must not project through one camera at once.
        if (projectedview != viewmatrix)
        {
            projectedview = viewmatrix;
            inverseview = viewmatrix.Inverse();
        }
        const Vec3 v = inverseview * point;
        // The negated test also catches a NaN depth, and it keeps zero away from the division
        // below.
        if (!(v.z > 0.0f))
        {
            result = Vec3(v.x >= 0.0f ? w : 0.0f, v.y >= 0.0f ? h : 0.0f, 0.0f);
            return true;
        }
        float x, y;
        if (projectionmode == 2)
        {
            // With aspect 2 and zoom 1, the view-space point (10, 5, 10) gives about 0.75 for x
            // and y, which is pixel (600, 300) of an 800 by 400 buffer.
            x = (v.x / std::fabs(v.z)) * 0.5f / (ratio * t) + 0.5f;
            y = (v.y / std::fabs(v.z)) * 0.5f / t + 0.5f;
        }
        else if (projectionmode == 1)
        {
            // The frustum spans W / zoom by H / zoom units around the axis.
            const float ew = (viewportset ? viewport.z : w) / zoom, eh = (viewportset ? viewport.w : h) / zoom;
            x = v.x / ew + 0.5f;
            y = v.y / eh + 0.5f;
        }
        else
            return false;
        // Nothing is clamped: a point beside the view lands outside the buffer, and one past the
        // far range gets a depth above 1.
        result = Vec3(x * w, y * h, v.z / range.y);
        return true;
    }

    Vec3 CullingCamera::Unproject(const Vec3& p, const CullingBuffer& buffer) const
    {
        const float w = float(buffer.size.x), h = float(buffer.size.y);
        if (!(w > 0.0f) || !(h > 0.0f)) return viewmatrix * Vec3(p.x, p.y, std::max(p.z * range.y, range.x));
        // Depth is held at or above the near range: with a range of 0.1 to 1000, p.z = 0 gives 0.1
        // and p.z = 0.01 gives 10.
        const float d = std::max(p.z * range.y, range.x);
        const float ratio = w / h;
        const float t = float(TangentOf45 / double(zoom));
        float x = p.x, y = p.y;
        if (projectionmode == 2)
        {
            // Reverses Project: p.x = 0.75 at depth 10 with aspect 2 and zoom 1 gives about 10
            // again. Project returns pixels, so divide its x and y by the buffer size first.
            x = (p.x - 0.5f) * 2.0f * t * d * ratio;
            y = 2.0f * t * (p.y - 0.5f) * d;
        }
        else if (projectionmode == 1)
        {
            const float ew = (viewportset ? viewport.z : w) / zoom, eh = (viewportset ? viewport.w : h) / zoom;
            x = (p.x - 0.5f) * ew;
            y = (p.y - 0.5f) * eh;
        }
        return viewmatrix * Vec3(x, y, d);
    }

    Vec3 CullingCamera::Unproject(const Vec3& p) const
    {
        CullingBuffer b;
        b.size = framesize;
        return Unproject(p, b);
    }
}
