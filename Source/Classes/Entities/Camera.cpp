/*
 * Creates and copies cameras and keeps their projection, viewport, fog switch and bounds in step
 * with a render mirror. A setter stores the value in the camera, rebuilds the frustum volume where
 * the shape depends on it, and queues the same change through QueueCamera for the rendering
 * thread. The mirror therefore has to be attached before any setter runs, which CreateCamera sees
 * to. Copy and Instantiate both go through CreateCamera, then CopySettings, then FinishCopy, and
 * differ in the deep flag.
 */
#include "Entities/Camera.h"
#include "Entities/DirectionalLight.h"

#include <algorithm>
#include <cmath>

#include "Entities/EntitySlab.h"
#include "Files/Console.h"
#include "Geometry/ConvexHull.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Material.h"
#include "Graphics/PostEffect.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/Tile.h"
#include "Math/TransformFunctions.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderCamera.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderPostEffect.h"
#include "Render/RenderTexture.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // The tangent of 45 degrees, half of a right angle. SetZoom divides it by the zoom, so
        // zoom 1 gives about 1 and zoom 2 about 0.5.
        constexpr double HalfRightAngleTangent = 0.9999999982051032;

        RenderCameraMaker& Maker()
        {
            // A function-local static is built on first use, so a maker can be installed even from
            // another file's static initialisation.
            static RenderCameraMaker maker;
            return maker;
        }

        // CreateTile's registration of its tile with the camera.
        const bool tileregistrar = [] {
            // The lambda runs once at start-up for its side effect; the bool merely gives it a
            // variable to initialise.
            SetTileRegistrar([](const std::shared_ptr<Camera>& camera, const std::shared_ptr<Tile>& tile) {
                if (camera && tile) camera->AddTile(tile);
            });
            return true;
        }();
    }

    void SetRenderCameraMaker(RenderCameraMaker maker) { Maker() = std::move(maker); }

    Camera::Camera()
    {
        collisiontype = 0;
        occlusionculling = true;
        // A placeholder that keeps the pointer non-null: UpdateBounds reads frustumvolume->bounds
        // when there is no collider.
        frustumvolume = Core::CreateBoxConvexHull(1.0f, 1.0f, 1.0f);
    }

    Camera::~Camera()
    {
        // This camera has expired already: its entries are among the gone cameras' ones.
        for (auto& weak : lights)
        {
            auto light = std::dynamic_pointer_cast<Light>(weak.lock());
            if (!light) continue;
            std::erase_if(light->cameralights, [](const auto& entry) { return entry.first.expired(); });
        }
        tiles.clear();
        visibletiles.clear();
        interfaces.clear();
        posteffects.clear();
    }

    std::shared_ptr<Render::RenderCamera> Camera::CastToRenderCamera() const
    {
        return std::dynamic_pointer_cast<Render::RenderCamera>(rendernode);
    }

    void Camera::QueueCamera(std::function<void(Render::RenderCamera&)> call)
    {
        auto mirror = CastToRenderCamera();
        if (!mirror) return;
        auto* m = Render::RenderingThreadManager::Instance();
        if (!m) return;
        // The command owns a reference to the mirror, so the mirror outlives the camera if need
        // be. The call runs later, so callers capture values and not this. Without a mirror or a
        // manager the call is dropped, not kept for later.
        m->AddCommand([mirror, call = std::move(call)] { call(*mirror); });
    }

    // Creation.

    std::shared_ptr<Camera> CreateCamera(const std::shared_ptr<World>& world, CameraProjectionMode projection)
    {
        if (projection != PROJECTION_ORTHOGRAPHIC && projection != PROJECTION_PERSPECTIVE)
        {
            Print("Error: Camera projection mode must be orthographic or perpective at creation.");
            return nullptr;
        }
        auto camera = MakeEntity<Camera>();
        auto mirror = Maker() ? Maker()() : nullptr;
        if (!mirror) mirror = std::make_shared<Render::RenderCamera>();
        // Set before the setters below, since QueueCamera drops their calls while there is no
        // mirror.
        camera->rendernode = mirror;
        camera->world = world;
        if (world)
        {
            world->entities.push_back(camera);
            camera->SetFog(world->fogmode);
            camera->SetFogColor(world->fogcolor);
            camera->SetFogRange(world->fogrange.x, world->fogrange.y);
            camera->SetFogAngle(world->fogangle.x, world->fogangle.y);
            for (const auto& effect : world->posteffects) camera->AddPostEffect(effect);
        }
        // A new camera is already perspective, so for that mode this returns at once and queues
        // nothing.
        camera->SetProjectionMode(projection);
        if (world)
        {
            world->cameras.push_back(std::static_pointer_cast<InterfaceCamera>(camera));
            std::shared_ptr<Object> owner = camera;
            // The captured owner keeps the camera alive until this command has been run or
            // discarded.
            camera->QueueCamera([rworld = world->renderworld, owner](Render::RenderCamera& c) { c.Initialize(rworld, owner); });
        }
        // Replaces the default range of 0.1 to 1000, so an orthographic camera also sees what lies
        // up to one unit behind it.
        if (projection == PROJECTION_ORTHOGRAPHIC) camera->SetRange(-1.0f, 1.0f);
        return camera;
    }

    // Entity operations.

    void Camera::UpdateMatrix(bool recursive)
    {
        Entity::UpdateMatrix(recursive);
        UpdateFrustum();
    }

    void Camera::UpdateBounds(int kinds)
    {
        if (kinds & BOUNDS_LOCAL)
        {
            if (colliderref)
                localbounds = colliderref->GetBounds();
            else
            {
                localbounds = Aabb(Vec3(0.0f), Vec3(0.0f));
            }
        }
        if (kinds & BOUNDS_GLOBAL)
        {
            // A collider's box is carried to world space by its eight corners; the frustum volume
            // is already in world space and its bounds are used as they are.
            bounds = colliderref ? TransformAabb(localbounds, globalmatrix, Mat4(), true) : frustumvolume->bounds;
            Aabb box = bounds;
            QueueBounds(box, 0);
        }
        // The base class gets just the bits not handled above. The default call carries three
        // kinds and passes on BOUNDS_RECURSIVE alone; a call with BOUNDS_LOCAL alone never reaches
        // the base.
        if (const int rest = kinds & ~(BOUNDS_LOCAL | BOUNDS_GLOBAL)) Entity::UpdateBounds(rest);
    }

    void Camera::SetFog(bool f)
    {
        if (f == fogmode) return;
        fogmode = f;
        SendFog();
    }

    bool Camera::GetRenderTargetSize(iVec2& size) const
    {
        if (!rendertarget) return false;
        size = rendertarget->GetSize();
        return true;
    }

    std::shared_ptr<Camera> Camera::GetTileCamera() { return std::static_pointer_cast<Camera>(SharedFromThis()); }

    // Projection.

    void Camera::SetProjectionMode(CameraProjectionMode mode)
    {
        if (mode == projectionmode) return;
        // A projection shows the per-camera lights of the shown lights again.
        if (mode != PROJECTION_NONE && !lights.empty())
        {
            // cameralights is keyed by weak pointers to cameras, so the lookup needs one to this
            // camera. Lights that are gone or hidden are skipped, and so is an entry whose light
            // is null.
            const std::weak_ptr<Camera> self = std::static_pointer_cast<Camera>(SharedFromThis());
            for (auto& weak : lights)
            {
                auto light = std::dynamic_pointer_cast<Light>(weak.lock());
                if (!light || light->GetHidden()) continue;
                auto found = light->cameralights.find(self);
                if (found != light->cameralights.end() && found->second) found->second->SetHidden(false);
            }
        }
        projectionmode = mode;
        QueueCamera([mode](Render::RenderCamera& c) { c.SetProjectionMode(mode); });
        UpdateFrustum();
    }

    void Camera::SetZoom(float value)
    {
        // NaN compares unequal to everything, itself included, so the equality test alone would
        // let it through.
        if (std::isnan(value) || value == zoom) return;
        zoom = value;
        halfangletangent = float(HalfRightAngleTangent / double(value));
        UpdateFrustum();
        // Unlike the other setters here, this one reports a missing mirror, and does so after the
        // zoom, tangent and volume have taken the new value.
        if (!CastToRenderCamera()) RuntimeError("Classes/Entities/Camera: line 1485");
        QueueCamera([value](Render::RenderCamera& c) { c.SetZoom(value); });
    }

    // The factor is pi / 360, which halves the angle and turns it into radians. 90 degrees gives 1
    // / tan(45°) = 1, and 60 degrees gives about 1.732.
    void Camera::SetFov(float degrees) { SetZoom(1.0f / std::tan(degrees * 0.008726646f)); }

    // The inverse of SetFov, with 360 / pi as the factor: zoom 1 gives 90 degrees, zoom 2 about
    // 53.13.
    float Camera::GetFov() const { return std::atan(1.0f / zoom) * 114.59156f; }

    void Camera::SetRange(float nearrange, float farrange)
    {
        range = Vec2(nearrange, farrange);
        UpdateFrustum();
        QueueCamera([nearrange, farrange](Render::RenderCamera& c) { c.SetRange(nearrange, farrange); });
    }

    void Camera::SetViewport(int x, int y, int width, int height)
    {
        // Clearing just drops the flag. The old rectangle stays in viewport, so code has to check
        // viewportset or use GetViewport, which returns zeros while the flag is off.
        if (x == 0 && y == 0 && width == 0 && height == 0)
            viewportset = false;
        else
        {
            viewport = iVec4(x, y, width, height);
            viewportset = true;
        }
        QueueCamera([x, y, width, height](Render::RenderCamera& c) { c.SetViewport(x, y, width, height); });
        // The volume follows the viewport's shape.
        UpdateFrustum();
    }

    // Copying.

    void Camera::CopySettings(const std::shared_ptr<Camera>& target, bool deep)
    {
        if (!target) return;
        target->SetRange(range.x, range.y);
        target->SetZoom(zoom);
        target->SetClearMode(clearmode);
        target->SetClearColor(clearcolor);
        target->SetRefraction(refraction);
        for (const auto& effect : posteffects) target->AddPostEffect(effect);
        // Copied directly because SetZoom returns early when the target already has this zoom, and
        // would then leave its tangent alone.
        target->halfangletangent = halfangletangent;
        // Without a render target here, the target camera keeps whatever it had.
        if (rendertarget) target->SetRenderTarget(rendertarget);
        CopyTo(target, deep);
    }

    std::shared_ptr<Entity> Camera::Copy(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        auto c = CreateCamera(w, projectionmode == PROJECTION_ORTHOGRAPHIC ? PROJECTION_ORTHOGRAPHIC : PROJECTION_PERSPECTIVE);
        if (!c) return nullptr;
        // CreateCamera refuses PROJECTION_NONE, so such a camera is created as perspective and
        // switched afterwards.
        if (projectionmode == PROJECTION_NONE) c->SetProjectionMode(PROJECTION_NONE);
        CopySettings(c, true);
        return FinishCopy(c, true, recursive, callstart);
    }

    std::shared_ptr<Entity> Camera::Instantiate(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        auto c = CreateCamera(w, projectionmode == PROJECTION_ORTHOGRAPHIC ? PROJECTION_ORTHOGRAPHIC : PROJECTION_PERSPECTIVE);
        if (!c) return nullptr;
        if (projectionmode == PROJECTION_NONE) c->SetProjectionMode(PROJECTION_NONE);
        CopySettings(c, false);
        // Runs after CopySettings, so the children and the start step find the camera with its
        // settings in place.
        return FinishCopy(c, false, recursive, callstart);
    }
}
