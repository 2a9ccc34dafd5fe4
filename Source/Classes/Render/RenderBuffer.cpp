/*
 * Groups up to eight colour textures and a depth texture into a render target and makes its GL
 * framebuffer only when one is asked for, one name per context, kept in a map. Initialize and the
 * attachment setters empty that map, so the next GetFramebuffer builds from the new textures,
 * while the old names go to per-context lists in the thread manager. CopyTo, Blit and Resolve end
 * in BlitInto, which splits a copy into steps that GL accepts. Read-back of a multisampled texture
 * takes the same path first.
 */
#include "Render/RenderBuffer.h"

#include <algorithm>

#include "Graphics/Pixmap.h"
#include "Graphics/TextureFormat.h"
#include "Render/Device.h"
#include "Render/FrameCapture.h"
#include "Render/Record.h"
#include "Render/RenderContext.h"
#include "Render/RenderTexture.h"
#include "Render/RenderThreadResult.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    RenderBuffer::RenderBuffer() = default;

    RenderBuffer::~RenderBuffer()
    {
        if (!framebuffers.empty()) RenderBuffer::ReleaseFramebuffers();
    }

    // May run again on a live buffer: the old framebuffers and textures go and new ones are made.
    // True does not vouch for the textures: one whose own Initialize fails is still attached, only
    // uncleared, and GetPixmap tests IsValid before reading.
    bool RenderBuffer::Initialize(int format, int width, int height, int, int colorcount, bool depth, int samples,
                                  bool depthcompare, int, int, bool)
    {
        Detail::Record(this, "RenderBuffer::Initialize", format, width, height, colorcount, depth, samples, depthcompare);
        auto* m = RenderingThreadManager::Instance();
        Device* d = RenderingThreadManager::ActiveDevice();
        if (m && m->makecullingbuffer) cullingbuffer = m->makecullingbuffer(width, height);
        if (m && !initialized)
        {
            if (auto self = std::dynamic_pointer_cast<RenderBuffer>(SharedFromThis())) m->buffers.push_back(self);
        }
        initialized = true;
        size = iVec2(width, height);
        ReleaseFramebuffers();
        // All eight slots are emptied, not just colorcount of them: going from three colours to
        // one must not leave slots 1 and 2 with textures of the old size.
        for (int i = 0; i < 8; ++i)
        {
            colorattachments[i].reset();
            colorlayers[i] = colorlevels[i] = 0;
        }
        depthattachment.reset();
        for (int i = 0; i < std::min(colorcount, 8); ++i)
        {
            auto t = std::make_shared<RenderTexture>();
            if (t->Initialize(TEXTURE_2D, format, width, height, 1, samples, false, 0, 1, -1) && d) d->ClearTexture(*t);
            t->SetClampMode(3);
            colorattachments[i] = t;
        }
        if (depth)
        {
            auto t = std::make_shared<RenderTexture>();
            if (t->Initialize(TEXTURE_2D, TEXTURE_DEPTH, width, height, 1, samples, false, depthcompare ? 32 : 0, 1,
                              depthcompare ? 1 : 0) &&
                d)
                d->ClearTexture(*t);
            t->SetClampMode(3);
            depthattachment = t;
        }
        return true;
    }

    void RenderBuffer::Release() { Detail::Record(this, "RenderBuffer::Release"); }

    // Puts a texture into a slot or, with null, empties it. Filled slots must form one run from 0,
    // because CountColorAttachments stops at the first empty one: with 0 and 1 filled, index 3 is
    // refused as 2 is empty, and 0 cannot be emptied while 1 is set.
    bool RenderBuffer::SetColorAttachment(std::shared_ptr<RenderTexture> texture, int index, int layer, int level)
    {
        Detail::Record(this, "RenderBuffer::SetColorAttachment", texture, index, layer, level);
        if (index < 0 || index >= 8) return false;
        // Nothing changes here, so the cached framebuffers stay valid and are not made again.
        if (colorattachments[index] == texture && colorlayers[index] == layer && colorlevels[index] == level) return true;
        if (texture)
        {
            if (layer < 0 || texture->CountLayers() <= layer) return false;
            if (level < 0 || level >= texture->CountMipmaps()) return false;
            for (int i = 0; i < index; ++i)
                if (!colorattachments[i]) return false;
        }
        else
        {
            // Clearing a slot below a set one would leave a gap.
            for (int i = index + 1; i < 8; ++i)
                if (colorattachments[i]) return false;
        }
        colorattachments[index] = std::move(texture);
        colorlayers[index] = layer;
        colorlevels[index] = level;
        ReleaseFramebuffers();
        return true;
    }

    bool RenderBuffer::SetDepthAttachment(std::shared_ptr<RenderTexture> texture, int layer, int level)
    {
        Detail::Record(this, "RenderBuffer::SetDepthAttachment", texture, layer, level);
        if (depthattachment == texture && depthlayer == layer && depthlevel == level) return true;
        // Layer and level are tested only with a texture; null detaches whatever they are. A
        // refusal comes before the framebuffers are released, so it leaves the buffer as it was.
        if (texture && (layer < 0 || texture->CountLayers() <= layer || level < 0 || level >= texture->CountMipmaps()))
            return false;
        ReleaseFramebuffers();
        depthattachment = std::move(texture);
        depthlayer = layer;
        depthlevel = level;
        return true;
    }

    void RenderBuffer::RequestCapture()
    {
        Detail::Record(this, "RenderBuffer::RequestCapture");
        ++pendingcaptures;
    }

    // Serves one request per call, so two requests need two calls. A read-back that fails still
    // counts: a null pixmap goes into the frame result and the request is used up. Without a
    // manager the request stays pending.
    void RenderBuffer::Capture()
    {
        if (pendingcaptures <= 0) return;
        auto* m = RenderingThreadManager::Instance();
        if (!m) return;
        auto pixmap = GetPixmap(0);
        auto self = std::dynamic_pointer_cast<RenderBuffer>(SharedFromThis());
        m->CurrentResult().captures.emplace_back(std::move(pixmap), std::move(self));
        --pendingcaptures;
    }

    // Framebuffer objects are not shared between GL contexts, so a name can be deleted only with
    // its own context current. The names are therefore queued under their context, and the lock
    // guards those lists. A name of 0 is a failed attempt with nothing to delete.
    void RenderBuffer::ReleaseFramebuffers()
    {
        if (framebuffers.empty()) return;
        if (auto* m = RenderingThreadManager::Instance())
        {
            std::lock_guard guard(m->deletionlock);
            for (auto& [context, name] : framebuffers)
                if (name) m->releaseframebuffers[context].push_back(name);
        }
        framebuffers.clear();
    }

    // A stored 0 does not count as a hit: an incomplete buffer is tried again on each call, while
    // a made name is reused until ReleaseFramebuffers.
    std::uint32_t RenderBuffer::GetFramebuffer()
    {
        auto* d = RenderingThreadManager::ActiveDevice();
        if (!d) return 0;
        void* context = d->CurrentContext();
        if (auto it = framebuffers.find(context); it != framebuffers.end() && it->second) return it->second;
        const std::uint32_t name = d->MakeFramebuffer(*this);
        framebuffers[context] = name;
        return name;
    }

    // Not a mere query: it makes the current context's framebuffer when there is none yet, and
    // gives false without an active device.
    bool RenderBuffer::IsComplete() { return GetFramebuffer() != 0; }

    int RenderBuffer::CountColorAttachments() const
    {
        for (int i = 0; i < 8; ++i)
            if (!colorattachments[i]) return i;
        return 8;
    }

    // Null without a device, for an index past the filled slots or for an invalid texture. A
    // multisampled texture is copied into resolvebuffer and read from there; that buffer is made
    // with 0 samples, so the nested GetPixmap goes straight to ReadBuffer.
    std::shared_ptr<Pixmap> RenderBuffer::GetPixmap(int index)
    {
        auto* d = RenderingThreadManager::ActiveDevice();
        if (!d || index < 0 || index >= CountColorAttachments()) return nullptr;
        auto& texture = colorattachments[index];
        auto* m = RenderingThreadManager::Instance();
        if (!texture->IsValid())
        {
            m->AddMessage("Error: Texture " + std::to_string(texture->texture) + " is invalid");
            return nullptr;
        }
        if (texture->samples > 0)
        {
            // Resolved into a single-sample buffer of the attachment's size and format first.
            if (!resolvebuffer || resolvebuffer->size != iVec2(texture->size.x, texture->size.y) ||
                resolvebuffer->colorattachments[0]->format != texture->format)
            {
                resolvebuffer = std::make_shared<RenderBuffer>();
                resolvebuffer->Initialize(texture->format, texture->size.x, texture->size.y, 1, 1, false, 0, false, 1, 0, false);
            }
            // SamplesOf and ColorFormatOf look only at slot 0, so the texture of any index is
            // placed there in a temporary buffer. CopyTo takes its extent from size, which is set
            // by hand because Initialize does not run.
            auto source = std::make_shared<RenderBuffer>();
            source->size = iVec2(texture->size.x, texture->size.y);
            source->colorattachments[0] = texture;
            source->colorlayers[0] = colorlayers[index];
            source->colorlevels[0] = colorlevels[index];
            source->CopyTo(resolvebuffer, true, false);
            return resolvebuffer->GetPixmap(0);
        }
        return d->ReadBuffer(*this, index);
    }

    void RenderBuffer::CopyTo(const std::shared_ptr<RenderBuffer>& destination, bool color, bool depth)
    {
        if (!destination) return;
        Blit(destination, 0, 0, size.x, size.y, 0, 0, destination->size.x, destination->size.y, color, depth);
    }

    namespace
    {
        // The samples of what a blit reads or writes (0: single-sampled).
        int SamplesOf(const RenderBuffer& buffer)
        {
            // A context with a count of 1 is single-sampled and gives 0, so BlitInto can test
            // contexts and textures alike for more than 0.
            if (auto* context = dynamic_cast<const RenderContext*>(&buffer)) return context->samplecount > 1 ? context->samplecount : 0;
            if (buffer.colorattachments[0]) return int(buffer.colorattachments[0]->samples);
            return buffer.depthattachment ? int(buffer.depthattachment->samples) : 0;
        }

        int ColorFormatOf(const RenderBuffer& buffer)
        {
            return buffer.colorattachments[0] ? buffer.colorattachments[0]->format : TEXTURE_RGBA;
        }
    }

    std::shared_ptr<RenderBuffer>& RenderBuffer::Stage(int slot, int width, int height, int format, bool depth)
    {
        auto& stage = resolvestages[std::size_t(slot)];
        // A depth once asked for stays: colour and depth of one resolve come in turn.
        const bool withdepth = depth || (stage && stage->depthattachment);
        // Slot 0 of a stage is filled by the Initialize below, which asks for one colour. A stage
        // with depth also serves a colour-only request of the same size and format; one without is
        // made again when depth is wanted.
        if (!stage || stage->size != iVec2(width, height) || stage->colorattachments[0]->format != format ||
            (depth && !stage->depthattachment))
        {
            stage = std::make_shared<RenderBuffer>();
            stage->Initialize(format, width, height, 1, 1, withdepth, 0, false, 1, 0, false);
        }
        return stage;
    }

    void RenderBuffer::Blit(const std::shared_ptr<RenderBuffer>& destination, int sx, int sy, int swidth, int sheight,
                            int dx, int dy, int dwidth, int dheight, bool color, bool depth)
    {
        if (destination) BlitInto(*destination, sx, sy, swidth, sheight, dx, dy, dwidth, dheight, color, depth);
    }

    void RenderBuffer::Resolve(RenderBuffer& destination, bool color, bool depth)
    {
        BlitInto(destination, 0, 0, size.x, size.y, 0, 0, destination.size.x, destination.size.y, color, depth);
    }

    // Scaling 800×600 with 4 samples to 400×300 with 4 samples takes three blits: into stage 0 at
    // 800×600 to drop the samples, into stage 1 at 400×300 to scale, then at equal size into the
    // destination. At equal sizes one direct blit does, unless both sides are multisampled with
    // different counts.
    void RenderBuffer::BlitInto(RenderBuffer& destination, int sx, int sy, int swidth, int sheight, int dx, int dy,
                                int dwidth, int dheight, bool color, bool depth)
    {
        auto* d = RenderingThreadManager::ActiveDevice();
        if (!d || swidth < 1 || sheight < 1 || dwidth < 1 || dheight < 1 || (!color && !depth)) return;
        const bool same = swidth == dwidth && sheight == dheight;
        // Scaled colour is filtered and depth never is: they go separately.
        if (!same && color && depth)
        {
            BlitInto(destination, sx, sy, swidth, sheight, dx, dy, dwidth, dheight, true, false);
            BlitInto(destination, sx, sy, swidth, sheight, dx, dy, dwidth, dheight, false, true);
            return;
        }
        // GL blits multisampled buffers only at one size (and between equal sample counts): a
        // multisampled source is resolved at its own size first, a multisampled destination is
        // written from a single-sampled copy of its own size.
        const int sourcesamples = SamplesOf(*this), destinationsamples = SamplesOf(destination);
        RenderBuffer* from = this;
        int fx = sx, fy = sy;
        if (sourcesamples > 0 && (!same || (destinationsamples > 0 && destinationsamples != sourcesamples)))
        {
            auto& stage = Stage(0, swidth, sheight, ColorFormatOf(*this), depth);
            d->Blit(*this, *stage, sx, sy, swidth, sheight, 0, 0, swidth, sheight, color, depth);
            from = stage.get();
            // The stage holds only the copied rectangle, so reading now starts at its corner
            // instead of sx, sy.
            fx = fy = 0;
        }
        if (destinationsamples > 0 && !same)
        {
            auto& stage = Stage(1, dwidth, dheight, ColorFormatOf(destination), depth);
            d->Blit(*from, *stage, fx, fy, swidth, sheight, 0, 0, dwidth, dheight, color, depth);
            from = stage.get();
            fx = fy = 0;
            d->Blit(*from, destination, 0, 0, dwidth, dheight, dx, dy, dwidth, dheight, color, depth);
            return;
        }
        d->Blit(*from, destination, fx, fy, swidth, sheight, dx, dy, dwidth, dheight, color, depth);
    }

    void RenderBuffer::ForgetContext(void* context) { framebuffers.erase(context); }
}
