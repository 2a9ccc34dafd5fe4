/*
 * Keeps a light's descriptor, its frustum and its volume hull in step, and decides which cameras
 * list the light. The setters update the frustum where needed but only mark the volume dirty;
 * Collect rebuilds it through BuildVolume when a camera first needs it. Both hulls hold
 * world-space corners, so a change of matrix, range or cone angles outdates them. The light type
 * selects the shape in each step, and the hull writing itself is shared with the camera class.
 */
#include "Culling/CullingLight.h"

#include <algorithm>
#include <cmath>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"
#include "Render/RenderLight.h"

namespace Korvelund::Culling
{
    namespace
    {
        // Degrees to radians as the light code stores it.
        constexpr float DegreesToRadians = 0.017453292f;
    }

    CullingLight::CullingLight()
    {
        shadows = true;
        occlusionculling = true;
        sweptculling = false;
    }

    void CullingLight::SetWorld(std::shared_ptr<Render::CullingWorldLink> value)
    {
        // World and type may arrive in either order. A light that is already directional registers
        // here; one that becomes directional later does so in SetDescriptor.
        CullingCamera::SetWorld(std::move(value));
        if (lighttype == 6) RegisterDirectional();
    }

    void CullingLight::RegisterDirectional()
    {
        auto w = world.lock();
        if (!w) return;
        // Both callers may run for the same light, so an existing entry ends the search. Expired
        // entries lock to null and never match.
        for (const auto& entry : w->globallights)
            if (entry.lock().get() == this) return;
        w->globallights.push_back(std::static_pointer_cast<CullingLight>(SharedFromThis()));
    }

    void CullingLight::SetDescriptor(const Core::LightDescriptor& d)
    {
        // Has to be worked out before lighttype is overwritten below.
        const bool becomesdirectional = d.lighttype == 6 && lighttype != 6;
        lighttype = d.lighttype;
        descriptor.lighttype = d.lighttype;
        if (becomesdirectional) RegisterDirectional();

        switch (d.lighttype)
        {
        case 4: volumeshape = 0; break;
        case 2: volumeshape = 1; break;
        case 5:
        case 1: volumeshape = 2; break;
        default: break;
        }
        // The key is taken from the first living owner and kept for as long as that object lives,
        // even if a later descriptor names another.
        if (!key.lock())
            if (auto owner = d.owner.lock()) key = std::static_pointer_cast<Object>(owner);
        descriptor.owner = d.owner;

        // The comparisons must come before the new values are stored, or no change would be seen.
        const bool rangechanged = d.range != descriptor.range;
        const bool conechanged = d.coneangles != descriptor.coneangles;
        if (rangechanged || conechanged) volumedirty = true;
        const bool outerchanged = d.coneangles.x != descriptor.coneangles.x;
        descriptor.range = d.range;
        descriptor.coneangles = d.coneangles;
        range = d.range;
        if ((lighttype == 2 || lighttype == 4) && (outerchanged || rangechanged))
        {
            // The projection divides its 45 degree tangent by zoom, so this makes the frustum's
            // half-angle equal to the outer cone angle: 45 degrees gives zoom 1, 30 degrees about
            // 1.73. The square buffer in the next call gives aspect 1.
            zoom = 1.0f / std::tan(d.coneangles.x * DegreesToRadians);
            UpdateFrustum(CullingBuffer(256, 256));
        }
    }

    void CullingLight::SetBounds(const Aabb& box, int index)
    {
        UpdateFrustum(CullingBuffer(256, 256));
        if (index == 0) descriptor.bounds = box;
        CullingCamera::SetBounds(box, index);
    }

    void CullingLight::SetMatrix(const Mat4& value, bool keepprevious)
    {
        CullingCamera::SetMatrix(value, keepprevious);
        // The volume's vertices are in world space, so moving the light outdates them.
        volumedirty = true;
    }

