// A camera's rendering settings, its post effects and their uniforms, and its tiles.
#include <cmath>

#include "Entities/Camera.h"
#include "Entities/DirectionalLight.h"
#include "Files/Console.h"
#include "Graphics/Material.h"
#include "Graphics/PostEffect.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/Tile.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderCamera.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderPostEffect.h"
#include "Render/RenderRect.h"
#include "Render/RenderTexture.h"
#include "World/World.h"

namespace Korvelund
{
    // Settings.

    void Camera::SetClearMode(int mode)
    {
        // Stored and queued without an equality check, so setting the same mode again queues
        // another command.
        clearmode = mode;
        QueueCamera([mode](Render::RenderCamera& c) { c.SetClearMode(mode); });
    }

    void Camera::SetClearColor(float r, float g, float b, float a)
    {
        const Vec4 c(r, g, b, a);
        // An unchanged colour queues nothing. A NaN component is unequal even to itself, so a
        // colour holding one is queued on each call.
        if (c.x == clearcolor.x && c.y == clearcolor.y && c.z == clearcolor.z && c.w == clearcolor.w) return;
        clearcolor = c;
        // The colour is captured by value, so the queued function does not depend on this camera
        // or on later changes to its field.
        QueueCamera([c](Render::RenderCamera& m) { m.clearColor = c; });
    }

    // Sends all four fog settings together, copied at the moment of the call. The setters below
    // must therefore store their new value before calling this, or the old one would go out.
    void Camera::SendFog()
    {
        QueueCamera([on = fogmode, r = fogrange, c = fogcolor, a = fogangle](Render::RenderCamera& m) { m.SetFog(on, r, c, a); });
    }

    void Camera::SetFogColor(float r, float g, float b, float a)
    {
        if (r == fogcolor.x && g == fogcolor.y && b == fogcolor.z && a == fogcolor.w) return;
        fogcolor = Vec4(r, g, b, a);
        SendFog();
    }

    void Camera::SetFogRange(float start, float stop)
    {
        if (start == fogrange.x && stop == fogrange.y) return;
        fogrange = Vec2(start, stop);
        SendFog();
    }

    void Camera::SetFogAngle(float start, float stop)
    {
        if (start == fogangle.x && stop == fogangle.y) return;
        fogangle = Vec2(start, stop);
        SendFog();
    }

    void Camera::SetMsaa(int samples)
    {
        // Only the listed sample counts pass. Any other request, such as 3 or 64, is dropped
        // without a message and leaves the current count in place.
        switch (samples)
        {
        case 1: case 2: case 4: case 8: case 16: case 32: break;
        default: return;
        }
        if (samples == msaa) return;
        msaa = samples;
        QueueCamera([samples](Render::RenderCamera& c) { c.SetMsaa(samples); });
    }

    void Camera::SetGamma(float value)
    {
        gamma = value;
        QueueCamera([value](Render::RenderCamera& c) { c.SetGamma(value); });
    }

    void Camera::SetWireframe(bool value)
    {
        // The early return relies on the render camera already having the stored value. Code that
        // changes the field directly must queue the change itself, or a later call with the same
        // value would send nothing. The other setters that compare first share this rule.
        if (value == wireframe) return;
        wireframe = value;
        QueueCamera([value](Render::RenderCamera& c) { c.SetWireframe(value); });
    }

    void Camera::SetRefraction(bool value)
    {
        if (value == refraction) return;
        refraction = value;
        QueueCamera([value](Render::RenderCamera& c) { c.SetRefraction(value); });
    }

    void Camera::SetRealtime(bool value)
    {
        if (value == realtime) return;
        realtime = value;
        QueueCamera([value](Render::RenderCamera& c) { c.SetRealtime(value); });
    }

    void Camera::Render()
    {
        QueueCamera([](Render::RenderCamera& c) { c.Render(); });
    }

    void Camera::SetDepthPrepass(bool value)
    {
        if (value == depthprepass) return;
        depthprepass = value;
        QueueCamera([value](Render::RenderCamera& c) { c.SetDepthPrepass(value); });
    }

    void Camera::SetOrder(int value)
    {
        if (value == order) return;
        order = value;
        QueueCamera([value](Render::RenderCamera& c) { c.SetOrder(value); });
    }

