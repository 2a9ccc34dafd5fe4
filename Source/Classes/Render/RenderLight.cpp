/*
 * Treats a light as a camera that looks out from the light, so that its shadow maps can be drawn
 * like camera views. The descriptor and the setters supply the parameters and forward what the
 * culling twin needs; EnsureRenderTarget makes the maps from layers of the device's shadow pools,
 * UpdateMatrices builds one projection or six cube faces, and WriteRecord packs the result behind
 * the camera's part of the record. Layers are plain handles, so each path that drops a map must
 * also return its layers through ReleaseLayers.
 */
#include "Render/RenderLight.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "Graphics/TextureFormat.h"
#include "Render/ClipMatrices.h"
#include "Render/CullingCameraLink.h"
#include "Render/CullingLightLink.h"
#include "Render/CullingNodeLink.h"
#include "Render/Device.h"
#include "Render/Record.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderTexture.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    namespace
    {
        // Degrees to radians as the light code stores them (the record's cosines and the zoom).
        constexpr double RecordRadians = 0.017453286279273523;
        // The two factors differ from the seventh significant digit on, so exchanging them can
        // change the last bits of the stored cosines and zoom.
        constexpr double ZoomRadians = 0.01745329238474369;

        // Keeps the bit pattern instead of converting, since some words of the float record hold
        // integers. Bits(-1) is a NaN pattern: copy such words, don't calculate with them or
        // compare them as floats.
        float Bits(std::int32_t value) { return std::bit_cast<float>(value); }

        // Writes 16 floats, row i first and row t last, so a translation lands in f[12] to f[14].
        void Put(float* f, const Mat4& m)
        {
            const Vec4* rows[4] = {&m.i, &m.j, &m.k, &m.t};
            for (int r = 0; r < 4; ++r)
            {
                f[r * 4 + 0] = rows[r]->x;
                f[r * 4 + 1] = rows[r]->y;
                f[r * 4 + 2] = rows[r]->z;
                f[r * 4 + 3] = rows[r]->w;
            }
        }

        using Clip::Flipped;
        using Clip::Frustum;
        using Clip::Orthographic;

        float Length3(const Vec4& v) { return Vec3(v.x, v.y, v.z).Length(); }

        // The falloff bit is added to the type's bit: type 2 with falloff 1 gives 32 + 8 = 40. A
        // type without a case, such as 5, gives 0 or 8.
        int KindBits(int type, int falloff)
        {
            int bits = 0;
            switch (type)
            {
            case 0: bits = 512; break;
            case 1: bits = 256; break;
            case 2: bits = 32; break;
            case 3: bits = 64; break;
            case 4: bits = 128; break;
            case 6: bits = 16; break;
            default: break;
            }
            return falloff == 1 ? bits + 8 : bits;
        }
    }

    std::function<std::shared_ptr<CullingNodeLink>()>& CullingLightLink::Maker()
    {
        // Allocated once and not deleted, so the maker stays usable while other static objects are
        // destroyed at exit.
        static auto* maker = new std::function<std::shared_ptr<CullingNodeLink>()>();
        return *maker;
    }

    RenderLight::RenderLight()
    {
        // The camera's constructor may have made a twin of its own; it is dropped first so that
        // the light ends up with a single twin.
        cullingCamera.reset();
        cullingNode.reset();
        if (auto& maker = CullingLightLink::Maker())
        {
            auto twin = maker();
            cullingLight = std::dynamic_pointer_cast<CullingLightLink>(twin);
            cullingCamera = std::dynamic_pointer_cast<CullingCameraLink>(twin);
            // One object has to serve as light, camera and node. If it lacks the light or the
            // camera side, all three pointers stay empty rather than half set.
            if (cullingLight && cullingCamera) cullingNode = std::move(twin);
            else cullingLight.reset(), cullingCamera.reset();
        }
        else if (auto& nodemaker = CullingNodeLink::Maker())
            cullingNode = nodemaker();
        if (cullingNode) cullingNode->id = index;
        recordUnits = LightRecordUnits;
        castShadows = true;
        range.x = 0.0f;
        clearColor = Vec4(0.0f, 0.0f, 1.0f, 1.0f);
        clearMode = 2;
    }

    RenderLight::~RenderLight()
    {
        ReleaseLayers(shadowLayers);
        ReleaseLayers(staticShadowLayers);
        ReleaseLayers(probeLayers1);
        ReleaseLayers(probeLayers2);
    }

    const std::array<Vec3, 6>& RenderLight::FaceRotations()
    {
        // Angles in degrees, in opposite pairs: 0 and 1 turn sideways, 2 and 3 tilt up and down, 4
        // and 5 look ahead and back. UpdateMatrices picks its scale correction by these pairs, so
        // the order must not change.
        static const std::array<Vec3, 6> faces = {Vec3(0, 90, 0), Vec3(0, -90, 0), Vec3(-90, 0, 0),
                                                  Vec3(90, 0, 0), Vec3(0, 0, 0),   Vec3(0, 180, 0)};
        return faces;
    }

    std::array<Mat4*, 6> RenderLight::FaceMatrices()
    {
        // The six faces borrow the camera's matrices as storage. For types 1 and 5 the
        // previous-frame members therefore hold faces 2 and 3, not matrices of an earlier frame.
        return {&viewProjection, &viewProjection2, &previousViewProjection, &previousViewProjection2, &faceMatrix5, &faceMatrix6};
    }

    void RenderLight::Initialize(std::shared_ptr<RenderWorld> w, int type)
    {
        Detail::Record(this, "RenderLight::Initialize", w, type);
        lighttype = type;
        if (type == 1) clearColor = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        // The size has to be settled before AllocateRecord, which is given no argument. The twin's
        // id follows the allocation because the constructor could only give it the index known at
        // that time.
        switch (type)
        {
        case 5: recordUnits = PointRecordUnits; break;
        case 1: recordUnits = ProbeRecordUnits; break;
        case 6: recordUnits = DirectionalRecordUnits; break;
        default: recordUnits = LightRecordUnits; break;
        }
        if (w)
        {
            AllocateRecord();
            if (cullingNode) cullingNode->id = GetIndex();
            w->lights.push_back(std::static_pointer_cast<RenderLight>(SharedFromThis()));
        }
        // Direct writes, before the twin joins a culling world.
        if (cullingCamera) cullingCamera->SetRenderCamera(std::static_pointer_cast<RenderCamera>(SharedFromThis()));
        if (type == 1) InitializeProbe();
        SetWorld(std::move(w));
    }

    void RenderLight::SetDescriptor(const Core::LightDescriptor& given)
    {
        Core::LightDescriptor d = given;
        // Whatever owner the caller filled in is replaced by this light.
        d.owner = std::static_pointer_cast<RenderLight>(SharedFromThis());
        range = d.range;
        // Bounds, renderindex and renderdata survive from the former descriptor; the caller's
        // values for them reach only descriptorCopy and the twin.
        const Core::LightDescriptor previous = descriptor;
        descriptor = d;
        descriptor.bounds = previous.bounds;
        descriptor.renderindex = previous.renderindex;
        descriptor.renderdata = previous.renderdata;
        descriptorCopy = d;
        lighttype = d.lighttype;
        switch (d.lighttype)
        {
        case 1:
        case 5: zoom = 1.0f; break;
        // The angle counts from the axis: 30 degrees gives 1 / tan 30 = 1.732, and UpdateMatrices
        // then makes the near plane's half height n / 1.732 = 0.577 n.
        case 2: zoom = float(1.0 / std::tan(double(float(double(d.coneangles.x) * ZoomRadians)))); break;
        // Type 4 uses the map's width as zoom, so SetShadowmapSize has to update it as well.
        case 4: zoom = float(shadowMapSize.x); break;
        default: break;
        }
        // The cascades past the first update in turn, one frame in three.
        shadowPhase = (d.iscascade && d.cascadeindex > 0) ? std::min(d.cascadeindex, 3) : 0;
        if (cullingLight) QueueCulling([twin = cullingLight, d] { twin->SetDescriptor(d); });
        if (!world.expired()) Invalidate();
    }

    void RenderLight::SetRange(float nearrange, float farrange)
    {
        // The far range doubles as the second clear component. Type 1 is left out because
        // Initialize gave it a clear colour of zeros.
        if (lighttype != 1) clearColor.y = farrange;
        RenderCamera::SetRange(nearrange, farrange);
    }

    void RenderLight::SetProjectionMode(CameraProjectionMode mode) { RenderCamera::SetProjectionMode(mode); }

    void RenderLight::SetShadowmapSize(int size)
    {
        auto* m = RenderingThreadManager::Instance();
        if (size < 1)
        {
            if (m) m->AddMessage("Error: Shadow map size " + std::to_string(size) + " is invalid");
            return;
        }
        const Device* device = RenderingThreadManager::ActiveDevice();
        const int largest = device && device->Caps().maxtexturesize > 0 ? device->Caps().maxtexturesize : FallbackMaxMapSize;
        if (size > largest)
        {
            if (m)
                m->AddMessage("Warning: Shadow map size " + std::to_string(size) + " exceeds the largest texture side " +
                              std::to_string(largest) + "; " + std::to_string(largest) + " is used");
            size = largest;
        }
        // A static light keeps the size it has; the request is dropped without a message.
        if (size == shadowMapSize.x || isStatic) return;
        shadowMapSize = iVec2(size, size);
        if (lighttype == 4) zoom = float(size);
        for (auto& b : staticShadowBuffers) b.reset();
        ReleaseLayers(staticShadowLayers);
        // Also clears renderTarget, which makes the next EnsureRenderTarget create maps with the
        // new side.
        ReleaseShadowMaps();
        // A light that got no layers at the old side may get some at the new one.
        unshadowed = false;
        // Asks for one more drawing; without it a light that isn't realtime would not fill its new
        // maps.
        Render();
        Invalidate();
    }

    void RenderLight::InvalidateShadows()
    {
        if (cullingLight) QueueCulling([twin = cullingLight] { twin->InvalidateShadows(); });
    }

    void RenderLight::RefreshCulling()
    {
        // Changes made inside the light go through here and can be muted by the flag, while
        // InvalidateShadows passes its request on regardless.
        if (invalidationSuppressed) return;
        if (cullingLight) QueueCulling([twin = cullingLight] { twin->InvalidateShadows(); });
    }

    void RenderLight::SetShadows(bool value)
    {
        if (value == castShadows) return;
        RenderNode::SetShadows(value);
        // Switching off returns the layers at once. Switching on makes no maps here:
        // EnsureRenderTarget does so when it finds no renderTarget, and clearing unshadowed lets a
        // later failure count as new.
        if (!value)
        {
            RefreshCulling();
            ReleaseShadowMaps();
        }
        else
            unshadowed = false;
        Invalidate();
    }

    void RenderLight::SetMaterial(std::shared_ptr<RenderMaterial> material)
    {
        decalMaterial = std::move(material);
        Invalidate();
    }

    void RenderLight::SetVolume(std::shared_ptr<Core::ConvexHull> hull)
    {
        if (cullingLight) QueueCulling([twin = cullingLight, hull] { twin->SetVolume(hull); });
    }

    void RenderLight::AddCascade(std::shared_ptr<RenderLight> cascade)
    {
        if (!cascade || cascade.get() == this) return;
        cascade->isCascade = true;
        // Its record may name its map already.
        if (cascade->shadowLayers.Valid() && !cascade->unshadowed)
            if (auto* device = RenderingThreadManager::ActiveDevice()) device->UseShadowPool(cascade->shadowLayers.pool, cascade->lighttype, true);
        if (cascade->cullingLight && cullingLight)
            QueueCulling([twin = cascade->cullingLight, owner = cullingLight] { twin->SetOwnerLight(owner); });
        // The order of adding matters: it sets the cascade's size in PlaceCascades and its word in
        // WriteRecord, which has room for the first four.
        cascades.push_back(std::move(cascade));
        // Row 0 of the record names the cascades.
        if (!world.expired()) Invalidate();
    }

    void RenderLight::FollowCamera(std::shared_ptr<RenderCamera> camera, std::shared_ptr<RenderLight> standsfor)
    {
        // Stored even when null, which makes PlaceCascades do nothing. Only the link between the
        // twins needs the second light.
        followedCamera = camera;
        if (!standsfor || !camera || !cullingLight) return;
        QueueCulling([twin = cullingLight, c = camera->cullingCamera, l = standsfor->cullingLight] { twin->SetCompanion(c, l); });
    }

    void RenderLight::PlaceCascades()
    {
        auto camera = followedCamera.lock();
        if (!camera || lighttype != 6) return;
        // Takes the direction from this light without its scale; the position comes from the
        // followed camera.
        const Mat4 rotation = renderMatrix.Normalize();
        const Vec3 at = camera->renderMatrix.t.xyz();
        for (std::size_t j = 0; j < cascades.size(); ++j)
        {
            auto& c = cascades[j];
            if (!c) continue;
            // The sizes grow by 10 for each slot: 10, 20, 30 and so on. An empty slot is skipped
            // but still counts, so the cascades after it keep their size.
            const float s = float(j + 1) * 10.0f;
            Mat4 m = rotation;
            m.t = Vec4(at.x, at.y, at.z, 1.0f);
            c->SetTransform(m, Vec3(), Quat(), Vec3(s, s, s), Vec4(1.0f, 1.0f, 1.0f, 1.0f), Vec3(), Vec3(1.0f, 1.0f, 1.0f),
                            Vec3(1.0f, 1.0f, 1.0f));
        }
    }

    void RenderLight::SetProbeTextures(std::shared_ptr<RenderTexture> specular, std::shared_ptr<RenderTexture> diffuse)
    {
        probeTexture1 = std::move(specular);
        probeTexture2 = std::move(diffuse);
        if (auto* device = RenderingThreadManager::ActiveDevice())
        {
            // The present layers go into StoreProbeMap and its result replaces them. A null,
            // invalid or other type of texture returns the layers instead, and WriteRecord then
            // writes -1 for that map.
            auto store = [device](const std::shared_ptr<RenderTexture>& t, ShadowLayers& layers) {
                if (t && t->IsValid() && t->type == 3)
                    layers = device->StoreProbeMap(*t, layers);
                else
                {
                    device->ReleaseShadowLayers(layers);
                    layers = ShadowLayers();
                }
            };
            store(probeTexture1, probeLayers1);
            store(probeTexture2, probeLayers2);
        }
        Invalidate();
    }

    // Shadow maps.

    void RenderLight::ReleaseLayers(ShadowLayers& layers)
    {
        // Clearing the handle afterwards makes a second call do nothing, so RemoveNode and the
        // destructor can both release the same members.
        if (!layers.Valid()) return;
        if (auto* device = RenderingThreadManager::ActiveDevice()) device->ReleaseShadowLayers(layers);
        layers = ShadowLayers();
    }

    void RenderLight::ReleaseShadowMaps()
    {
        for (auto& b : shadowBuffers) b.reset();
        // This is a second reference to shadowBuffers[0]. Left set, it would keep the old buffer
        // alive and stop EnsureRenderTarget from making new maps.
        renderTarget.reset();
        ReleaseLayers(shadowLayers);
    }

    void RenderLight::RemoveNode()
    {
        ReleaseShadowMaps();
        for (auto& b : staticShadowBuffers) b.reset();
        ReleaseLayers(staticShadowLayers);
        ReleaseLayers(probeLayers1);
        ReleaseLayers(probeLayers2);
        RenderCamera::RemoveNode();
    }

    void RenderLight::ReportUnshadowed()
    {
        unshadowed = true;
        // Warns once for a run of failures; CreateShadowMaps clears the flag when it gets layers
        // again.
        if (unshadowedReported) return;
        unshadowedReported = true;
        if (auto* m = RenderingThreadManager::Instance())
            m->AddMessage("Warning: No shadow map layers left for a " + std::to_string(shadowMapSize.x) + " x " +
                          std::to_string(shadowMapSize.y) + " light; it is drawn without shadows");
    }

    bool RenderLight::MakeLayerBuffers(int count, ShadowLayers& layers, std::shared_ptr<RenderBuffer>* buffers)
    {
        // Takes all layers or none: on false the handle is invalid and the buffers are untouched.
        // Without an active device the buffers are still made, with no pool attached, and the
        // result is true.
        const int s = shadowMapSize.x;
        auto* device = RenderingThreadManager::ActiveDevice();
        std::shared_ptr<RenderTexture> pool;
        if (device)
        {
            layers = device->AcquireShadowLayers(s, count);
            pool = layers.Valid() ? device->GetShadowPool(layers.pool) : nullptr;
            if (!pool)
            {
                device->ReleaseShadowLayers(layers);
                layers = ShadowLayers();
                return false;
            }
        }
        for (int i = 0; i < count; ++i)
        {
            auto b = std::make_shared<RenderBuffer>();
            b->Initialize(TEXTURE_DEPTH, s, s, 1, 0, false, 0, false, 1, 0, false);
            // Each buffer draws into its own layer of the shared pool texture: with first = 12 and
            // count = 6, buffers 0 to 5 use layers 12 to 17.
            if (pool) b->SetDepthAttachment(pool, layers.first + i, 0);
            buffers[i] = std::move(b);
        }
        return true;
    }

    void RenderLight::CreateShadowMaps()
    {
        SetDepthPrepass(false);
        ReleaseShadowMaps();
        // The old maps are already gone at this point, so a light that was removed or has no world
        // ends up without any.
        if (world.expired() || removed) return;
        // A light left unshadowed tries again (layers may have been given back since), quietly.
        const bool waslayerless = unshadowed;
        if (lighttype != 1 && castShadows)
        {
            // Type 5 needs a layer for each of the six cube faces, the other types that come here
            // need one.
            if (MakeLayerBuffers(lighttype == 5 ? 6 : 1, shadowLayers, shadowBuffers.data()))
            {
                unshadowed = false;
                unshadowedReported = false;
            }
            else
                ReportUnshadowed();
        }
        // Null after a failure, so the next EnsureRenderTarget tries again.
        renderTarget = shadowBuffers[0];
        // A light that had no layers before and still has none leaves its record as it was, so
        // repeated attempts don't invalidate it each time.
        if (!(waslayerless && unshadowed)) Invalidate();
    }

    bool RenderLight::CopyStaticShadows()
    {
        // Both layer ranges must exist and have the same side; otherwise nothing is copied and the
        // caller gets false.
        auto* device = RenderingThreadManager::ActiveDevice();
        if (!device || !shadowLayers.Valid() || !staticShadowLayers.Valid() || shadowLayers.size != staticShadowLayers.size)
            return false;
        auto from = device->GetShadowPool(staticShadowLayers.pool), to = device->GetShadowPool(shadowLayers.pool);
        if (!from || !to) return false;
        const int count = std::min(shadowLayers.count, staticShadowLayers.count), s = shadowLayers.size;
        // Copies the layers as one block: static layers 4 to 9 go onto dynamic layers 20 to 25
        // when the ranges start at 4 and 20 with a count of 6.
        device->CopyTexture(*from, *to, 0, 0, staticShadowLayers.first, s, s, count, 0, 0, shadowLayers.first, 0, 0);
        return true;
    }

    void RenderLight::EnsureRenderTarget()
    {
        if ((castShadows || lighttype == 1) && !renderTarget) CreateShadowMaps();
    }

    void RenderLight::SetStatic(bool value)
    {
        // Static is final: once it is set, later calls are ignored, even with false.
        if (isStatic) return;
        RefreshCulling();
        staticRequested = true;
        RenderNode::SetStatic(value);
        if (!castShadows || !value) return;
        const int count = (lighttype == 5 || lighttype == 1) ? 6 : 1;
        for (auto& b : staticShadowBuffers) b.reset();
        ReleaseLayers(staticShadowLayers);
        // The pending flag is raised only when there are static maps to draw into.
        if (MakeLayerBuffers(count, staticShadowLayers, staticShadowBuffers.data()))
            staticShadowsPending = true;
        else if (auto* m = RenderingThreadManager::Instance())
            // The dynamic maps still draw everything, static casters included.
            m->AddMessage("Warning: No shadow map layers left for a static light's maps; its shadows are drawn each frame");
    }

    // Matrices and the record.

    void RenderLight::UpdateMatrices(std::shared_ptr<RenderBuffer>)
    {
        // A height of 0 counts as 1 because w / h is needed below.
        const float w = float(shadowMapSize.x), h = float(shadowMapSize.y > 0 ? shadowMapSize.y : 1);
        const float n = range.x, f = range.y;
        const Mat4 view = renderMatrix.Inverse();
        if (projectionMode == PROJECTION_PERSPECTIVE)
        {
            // With n = 0.1 and zoom = 1 the half height is 0.1, an opening of 90 degrees; a zoom
            // of 2 halves it to 0.05.
            const float hh = n / zoom;
            projection = Flipped(Frustum(-(w / h) * hh, (w / h) * hh, -hh, hh, n, f));
        }
        else if (projectionMode == PROJECTION_ORTHOGRAPHIC)
        {
            // In this mode the cone angles serve as width and height: 10 by 6 gives -5 to 5 across
            // and -3 to 3 in height.
            const float ax = descriptor.coneangles.x, ay = descriptor.coneangles.y;
            projection = Flipped(Orthographic(-ax / 2.0f, ax / 2.0f, ay / 2.0f, -ay / 2.0f, -n, -f));
        }
        if (lighttype == 5 || lighttype == 1)
        {
            const float sx = Length3(renderMatrix.i), sy = Length3(renderMatrix.j), sz = Length3(renderMatrix.k);
            const Vec3 at = renderMatrix.t.xyz();
            const auto faces = FaceMatrices();
            for (int i = 0; i < 6; ++i)
            {
                float right = n, top = n;
                // Fits each face to the scale of the light. With scale (2, 1, 1), faces 0 and 1
                // get right = top = n / 2, while faces 4 and 5 get right = 2 n and top = n. If an
                // axis has no length, the square n by n stays, which avoids dividing by zero.
                if (sx > 0.0f && sy > 0.0f && sz > 0.0f)
                {
                    if (i < 2)
                        right = n * sz / sx, top = n * sy / sx;
                    else if (i < 4)
                        right = n * sz / sy, top = n * sz * sz / (sx * sy);
                    else
                        right = n * sx / sz, top = n * sy / sz;
                }
                Mat4 face;
                face.MakeRotation(FaceRotations()[std::size_t(i)]);
                // Only the light's position is used here; its rotation does not turn the cube.
                face.t = Vec4(at.x, at.y, at.z, 1.0f);
                *faces[std::size_t(i)] = Flipped(Frustum(-right, right, -top, top, n, f)) * face.Inverse();
            }
        }
        else
            viewProjection = projection * view;
        pixelProjection = Orthographic(0.0f, w, 0.0f, h, -1.0f, 1.0f);
        Invalidate();
    }

    bool RenderLight::WriteRecord()
    {
        // The light's words need its whole record (a shorter range keeps the camera's part only).
        auto* manager = RenderingThreadManager::Instance();
        const bool slotted = manager && SlotUnits() >= 2 && !world.expired();
        const std::size_t floats = slotted ? std::size_t(SlotUnits()) * UnitFloats : std::size_t(recordUnits) * UnitFloats;
        // The last light word is 223, the end of the matrix put at 208, so at least 14 units of 16
        // floats are needed.
        if (floats < 224) return RenderCamera::WriteRecord();
        float* f = RecordTarget();
        const float nan = Bits(0x7FC00000);
        // The code further down fills all these words except 205, which is written for type 6
        // only; the NaN is meant for the other types.
        for (int k = 192; k < 208; ++k) f[k] = nan;
        if (lighttype == 6)
        {
            // Has to happen before the camera's part is written. Two cascades with indices 7 and 9
            // give the row 7, 9, -1, -1, stored as integer bits. The row is then no longer part of
            // a usable matrix until UpdateMatrices rebuilds it.
            float row[4] = {Bits(-1), Bits(-1), Bits(-1), Bits(-1)};
            for (std::size_t j = 0; j < cascades.size() && j < 4; ++j)
                row[j] = Bits(cascades[j] ? cascades[j]->GetIndex() : -1);
            viewProjection.i = Vec4(row[0], row[1], row[2], row[3]);
        }
        if (!RenderCamera::WriteRecord()) return false;
        // The camera's write may have moved the target (a first write of the node's range).
        f = RecordTarget();
        const Vec4 cd = descriptor.cascadedistance;
        if (lighttype == 1)
        {
            // A type 1 light takes its extents from the scale of its matrix. This changes the
            // descriptor itself, and words 192, 194 and 195 then receive z, x and y.
            const Vec3 s = renderMatrix.GetScale();
            descriptor.coneangles = Vec2(s.x, s.y);
            descriptor.range.x = s.z;
            // The highest word used here is 363, so a shorter record goes without this block.
            if (floats >= 364)
            {
                const auto& p = descriptor.fadedistances;
                // The six distances are split by index: 0, 2 and 4 in the first row, 1, 3 and 5 in
                // the second.
                f[352] = p[0], f[353] = p[2], f[354] = p[4], f[355] = 0.0f;
                f[356] = p[1], f[357] = p[3], f[358] = p[5], f[359] = 0.0f;
                f[360] = Bits(probeLayers1.Valid() ? probeLayers1.pool : -1);
                f[361] = Bits(probeLayers1.Valid() ? probeLayers1.first : -1);
                f[362] = Bits(probeLayers2.Valid() ? probeLayers2.pool : -1);
                f[363] = Bits(probeLayers2.Valid() ? probeLayers2.first : -1);
            }
        }
        f[192] = descriptor.range.x;
        f[193] = descriptor.range.y;
        if (lighttype == 2)
        {
            // Type 2 stores cosines instead of angles: 60 degrees becomes 0.5, and word 198 gets 1
            // / tan 60 = 0.577.
            f[194] = float(std::cos(double(descriptor.coneangles.x) * RecordRadians));
            f[195] = float(std::cos(double(descriptor.coneangles.y) * RecordRadians));
            f[198] = float(1.0 / std::tan(double(descriptor.coneangles.x) * RecordRadians));
        }
        else
        {
            // Type 6 has no cone, so its four cascade distances lie in words 198, 194, 195 and
            // 205, in the order x, y, z, w.
            if (lighttype == 6)
                f[194] = cd.y, f[195] = cd.z, f[205] = cd.w;
            else
                f[194] = descriptor.coneangles.x, f[195] = descriptor.coneangles.y;
            f[198] = cd.x;
        }
        // The shadow parameters in words the light's camera part leaves free.
        f[44] = descriptor.shadowparams.x;
        f[45] = descriptor.shadowparams.y;
        f[196] = float(descriptor.renderindex);
        f[197] = Bits(lighttype);
        f[199] = Bits(descriptor.falloff);
        // Pool and first layer are both -1 unless the light holds layers, so the two words always
        // agree.
        const bool layered = shadowLayers.Valid() && !unshadowed;
        if (layered)
            if (auto* device = RenderingThreadManager::ActiveDevice()) device->UseShadowPool(shadowLayers.pool, lighttype, isCascade);
        f[200] = Bits(layered ? shadowLayers.pool : -1);
        f[201] = Bits(layered ? shadowLayers.first : -1);
        f[202] = shadowRange.x, f[203] = shadowRange.y;
        // A negative material id becomes 0, the same value as no material.
        f[204] = Bits(decalMaterial ? std::max(0, decalMaterial->GetRenderMaterialId()) : 0);
        f[206] = Bits(descriptor.tiling[1]);
        f[207] = Bits(KindBits(lighttype, descriptor.falloff));
        Put(f + 208, shadowMatrix);
        // Replaces what the camera's part left in words 64 to 79, so it must come after that
        // write.
        Put(f + 64, shadowMatrix.Inverse());
        if (lighttype == 5 || lighttype == 1)
        {
            const auto faces = FaceMatrices();
            // Six matrices of 16 floats fill words 96 to 191 and end just before the light's own
            // words at 192.
            for (int i = 0; i < 6; ++i) Put(f + 96 + i * 16, *faces[std::size_t(i)]);
        }
        // Sets the top bit through an integer and leaves the other 31 as they are: 0x3F800000
        // becomes 0xBF800000. Writing the record again gives the same result.
        if (lighttype == 1) f[15] = Bits(std::int32_t(std::bit_cast<std::uint32_t>(f[15]) | 0x80000000u));
        return true;
    }

    bool RenderLight::IntersectsPoint(const Vec3& centre, float radius)
    {
        const float far = descriptor.range.y;
        switch (lighttype)
        {
        case 1:
        // Two spheres: with a range of 10 and a radius of 2, a centre 12 units away still counts.
        case 5: return (renderMatrix.t.xyz() - centre).Length() <= radius + far;
        case 2:
        {
            // The test runs in the light's own space, where z is the distance along the cone's
            // axis. At 45 degrees and z = 4 with radius 1, the centre may be up to 4 + 1 = 5 from
            // the axis.
            const Vec3 c = renderMatrix.Inverse() * centre;
            if (c.z > radius + far || c.z < -radius) return false;
            const float t = std::tan(float(double(descriptor.coneangles.x) * ZoomRadians));
            return std::sqrt(c.x * c.x + c.y * c.y) <= t * c.z + radius;
        }
        case 4:
        {
            const Vec3 c = renderMatrix.Inverse() * centre;
            const float m = std::max({Length3(renderMatrix.i), Length3(renderMatrix.j), Length3(renderMatrix.k)});
            const Aabb& box = bounds[2];
            // Clamping gives the box's nearest point to the centre; a centre inside the box is its
            // own nearest point, so the distance is 0.
            const Vec3 nearest(std::clamp(c.x, box.min.x, box.max.x), std::clamp(c.y, box.min.y, box.max.y),
                               std::clamp(c.z, box.min.z, box.max.z));
            return (nearest - c).Length() <= radius * m;
        }
        // Types without a case, 6 among them, report false, so the answer does not mean that such
        // a light misses the sphere.
        default: return false;
        }
    }
}