    void CullingLight::SetOwnerLight(std::shared_ptr<Render::CullingLightLink> owner)
    {
        ownerlight = std::dynamic_pointer_cast<CullingLight>(owner);
    }

    void CullingLight::SetCompanion(std::shared_ptr<Render::CullingCameraLink> camera, std::shared_ptr<Render::CullingLightLink> light)
    {
        companion = true;
        companioncamera = std::dynamic_pointer_cast<CullingCamera>(camera);
        companionof = std::dynamic_pointer_cast<CullingLight>(light);
    }

    void CullingLight::InvalidateShadows()
    {
        shadowdirty = true;
        shadowdirtyframe = CurrentFrame();
    }

    std::array<Vec3, 8> CullingLight::BoxCorners() const
    {
        // For these lights coneangles holds a width and height, not angles: (4, 2) with a range of
        // 0 to 10 gives a box from -2 to 2 in x, -1 to 1 in y and 0 to 10 in z before the matrix
        // is applied.
        const float w = descriptor.coneangles.x * 0.5f, h = descriptor.coneangles.y * 0.5f;
        const float n = range.x, f = range.y;
        std::array<Vec3, 8> local = {Vec3(-w, -h, n), Vec3(w, -h, n), Vec3(w, -h, f), Vec3(-w, -h, f),
                                     Vec3(-w, h, n),  Vec3(w, h, n),  Vec3(w, h, f),  Vec3(-w, h, f)};
        for (auto& c : local) c = matrix * c;
        return local;
    }

    std::array<Vec3, 8> CullingLight::CubeCorners(float r) const
    {
        std::array<Vec3, 8> local = {Vec3(-r, -r, -r), Vec3(r, -r, -r), Vec3(r, -r, r), Vec3(-r, -r, r),
                                     Vec3(-r, r, -r),  Vec3(r, r, -r),  Vec3(r, r, r),  Vec3(-r, r, r)};
        for (auto& c : local) c = matrix * c;
        return local;
    }

    void CullingLight::UpdateFrustum(const CullingBuffer& buffer)
    {
        switch (lighttype)
        {
        // These shine in all directions, so the hull is a cube around the light that reaches the
        // far range on each side and ignores the buffer.
        case 5:
        case 1: WriteBoxHull(frustum, CubeCorners(range.y)); break;
        case 4: WriteBoxHull(frustum, BoxCorners()); break;
        default: CullingCamera::UpdateFrustum(buffer); break;
        }
    }

    void CullingLight::BuildVolume()
    {
        volumedirty = false;
        switch (lighttype)
        {
        case 4:
        case 0: WriteBoxHull(volume, BoxCorners()); break;
        // A unit cube before the matrix, so the matrix's scale alone sets a probe's size; its
        // range plays no part here.
        case 1: WriteBoxHull(volume, CubeCorners(0.5f)); break;
        case 2:
        {
            // Eight base corners and the tip make nine vertices; eight sides and the base make
            // nine faces. A matching hull is reused.
            if (!volume || volume->vertices.size() != 9 || volume->faces.size() != 9)
                volume = Core::CreateConeConvexHull(1.0f, 1.0f, 1.0f, 8);
            if (!volume) return;
            const float r = range.y, t = std::tan(descriptor.coneangles.x * DegreesToRadians);
            // An octagon with its corners on the light's circle would cut into it. Corners 1.0824
            // times further out bring the flat sides onto the circle: range 10 at 45 degrees puts
            // them at 10.824. A narrow light that is not static gets twice that margin.
            const float e = (!isstatic && descriptor.coneangles.x < 20.1f) ? 2.1648f : 1.0824f;
            for (int i = 0; i < 8; ++i)
            {
                const float a = float(i) * 0.7853982f;
                volume->vertices[std::size_t(i)] = matrix * Vec3(std::cos(a) * r * t * e, std::sin(a) * r * t * e, r);
            }
            volume->vertices[8] = position;
            RefreshHull(*volume);
            break;
        }
        default: break;
        }
    }