    void Camera::SetSsr(bool value)
    {
        // No copy is kept on this side, so there is nothing to compare with and each call queues a
        // command.
        QueueCamera([value](Render::RenderCamera& c) { c.SetSsr(value); });
    }

    void Camera::SetSkybox(bool value)
    {
        QueueCamera([value](Render::RenderCamera& c) { c.SetSkybox(value); });
    }

    void Camera::SetSweptCulling(bool value)
    {
        QueueCamera([value](Render::RenderCamera& c) { c.SetSweptCulling(value); });
    }

    void Camera::SetTessellation(float value)
    {
        // NaN does not equal itself, so a repeated NaN needs this explicit test. Numbers pass
        // through and are queued even when unchanged.
        if (std::isnan(value) && std::isnan(tessellation)) return;
        tessellation = value;
        QueueCamera([value](Render::RenderCamera& c) { c.SetTessellation(value); });
    }

    void Camera::SetDebugPhysicsMode(bool value)
    {
        if (value == debugphysicsmode) return;
        debugphysicsmode = value;
        QueueCamera([value](Render::RenderCamera& c) { c.SetDebugPhysicsMode(value); });
    }

    void Camera::SetLighting(bool value)
    {
        if (value == lighting) return;
        // Only switching off removes lights. Switching on just stores the flag and queues it.
        if (!value)
        {
            // The per-camera lights go: the world makes them only for cameras with lighting.
            const std::weak_ptr<Camera> self = std::static_pointer_cast<Camera>(SharedFromThis());
            // The cast at the call sites gives null for an entity that is not a light, hence the
            // test. The weak pointer serves as the key, so the erase concerns this camera alone
            // and leaves other cameras' entries in place.
            auto drop = [&](Light* light) {
                if (light) light->cameralights.erase(self);
            };
            // A camera outside a world skips this list but still goes through its own lights
            // below.
            if (auto w = GetWorld())
                for (auto& weak : w->lights)
                    if (auto l = weak.lock()) drop(dynamic_cast<Light*>(l.get()));
            for (auto& weak : lights)
                if (auto l = weak.lock()) drop(dynamic_cast<Light*>(l.get()));
        }
        lighting = value;
        QueueCamera([value](Render::RenderCamera& c) { c.SetLighting(value ? 1 : 0); });
    }

    void Camera::SetRenderMode(int mode)
    {
        if (mode == rendermode) return;
        rendermode = mode;
        QueueCamera([mode](Render::RenderCamera& c) { c.SetRenderMode(mode); });
    }

    void Camera::SetBackfaceCulling(int mode)
    {
        QueueCamera([mode](Render::RenderCamera& c) { c.SetBackfaceCulling(mode); });
    }

    void Camera::SetClipPlane(const Plane& p)
    {
        if (p.x == clipplane.x && p.y == clipplane.y && p.z == clipplane.z && p.d == clipplane.d) return;
        clipplane = p;
        QueueCamera([p](Render::RenderCamera& c) { c.SetClipPlane(p, 0); });
    }

    // The matrix goes to the render camera alone and is not stored here. Project, Unproject and
    // UpdateFrustum go on working from the projection mode, zoom, range and half-angle tangent.
    void Camera::SetProjectionMatrix(const Mat4& matrix)
    {
        QueueCamera([matrix](Render::RenderCamera& c) { c.SetProjectionMatrix(matrix); });
    }

    void Camera::SetRenderTarget(const std::shared_ptr<TextureBuffer>& target)
    {
        if (target == rendertarget) return;
        // Must be stored before UpdateFrustum at the end, which takes its size from this field
        // when no viewport is set.
        rendertarget = target;
        // The render-side buffer is fetched now, so the queued function holds that object and not
        // the TextureBuffer. A null target queues a null buffer.
        auto buffer = target ? target->GetRenderBuffer() : nullptr;
        QueueCamera([buffer](Render::RenderCamera& c) { c.SetRenderTarget(buffer, 0); });
        // The volume follows the target's shape.
        UpdateFrustum();
    }

    // Post effects.

    void Camera::NotePostEffects()
    {
        // Only marks the camera; World::SubmitCameras later calls UpdatePostEffects for the marked
        // ones. Several edits between two submissions thus lead to one sending of the final list.
        // Without a world nothing is marked.
        if (auto w = GetWorld()) w->posteffectcameras.insert(std::static_pointer_cast<Object>(SharedFromThis()));
    }

