// The flat entity: one mesh in the XY plane of its own space, a rectangle showing a material
// (usually an image) or a text cut out of a font's glyph atlas, turned toward the viewer by its
// view mode. Its render mirror is a Render::RenderModel with the sprite flag and one mesh.
#pragma once
#include <memory>

#include "Core/WString.h"
#include "Entities/Entity.h"
#include "Math/Vec2.h"

struct lua_State;

namespace Korvelund
{
    class Font;
    class Mesh;
    class Stream;
    class Texture;

    namespace Render
    {
        class RenderModel;
    }

    enum SpriteViewMode : int
    {
        SPRITEVIEW_DEFAULT = 0,
        SPRITEVIEW_BILLBOARD = 1,
        SPRITEVIEW_XROTATION = 2,
        SPRITEVIEW_YROTATION = 3,
        SPRITEVIEW_ZROTATION = 4
    };

    class Sprite : public Entity
    {
    public:
        // Renderable with a render mirror of its own; no mesh until a factory gives one (a bare
        // sprite answers as an empty one).
        Sprite();
        ~Sprite() override;

        // The mesh's slot 0, then the entity's.
        void SetMaterial(std::shared_ptr<Material> material, bool recursive = false) override;
        std::shared_ptr<Material> GetMaterial() override;
        // PICK_MESH: the mesh in local space (local radii per axis), then the children;
        // otherwise the entity's pick.
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest,
                  const PickFilter& filter, const std::shared_ptr<Object>& extra, bool recursive) override;
        // Local bounds: the cube of the mesh's radius around the origin (with the collider's box).
        void UpdateBounds(int kinds = BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE) override;
        // The "sprite" object: "viewmode", "size", the text sprite's "text", "font", "fontsize",
        // "alignment" and "linespacing", and the mesh material's "material" path.
        bool Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                  std::shared_ptr<Object> extra) override;
        // Reads back what Save wrote: a text sprite is laid out again from its text and font.
        bool Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                  std::shared_ptr<Object> extra) override;
        using Entity::Copy;
        using Entity::Instantiate;
        // A copy has a copy of the mesh, an instance shares it; both keep the view mode, the
        // size and the text settings, join the world's entity list and take the children.
        std::shared_ptr<Entity> Copy(const std::shared_ptr<World>& world, bool recursive = true, bool callstart = true) override;
        std::shared_ptr<Entity> Instantiate(const std::shared_ptr<World>& world, bool recursive = true,
                                            bool callstart = true) override;

        // Its own operations.
        // A text sprite ignores it; the bounds are not recomputed.
        virtual void SetSize(float width, float height);
        virtual Vec2 GetSize() const { return sizevalue; }
        // Queues the mode for the mirror only when it changes.
        virtual void SetViewMode(SpriteViewMode mode);
        virtual SpriteViewMode GetViewMode() const { return viewmode; }
        // Text sprites only: lays the text out again; a text with no more quads keeps the mesh.
        virtual void SetText(const WString& text);

        std::shared_ptr<Render::RenderModel> GetRenderModel() const;
        const WString& GetText() const { return textvalue; }
        const std::shared_ptr<Font>& GetFont() const { return fontvalue; }
        int GetFontSize() const { return fontsize; }
        int GetAlignment() const { return alignment; }
        float GetLineSpacing() const { return linespacing; }

        // "SpriteClass", Sprite, CreateSprite, LoadSprite and the SPRITEVIEW_ constants.
        static void BindClass(lua_State* L);

        // Read-only views.
        const Vec2& size;
        const std::shared_ptr<Mesh>& mesh;

    protected:
        friend std::shared_ptr<Sprite> CreateSprite(const std::shared_ptr<World>& world, float width, float height);
        friend std::shared_ptr<Sprite> CreateSprite(const std::shared_ptr<World>& world, std::shared_ptr<Font> font,
                                                    const WString& text, int size, int alignment, float linespacing);
        // Joins the world (its entity list when listed) and hands the mesh to the mirror at level 0.
        void JoinWorld(const std::shared_ptr<World>& world, bool listed, bool clear);
        // The copy or instance: shares or copies the mesh.
        std::shared_ptr<Entity> Duplicate(const std::shared_ptr<World>& world, bool copy, bool recursive, bool callstart);

        SpriteViewMode viewmode = SPRITEVIEW_DEFAULT;
        Vec2 sizevalue{0.0f, 0.0f};
        WString textvalue;
        int alignment = 0;
        float linespacing = 1.0f;
        int fontsize = 0;
        std::shared_ptr<Font> fontvalue;
        std::shared_ptr<Mesh> meshvalue;
    };

    // A rectangle of width by height centred on the origin with the shared default material.
    std::shared_ptr<Sprite> CreateSprite(const std::shared_ptr<World>& world, float width, float height);
    // A text sprite: one quad per character from the font's atlas of the size; null without a
    // font or an atlas. Lines split at "\n"; alignment by the TEXT_ bits.
    std::shared_ptr<Sprite> CreateSprite(const std::shared_ptr<World>& world, std::shared_ptr<Font> font, const WString& text,
                                         int size, int alignment = 0, float linespacing = 1.5f);
    // The vertical offset of a text sprite's block of lines, lines of height at a spacing.
    float SpriteTextOffsetY(float height, int lines, float spacing, int alignment);
    // A rectangle of the image's pixel size showing it; sprites of one image share its material.
    // Null when the image cannot be loaded.
    std::shared_ptr<Sprite> LoadSprite(const std::shared_ptr<World>& world, const WString& path, int flags = 0);
    std::shared_ptr<Sprite> LoadSprite(const std::shared_ptr<World>& world, std::shared_ptr<Stream> stream, int flags = 0);
}
