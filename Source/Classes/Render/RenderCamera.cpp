/*
 * Holds the rendering thread's side of a camera: setters store values as commands arrive and queue
 * the ones that culling needs to a twin object. UpdateMatrices turns the stored state and the
 * target's size into projection matrices and remembers the target. WriteRecord then has
 * UpdateFrustum derive six world-space planes, falling back on that target, and writes the results
 * to fixed places in a float record. Post effects are kept as the camera's own copies where
 * possible, and the uniforms list runs beside them by index.
 */
#include "Render/RenderCamera.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "Render/ClipMatrices.h"
#include "Render/CullingCameraLink.h"
#include "Render/CullingNodeLink.h"
#include "Render/Record.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderContext.h"
#include "Render/RenderPostEffect.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    namespace
    {
        // Counts the cameras made and never goes down; each takes the next value, from 1, as its
        // serial. Atomic, so cameras made at once on two threads still get different ones.
        std::atomic<std::uint64_t> serials{0};

        // The tangent of 45 degrees, a hair under 1. With zoom 1 the half height of the view at
        // distance d is thus about d, a vertical angle of 90 degrees; zoom 2 halves that height.
        constexpr double HalfRightAngleTangent = 0.9999999982051032;

        // Stores an integer's bits in a float slot without converting the value. A reader has to
        // take the bits back the same way; -1 seen as a float is not a number.
        float Bits(std::int32_t value) { return std::bit_cast<float>(value); }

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

        void Put(float* f, const Plane& p)
        {
            f[0] = p.x, f[1] = p.y, f[2] = p.z, f[3] = p.d;
        }

        using Clip::Flipped;
        using Clip::Frustum;
        using Clip::Orthographic;

        // The image turned upside down: the clip-space y of every row negated (for the symmetric
        // view volumes the same as negating the view-space y; the pixel matrix is not symmetric).
        Mat4 UpsideDown(Mat4 m)
        {
            m.i.y = -m.i.y, m.j.y = -m.j.y, m.k.y = -m.k.y, m.t.y = -m.t.y;
            return m;
        }

        // The normal has unit length, and which way it points depends on the order of the points,
        // so UpdateFrustum turns planes afterwards. The points must not lie on one line, or the
        // cross product is zero.
        Plane Through(const Vec3& a, const Vec3& b, const Vec3& c)
        {
            const Vec3 n = (b - a).Cross(c - a).Normalize();
            return Plane(n.x, n.y, n.z, -n.Dot(a));
        }

        bool IsContext(const std::shared_ptr<RenderBuffer>& target)
        {
            return target && dynamic_cast<RenderContext*>(target.get()) != nullptr;
        }
    }

    // Made on first use and never destroyed, so its users need not care about the order in which
    // statics start and end. It is empty until someone assigns through the reference; the
    // constructor then makes no twin.
    std::function<std::shared_ptr<CullingNodeLink>()>& CullingCameraLink::Maker()
    {
        static auto* maker = new std::function<std::shared_ptr<CullingNodeLink>()>();
        return *maker;
    }

    std::uint64_t RenderCamera::MadeCount() { return serials.load(); }

    RenderCamera::RenderCamera()
    {
        if (auto& maker = CullingCameraLink::Maker())
        {
            auto twin = maker();
            // The twin is kept only if it is a culling camera as well as a node. Both members then
            // point to one object; otherwise QueueCullingCamera has no twin and drops its calls.
            if (auto link = std::dynamic_pointer_cast<CullingCameraLink>(twin))
            {
                cullingNode = std::move(twin);
                cullingCamera = std::move(link);
            }
        }
        if (cullingNode) cullingNode->id = index;
        recordUnits = RecordUnits;
        renderable = true;
        occlusionCulling = true;
        serial = ++serials;
    }

    RenderCamera::~RenderCamera() = default;

    // The queued call holds its own shared pointer to the twin, so the twin is still there if the
    // call runs after the camera is gone.
    void RenderCamera::QueueCullingCamera(std::function<void(CullingCameraLink&)> call)
    {
        if (!cullingCamera) return;
        QueueCulling([twin = cullingCamera, call = std::move(call)] { call(*twin); });
    }

    void RenderCamera::SetHidden(bool value)
    {
        for (auto& e : activePostEffects)
            if (e) e->firstrender = true;
        RenderNode::SetHidden(value);
    }

    // The caller must hold a shared pointer to the camera: erasing it from the world's list gives
    // up a reference while the base class call is still to come.
    void RenderCamera::RemoveNode()
    {
        frameObjects[0].reset();
        projectionObjects[0].reset();
        projectionObjects[1].reset();
        targetObject.reset();
        SetProjectionMode(PROJECTION_NONE);
        for (int face = 0; face < 6; ++face) SetRenderTarget(nullptr, face);
        ReleaseBuffers();
        if (auto w = world.lock())
            std::erase_if(w->cameras, [this](const std::shared_ptr<RenderCamera>& c) { return c.get() == this; });
        RenderNode::RemoveNode();
    }

    // Uniforms.

    void RenderCamera::SetUniform(int index, const std::string& name, const std::vector<std::int32_t>& values, int components)
    {
        Detail::Record(this, "RenderCamera::SetUniform", index, name, values, components);
        static constexpr std::int32_t types[] = {5124, 35667, 35668, 35669};
        if (index < 0 || components < 1 || components > 4) return;
        CameraUniform u;
        u.type = types[components - 1];
        u.count = std::int32_t(values.size()) / components;
        u.ints = values;
        // The list grows to reach the index, so a uniform may come before its effect.
        // SetPostEffects later cuts the list to the number of effects, and entries beyond that are
        // lost. A name already present is replaced.
        if (std::size_t(index) >= uniforms.size()) uniforms.resize(std::size_t(index) + 1);
        uniforms[std::size_t(index)][name] = std::move(u);
    }

    void RenderCamera::SetUniform(int index, const std::string& name, const std::vector<float>& values, int components)
    {
        Detail::Record(this, "RenderCamera::SetUniform", index, name, values, components);
        if (index < 0 || components < 1 || components > 4) return;
        CameraUniform u;
        u.count = std::int32_t(values.size()) / components;
        switch (components)
        {
        case 1: u.type = 5126; break;
        case 2: u.type = 35664; break;
        // The count takes part in the choice: 9 floats with 3 components give count 3 and type
        // 35675, while 6 give count 2 and 35665. The 4-component case does the same at 16 floats.
        case 3: u.type = u.count == 3 ? 35675 : 35665; break;
        default: u.type = u.count == 4 ? 35676 : 35666; break;
        }
        u.floats = values;
        if (std::size_t(index) >= uniforms.size()) uniforms.resize(std::size_t(index) + 1);
        uniforms[std::size_t(index)][name] = std::move(u);
    }

    void RenderCamera::SetUniform(int index, const std::string& name, std::shared_ptr<RenderTexture> texture)
    {
        Detail::Record(this, "RenderCamera::SetUniform", index, name, texture);
        if (index < 0) return;
        CameraUniform u;
        u.texture = std::move(texture);
        if (std::size_t(index) >= uniforms.size()) uniforms.resize(std::size_t(index) + 1);
        uniforms[std::size_t(index)][name] = std::move(u);
        Invalidate();
    }

    void RenderCamera::SetUniform(int index, const std::string& name, std::shared_ptr<RenderMaterial> material)
    {
        Detail::Record(this, "RenderCamera::SetUniform", index, name, material);
        if (index < 0) return;
        CameraUniform u;
        u.material = std::move(material);
        if (std::size_t(index) >= uniforms.size()) uniforms.resize(std::size_t(index) + 1);
        uniforms[std::size_t(index)][name] = std::move(u);
        Invalidate();
    }

    void RenderCamera::SetUniform(int index, const std::string& name, std::shared_ptr<RenderNode> node)
    {
        Detail::Record(this, "RenderCamera::SetUniform", index, name, node);
        if (index < 0) return;
        CameraUniform u;
        u.node = std::move(node);
        if (std::size_t(index) >= uniforms.size()) uniforms.resize(std::size_t(index) + 1);
        uniforms[std::size_t(index)][name] = std::move(u);
        Invalidate();
    }

    // Settings.

    void RenderCamera::SetRenderMode(int mode)
    {
        Detail::Record(this, "RenderCamera::SetRenderMode", mode);
        renderMode = mode;
        QueueCullingCamera([mode](CullingCameraLink& c) { c.SetRenderMode(mode); });
    }

    // Nothing is stored in this class: the value goes only to the twin, as with lighting, debug
    // physics and backface culling, and without a twin the call changes nothing.
    void RenderCamera::SetSweptCulling(bool swept)
    {
        Detail::Record(this, "RenderCamera::SetSweptCulling", swept);
        QueueCullingCamera([swept](CullingCameraLink& c) { c.SetSweptCulling(swept); });
    }

    // A strict order fit for sorting: userValue first, then age, so userValue 0 with serial 7
    // comes before userValue 1 with serial 3. A camera never comes before itself, since equal
    // addresses give false.
    bool RenderCamera::ComesBefore(const std::shared_ptr<RenderCamera>& other) const
    {
        if (!other) return false;
        if (userValue != other->userValue) return userValue < other->userValue;
        if (serial != other->serial) return serial < other->serial;
        return std::less<const RenderCamera*>()(this, other.get());
    }

    void RenderCamera::SetSkybox(bool value)
    {
        Detail::Record(this, "RenderCamera::SetSkybox", value);
        skybox = value;
    }

    void RenderCamera::SetClipPlane(const Plane& plane, int index)
    {
        Detail::Record(this, "RenderCamera::SetClipPlane", plane.x, plane.y, plane.z, plane.d, index);
        if (index < 0 || index > 5) return;
        clipPlanes[index] = plane;
        // Six planes are stored but WriteRecord writes only plane 0, so a change to the others
        // does not touch the record.
        if (index == 0) Invalidate();
    }

    // The matrix stands for projection and view together, so it must include the camera's
    // placement. From here on UpdateMatrices returns early: neither a move, a zoom nor a new
    // target size alters viewProjection, and projection and pixelProjection keep their last
    // values.
    void RenderCamera::SetProjectionMatrix(const Mat4& matrix)
    {
        Detail::Record(this, "RenderCamera::SetProjectionMatrix");
        viewProjection = matrix;
        customProjection = true;
        Invalidate();
    }

    // WriteRecord writes no on/off flag for fog; off shows only as a colour of four zeros. Range
    // and angle keep their old values and are still written.
    void RenderCamera::SetFog(bool enabled, const Vec2& r, const Vec4& c, const Vec2& a)
    {
        Detail::Record(this, "RenderCamera::SetFog", enabled, r.x, r.y, c.x, c.y, c.z, c.w, a.x, a.y);
        if (enabled)
        {
            fogRange = r;
            fogColor = c;
            fogAngle = a;
        }
        else
            fogColor = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        Invalidate();
    }

    void RenderCamera::SetLighting(int lighting)
    {
        Detail::Record(this, "RenderCamera::SetLighting", lighting);
        QueueCullingCamera([lighting](CullingCameraLink& c) { c.SetLighting(lighting != 0); });
    }

    void RenderCamera::SetDebugPhysicsMode(bool mode)
    {
        Detail::Record(this, "RenderCamera::SetDebugPhysicsMode", mode);
        QueueCullingCamera([mode](CullingCameraLink& c) { c.SetDebugPhysicsMode(mode); });
    }

    void RenderCamera::SetBackfaceCulling(int mode)
    {
        Detail::Record(this, "RenderCamera::SetBackfaceCulling", mode);
        QueueCullingCamera([mode](CullingCameraLink& c) { c.SetBackfaceCulling(mode); });
    }

    void RenderCamera::SetMsaa(int samples)
    {
        Detail::Record(this, "RenderCamera::SetMsaa", samples);
        int most = samples;
        if (auto* m = RenderingThreadManager::Instance()) most = m->GetCaps().maxsamples;
        msaa = std::min(samples, most);
    }

    void RenderCamera::SetExtraFlag(bool flag) { extraFlag = flag; }

    // Slots are compared one by one: a copy with the same id and revision stays and just has its
    // flag set, so its state lives on. Anything else is copied anew with firstrender set. Going
    // from effects A, B to B, A therefore replaces both copies.
    void RenderCamera::SetPostEffects(const std::vector<std::shared_ptr<RenderPostEffect>>& effects, const std::vector<bool>& enabled)
    {
        Detail::Record(this, "RenderCamera::SetPostEffects", effects, enabled);
        postEffects.resize(effects.size());
        for (std::size_t i = 0; i < effects.size(); ++i)
        {
            // A missing flag counts as off.
            const bool on = i < enabled.size() && enabled[i];
            auto& copy = postEffects[i];
            if (!effects[i])
                copy.reset();
            else if (copy && copy->id == effects[i]->id && copy->revision == effects[i]->revision)
                copy->enabled = on;
            else
            {
                copy = effects[i]->CopyFor(int(i), on);
                if (copy) copy->firstrender = true;
            }
        }
        uniforms.resize(effects.size());
    }

    void RenderCamera::SetWireframe(bool value)
    {
        Detail::Record(this, "RenderCamera::SetWireframe", value);
        wireframe = value;
    }

    void RenderCamera::SetRefraction(bool value)
    {
        Detail::Record(this, "RenderCamera::SetRefraction", value);
        refraction = value;
        QueueCullingCamera([value](CullingCameraLink& c) { c.SetRefraction(value); });
    }

    void RenderCamera::AddPostEffect(std::shared_ptr<RenderPostEffect> effect)
    {
        if (!effect) return;
        auto copy = effect->CopyFor(int(postEffects.size()), true);
        postEffects.push_back(copy ? copy : effect);
        uniforms.resize(postEffects.size());
    }

    void RenderCamera::ClearPostEffects()
    {
        postEffects.clear();
        uniforms.clear();
    }

    void RenderCamera::SetGamma(float value)
    {
        Detail::Record(this, "RenderCamera::SetGamma", value);
        gamma = value;
        Invalidate();
    }

    void RenderCamera::SetTessellation(float value)
    {
        Detail::Record(this, "RenderCamera::SetTessellation", value);
        tessellation = value;
        QueueCullingCamera([value](CullingCameraLink& c) { c.SetTessellation(Vec2(value, value)); });
    }

    // Draws nothing itself: it clears the hold that SetRealtime(false) puts on the camera.
    void RenderCamera::Render()
    {
        Detail::Record(this, "RenderCamera::Render");
        hold = false;
    }

    void RenderCamera::SetSsr(bool value)
    {
        Detail::Record(this, "RenderCamera::SetSsr", value);
        ssr = value;
    }

    void RenderCamera::SetRealtime(bool value)
    {
        Detail::Record(this, "RenderCamera::SetRealtime", value);
        realtime = value;
        hold = !value;
    }

    void RenderCamera::SetRenderTarget(std::shared_ptr<RenderBuffer> target, int face)
    {
        Detail::Record(this, "RenderCamera::SetRenderTarget", target, face);
        // Must be read before the move on the next line empties target. The culling buffer is made
        // by RenderBuffer::Initialize, so a target set before that has run sends the twin null.
        std::shared_ptr<Object> buffer = target ? target->cullingbuffer : nullptr;
        renderTarget = std::move(target);
        renderTargetFace = face;
        QueueCullingCamera([buffer](CullingCameraLink& c) { c.SetRenderTarget(buffer); });
    }

    void RenderCamera::ForwardParameters(int a, int b, int c)
    {
        QueueCullingCamera([a, b, c](CullingCameraLink& l) { l.ForwardParameters(a, b, c); });
    }

    void RenderCamera::SetDepthPrepass(bool value)
    {
        Detail::Record(this, "RenderCamera::SetDepthPrepass", value);
        depthPrepass = value;
    }

    void RenderCamera::SetClearMode(int mode)
    {
        Detail::Record(this, "RenderCamera::SetClearMode", mode);
        clearMode = mode;
        QueueCullingCamera([mode](CullingCameraLink& c) { c.SetClearMode(mode); });
    }

    void RenderCamera::SetProjectionMode(CameraProjectionMode mode)
    {
        Detail::Record(this, "RenderCamera::SetProjectionMode", int(mode));
        projectionMode = mode;
        QueueCullingCamera([mode](CullingCameraLink& c) { c.SetProjectionMode(int(mode)); });
        if (mode == PROJECTION_NONE)
        {
            projectionObjects[0].reset();
            projectionObjects[1].reset();
            targetObject.reset();
            frameObjects[0].reset();
        }
        for (auto& e : activePostEffects)
            if (e) e->firstrender = true;
    }

    // Only four zeros switch the viewport off, and the old rectangle then stays in viewport and in
    // the record. A rectangle such as 10, 0, 0, 0 switches it on with no area, where
    // UpdateMatrices falls back on an aspect of 1.
    void RenderCamera::SetViewport(int x, int y, int width, int height)
    {
        Detail::Record(this, "RenderCamera::SetViewport", x, y, width, height);
        if (x == 0 && y == 0 && width == 0 && height == 0)
            viewportEnabled = false;
        else
        {
            viewport = iVec4(x, y, width, height);
            viewportEnabled = true;
        }
        QueueCullingCamera([x, y, width, height](CullingCameraLink& c) { c.SetViewport(x, y, width, height); });
    }

    void RenderCamera::EnablePostEffect(int index, bool value)
    {
        if (index < 0 || std::size_t(index) >= postEffects.size() || !postEffects[std::size_t(index)]) return;
        postEffects[std::size_t(index)]->enabled = value;
    }

    void RenderCamera::SetRange(float nearrange, float farrange)
    {
        Detail::Record(this, "RenderCamera::SetRange", nearrange, farrange);
        range = Vec2(nearrange, farrange);
        Invalidate();
        QueueCullingCamera([nearrange, farrange](CullingCameraLink& c) { c.SetRange(nearrange, farrange); });
    }

    void RenderCamera::SetOrder(int value)
    {
        Detail::Record(this, "RenderCamera::SetOrder", value);
        order = value;
    }

    void RenderCamera::SetZoom(float value)
    {
        Detail::Record(this, "RenderCamera::SetZoom", value);
        zoom = value;
        Invalidate();
        QueueCullingCamera([value](CullingCameraLink& c) { c.SetZoom(value); });
    }

    void RenderCamera::Initialize(std::shared_ptr<RenderWorld> w, std::shared_ptr<Object> owner)
    {
        Detail::Record(this, "RenderCamera::Initialize", w);
        auto self = std::static_pointer_cast<RenderCamera>(weak_from_this().lock());
        if (w && self) w->cameras.push_back(self);
        SetWorld(w);
        AllocateRecord();
        if (cullingNode) cullingNode->id = GetIndex();
        camera = owner;
        // Weak, because the camera owns the twin: a strong pointer back would keep both alive for
        // good.
        std::weak_ptr<RenderCamera> weakself = self;
        QueueCullingCamera([weakself](CullingCameraLink& c) { c.SetRenderCamera(weakself); });
    }

    void RenderCamera::SetRects(std::vector<RenderRect> values)
    {
        Detail::Record(this, "RenderCamera::SetRects", values);
        rects = std::move(values);
    }

    // Matrices, planes and the record.

    void RenderCamera::UpdateMatrices(std::shared_ptr<RenderBuffer> target)
    {
        if (target) frameTarget = target;
        // Should run once per drawn view: a second call would copy the new matrices over the
        // previous ones and lose the change between frames. A custom projection needs this step
        // too, hence its place before the early return.
        previousViewProjection = viewProjection;
        previousViewProjection2 = viewProjection2;
        if (customProjection) return;
        const iVec2 size = target ? target->size : iVec2(0, 0);
        const float tw = float(size.x), th = float(size.y);
        const float w = viewportEnabled ? float(viewport.z) : tw;
        const float h = viewportEnabled ? float(viewport.w) : th;
        // No size yet (or a flat one): a square view rather than a division by zero.
        const float aspect = h > 0.0f ? w / h : 1.0f;
        const Mat4 view = renderMatrix.Inverse();
        if (projectionMode == PROJECTION_PERSPECTIVE)
        {
            // Half the height of the near plane; zoom must not be 0. With near 0.1, zoom 1 and a
            // 1920×1080 target the volume reaches 0.1 up and about 0.178 to each side there; zoom
            // 2 halves both.
            const float hh = range.x / zoom;
            projection = Flipped(Frustum(-hh * aspect, hh * aspect, -hh, hh, range.x, range.y));
            // Only a context keeps the projection as it is; a texture target, or none at all, gets
            // y negated. This also reverses the winding of triangles on screen, which matters to
            // face culling.
            if (!IsContext(target)) projection = UpsideDown(projection);
            viewProjection = projection * view;
        }
        else if (projectionMode == PROJECTION_ORTHOGRAPHIC)
        {
            // Zoom is the number of pixels to a view-space unit: 800 pixels at zoom 100 show 8
            // units.
            const float s = 1.0f / zoom;
            projection = Flipped(Orthographic(-w / 2.0f * s, w / 2.0f * s, h / 2.0f * s, -h / 2.0f * s, -range.x, -range.y));
            if (!IsContext(target)) projection = UpsideDown(projection);
            viewProjection = projection * view;
        }
        // 2D drawing in target pixels; a viewport maps its own rectangle.
        float l = 0.0f, r = tw, t = th, b = 0.0f;
        if (viewportEnabled)
        {
            l = float(viewport.x);
            r = float(viewport.x + viewport.z);
            t = float(viewport.y + viewport.w);
            b = float(viewport.y);
        }
        pixelProjection = UpsideDown(Flipped(Orthographic(l, r, t, b, -1.0f, 1.0f)));
        Invalidate();
    }

    // The camera's own render target wins over the argument, and the last target given to
    // UpdateMatrices is used when both are missing. For a mode other than perspective or
    // orthographic the planes keep their former values.
    void RenderCamera::UpdateFrustum(std::shared_ptr<RenderBuffer> target)
    {
        if (renderTarget) target = renderTarget;
        if (!target) target = frameTarget.lock();
        if (projectionMode != PROJECTION_PERSPECTIVE && projectionMode != PROJECTION_ORTHOGRAPHIC) return;
        const iVec2 size = target ? target->size : iVec2(0, 0);
        // No target size yet: a square one.
        const float w = size.x > 0 ? float(size.x) : 1.0f, h = size.y > 0 ? float(size.y) : 1.0f;
        const float n = range.x, f = range.y;
        Vec3 c[8];
        // 0-3 the near corners, 4-7 the far ones, each (-x -y), (x -y), (x y), (-x y).
        if (projectionMode == PROJECTION_PERSPECTIVE)
        {
            // Half height per unit of distance, with e the same for the width. A 1920×1080 target
            // at zoom 1 with a far range of 1000 has its far corners about 1778 to the side and
            // 1000 up.
            const float t = float(HalfRightAngleTangent / double(zoom));
            const float e = (w / h) * t;
            const float d[2] = {n, f};
            for (int k = 0; k < 2; ++k)
            {
                c[k * 4 + 0] = Vec3(-e * d[k], -t * d[k], d[k]);
                c[k * 4 + 1] = Vec3(e * d[k], -t * d[k], d[k]);
                c[k * 4 + 2] = Vec3(e * d[k], t * d[k], d[k]);
                c[k * 4 + 3] = Vec3(-e * d[k], t * d[k], d[k]);
            }
        }
        else
        {
            const float a = (w / 2.0f) / zoom, b = (h / 2.0f) / zoom;
            const float d[2] = {n, f};
            for (int k = 0; k < 2; ++k)
            {
                c[k * 4 + 0] = Vec3(-a, -b, d[k]);
                c[k * 4 + 1] = Vec3(a, -b, d[k]);
                c[k * 4 + 2] = Vec3(a, b, d[k]);
                c[k * 4 + 3] = Vec3(-a, b, d[k]);
            }
        }
        for (auto& p : c) p = renderMatrix * p;
        const Vec3 position = renderMatrix.t.xyz();
        // A point on the view axis halfway between near and far, thus inside the volume: near 0.1
        // and far 1000 put it at 500.05. A plane that has it on the negative side faces outwards
        // and is inverted at the end.
        const Vec3 centre = renderMatrix * Vec3(0.0f, 0.0f, n + (f - n) * 0.5f);
        if (projectionMode == PROJECTION_PERSPECTIVE)
        {
            // The order in both branches is near, far, +x, -x, +y, -y in camera space.
            frustum[0] = Through(c[0], c[1], c[2]);
            frustum[1] = Through(c[4], c[5], c[6]);
            // The sides of a perspective volume all meet in the camera position, so that point and
            // two far corners fix each one. The orthographic box has no such point and takes a
            // near corner instead.
            frustum[2] = Through(position, c[5], c[6]);
            frustum[3] = Through(position, c[4], c[7]);
            frustum[4] = Through(position, c[6], c[7]);
            frustum[5] = Through(position, c[4], c[5]);
        }
        else
        {
            frustum[0] = Through(c[0], c[1], c[2]);
            frustum[1] = Through(c[4], c[5], c[6]);
            frustum[2] = Through(c[1], c[5], c[6]);
            frustum[3] = Through(c[0], c[4], c[7]);
            frustum[4] = Through(c[2], c[6], c[7]);
            frustum[5] = Through(c[0], c[4], c[5]);
        }
        // Every plane faces into the volume.
        for (auto& p : frustum)
            if (p.DistanceToPoint(centre) < 0.0f) p = p.Inverse();
    }

    // The matrices are only copied here, so UpdateMatrices has to run first for them to fit the
    // present target. With no target known, UpdateFrustum assumes a square one.
    bool RenderCamera::WriteRecord()
    {
        UpdateFrustum(nullptr);
        // The offsets are a fixed layout that readers of the record depend on, so a field cannot
        // move alone. The last float written here is f[187], so the record needs room for at least
        // 188.
        float* f = RecordTarget();
        f[33] = Bits(-1);
        f[34] = Bits(-1);
        f[35] = recordValue;
        f[36] = float(viewport.x);
        f[37] = float(viewport.y);
        f[38] = float(viewport.z);
        f[39] = float(viewport.w);
        f[40] = range.x;
        f[41] = range.y;
        f[42] = zoom;
        f[43] = gamma;
        f[48] = fogColor.x, f[49] = fogColor.y, f[50] = fogColor.z, f[51] = fogColor.w;
        f[52] = fogRange.x, f[53] = fogRange.y;
        f[54] = fogAngle.x, f[55] = fogAngle.y;
        auto linked = linkedNode.lock();
        f[59] = Bits(linked ? linked->GetIndex() : -1);
        Put(f + 64, renderMatrix.Inverse());
        Put(f + 80, cullingView);
        Put(f + 96, viewProjection);
        Put(f + 112, viewProjection2);
        Put(f + 128, previousViewProjection);
        Put(f + 144, previousViewProjection2);
        // Four floats a plane: plane 0 starts at 160 and plane 5 fills 180 to 183, right before
        // the clip plane at 184.
        for (int p = 0; p < 6; ++p) Put(f + 160 + p * 4, frustum[p]);
        Put(f + 184, clipPlanes[0]);
        return RenderNode::WriteRecord();
    }
}