    Mat4 CullingLight::GetVolumeMatrix() const
    {
        const float r = range.y;
        switch (lighttype)
        {
        case 2:
        {
            // Normalised first so that range and angle set the size: range 10 at 45 degrees gives
            // 20 across the base and 10 along the axis.
            Mat4 m = matrix.Normalize();
            const float s = 2.0f * std::tan(descriptor.coneangles.x * DegreesToRadians) * r;
            m.i = Vec4(m.i.x * s, m.i.y * s, m.i.z * s, m.i.w);
            m.j = Vec4(m.j.x * s, m.j.y * s, m.j.z * s, m.j.w);
            m.k = Vec4(m.k.x * r, m.k.y * r, m.k.z * r, m.k.w);
            return m;
        }
        case 1:
        case 5:
        {
            Mat4 m;
            m.MakeScale(Vec3(2.0f * r, 2.0f * r, 2.0f * r));
            m.t = Vec4(position.x, position.y, position.z, 1.0f);
            return m;
        }
        default: return matrix;
        }
    }

    bool CullingLight::IsCulled(const CullingCamera& camera) const
    {
        // Without a frustum to test against, the light counts as visible.
        if (!camera.frustum) return false;
        switch (lighttype)
        {
        case 1:
        case 5: return !camera.frustum->IntersectsSphere(bounds[1].center, range.y);
        case 2: return frustum ? !frustum->IntersectsHull(camera.frustum, 0.0f) : false;
        default: return false;
        }
    }

    void CullingLight::Collect(CameraVisibilityList& list, const CollectContext& context, CullingCamera& camera, bool test, int level)
    {
        if (IsBeyondViewRange(camera)) return;
        const bool lit = (renderlayers & camera.renderlayers) != 0 && camera.lighting;
        // Probes need bit 4 of the render mode and other types bit 2, so a mode of 5 admits probes
        // only.
        const bool allowed = (camera.rendermode & (lighttype == 1 ? 4 : 2)) != 0;
        if (lit && allowed)
        {
            // Recorded before the volume tests, so a light can appear here and still be missing
            // from the light lists.
            if (idhandle) list.visibleidhandles.push_back(idhandle);
            const CullingLight* viewer = camera.AsLight();
            // Plain cameras and probes list lights; a view rendered for any other light type does
            // not.
            if ((!viewer || viewer->lighttype == 1) && lighttype >= 0 && lighttype < int(list.lightlists.size()))
            {
                bool add = true;
                // The sphere test is all a point light gets. A spot light that passes it must also
                // pass the tighter volume test below.
                if ((lighttype == 2 || lighttype == 5) && camera.frustum) add = camera.frustum->IntersectsSphere(position, range.y);
                if (add && lighttype != 5)
                {
                    if (volumedirty) BuildVolume();
                    if (volume && camera.frustum) add = volume->IntersectsHull(camera.frustum, 0.0f);
                }
                if (add)
                {
                    descriptor.index = id;
                    list.lightlists[std::size_t(lighttype)].push_back(std::static_pointer_cast<CullingLight>(SharedFromThis()));
                }
            }
        }
        // Runs even when the light itself was not listed, since its children are judged on their
        // own. Only the view range test at the top skips them.
        CullingCamera::Collect(list, context, camera, test, level);
    }

    void CullingLight::AddToOctreeCell(CullingOctreeNode& cell)
    {
        // The index is refreshed even when the cell has no collection for this type.
        descriptor.index = id;
        if (lighttype >= 0 && std::size_t(lighttype) < cell.lightcollections.size())
            cell.lightcollections[std::size_t(lighttype)].push_back(std::static_pointer_cast<CullingLight>(SharedFromThis()));
        if (!children.empty()) CullingCamera::AddToOctreeCell(cell);
    }
}