    void Camera::CheckIndex(int index) const
    {
        // Valid indices run from 0 to size - 1, so on an empty list any index is an error. Callers
        // run this before they touch the flags or queue a uniform.
        if (index < 0 || std::size_t(index) >= posteffects.size()) RuntimeError("Index out of range");
    }

    // Returns the index that the enable, disable and uniform calls take: 0 for the first effect, 1
    // for the second, and -1 for null, which changes nothing.
    int Camera::AddPostEffect(const std::shared_ptr<PostEffect>& effect)
    {
        if (!effect) return -1;
        posteffects.push_back(effect);
        // The flags run parallel to the effects, one per entry, and a new effect starts enabled.
        // Both arrays must grow and shrink together, because UpdatePostEffects raises an error
        // when their sizes differ.
        posteffectflags.push_back(true);
        std::weak_ptr<Object> self = SharedFromThis();
        bool listed = false;
        // Two weak pointers have the same owner when neither is ordered before the other, which
        // works without locking and also for expired ones. The camera is thus listed once in an
        // effect even if it adds that effect twice.
        for (const auto& w : effect->cameras)
            if (!w.owner_before(self) && !self.owner_before(w)) listed = true;
        if (!listed) effect->cameras.push_back(self);
        NotePostEffects();
        return int(posteffects.size()) - 1;
    }

    void Camera::ClearPostEffects()
    {
        // The order does not matter here, since the arrays are read when the world submits its
        // cameras. By then they are empty and an empty list goes out. Indices handed out earlier
        // are no longer valid.
        NotePostEffects();
        posteffects.clear();
        posteffectflags.clear();
    }

    void Camera::EnablePostEffect(int index)
    {
        CheckIndex(index);
        // An effect already in the wanted state returns before the note, so the list is not sent
        // again for nothing.
        if (posteffectflags[std::size_t(index)]) return;
        posteffectflags[std::size_t(index)] = true;
        NotePostEffects();
    }

    void Camera::DisablePostEffect(int index)
    {
        CheckIndex(index);
        if (!posteffectflags[std::size_t(index)]) return;
        posteffectflags[std::size_t(index)] = false;
        NotePostEffects();
    }

    void Camera::UpdatePostEffects()
    {
        std::vector<std::shared_ptr<Render::RenderPostEffect>> effects;
        effects.reserve(posteffects.size());
        // A null entry keeps its place as a null render effect. Dropping it would shift the later
        // effects against their flags and against the indices used for uniforms.
        for (const auto& e : posteffects) effects.push_back(e ? e->GetRenderEffect() : nullptr);
        if (posteffects.size() != posteffectflags.size()) RuntimeError("Post-effects array size does not match");
        // The whole list is sent rather than the difference. The effects are moved because they
        // were built for this call, while the flags are copied because the camera keeps them.
        QueueCamera([effects = std::move(effects), flags = posteffectflags](Render::RenderCamera& c) { c.SetPostEffects(effects, flags); });
    }

    // Uniforms.

    void Camera::SendNumbers(int index, const WString& name, std::vector<float> values, int components)
    {
        // Checked before queuing, so a bad index is reported in the caller's own call and not when
        // the queued function runs.
        CheckIndex(index);
        // The name is converted to an owned UTF-8 string here, so the queued function needs
        // nothing of the caller's WString.
        QueueCamera([index, n = std::string(name.ToUtf8String()), v = std::move(values), components](Render::RenderCamera& c) {
            c.SetUniform(index, n, v, components);
        });
    }

    void Camera::SendIntegers(int index, const WString& name, std::vector<int> values, int components)
    {
        CheckIndex(index);
        // Converted element by element to the fixed-width type before it is queued.
        std::vector<std::int32_t> v(values.begin(), values.end());
        QueueCamera([index, n = std::string(name.ToUtf8String()), v = std::move(v), components](Render::RenderCamera& c) {
            c.SetUniform(index, n, v, components);
        });
    }

