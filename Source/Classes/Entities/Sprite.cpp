// Sprites: the rectangle and text forms, their shared materials, view mode, picking, bounds,
// copies and the scene entry.
#include "Entities/Sprite.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

#include "Assets/Asset.h"
#include "Core/ModuleState.h"
#include "Entities/EntitySlab.h"
#include "Files/Console.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/PickInfo.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Math/MathFunctions.h"
#include "Math/TransformFunctions.h"
#include "Physics/Collider.h"
#include "Physics/CollisionTypes.h"
#include "Render/CullingNodeLink.h"
#include "Render/RenderMesh.h"
#include "Render/RenderModel.h"
#include "Render/RenderingThreadManager.h"
#include "Window/Window.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        using lumetra::table;
        using MaterialMap = std::map<std::weak_ptr<Texture>, std::weak_ptr<Material>, std::owner_less<std::weak_ptr<Texture>>>;

        // What every sprite shares: the unlit family, the default material, and the materials of
        // images and glyph atlases, held weakly while sprites use them.
        struct SpriteState
        {
            // Held strongly, so the family stays loaded even while no sprite exists, unlike the
            // materials below.
            std::shared_ptr<ShaderFamily> unlit;
            std::weak_ptr<Material> defaultmaterial;
            // Keys compare by ownership, not by address. An entry keeps its place in the order
            // after its texture is gone, and a new texture at the same address does not match the
            // old entry.
            MaterialMap images;
            MaterialMap atlases;
        };
        SpriteState& State() { return *Core::ModuleState<SpriteState>(); }

        const Vec3 SpriteNormal{0.0f, 0.0f, -1.0f};

        std::shared_ptr<ShaderFamily> UnlitFamily()
        {
            auto& s = State();
            // Loaded at first use. If the load gives null, the next call tries again.
            if (!s.unlit) s.unlit = LoadShaderFamily(WString("Shaders/unlit.fam"), 0);
            return s.unlit;
        }

        // Sprites without a material of their own share this one, so a change made to it shows on
        // all of them. It goes away with its last user and is made again on the next request.
        std::shared_ptr<Material> DefaultSpriteMaterial()
        {
            auto& s = State();
            if (auto live = s.defaultmaterial.lock()) return live;
            auto m = CreateMaterial();
            if (!m) return nullptr;
            m->SetShaderFamily(UnlitFamily());
            m->SetShadow(false);
            s.defaultmaterial = m;
            return m;
        }

        // The material of an image or an atlas from its map, made when none lives.
        std::shared_ptr<Material> TextureMaterial(MaterialMap& map, const std::shared_ptr<Texture>& texture, bool transparent)
        {
            if (auto it = map.find(texture); it != map.end())
            {
                // An entry whose material has expired falls through and is overwritten at the end
                // with the new one.
                if (auto live = it->second.lock()) return live;
            }
            // Entries of dead textures are cleared only when a new material is made, so a lookup
            // that succeeds does not pay for the sweep. The iterator comes from erase because the
            // erased one is no longer valid.
            for (auto it = map.begin(); it != map.end();) it = it->first.expired() ? map.erase(it) : std::next(it);
            auto m = CreateMaterial();
            if (!m) return nullptr;
            m->SetTexture(texture, 0);
            m->SetShaderFamily(UnlitFamily());
            // Applies only to a material made here; one found alive in the map is returned as it
            // is, whatever was asked for.
            if (transparent) m->SetTransparent(true);
            m->SetShadow(false);
            map[texture] = m;
            return m;
        }

        void QueueModel(const std::shared_ptr<Render::RenderModel>& node, std::function<void(Render::RenderModel&)> call)
        {
            // Without a node or a rendering manager the call is dropped. Otherwise the command
            // holds the node by shared pointer, so the node outlives a sprite deleted before the
            // command runs.
            if (!node) return;
            auto* m = Render::RenderingThreadManager::Instance();
            if (!m) return;
            m->AddCommand([node, call = std::move(call)] { call(*node); });
        }

        void AddRectangle(Mesh& mesh, float w, float h)
        {
            // The corners run bottom left, bottom right, top right, top left around the origin: a
            // 4 by 2 sprite spans (-2, -1) to (2, 1). SetSize rewrites the vertices by these
            // indexes, so the order must stay the same in both. The texture's v is 1 at the bottom
            // and 0 at the top.
            mesh.AddVertex(Vec3(-w / 2, -h / 2, 0.0f), SpriteNormal, Vec2(0.0f, 1.0f), 1.0f);
            mesh.AddVertex(Vec3(w / 2, -h / 2, 0.0f), SpriteNormal, Vec2(1.0f, 1.0f), 1.0f);
            mesh.AddVertex(Vec3(w / 2, h / 2, 0.0f), SpriteNormal, Vec2(1.0f, 0.0f), 1.0f);
            mesh.AddVertex(Vec3(-w / 2, h / 2, 0.0f), SpriteNormal, Vec2(0.0f, 0.0f), 1.0f);
            // The two triangles share the diagonal from corner 0 to corner 2 and wind the same
            // way, matching the normal along negative z.
            mesh.AddPrimitive(2u, 1u, 0u, std::uint8_t(15));
            mesh.AddPrimitive(0u, 3u, 2u, std::uint8_t(15));
        }

        // The glyph quads of a text at a size into an empty mesh; false without an atlas.
        bool LayOutText(Mesh& mesh, Font& font, const WString& text, int size, int alignment, float spacing)
        {
            if (!font.GetTexture(size)) return false;
            // There is one line from the start, so text without a line break gives one line and
            // "a\nb" gives two.
            std::vector<WString> lines(1);
            for (char16_t c : text)
            {
                if (c == u'\n') lines.emplace_back();
                else lines.back().push_back(c);
            }
            const float H = font.GetHeight(size), s = spacing;
            // Shifts the whole block vertically for the alignment; it is rounded so that the
            // glyphs stay on whole units.
            const int roy = Round(SpriteTextOffsetY(H, int(lines.size()), s, alignment));
            std::vector<int> offsets(lines.size(), 0);
            if (alignment & (TEXT_RIGHT | TEXT_CENTER))
                for (std::size_t k = 0; k < lines.size(); ++k)
                {
                    const float width = float(font.GetTextWidth(lines[k], size));
                    offsets[k] = Round((alignment & TEXT_RIGHT) ? -width : -width * 0.5f);
                }
            // The space stands in for characters the font lacks. Only when the space is missing
            // too is the error printed and the character skipped.
            const Glyph* space = font.FindGlyph(U' ', size);
            float x = 0.0f;
            std::size_t l = 0;
            // By code point: a surrogate pair is one character.
            for (std::size_t i = 0; i < text.size();)
            {
                // NextCodePoint moves i past the character. The loop header has no step of its
                // own, so this call must come before each continue.
                const char32_t c = NextCodePoint(text, i);
                if (c == U'\n')
                {
                    // Line breaks are counted just as in the split above, which keeps l within
                    // offsets.
                    ++l;
                    x = 0.0f;
                    continue;
                }
                const Glyph* g = font.FindGlyph(c, size);
                if (!g) g = space;
                if (!g)
                {
                    Print(u"Error: Font is missing character " + WString(static_cast<unsigned long>(c)) + u".");
                    continue;
                }
                // The glyph's bottom edge. With H 20, s 1.5 and top alignment, roy is 10 and the
                // first baseline lies at 10 - 30 = -20; the second is 30 lower at -50. A glyph
                // with bearingy 15 and height 18 then reaches from -23 up to -5 on the first line.
                const float y0 = float(Round(float(g->bearingy - g->height) - float(l) * H * s + float(roy) - H * s));
                const float x0 = float(Round(x + float(g->bearingx)) + offsets[l]);
                const float x1 = x0 + float(g->width), y1 = y0 + float(g->height);
                // The first corner's index is the base of this quad's two triangles, so the four
                // vertices must be added one after another. SetText relies on each drawn glyph
                // taking exactly four.
                const std::uint32_t k = mesh.AddVertex(Vec3(x0, y0, 0.0f), SpriteNormal, Vec2(g->left, g->bottom), 1.0f);
                mesh.AddVertex(Vec3(x1, y0, 0.0f), SpriteNormal, Vec2(g->right, g->bottom), 1.0f);
                mesh.AddVertex(Vec3(x1, y1, 0.0f), SpriteNormal, Vec2(g->right, g->top), 1.0f);
                mesh.AddVertex(Vec3(x0, y1, 0.0f), SpriteNormal, Vec2(g->left, g->top), 1.0f);
                mesh.AddPrimitive(k, k + 2, k + 1, std::uint8_t(15));
                mesh.AddPrimitive(k + 3, k + 2, k, std::uint8_t(15));
                // The pen carries on from the rounded glyph position. From 10.4 with a bearing of
                // 2, the glyph lands at 12 and the pen continues from 10 plus the advance, so
                // spacing follows what is drawn.
                x = float(Round(x + float(g->bearingx)) - g->bearingx + g->advance);
            }
            return true;
        }

        // A text mesh with the atlas's shared material; null without an atlas.
        std::shared_ptr<Mesh> TextMesh(const std::shared_ptr<Font>& font, const WString& text, int size, int alignment,
                                       float spacing)
        {
            if (!font) return nullptr;
            auto atlas = font->GetTexture(size);
            // The atlas also serves as the key of the shared material, so texts using the same
            // atlas get the same material while it lives.
            if (!atlas) return nullptr;
            auto mesh = CreateMesh(MESH_TRIANGLES);
            if (!mesh) return nullptr;
            mesh->SetMaterial(TextureMaterial(State().atlases, atlas, true), 0);
            if (!LayOutText(*mesh, *font, text, size, alignment, spacing)) return nullptr;
            mesh->UpdateBounds();
            return mesh;
        }

        // Null stands for an absent key as well as for a value that is not an object, so Load can
        // treat both as "not given".
        const table* Member(const table& object, const char* key)
        {
            if (!object.is_object() || !object.map) return nullptr;
            auto it = object.map->find(lumetra::tablekey(std::string(key)));
            return it == object.map->end() ? nullptr : &it->second;
        }
        const table* Element(const table& array, std::int64_t i)
        {
            if (!array.is_object() || !array.map) return nullptr;
            auto it = array.map->find(lumetra::tablekey(i));
            return it == array.map->end() ? nullptr : &it->second;
        }
        // A number, or a boolean as 0 or 1; false for anything else.
        bool NumberOf(const table* v, double& out)
        {
            // On false, out keeps its earlier value; callers use it only after a true result.
            if (!v) return false;
            if (v->is_float()) out = v->number;
            else if (v->is_integer()) out = double(v->integer);
            else if (v->is_boolean()) out = v->boolean ? 1.0 : 0.0;
            else return false;
            return true;
        }
        std::string Utf8(const WString& s) { return std::string(s.ToUtf8String()); }
    }

    // The offset is added to each line's baseline in LayOutText. For H 20, three lines and s 1.5,
    // bottom gives 90, which puts the last baseline at 0; middle gives 45; top gives 10, which
    // leaves the first baseline at -H whatever the spacing. Bottom wins over middle when both
    // flags are set.
    float SpriteTextOffsetY(float H, int lines, float s, int alignment)
    {
        const float n = float(lines);
        if (alignment & TEXT_BOTTOM) return H * n * s;
        if (alignment & TEXT_MIDDLE) return lines == 1 ? float(Round(H * 0.5f)) : float(Round(H * n * s)) * 0.5f;
        return H * s - H;
    }

    // The size and mesh members are tied to the values behind them, so ImageSprite can reach
    // through mesh what CreateSprite stored in meshvalue.
    Sprite::Sprite() : size(sizevalue), mesh(meshvalue)
    {
        selfrenderable = true;
        renderablecount = 1;
        auto node = std::make_shared<Render::RenderModel>();
        // Direct writes: nothing else sees the mirror yet.
        node->sprite = true;
        // The count of one is kept in three places, the entity, its render node and the culling
        // node, and they have to agree.
        node->renderableCount = 1;
        if (node->cullingNode) node->cullingNode->SetRenderableCount(1);
        rendernode = std::move(node);
    }

    Sprite::~Sprite()
    {
        meshvalue.reset();
        fontvalue.reset();
    }

    std::shared_ptr<Render::RenderModel> Sprite::GetRenderModel() const
    {
        // The static cast rests on the constructor, which puts a RenderModel into rendernode.
        return std::static_pointer_cast<Render::RenderModel>(rendernode);
    }

    // The mesh must be set before this call: it is attached to the render model here, and a sprite
    // without one joins with nothing to draw.
    void Sprite::JoinWorld(const std::shared_ptr<World>& w, bool listed, bool clear)
    {
        if (listed)
            AddToWorld(w, rendernode);
        else
        {
            world = w;
            if (w && rendernode)
            {
                // The render world is fetched now and captured, so the command does not reach back
                // into the World when it runs.
                auto rworld = w->renderworld;
                QueueRender([rworld](Render::RenderNode& n) { n.SetWorld(rworld); });
            }
        }
        auto model = GetRenderModel();
        // Queued before AddMesh. In the opposite order the clear would remove the mesh just
        // attached.
        if (clear) QueueModel(model, [](Render::RenderModel& m) { m.Clear(); });
        if (meshvalue)
            QueueModel(model, [rm = meshvalue->GetRenderMesh()](Render::RenderModel& m) { m.AddMesh(rm, 0); });
    }

    std::shared_ptr<Sprite> CreateSprite(const std::shared_ptr<World>& world, float width, float height)
    {
        auto sprite = MakeEntity<Sprite>();
        sprite->sizevalue = Vec2(width, height);
        sprite->meshvalue = CreateMesh(MESH_TRIANGLES);
        // Fails before JoinWorld, so the world does not receive a sprite without geometry.
        if (!sprite->meshvalue) return nullptr;
        Mesh& mesh = *sprite->meshvalue;
        AddRectangle(mesh, width, height);
        mesh.UpdateTangents();
        mesh.UpdateBounds();
        mesh.SetMaterial(DefaultSpriteMaterial(), 0);
        // The upload is queued before JoinWorld attaches the mesh to the render model. The
        // transform, the bounds and the octree follow once the sprite belongs to its world.
        mesh.QueueUpload();
        sprite->JoinWorld(world, true, false);
        sprite->UpdateTransform();
        sprite->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
        sprite->UpdateOctree(false);
        return sprite;
    }

    std::shared_ptr<Sprite> CreateSprite(const std::shared_ptr<World>& world, std::shared_ptr<Font> font, const WString& text,
                                         int size, int alignment, float linespacing)
    {
        // The text is laid out before the entity exists, so a missing font or atlas returns null
        // and leaves nothing to undo.
        auto mesh = TextMesh(font, text, size, alignment, linespacing);
        if (!mesh) return nullptr;
        auto sprite = MakeEntity<Sprite>();
        sprite->meshvalue = std::move(mesh);
        // Text, alignment, spacing, size and font are all kept because SetText and Save need them
        // to lay the text out again.
        sprite->textvalue = text;
        sprite->alignment = alignment;
        sprite->linespacing = linespacing;
        sprite->fontsize = size;
        sprite->fontvalue = std::move(font);
        sprite->meshvalue->QueueUpload();
        sprite->JoinWorld(world, true, false);
        sprite->UpdateTransform();
        sprite->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
        sprite->UpdateOctree(false);
        return sprite;
    }

    namespace
    {
        std::shared_ptr<Sprite> ImageSprite(const std::shared_ptr<World>& world, const std::shared_ptr<Texture>& texture)
        {
            if (!texture) return nullptr;
            // One unit per texel: an image of 128 by 64 gives a sprite 128 wide and 64 high.
            auto sprite = CreateSprite(world, float(texture->size.x), float(texture->size.y));
            // Replaces the default material on this sprite's mesh with the one shared by all
            // sprites of the same image. It is made without transparency, unlike the one for a
            // glyph atlas.
            if (sprite && sprite->mesh) sprite->mesh->SetMaterial(TextureMaterial(State().images, texture, false), 0);
            return sprite;
        }
    }

    std::shared_ptr<Sprite> LoadSprite(const std::shared_ptr<World>& world, const WString& path, int flags)
    {
        return ImageSprite(world, LoadTexture(path, flags));
    }

    std::shared_ptr<Sprite> LoadSprite(const std::shared_ptr<World>& world, std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return nullptr;
        return ImageSprite(world, LoadTexture(std::move(stream), flags));
    }

    void Sprite::SetSize(float width, float height)
    {
        // A text sprite, or a bare one, has no rectangle to reshape.
        if (fontvalue || !meshvalue || meshvalue->CountVertices() < 4) return;
        sizevalue = Vec2(width, height);
        const float w = width / 2, h = height / 2;
        // Only positions change, in the corner order of AddRectangle; texture coordinates and
        // triangles stay, so the image stretches to the new size.
        meshvalue->SetVertexPosition(0, -w, -h, 0.0f);
        meshvalue->SetVertexPosition(1, w, -h, 0.0f);
        meshvalue->SetVertexPosition(2, w, h, 0.0f);
        meshvalue->SetVertexPosition(3, -w, h, 0.0f);
        meshvalue->QueueUpload();
    }

    void Sprite::SetViewMode(SpriteViewMode mode)
    {
        if (mode == viewmode) return;
        viewmode = mode;
        // The value is cast straight to the renderer's enum, so the two enums must keep the same
        // numbering.
        QueueRender([mode](Render::RenderNode& n) { n.SetSpriteViewMode(Render::SpriteViewMode(mode)); });
    }

    void Sprite::SetMaterial(std::shared_ptr<Material> material, bool recursive)
    {
        // The mesh takes its own reference first, because the next line moves the argument away.
        // GetMaterial reads the mesh's material, so this is the one it reports.
        if (meshvalue) meshvalue->SetMaterial(material, 0);
        Entity::SetMaterial(std::move(material), recursive);
    }

    std::shared_ptr<Material> Sprite::GetMaterial() { return meshvalue ? meshvalue->GetMaterial(0) : nullptr; }

    void Sprite::SetText(const WString& newtext)
    {
        // A sprite without a font is a rectangle and ignores the call.
        if (newtext == textvalue || !fontvalue) return;
        // The new text is laid out in full before anything changes; if that fails, the old text
        // and mesh remain.
        auto laid = TextMesh(fontvalue, newtext, fontsize, alignment, linespacing);
        if (!laid) return;
        // Only a text with more glyph quads than the mesh can hold gets a new mesh, and then the
        // render model must be cleared and given that mesh. Otherwise the mesh is reused and the
        // model keeps pointing at it.
        if (!meshvalue || laid->CountVertices() > meshvalue->CountVertices())
        {
            meshvalue = laid;
            meshvalue->QueueUpload();
            auto model = GetRenderModel();
            QueueModel(model, [](Render::RenderModel& m) { m.Clear(); });
            QueueModel(model, [rm = meshvalue->GetRenderMesh()](Render::RenderModel& m) { m.AddMesh(rm, 0); });
        }
        else
        {
            // The new quads over the first vertices; the rest collapse to the origin.
            meshvalue->SetMaterial(laid->GetMaterial(0), 0);
            std::vector<Vertex> vertices = meshvalue->vertices;
            std::copy(laid->vertices.begin(), laid->vertices.end(), vertices.begin());
            // Each glyph has four vertices and the triangles stay as they are. Going from five
            // glyphs to three, vertices 0 to 11 take the new quads and 12 to 19 fall on one point,
            // so their triangles have no area. The mesh keeps its 20 vertices, and a later text of
            // five glyphs fits again.
            for (std::size_t v = laid->vertices.size(); v < vertices.size(); ++v) vertices[v].position = Vec3(0.0f, 0.0f, 0.0f);
            meshvalue->ModifyVertices(vertices);
            meshvalue->QueueUpload();
            // A collider made from the old vertices would no longer match the new quads.
            meshvalue->ReleaseCollider();
        }
        textvalue = newtext;
        InvalidateBounds();
        // The mesh's bounds come first, since the sprite's UpdateBounds derives its box from them.
        meshvalue->UpdateBounds();
        UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
        UpdateOctree(false);
    }

    void Sprite::UpdateBounds(int kinds)
    {
        if ((kinds & BOUNDS_LOCAL) && meshvalue)
        {
            Aabb box = meshvalue->GetBounds();
            // The box becomes a cube around the sprite's origin: a radius of 5 gives -5 to 5 on
            // each axis. Its extent does not depend on the direction the sprite faces, which
            // matters because the view mode decides that at render time.
            const float r = box.radius;
            box.min = Vec3(-r, -r, -r);
            box.max = Vec3(r, r, r);
            // Merged after the cube is set, otherwise assigning min and max would discard the
            // collider's share. Update follows because both corners were written directly.
            if (colliderref) box.Merge(colliderref->GetBounds());
            box.Update();
            localbounds = box;
            QueueBounds(box, 2);
        }
        else if (kinds & BOUNDS_LOCAL)
            Entity::UpdateBounds(BOUNDS_LOCAL);
        // The local bit is masked out so that Entity does not replace the box computed above.
        if (kinds & ~BOUNDS_LOCAL) Entity::UpdateBounds(kinds & ~BOUNDS_LOCAL);
    }

    bool Sprite::Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest, const PickFilter& filter,
                      const std::shared_ptr<Object>& extra, bool recursive)
    {
        auto self = std::static_pointer_cast<Entity>(SharedFromThis());
        // A rejection by the filter ends the pick for the whole branch: Entity::Pick is not
        // reached.
        if (filter && !filter(self, extra)) return false;
        // A sprite with no positive collision type can be picked at once. Otherwise the world's
        // response of that type to itself must be 1, and a sprite whose world is gone does not
        // qualify.
        bool eligible = collisiontype <= 0;
        if (!eligible)
            if (auto w = world.lock()) eligible = w->GetCollisionResponse(collisiontype, collisiontype) == 1;
        if (eligible && pickmode == PICK_MESH && meshvalue)
        {
            const Mat4 m = GetMatrix(true);
            // The line is taken into the sprite's space, where the mesh's vertices and bounds are.
            const Vec3 a = TransformPoint(p0, Mat4(), m);
            const Vec3 b = TransformPoint(p1, Mat4(), m);
            Vec3 r(0.0f, 0.0f, 0.0f);
            if (radius != 0.0f)
            {
                const Vec3 s = m.GetScale();
                // The radius becomes one value per axis: radius 1 under a scale of (2, 4, 1) gives
                // (0.5, 0.25, 1). A zero radius skips the division.
                r = Vec3(radius / s.x, radius / s.y, radius / s.z);
            }
            auto material = meshvalue->GetMaterial(0);
            // A material can switch picking off. The box test then spares the triangle test for
            // lines that miss, using the largest of the three radii so that it does not reject a
            // line the mesh test could still hit.
            if (!(material && !material->GetPickMode()) &&
                meshvalue->GetBounds().IntersectsLine(a, b, std::max({r.x, r.y, r.z})) &&
                meshvalue->Pick(a, b, result, r, closest))
            {
                result.entity = self;
                result.mesh = meshvalue;
                result.hitmatrix = m;
                result.success = true;
                // The mesh reported the hit in the sprite's space; position and normal go back to
                // world space before anyone else reads them.
                result.position = TransformPoint(result.position, m, Mat4());
                result.normal = TransformNormal(result.normal, m, Mat4());
                // The search goes on with the line cut off at this hit, so only something nearer
                // can replace the result. Its return value is not needed, as a hit is already
                // certain.
                if (closest) Entity::Pick(p0, result.position, result, radius, closest, nullptr, extra, recursive);
                return true;
            }
        }
        return Entity::Pick(p0, p1, result, radius, closest, filter, extra, recursive);
    }

    std::shared_ptr<Entity> Sprite::Duplicate(const std::shared_ptr<World>& w, bool copy, bool recursive, bool callstart)
    {
        // A copy gets its own mesh, an instance shares this one. Resizing an instance, changing
        // its material or giving it a text that fits the mesh therefore shows on the other holders
        // too.
        auto s = MakeEntity<Sprite>();
        // A bare sprite gives an empty one.
        if (meshvalue) s->meshvalue = copy ? meshvalue->Copy() : meshvalue;
        s->alignment = alignment;
        s->linespacing = linespacing;
        s->fontsize = fontsize;
        // Joins after the mesh is set, so the mesh gets attached, and asks for the model to be
        // cleared first.
        s->JoinWorld(w, true, true);
        CopyTo(s, copy);
        s->textvalue = textvalue;
        s->fontvalue = fontvalue;
        // The view mode and the size go with the copy.
        s->sizevalue = sizevalue;
        // Goes through the setter so that the copy's render node learns the mode as well;
        // assigning viewmode alone would leave the renderer on the default.
        s->SetViewMode(viewmode);
        s->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
        s->UpdateTransform();
        s->UpdateOctree(false);
        // The children go with it, as with every other kind.
        return FinishCopy(s, copy, recursive, callstart);
    }

    std::shared_ptr<Entity> Sprite::Copy(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        return Duplicate(w, true, recursive, callstart);
    }

    std::shared_ptr<Entity> Sprite::Instantiate(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        return Duplicate(w, false, recursive, callstart);
    }

    bool Sprite::Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                      std::shared_ptr<Object> extra)
    {
        if (!object.is_object()) object = table();
        // This reference points into object, so nothing may be added to object itself until the
        // sprite's keys are written. An existing "sprite" object is kept and its keys are
        // overwritten.
        table& s = object["sprite"];
        if (!s.is_object()) s = table();
        s["viewmode"] = table(int(viewmode));
        table dims;
        dims.push_back(table(double(sizevalue.x)));
        dims.push_back(table(double(sizevalue.y)));
        s["size"] = dims;
        // Font, material and package paths are stored relative to the current directory.
        const WString dir = CurrentDir();
        if (!textvalue.empty()) s["text"] = table(Utf8(textvalue));
        // What a text sprite is laid out again from.
        if (fontvalue)
        {
            // A font without a path cannot be named in the file, and Load lays out text only when
            // both "text" and "font" are present.
            if (!fontvalue->GetPath().empty()) s["font"] = table(Utf8(RelativePath(fontvalue->GetPath(), dir)));
            s["fontsize"] = table(fontsize);
            s["alignment"] = table(alignment);
            s["linespacing"] = table(double(linespacing));
        }
        // Only a material that came from a file is recorded; one made in memory has no path to
        // load it by.
        if (auto material = GetMaterial(); material && !material->GetPath().empty())
        {
            table& m = s["material"];
            // Starts from an empty table so that a "package" left over from an earlier save does
            // not stay beside the new path.
            m = table();
            m["path"] = table(Utf8(RelativePath(material->GetPath(), dir)));
            if (!material->GetPackagePath().empty()) m["package"] = table(Utf8(RelativePath(material->GetPackagePath(), dir)));
        }
        return Entity::Save(object, std::move(side), std::move(scene), flags, std::move(extra));
    }

    bool Sprite::Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                      std::shared_ptr<Object> extra)
    {
        // Entity::Load gets the same stream and may move it, so the place is noted first and
        // restored afterwards.
        const std::uint64_t at = side ? side->GetPosition() : 0;
        if (!Entity::Load(object, side, std::move(scene), flags, std::move(extra))) return false;
        if (side) side->Seek(at);
        const table* s = Member(object, "sprite");
        // Without a "sprite" object the entity's own keys are enough. A prefab member keeps the
        // sprite settings it already has.
        if (!s || !s->is_object() || prefabmember) return true;

        // A text sprite: the text laid out again with its font.
        const table* text = Member(*s, "text");
        const table* fontpath = Member(*s, "font");
        if (text && text->is_string() && fontpath && fontpath->is_string())
        {
            // Scratch for the three reads below. A key that is missing or not numeric gives size
            // 12, alignment 0 and spacing 1.5.
            double number = 0.0;
            const int size = NumberOf(Member(*s, "fontsize"), number) ? int(number) : 12;
            const int align = NumberOf(Member(*s, "alignment"), number) ? int(number) : 0;
            const float spacing = NumberOf(Member(*s, "linespacing"), number) ? float(number) : 1.5f;
            auto font = LoadFont(WString(fontpath->text));
            if (!font)
                Print("Error: Failed to load sprite font \"" + fontpath->text + "\"");
            else if (auto laid = TextMesh(font, WString(text->text), size, align, spacing))
            {
                // Nothing is taken over until the layout has succeeded, so a failed font or atlas
                // leaves the sprite's present mesh and text alone.
                meshvalue = laid;
                meshvalue->QueueUpload();
                textvalue = WString(text->text);
                fontvalue = std::move(font);
                fontsize = size;
                alignment = align;
                linespacing = spacing;
                // A text sprite has no rectangle. Because fontvalue is now set, the "size" read
                // next is turned away by SetSize and this zero stays.
                sizevalue = Vec2(0.0f, 0.0f);
                auto model = GetRenderModel();
                QueueModel(model, [](Render::RenderModel& m) { m.Clear(); });
                QueueModel(model, [rm = meshvalue->GetRenderMesh()](Render::RenderModel& m) { m.AddMesh(rm, 0); });
                UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
                UpdateOctree(false);
            }
        }
        if (const table* dims = Member(*s, "size"); dims && dims->is_object() && dims->map && dims->size() > 1)
        {
            double w = 0.0, h = 0.0;
            // Both numbers must be readable before either is used, so a bad entry does not change
            // one side alone.
            if (!NumberOf(Element(*dims, 0), w) || !NumberOf(Element(*dims, 1), h))
                Print("Error: Sprite size must be two numbers");
            else
                SetSize(float(w), float(h));
        }
        if (const table* mode = Member(*s, "viewmode"); mode && mode->is_number())
        {
            // A file's number is checked before the renderer sees it.
            const double m = mode->is_integer() ? double(mode->integer) : std::trunc(mode->number);
            // A fraction was cut off first, so 1.9 counts as 1. NaN fails both comparisons and
            // ends up in the error message.
            if (m >= double(SPRITEVIEW_DEFAULT) && m <= double(SPRITEVIEW_ZROTATION))
                SetViewMode(SpriteViewMode(int(m)));
            else
            {
                std::ostringstream text;
                text << "Error: Sprite view mode " << m << " is not one of the SPRITEVIEW_ values";
                Print(text.str());
            }
        }
        // Read last because the text branch above may have replaced the mesh, which comes with the
        // atlas's material; a material set earlier would be lost.
        if (const table* m = Member(*s, "material"); m && m->is_object())
        {
            const table* path = Member(*m, "path");
            if (path && path->is_string())
            {
                std::shared_ptr<Material> material;
                const table* package = Member(*m, "package");
                if (package && package->is_string())
                {
                    // With a package given, the path names a file inside it. If the package or the
                    // file cannot be opened there is no attempt to load the path from disk.
                    if (auto pak = LoadPackage(WString(package->text), 0))
                        if (auto stream = pak->ReadFile(WString(path->text))) material = LoadMaterial(stream, 0);
                }
                else
                    material = LoadMaterial(WString(path->text));
                // Set on this mesh alone, not through SetMaterial, so the entity's children are
                // untouched. A material that failed to load leaves the current one in place.
                if (material && meshvalue) meshvalue->SetMaterial(material, 0);
            }
        }
        // A bad font, size, view mode or material costs only that setting; the sprite itself still
        // counts as loaded.
        return true;
    }
}
