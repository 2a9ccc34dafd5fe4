// The tiles of a widget in a 3D interface: one per drawing block, made, refitted and placed
// from the blocks, with materials shared through the interface's cache, and their drawing order.
#include <algorithm>

#include "GUI/Interface.h"
#include "GUI/InterfaceCamera.h"
#include "GUI/Widget.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/Tile.h"
#include "Math/MathFunctions.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        // Holds each channel to 0 to 1: 1.5 becomes 1 and -0.2 becomes 0.
        Vec4 Clamped(const Vec4& c)
        {
            auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
            return Vec4(unit(c.x), unit(c.y), unit(c.z), unit(c.w));
        }

        // The texture a rectangle block draws: its pixmap's for the block's filter, taken once.
        const std::shared_ptr<Texture>& BlockTexture(WidgetBlock& b)
        {
            if (b.pixmap && !b.texture) b.texture = b.pixmap->GetTexture(b.filter);
            return b.texture;
        }

        // A textured block counts as transparent even at full alpha. It looks at the texture
        // already taken, so BlockTexture must be called before it.
        bool Opaque(const WidgetBlock& b) { return b.color.w >= 1.0f && !b.texture; }
    }

    // Tiles and blocks are paired by index. An entry may be null, and there may be more tiles than
    // blocks.
    void Widget::SetTilesHidden(bool hide)
    {
        for (std::size_t i = 0; i < blockobjects.size(); ++i)
        {
            const auto& tile = blockobjects[i];
            if (!tile) continue;
            // Showing again leaves the tiles of hidden blocks, and of a widget clipped away, hidden.
            tile->SetHidden(hide || (i < blocks.size() && blocks[i].hidden) || cliprect.z == 0 || cliprect.w == 0);
        }
    }

    // Refreshes the blocks through Draw, then reuses, replaces or makes the tile at the same index
    // for each. Tiles are kept where they still fit, so an unchanged widget needs few new objects.
    void Widget::UpdateBlockObjects()
    {
        auto owner = GetInterface();
        std::size_t n = blocks.size();
        // The list grows to match the blocks, while surplus tiles are hidden first because the
        // early returns below may come before they are dropped.
        if (blockobjects.size() < n) blockobjects.resize(n);
        for (std::size_t i = n; i < blockobjects.size(); ++i)
            if (blockobjects[i]) blockobjects[i]->SetHidden(true);
        // The tiles were hidden when the clip became empty.
        if (cliprect.z == 0 || cliprect.w == 0) return;
        Draw(0, 0, extent.x, extent.y);
        if (GetHidden(true))
        {
            SetTilesHidden(true);
            return;
        }
        if (!owner || !owner->camera) return;
        // Draw may have changed the number of blocks, so the count is read again. Shrinking the
        // list releases the surplus tiles.
        n = blocks.size();
        blockobjects.resize(n);
        Interface& I = *owner;
        const std::shared_ptr<Camera> camera = I.camera->GetTileCamera();
        // A base size of 12 at font scale 1 and interface scale 1.5 gives 18 pixels.
        const int textsize = Round(I.basefontsize * fontscale * I.scale);
        const iVec2 at = GetPosition(true);

        for (std::size_t i = 0; i < n; ++i)
        {
            WidgetBlock& b = blocks[i];
            std::shared_ptr<Tile>& tile = blockobjects[i];
            // Polylines make no tile.
            if (b.hidden || !b.points.empty())
            {
                // The tile is hidden, not released, so it can serve again when the block returns.
                if (tile) tile->SetHidden(true);
                continue;
            }
            if (tile) tile->SetHidden(false);

            // A tile that no longer fits its block goes.
            if (tile)
            {
                // A font marks a text tile. Text tiles take new text and sizes in place, but a
                // rectangle's size and outline are fixed when it is made, so a change there needs
                // a new tile.
                const bool texttile = tile->GetFont() != nullptr;
                if (texttile ? !b.istext
                             : (b.istext || tile->GetSize().x != float(b.size.x) || tile->GetSize().y != float(b.size.y) ||
                                tile->GetOutline() != b.wireframe))
                    tile.reset();
            }
            if (tile && b.istext)
            {
                tile->SetTextLayout(textsize, b.textflags);
                tile->SetText(b.text);
                // Another pixel size draws from another atlas.
                auto material = tile->GetMaterial();
                // Materials come from a shared cache, so the tile is given another one; altering
                // its present material would change the other tiles using it.
                if (tile->GetAtlas() && (!material || material->GetTexture(0) != tile->GetAtlas()))
                    tile->SetMaterial(I.CachedMaterial(tile->GetAtlas(), true));
            }

            if (!tile)
            {
                if (b.istext)
                {
                    // Empty text gets no tile; the slot stays null and is tried again on the next
                    // update.
                    if (b.text.empty()) continue;
                    tile = CreateTile(camera, I.font, b.text, textsize, b.textflags, 1.5f);
                    if (!tile) continue;
                    tile->SetMaterial(I.CachedMaterial(tile->GetAtlas(), true));
                }
                else
                {
                    tile = CreateTile(camera, float(b.size.x), float(b.size.y), b.wireframe);
                    if (!tile) continue;
                    // Taking the texture first matters, as Opaque reads it in the next line.
                    const auto& texture = BlockTexture(b);
                    tile->SetMaterial(I.CachedMaterial(texture, !Opaque(b)));
                }
            }

            // Place, refit the material, colour and clip.
            iVec2 p = at;
            if (b.istext)
            {
                // Text is placed by its alignment point, not by its left top corner. Centred text
                // in a block 101 wide moves right by 50, as the half is cut off, while the
                // vertical middle goes through Round.
                if (b.textflags & TEXT_CENTER)
                    p.x += int(float(b.size.x) * 0.5f);
                else if (b.textflags & TEXT_RIGHT)
                    p.x += b.size.x;
                if (b.textflags & TEXT_MIDDLE)
                    p.y += Round(float(b.size.y) * 0.5f);
                else if (b.textflags & TEXT_BOTTOM)
                    p.y += b.size.y;
            }
            tile->SetPosition(Vec2(float(b.position.x + p.x), float(b.position.y + p.y)));
            if (!b.istext)
            {
                const auto& texture = BlockTexture(b);
                const bool transparent = !Opaque(b);
                auto material = tile->GetMaterial();
                // A change of alpha alone can need another material: an untextured block fading
                // from 1 to 0.5 moves from the opaque to the transparent one.
                if (!material || material->GetTexture(0) != texture || material->GetTransparent() != transparent)
                    tile->SetMaterial(I.CachedMaterial(texture, transparent));
            }
            const Vec4 colour = Clamped(b.color);
            const Vec4 current = tile->GetColor();
            // The colour is sent to the tile just when a channel differs.
            if (current.x != colour.x || current.y != colour.y || current.z != colour.z || current.w != colour.w)
                tile->SetColor(colour);
            // Block and clip are intersected in the widget's coordinates, and the global position
            // is added at the end. A block at x 10, 50 wide, under a clip from 0 to 40 shows 30
            // pixels from x 10.
            const int left = std::max(b.position.x, cliprect.x);
            const int top = std::max(b.position.y, cliprect.y);
            const int right = std::min(cliprect.x + cliprect.z, b.position.x + b.size.x);
            const int bottom = std::min(cliprect.y + cliprect.w, b.position.y + b.size.y);
            // Under one pixel nothing is left to show. The tile was unhidden at the top of the
            // loop, so it reappears by itself once the overlap returns.
            if (right - left < 1 || bottom - top < 1)
                tile->SetHidden(true);
            else
                tile->SetClipRegion(float(left + at.x), float(top + at.y), float(right - left), float(bottom - top));
        }
    }

    // Numbers the tiles from the interface's running counter, the widget's own before its
    // children's, so children get higher orders than their parent and later siblings higher than
    // earlier ones. This matches GetWidgetAtPoint, which tries the last child first.
    void Widget::UpdateRenderOrder(bool recursive)
    {
        auto owner = GetInterface();
        if (!owner) return;
        bool first = true;
        for (const auto& tile : blockobjects)
        {
            if (!tile) continue;
            const int k = int(++owner->renderorder);
            // The widget keeps the number of its first tile; without tiles the former value stays.
            if (first) renderorder = k;
            first = false;
            if (tile->GetOrder() != k) tile->SetOrder(k);
        }
        if (recursive)
            for (const auto& kid : children) kid->UpdateRenderOrder(true);
    }
}