    void Camera::SetUniform(int index, const WString& name, const Mat4& m)
    {
        // The vectors i, j, k and t follow one another as 16 floats. The 4 is the length of one
        // vector, not the number of values.
        SendNumbers(index, name, {m.i.x, m.i.y, m.i.z, m.i.w, m.j.x, m.j.y, m.j.z, m.j.w, m.k.x, m.k.y, m.k.z, m.k.w, m.t.x, m.t.y,
                                  m.t.z, m.t.w}, 4);
    }

    void Camera::SetUniform(int index, const WString& name, const Mat3& m)
    {
        // Nine floats in groups of three, packed without padding.
        SendNumbers(index, name, {m.i.x, m.i.y, m.i.z, m.j.x, m.j.y, m.j.z, m.k.x, m.k.y, m.k.z}, 3);
    }

    void Camera::SetUniform(int index, const WString& name, const Vec4& v) { SendNumbers(index, name, {v.x, v.y, v.z, v.w}, 4); }
    void Camera::SetUniform(int index, const WString& name, const Vec3& v) { SendNumbers(index, name, {v.x, v.y, v.z}, 3); }
    void Camera::SetUniform(int index, const WString& name, const Vec2& v) { SendNumbers(index, name, {v.x, v.y}, 2); }
    void Camera::SetUniform(int index, const WString& name, float v) { SendNumbers(index, name, {v}, 1); }
    void Camera::SetUniform(int index, const WString& name, const iVec4& v) { SendIntegers(index, name, {v.x, v.y, v.z, v.w}, 4); }
    void Camera::SetUniform(int index, const WString& name, const iVec3& v) { SendIntegers(index, name, {v.x, v.y, v.z}, 3); }
    void Camera::SetUniform(int index, const WString& name, const iVec2& v) { SendIntegers(index, name, {v.x, v.y}, 2); }
    void Camera::SetUniform(int index, const WString& name, int v) { SendIntegers(index, name, {v}, 1); }

    void Camera::SetUniform(int index, const WString& name, const std::shared_ptr<Entity>& value)
    {
        // The overloads taking an object do not go through SendNumbers or SendIntegers, so they
        // check the index themselves. A null object is allowed and queues a null pointer under the
        // name.
        CheckIndex(index);
        std::shared_ptr<Render::RenderNode> node = value ? value->rendernode : nullptr;
        QueueCamera([index, n = std::string(name.ToUtf8String()), node](Render::RenderCamera& c) { c.SetUniform(index, n, node); });
    }

    void Camera::SetUniform(int index, const WString& name, const std::shared_ptr<Material>& value)
    {
        CheckIndex(index);
        std::shared_ptr<Render::RenderMaterial> material = value ? value->GetRenderMaterial() : nullptr;
        QueueCamera([index, n = std::string(name.ToUtf8String()), material](Render::RenderCamera& c) { c.SetUniform(index, n, material); });
    }

    void Camera::SetUniform(int index, const WString& name, const std::shared_ptr<Texture>& value)
    {
        CheckIndex(index);
        std::shared_ptr<Render::RenderTexture> texture = value ? value->GetRenderTexture() : nullptr;
        QueueCamera([index, n = std::string(name.ToUtf8String()), texture](Render::RenderCamera& c) { c.SetUniform(index, n, texture); });
    }

    // Tiles.

    void Camera::AddTile(const std::shared_ptr<Tile>& tile)
    {
        if (!tile) return;
        // The counter is raised before use, so a tile added later gets a higher serial than those
        // this camera added before it. Null tiles return earlier and use up no number.
        tile->AssignSerial(++tilecounter);
        tiles.push_back(tile);
    }

    void Camera::UpdateTiles()
    {
        visibletiles.clear();
        // Draw records are rebuilt from the full tile list on each call, which SubmitCameras makes
        // once per live camera.
        std::vector<TileDrawRecord> records = BuildTileDrawRecords(tiles);
        std::vector<Render::RenderRect> rects;
        rects.reserve(records.size());
        // The records are local to this call, so their meshes and materials can be moved out
        // instead of copied.
        for (auto& r : records) rects.push_back(Render::RenderRect{r.matrix, std::move(r.mesh), std::move(r.material), r.clipregion});
        // The lambda is mutable so that it can move its captured list out, which makes it good for
        // a single run. An empty list is queued as well.
        QueueCamera([rects = std::move(rects)](Render::RenderCamera& c) mutable { c.SetRects(std::move(rects)); });
    }
}
