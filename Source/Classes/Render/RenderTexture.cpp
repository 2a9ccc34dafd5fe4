/*
 * Keeps the state of one GPU texture and checks requests before the device carries them out.
 * Initialize sets the fields and the mip count, then has the device make the storage; uploads,
 * copies and read-backs do nothing until that has given a texture name. Changes that alter the
 * storage or the sampling state go on to the materials holding the texture, through
 * SendToMaterials. The size helpers at the end give the limits that the bounds checks use.
 */
#include "Render/RenderTexture.h"

#include <algorithm>

#include "Core/Buffer.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureFormat.h"
#include "Render/Device.h"
#include "Render/Record.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    RenderTexture::RenderTexture() = default;

    RenderTexture::~RenderTexture()
    {
        // A texture that never got storage or a handle has nothing to hand over, so the lock isn't
        // taken.
        if (!texture && handles.empty()) return;
        if (auto* m = RenderingThreadManager::Instance())
        {
            // The names are only queued here, under the lock that guards the deletion lists;
            // nothing is deleted in the destructor itself.
            std::lock_guard guard(m->deletionlock);
            if (texture) m->releasetextures.push_back(texture);
            for (auto& [key, sampling] : handles)
            {
                if (sampling.handle) m->releasehandles.push_back(sampling.handle);
                if (sampling.sampler) m->releasesamplers.push_back(sampling.sampler);
            }
        }
    }

    bool RenderTexture::Initialize(int t, int f, int width, int height, int depth, int s, bool mipmaps, int fl, int filt,
                                   int miplevels)
    {
        Detail::Record(this, "RenderTexture::Initialize", t, f, width, height, depth, s, mipmaps, fl, filt, miplevels);
        auto* m = RenderingThreadManager::Instance();
        auto* d = RenderingThreadManager::ActiveDevice();
        // A second Initialize replaces the storage; the materials holding it take it again.
        const bool replaced = texture != 0;
        // The old storage goes before the fields below change, so the device still sees the state
        // it was made with.
        if (d && texture) d->ReleaseTexture(*this);
        type = t;
        format = f;
        // A depth of 0 is stored as 1. The size check further down tests the argument itself, so 0
        // passes there and a negative depth is refused.
        size = iVec3(width, height, std::max(1, depth));
        samples = static_cast<std::uint32_t>(std::max(0, s));
        filter = filt;
        flags = fl;
        compressed = IsBlockFormat(f);
        clampmode = 0;
        clampu = clampv = clampw = false;
        if (m)
        {
            if (auto self = std::dynamic_pointer_cast<RenderTexture>(SharedFromThis())) m->textures.push_back(self);
        }
        // An explicit count of 2 or more wins over the mipmaps flag; with 0 or 1 the flag decides
        // between a full chain and a single level.
        if (miplevels >= 2)
            mipcount = miplevels;
        else
        {
            mipcount = 1;
            if (mipmaps)
            {
                const int minimum = compressed ? 4 : 1;
                int w = width, h = height;
                // Halves until both sides reach the minimum, a side already there staying put.
                // 256x64 takes 8 steps down to 1x1, so 9 levels; in a block format it stops at 4x4
                // after 6 steps, so 7 levels.
                while (w > minimum || h > minimum)
                {
                    w = std::max(minimum, w / 2);
                    h = std::max(minimum, h / 2);
                    ++mipcount;
                }
            }
        }
        if (!d) return false;
        if (width < 1 || height < 1 || depth < 0)
        {
            if (m) m->AddMessage("Error: Texture size " + std::to_string(width) + "x" + std::to_string(height) + " is invalid");
            return false;
        }
        const bool made = d->InitializeTexture(*this, miplevels, mipmaps);
        // Runs after the device call, so that the materials pick up the new storage and not the
        // released one.
        if (replaced) SendToMaterials(true);
        return made;
    }

    // Only takes the texture out of the materials' slots. The GL names are queued by the
    // destructor, once the last reference is gone.
    void RenderTexture::Release()
    {
        Detail::Record(this, "RenderTexture::Release");
        SendToMaterials(false);
    }

    void RenderTexture::SendToMaterials(bool again)
    {
        // This reference also keeps the object alive during the walk, where emptying a slot may
        // drop the last other one.
        auto self = std::dynamic_pointer_cast<RenderTexture>(SharedFromThis());
        if (!self || materials.empty()) return;
        // Copied: the materials' SetTexture may change the set while it is walked.
        const auto holders = materials;
        // On release the set is emptied at once; on a refresh it stays, because the materials go
        // on holding the texture.
        if (!again) materials.clear();
        refreshingmaterials = again;
        for (const auto& w : holders)
        {
            auto material = w.lock();
            if (!material) continue;
            // All slots are looked at, since one material may hold the same texture in several.
            for (int slot = 0; slot < RenderMaterial::TextureSlots; ++slot)
                if (material->textures[slot] == self)
                {
                    material->ReplaceTexture(nullptr, slot);
                    if (again) material->ReplaceTexture(self, slot);
                }
        }
        refreshingmaterials = false;
        // The set is ordered by owner and not by address, so entries of destroyed materials keep a
        // valid place and can be removed here.
        std::erase_if(materials, [](const std::weak_ptr<RenderMaterial>& w) { return w.expired(); });
    }

    void RenderTexture::SetFilter(int f)
    {
        Detail::Record(this, "RenderTexture::SetFilter", f);
        // An unchanged filter ends here, which spares a walk over all holders.
        if (f == filter) return;
        filter = f;
        RefreshMaterials();
    }

    // Bit 1 clamps u, bit 2 v and bit 4 w, so 5 clamps u and w. The number and the three flags are
    // set together and must agree, as the overload below compares the flags and this one the
    // number.
    void RenderTexture::SetClampMode(int bits)
    {
        Detail::Record(this, "RenderTexture::SetClampMode", bits);
        if (bits == clampmode) return;
        clampmode = bits;
        clampu = (bits & 1) != 0;
        clampv = (bits & 2) != 0;
        clampw = (bits & 4) != 0;
        if (auto* d = RenderingThreadManager::ActiveDevice(); d && texture && !samples) d->ApplyClampMode(*this);
        RefreshMaterials();
    }

    void RenderTexture::SetClampMode(bool u, bool v, bool w)
    {
        if (u == clampu && v == clampv && w == clampw) return;
        SetClampMode((u ? 1 : 0) | (v ? 2 : 0) | (w ? 4 : 0));
    }

    void RenderTexture::BuildMipmap(int face)
    {
        Detail::Record(this, "RenderTexture::BuildMipmap", face);
        if (auto* d = RenderingThreadManager::ActiveDevice(); d && texture && !samples && mipcount > 1) d->BuildMipmap(*this);
    }

    bool RenderTexture::SetPixels(std::shared_ptr<Buffer> pixels, int level, int face)
    {
        Detail::Record(this, "RenderTexture::SetPixels", pixels, level, face);
        auto* d = RenderingThreadManager::ActiveDevice();
        if (!d || !texture || samples || !pixels) return false;
        auto* m = RenderingThreadManager::Instance();
        if (level < 0 || level >= mipcount)
        {
            m->AddMessage("Error: Texture mip level " + std::to_string(level) + " is out of range");
            return false;
        }
        // A type 3 texture with size.z 1 takes faces 0 to 5. A type 2 texture takes only face 0,
        // because all slices of its level go up in one call.
        const int faces = type == 3 ? 6 * size.z : (type == 4 || type == 5) ? size.z : 1;
        if (face < 0 || face >= faces)
        {
            m->AddMessage("Error: Texture face " + std::to_string(face) + " is out of range");
            return false;
        }
        // One image of the level (all depth slices of a 3D level).
        const std::uint64_t needed =
            GetImageDataSize(GetMipmapWidth(level), GetMipmapHeight(level), type == 2 ? GetMipmapDepth(level) : 1, format);
        // A larger buffer is accepted; a smaller one would let the upload read past its end.
        if (pixels->GetSize() < needed)
        {
            m->AddMessage("Error: Texture pixel buffer of " + std::to_string(pixels->GetSize()) + " bytes is smaller than the " +
                          std::to_string(needed) + " bytes of mip level " + std::to_string(level));
            return false;
        }
        return d->UploadLevel(*this, *pixels, level, face);
    }

    void RenderTexture::SetSubPixels(std::shared_ptr<Pixmap> pixmap, int sx, int sy, int sz, int width, int height,
                                     int depth, int dx, int dy, int dz, int level)
    {
        Detail::Record(this, "RenderTexture::SetSubPixels", pixmap, sx, sy, sz, width, height, depth, dx, dy, dz, level);
        auto* d = RenderingThreadManager::ActiveDevice();
        if (!d || !texture || !pixmap || !pixmap->pixels || samples) return;
        auto* m = RenderingThreadManager::Instance();
        if (pixmap->format != format)
        {
            m->AddMessage("Error: Texture::SetSubPixels pixmap format does not match the texture");
            return;
        }
        // The region must fit the target level, not level 0: level 2 of a 256 wide texture is 64
        // wide, so dx 32 with width 32 fits and width 33 does not.
        if (level < 0 || level >= mipcount || width < 1 || height < 1 || width > pixmap->size.x || height > pixmap->size.y ||
            dx < 0 || dy < 0 || dx + width > GetMipmapWidth(level) || dy + height > GetMipmapHeight(level))
        {
            m->AddMessage("Error: Texture::SetSubPixels region is out of bounds");
            return;
        }
        // For type 2 the limit shrinks with the level: a depth of 16 leaves dz 0 to 3 at level 2.
        // A dz outside the limit is dropped without a message.
        const int layers = type == 3 ? 6 * size.z : (type == 4 || type == 5) ? size.z : type == 2 ? GetMipmapDepth(level) : 1;
        if (dz < 0 || dz >= layers) return;
        d->UploadRegion(*this, *pixmap, width, height, 1, dx, dy, dz, level);
    }

    bool RenderTexture::SetMipchain(std::vector<std::shared_ptr<Buffer>> levels)
    {
        Detail::Record(this, "RenderTexture::SetMipchain", levels);
        return true;
    }

    std::uint64_t RenderTexture::GetHandle()
    {
        auto* d = RenderingThreadManager::ActiveDevice();
        return d && texture ? d->GetHandle(*this) : 0;
    }

    std::shared_ptr<Pixmap> RenderTexture::GetPixels(int level, int face)
    {
        auto* d = RenderingThreadManager::ActiveDevice();
        // Unlike SetPixels, a bad level or face gives null without a message.
        if (!d || !texture || samples || level < 0 || level >= mipcount || face < 0 || face >= CountLayers()) return nullptr;
        return d->ReadTexture(*this, level, face);
    }

    void RenderTexture::CopyTo(const std::shared_ptr<RenderTexture>& destination, int sx, int sy, int sz, int width,
                               int height, int depth, int dx, int dy, int dz, int srclevel, int dstlevel)
    {
        auto* m = RenderingThreadManager::Instance();
        auto* d = RenderingThreadManager::ActiveDevice();
        if (!m || !d || !destination) return;
        if (destination->format != format)
        {
            m->AddMessage("Error: Texture copy formats are not the same");
            return;
        }
        // Faces count as layers along z, so a type 3 texture with size.z 1 has z 0 to 5 at any
        // level.
        auto zlimit = [](const RenderTexture& t, int level) {
            return (t.type == 3 || t.type == 5) ? 6 * t.size.z : t.GetMipmapDepth(level);
        };
        // The levels are tested after the sizes are taken from them. That works because the
        // GetMipmap methods accept any level: a negative one counts as 0 and the shift stops at
        // 30.
        const bool inside =
            sx >= 0 && sx + width <= GetMipmapWidth(srclevel) && sy >= 0 && sy + height <= GetMipmapHeight(srclevel) &&
            sz >= 0 && sz + depth <= zlimit(*this, srclevel) && dx >= 0 &&
            dx + width <= destination->GetMipmapWidth(dstlevel) && dy >= 0 &&
            dy + height <= destination->GetMipmapHeight(dstlevel) && dz >= 0 &&
            dz + depth <= zlimit(*destination, dstlevel) && srclevel >= 0 && srclevel < mipcount && dstlevel >= 0 &&
            dstlevel < destination->mipcount && width > 0 && height > 0 && depth > 0;
        if (!inside)
        {
            m->AddMessage("Error: Texture copy out of bounds");
            return;
        }
        d->CopyTexture(*this, *destination, sx, sy, sz, width, height, depth, dx, dy, dz, srclevel, dstlevel);
    }

    void RenderTexture::CopyTo(const std::shared_ptr<RenderTexture>& destination)
    {
        // Only the whole copy refuses its own texture; the region version has no such test.
        if (destination.get() == this)
        {
            if (auto* m = RenderingThreadManager::Instance()) m->AddMessage("Error: Texture cannot copy entire self");
            return;
        }
        // Copies level 0 alone, at the source's size, so a smaller destination ends in the out of
        // bounds message.
        CopyTo(destination, 0, 0, 0, size.x, size.y, (type == 3 || type == 5) ? 6 * size.z : size.z, 0, 0, 0, 0, 0);
    }

    void RenderTexture::RefreshMaterials()
    {
        // Without bindless handles the texture object carries the sampling state; with them the
        // handle changes, and the materials holding it take the new one.
        auto* d = RenderingThreadManager::ActiveDevice();
        if (d && texture && !samples) d->ApplyClampMode(*this);
        if (d && d->Caps().bindlesstextures) SendToMaterials(true);
    }

    // 100 wide gives 12 at level 3 and 1 from level 6 on. The shift is capped because shifting an
    // int by 32 or more is undefined.
    int RenderTexture::GetMipmapWidth(int level) const { return std::max(1, level <= 0 ? size.x : size.x >> std::min(level, 30)); }
    int RenderTexture::GetMipmapHeight(int level) const { return std::max(1, level <= 0 ? size.y : size.y >> std::min(level, 30)); }

    // Type 2 halves its depth like the other sides, while type 4 keeps all its layers at each
    // level. The rest give 1, cubes included, whose faces CountLayers counts.
    int RenderTexture::GetMipmapDepth(int level) const
    {
        if (type == 2) return std::max(1, level <= 0 ? size.z : size.z >> std::min(level, 30));
        if (type == 4) return size.z;
        return 1;
    }

    std::uint64_t RenderTexture::GetMipmapDataSize(int level) const
    {
        // The size is for one layer of a type 4 texture, but for all slices of a type 2 level.
        return GetImageDataSize(GetMipmapWidth(level), GetMipmapHeight(level), type == 4 ? 1 : GetMipmapDepth(level), format);
    }

    int RenderTexture::CountLayers() const
    {
        if (type == 3 || type == 5) return 6 * std::max(1, size.z);
        if (type == 2 || type == 4) return std::max(1, size.z);
        return 1;
    }
}
