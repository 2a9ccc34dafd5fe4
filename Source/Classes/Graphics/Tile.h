// A flat element drawn over a camera's view in screen pixels: a filled rectangle, a one-pixel
// rectangle outline, or a block of text from a font's glyph atlas. The mesh lies in its own
// pixel space (x right, y up, content from y = 0 down to minus the height); the matrix places
// it on screen with y growing downward.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Math/Mat4.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"

struct lua_State;

namespace Korvelund
{
    class Camera;
    class Font;
    class Material;
    class Mesh;
    class Texture;
    namespace Render
    {
        class RenderMesh;
        class RenderMaterial;
    }

    class Tile : public Object
    {
    public:
        Tile();

        // Recomputes the matrix from the position, rotation, scale and handle.
        virtual void UpdateMatrix();
        // A new tile sharing this tile's mesh, with its size, colour, transform, clip region,
        // order, text settings, font and hidden flag (default material and handle).
        virtual std::shared_ptr<Tile> Instantiate(std::shared_ptr<Camera> camera);
        // Instantiate, with a copy of the mesh of its own.
        virtual std::shared_ptr<Tile> Copy(std::shared_ptr<Camera> camera);
        virtual void SetHidden(bool hidden);
        virtual bool GetHidden() const;
        // Any NaN component makes the whole region NaN: no clipping.
        virtual void SetClipRegion(float x, float y, float z, float w);
        virtual void SetClipRegion(const Vec4& region);
        virtual Vec4 GetClipRegion() const;
        virtual Vec3 GetPosition() const;
        virtual Vec2 GetScale() const;
        virtual Vec2 GetHandle() const;
        virtual float GetRotation() const;
        virtual Vec4 GetColor() const;
        virtual void SetOrder(int order);
        virtual int GetOrder() const;
        virtual void SetPosition(const Vec3& position);
        virtual void SetPosition(const Vec2& position);
        virtual void SetPosition(float x, float y, float z);
        // Degrees.
        virtual void SetRotation(float rotation);
        virtual void SetScale(const Vec2& scale);
        virtual void SetScale(float x, float y);
        virtual void SetColor(const Vec4& color);
        virtual void SetColor(float r, float g, float b, float a);
        virtual void SetMaterial(std::shared_ptr<Material> material);
        virtual std::shared_ptr<Material> GetMaterial() const;
        virtual void SetHandle(const Vec2& handle);
        virtual void SetHandle(float x, float y);
        // Centres the tile on its position.
        virtual void MidHandle();
        // Text tiles only: lays the text out again; a text with no more quads keeps the mesh
        // (the quads it no longer needs collapse), a longer one takes a new mesh.
        virtual void SetText(const WString& text);
        // Text tiles only: a new pixel size or alignment lays the text out again.
        virtual void SetTextLayout(int size, int alignment);

        const Mat4& GetMatrix() const { return matrix; }
        const std::shared_ptr<Mesh>& GetMesh() const { return mesh; }
        const std::shared_ptr<Font>& GetFont() const { return font; }
        // The glyph atlas a text tile draws from (null for other tiles).
        const std::shared_ptr<Texture>& GetAtlas() const { return atlas; }
        const WString& GetText() const { return text; }
        int GetFontSize() const { return fontsize; }
        int GetAlignment() const { return alignment; }
        // A rectangle tile made as an outline.
        bool GetOutline() const { return outline; }
        Vec2 GetSize() const { return size; }
        int GetSerial() const { return serial; }
        // The creation number a camera gives the tile it registers.
        void AssignSerial(int value) { serial = value; }

        // TileClass and CreateTile.
        static void BindClass(lua_State* L);

    private:
        // Lays the text out at the tile's size and alignment, keeping the mesh when it is big
        // enough.
        void Layout(const WString& value);

        Mat4 matrix;
        WString text;
        int alignment = 0;
        float spacing = 1.5f;
        int fontsize = 0;
        std::shared_ptr<Font> font;
        std::shared_ptr<Texture> atlas;
        std::shared_ptr<Mesh> mesh;
        int serial = 0;
        int order = 0;
        Vec3 position{0.0f, 0.0f, 0.0f};
        float rotation = 0.0f;
        Vec2 scale{1.0f, 1.0f};
        Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
        std::shared_ptr<Material> material;
        Vec2 size{0.0f, 0.0f};
        Vec2 handle{0.0f, 0.0f};
        Vec4 clipregion;
        bool hidden = false;
        bool outline = false;

        friend std::shared_ptr<Tile> CreateTile(std::shared_ptr<Camera> camera, float width, float height, bool outline);
        friend std::shared_ptr<Tile> CreateTile(std::shared_ptr<Camera> camera, std::shared_ptr<Font> font,
                                                const WString& text, int size, int alignment, float spacing);
    };

    // Rectangle form: filled, or four one-pixel strips along the edges.
    std::shared_ptr<Tile> CreateTile(std::shared_ptr<Camera> camera, float width, float height, bool outline = false);
    std::shared_ptr<Tile> CreateTile(std::shared_ptr<Camera> camera, const Vec2& size, bool outline = false);
    // Text form: one quad per drawn character from the font's atlas of the size; null without
    // a font or an atlas. Lines split at "\n"; alignment by the TEXT_ bits.
    std::shared_ptr<Tile> CreateTile(std::shared_ptr<Camera> camera, std::shared_ptr<Font> font, const WString& text,
                                     int size = 14, int alignment = 0, float spacing = 1.5f);

    // How CreateTile registers a tile with its camera (installed by the camera kind).
    using TileRegistrar = std::function<void(const std::shared_ptr<Camera>&, const std::shared_ptr<Tile>&)>;
    void SetTileRegistrar(TileRegistrar registrar);

    // The drawing order: lower order first, then lower position z, then lower serial.
    bool TileDrawsBefore(const Tile& a, const Tile& b);

    // What the rendering thread draws of one tile: the matrix with the colour in its fourth
    // column (i.w red, j.w green, k.w blue, t.w alpha), the counterparts of the mesh and the
    // material, and the clip region.
    struct TileDrawRecord
    {
        Mat4 matrix;
        std::shared_ptr<Render::RenderMesh> mesh;
        std::shared_ptr<Render::RenderMaterial> material;
        Vec4 clipregion;
    };

    // A camera's hand-over: drops the dead entries of its tile list, leaves the hidden tiles out
    // and gives one record per remaining tile in drawing order.
    std::vector<TileDrawRecord> BuildTileDrawRecords(std::vector<std::weak_ptr<Tile>>& tiles);
}
