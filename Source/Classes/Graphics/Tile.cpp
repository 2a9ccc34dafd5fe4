/*
 * Builds the meshes of screen rectangles and text blocks, keeps the placement matrix in step with
 * the setters, and turns a camera's tile list into sorted draw records. The CreateTile forms fill
 * a fresh tile, call UpdateMatrix and only then pass it to Register, which hands it to the
 * callback installed through SetTileRegistrar. SetText and SetTextLayout go through Layout, which
 * builds a throwaway text tile and takes over its mesh or its vertices. BuildTileDrawRecords
 * copies matrix, colour and clip region by value, so a later change to those shows in the next set
 * of records.
 */
#include "Graphics/Tile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Files/Console.h"
#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Texture.h"
#include "Graphics/Vertex.h"
#include "Math/MathFunctions.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        // A function-local static is constructed on first use, so SetTileRegistrar works even when
        // called while other globals are still being initialised.
        TileRegistrar& Registrar()
        {
            static TileRegistrar registrar;
            return registrar;
        }

        void Register(const std::shared_ptr<Camera>& camera, const std::shared_ptr<Tile>& tile)
        {
            // A null camera is a normal case: Layout passes one to build a tile that no camera
            // will list. Without an installed callback the tile is still made and returned, just
            // not registered.
            if (camera && tile && Registrar()) Registrar()(camera, tile);
        }
    }

    void SetTileRegistrar(TileRegistrar registrar) { Registrar() = std::move(registrar); }

    namespace
    {
        // Marks a clip region as unset, since any real number could be a valid coordinate.
        constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
        const Vec3 TileNormal{0.0f, 0.0f, -1.0f};

        // Four corners from (x0, y0) clockwise on screen, texture corners (0, 0) to (0, 1), and
        // the two triangles over them.
        void AddQuad(Mesh& mesh, float x0, float y0, float x1, float y1)
        {
            const std::uint32_t k = mesh.AddVertex(Vec3(x0, y0, 0.0f), TileNormal, Vec2(0.0f, 0.0f), 1.0f);
            mesh.AddVertex(Vec3(x1, y0, 0.0f), TileNormal, Vec2(1.0f, 0.0f), 1.0f);
            mesh.AddVertex(Vec3(x1, y1, 0.0f), TileNormal, Vec2(1.0f, 1.0f), 1.0f);
            mesh.AddVertex(Vec3(x0, y1, 0.0f), TileNormal, Vec2(0.0f, 1.0f), 1.0f);
            mesh.AddPrimitive(k, k + 2, k + 1, std::uint8_t(15));
            mesh.AddPrimitive(k + 2, k + 3, k, std::uint8_t(15));
        }

        // The text split at line feeds (code units; a line feed never sits in a surrogate pair).
        std::vector<WString> Lines(const WString& text)
        {
            // Starts with one line, so the result is never empty: "" gives one empty line and
            // "a\n" gives "a" and an empty one. The size is the number of line feeds plus one,
            // which the line counter in the text layout relies on.
            std::vector<WString> lines(1);
            for (char16_t c : text)
            {
                if (c == u'\n') lines.emplace_back();
                else lines.back().push_back(c);
            }
            return lines;
        }

        // NaN compares unequal even to itself, so an unset region can be found by isnan but not by
        // ==.
        bool AnyNaN(const Vec4& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z) || std::isnan(v.w); }
    }

    // Starts without clipping. The matrix is not computed here, so code that fills the fields
    // directly must call UpdateMatrix afterwards.
    Tile::Tile() : clipregion(NaN, NaN, NaN, NaN) {}

    void Tile::UpdateMatrix()
    {
        // The factor turns degrees into radians.
        const float c = std::cos(rotation * 0.017453292f), s = std::sin(rotation * 0.017453292f);
        matrix.i = Vec4(c * scale.x, s * scale.x, 0.0f, 0.0f);
        // The minus sign flips the mesh's upward y into the screen's downward y: unrotated at
        // scale 1, the mesh point (0, -20) lands 20 pixels below the origin.
        matrix.j = Vec4(s * scale.y, -c * scale.y, 0.0f, 0.0f);
        matrix.k = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
        // The handle is turned and scaled before the position is added, and it is given in screen
        // direction, y down. position.z is left out on purpose of the matrix: it only takes part
        // in the drawing order.
        matrix.t = Vec4((c * handle.x - s * handle.y) * scale.x + position.x, (s * handle.x + c * handle.y) * scale.y + position.y,
                        0.0f, 1.0f);
    }

    std::shared_ptr<Tile> Tile::Instantiate(std::shared_ptr<Camera> camera)
    {
        auto tile = std::make_shared<Tile>();
        tile->mesh = mesh;
        tile->size = size;
        tile->color = color;
        tile->position = position;
        tile->rotation = rotation;
        tile->scale = scale;
        tile->clipregion = clipregion;
        tile->order = order;
        tile->text = text;
        tile->fontsize = fontsize;
        tile->alignment = alignment;
        tile->spacing = spacing;
        tile->font = font;
        tile->atlas = atlas;
        tile->hidden = hidden;
        tile->outline = outline;
        // The fields above were written past the setters, so the matrix has to be rebuilt before
        // the camera gets the tile.
        tile->UpdateMatrix();
        Register(camera, tile);
        return tile;
    }

    std::shared_ptr<Tile> Tile::Copy(std::shared_ptr<Camera> camera)
    {
        auto tile = Instantiate(std::move(camera));
        // With a mesh of its own, the copy can later have its vertices rewritten in place by
        // Layout without changing the source tile.
        if (mesh) tile->mesh = mesh->Copy();
        return tile;
    }

    void Tile::SetHidden(bool value) { hidden = value; }
    bool Tile::GetHidden() const { return hidden; }

    void Tile::SetClipRegion(float x, float y, float z, float w) { SetClipRegion(Vec4(x, y, z, w)); }

    void Tile::SetClipRegion(const Vec4& region) { clipregion = AnyNaN(region) ? Vec4(NaN, NaN, NaN, NaN) : region; }

    Vec4 Tile::GetClipRegion() const { return clipregion; }
    Vec3 Tile::GetPosition() const { return position; }
    Vec2 Tile::GetScale() const { return scale; }
    Vec2 Tile::GetHandle() const { return handle; }
    float Tile::GetRotation() const { return rotation; }
    Vec4 Tile::GetColor() const { return color; }
    void Tile::SetOrder(int value) { order = value; }
    int Tile::GetOrder() const { return order; }

    void Tile::SetPosition(const Vec3& value)
    {
        // Exact comparison is enough here: it only saves rebuilding the matrix when the same value
        // is set again.
        if (value.x == position.x && value.y == position.y && value.z == position.z) return;
        position = value;
        UpdateMatrix();
    }

    // Resets z to 0, so a tile given a depth through the three-component form loses its place in
    // the drawing order here.
    void Tile::SetPosition(const Vec2& value) { SetPosition(Vec3(value.x, value.y, 0.0f)); }
    void Tile::SetPosition(float x, float y, float z) { SetPosition(Vec3(x, y, z)); }

    void Tile::SetRotation(float value)
    {
        if (value == rotation) return;
        rotation = value;
        UpdateMatrix();
    }

    void Tile::SetScale(const Vec2& value)
    {
        if (value.x == scale.x && value.y == scale.y) return;
        scale = value;
        UpdateMatrix();
    }

    void Tile::SetScale(float x, float y) { SetScale(Vec2(x, y)); }
    void Tile::SetColor(const Vec4& value) { color = value; }
    void Tile::SetColor(float r, float g, float b, float a) { color = Vec4(r, g, b, a); }
    void Tile::SetMaterial(std::shared_ptr<Material> value) { material = std::move(value); }
    std::shared_ptr<Material> Tile::GetMaterial() const { return material; }

    void Tile::SetHandle(const Vec2& value)
    {
        if (value.x == handle.x && value.y == handle.y) return;
        handle = value;
        UpdateMatrix();
    }

    void Tile::SetHandle(float x, float y) { SetHandle(Vec2(x, y)); }
    // A 100 by 50 tile gets the handle (-50, -25), which at scale 1 and no rotation puts its mesh
    // centre (50, -25) on the position. The handle is worked out from the present size and does
    // not follow a later change of text.
    void Tile::MidHandle() { SetHandle(Vec2(-0.5f * size.x, -0.5f * size.y)); }

    void Tile::SetText(const WString& value)
    {
        // Rectangle tiles have no font, so the call does nothing for them.
        if (!font || value == text) return;
        Layout(value);
    }

    void Tile::SetTextLayout(int newsize, int newalignment)
    {
        if (!font || (newsize == fontsize && newalignment == alignment)) return;
        fontsize = newsize;
        alignment = newalignment;
        Layout(text);
    }

    void Tile::Layout(const WString& value)
    {
        // The null camera keeps this temporary tile from being registered. On failure the old
        // text, mesh and size stay as they are.
        auto laid = CreateTile(nullptr, font, value, fontsize, alignment, spacing);
        if (!laid) return;
        // Vertices serve as the measure of capacity, four per quad. The mesh kept by this path
        // never shrinks, so text that varies in length soon stops needing new meshes.
        if (!mesh || mesh->CountVertices() < laid->mesh->CountVertices())
            mesh = laid->mesh;
        else
        {
            mesh->SetMaterial(laid->mesh->GetMaterial(0), 0);
            // The new quads over the first vertices; the rest collapse to the origin.
            std::vector<Vertex> vertices = mesh->vertices;
            // The triangles need no change, because quad number q uses vertices 4q to 4q + 3 in
            // both meshes. Going from five quads to two copies 8 vertices and collapses the other
            // 12 into triangles without area.
            std::copy(laid->mesh->vertices.begin(), laid->mesh->vertices.end(), vertices.begin());
            for (std::size_t v = laid->mesh->vertices.size(); v < vertices.size(); ++v)
                vertices[v].position = Vec3(0.0f, 0.0f, 0.0f);
            mesh->ModifyVertices(vertices);
            mesh->QueueUpload();
        }
        size = laid->size;
        atlas = laid->atlas;
        // Assigned last because value may be a reference to text itself, as in the call from
        // SetTextLayout.
        text = value;
    }

    std::shared_ptr<Tile> CreateTile(std::shared_ptr<Camera> camera, float width, float height, bool outline)
    {
        auto tile = std::make_shared<Tile>();
        tile->size = Vec2(width, height);
        tile->outline = outline;
        tile->mesh = CreateMesh(MESH_TRIANGLES);
        if (!tile->mesh) return nullptr;
        Mesh& mesh = *tile->mesh;
        if (!outline)
            AddQuad(mesh, 0.0f, 0.0f, width, -height);
        else
        {
            // Truncation keeps the strips on whole pixels: a width of 10.7 gives w = 10 and x = 9,
            // so the right strip covers 9 to 10 and ends where the top one does.
            const float w = std::trunc(width), h = std::trunc(height);
            const float x = std::trunc(width - 1.0f), y = std::trunc(height - 1.0f);
            AddQuad(mesh, 0.0f, 0.0f, w, -1.0f);      // top
            AddQuad(mesh, x, 0.0f, x + 1.0f, -h);     // right
            AddQuad(mesh, 0.0f, -y, w, -y - 1.0f);    // bottom
            AddQuad(mesh, 0.0f, 0.0f, 1.0f, -h);      // left
        }
        mesh.UpdateTangents();
        tile->UpdateMatrix();
        Register(camera, tile);
        return tile;
    }

    std::shared_ptr<Tile> CreateTile(std::shared_ptr<Camera> camera, const Vec2& size, bool outline)
    {
        return CreateTile(std::move(camera), size.x, size.y, outline);
    }

    std::shared_ptr<Tile> CreateTile(std::shared_ptr<Camera> camera, std::shared_ptr<Font> font, const WString& text,
                                     int size, int alignment, float spacing)
    {
        if (!font) return nullptr;
        auto atlas = font->GetTexture(size);
        if (!atlas) return nullptr;
        auto tile = std::make_shared<Tile>();
        tile->mesh = CreateMesh(MESH_TRIANGLES);
        if (!tile->mesh) return nullptr;
        tile->text = text;
        tile->fontsize = size;
        tile->alignment = alignment;
        tile->spacing = spacing;
        tile->font = font;
        tile->atlas = atlas;
        tile->size.y = float(size);
        Mesh& mesh = *tile->mesh;
        // The atlas through a transparent material, the tile's and the mesh's.
        if (auto material = CreateMaterial())
        {
            material->SetTexture(atlas, 0);
            material->SetTransparent(true);
            tile->material = material;
            mesh.SetMaterial(material, 0);
        }
        // The size of one texel in texture coordinates, 1/512 for an atlas 512 wide. The maximum
        // guards against dividing by zero.
        const float tx = 1.0f / float(std::max(1, atlas->size.x)), ty = 1.0f / float(std::max(1, atlas->size.y));

        const std::vector<WString> lines = Lines(text);
        const float F = font->GetHeight(size), L = font->GetLineHeight(size);
        const float n = float(lines.size()), s = spacing;
        float oy = 0.0f;
        if (alignment & TEXT_BOTTOM) oy = F * n * s;
        else if (alignment & TEXT_MIDDLE) oy = F * 0.5f + (lines.size() > 1 ? L * (n - 1.0f) * (s * 0.5f) : 0.0f);
        const Glyph* space = font->FindGlyph(U' ', size);
        // Each line's offset, measured once.
        std::vector<float> offsets(lines.size(), 0.0f);
        if (alignment & (TEXT_RIGHT | TEXT_CENTER))
            for (std::size_t k = 0; k < lines.size(); ++k)
            {
                const float width = float(font->GetTextWidth(lines[k], size));
                // Moves the line left of the origin: a width of 100 gives -100 for right
                // alignment, so the line ends at x = 0, and -50 for centring. TEXT_RIGHT wins if
                // both bits are set.
                offsets[k] = float(Round((alignment & TEXT_RIGHT) ? -width : -0.5f * width));
            }

        float x = 0.0f;
        std::size_t line = 0;
        for (std::size_t i = 0; i < text.size();)
        {
            // NextCodePoint moves i past the character it reads. The loop has no other increment,
            // so this must run before any continue.
            const char32_t c = NextCodePoint(text, i);
            if (c == U'\n')
            {
                ++line;
                x = 0.0f;
                continue;
            }
            const Glyph* g = font->FindGlyph(c, size);
            // A missing character is drawn as a space. Only when the font lacks that too is it
            // reported and skipped, with no quad and no advance.
            if (!g) g = space;
            if (!g)
            {
                Print(u"Error: Font is missing character " + WString(static_cast<unsigned long>(c)) + u".");
                continue;
            }
            const float ox = line < offsets.size() ? offsets[line] : 0.0f;
            const float roy = float(Round(oy));
            const float left = float(Round(x + float(g->bearingx)));
            // The first baseline lies F below the top, and later ones L * s lower per line. With F
            // = 16, bearingy = 11, height = 14 and no shift, the first line gives 11 - 14 - 16 =
            // -19, three pixels below its baseline at -16. Rounding keeps glyph edges on whole
            // pixels before the common half-pixel shift.
            const float bottom =
                float(Round(float(g->bearingy) - float(g->height) - L * float(line) * s + roy - F));
            const float x0 = left + ox, x1 = left + ox + float(g->width), y0 = bottom, y1 = bottom + float(g->height);
            // The texture rectangle is widened by one texel on each side. The bottom adds ty and
            // the top subtracts it because v grows downward in the atlas.
            const std::uint32_t k = mesh.AddVertex(Vec3(x0, y0, 0.0f), TileNormal, Vec2(g->left - tx, g->bottom + ty), 1.0f);
            mesh.AddVertex(Vec3(x1, y0, 0.0f), TileNormal, Vec2(g->right + tx, g->bottom + ty), 1.0f);
            mesh.AddVertex(Vec3(x1, y1, 0.0f), TileNormal, Vec2(g->right + tx, g->top - ty), 1.0f);
            mesh.AddVertex(Vec3(x0, y1, 0.0f), TileNormal, Vec2(g->left - tx, g->top - ty), 1.0f);
            mesh.AddPrimitive(k, k + 2, k + 1, std::uint8_t(15));
            mesh.AddPrimitive(k + 3, k + 2, k, std::uint8_t(15));
            // The pen continues from the rounded left edge, so the spacing that follows stays in
            // step with what was placed: left = 12, bearingx = 2 and advance = 9 give 19. The
            // line's offset ox stays out of it, being added to the vertices only.
            x = left - float(g->bearingx) + float(g->advance);
        }
        // Half a pixel towards the origin, so that texel centres meet pixel centres.
        float widest = 0.0f;
        const int count = mesh.CountVertices();
        for (int v = 0; v < count; ++v)
        {
            Vec3 p = mesh.GetVertexPosition(std::uint32_t(v));
            p.x -= 0.5f;
            p.y -= 0.5f;
            mesh.SetVertexPosition(std::uint32_t(v), p);
            widest = std::max(widest, p.x);
        }
        // The furthest reach to the right of the origin after the shift, and at least 0: a last
        // glyph edge at 40 gives 39.5, an empty text gives 0.
        tile->size.x = widest;
        // Has to follow the loop above, which moved the vertices.
        mesh.UpdateBounds();
        tile->UpdateMatrix();
        Register(camera, tile);
        return tile;
    }

    bool TileDrawsBefore(const Tile& a, const Tile& b)
    {
        if (a.GetOrder() != b.GetOrder()) return a.GetOrder() < b.GetOrder();
        const float za = a.GetPosition().z, zb = b.GetPosition().z;
        // Compared exactly, since a tolerance could make a tie with b and b with c while a and c
        // differ, which a sort cannot handle.
        if (za != zb) return za < zb;
        return a.GetSerial() < b.GetSerial();
    }

    std::vector<TileDrawRecord> BuildTileDrawRecords(std::vector<std::weak_ptr<Tile>>& tiles)
    {
        std::vector<std::shared_ptr<Tile>> shown;
        shown.reserve(tiles.size());
        std::erase_if(tiles, [](const std::weak_ptr<Tile>& w) { return w.expired(); });
        // Locking gives shown a strong reference, so the tiles stay alive through the sort and the
        // copying. Hidden tiles are skipped but keep their entry in the list, ready to be shown
        // again.
        for (const auto& w : tiles)
            if (auto t = w.lock(); t && !t->GetHidden()) shown.push_back(std::move(t));
        // Stable, so tiles equal in order, z and serial keep their sequence from the list.
        std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return TileDrawsBefore(*a, *b); });
        std::vector<TileDrawRecord> records;
        records.reserve(shown.size());
        for (const auto& t : shown)
        {
            TileDrawRecord r;
            r.matrix = t->GetMatrix();
            const Vec4 c = t->GetColor();
            // UpdateMatrix leaves the constants 0, 0, 0, 1 in this column, so it is free to carry
            // the colour: (1, 0.5, 0, 1) goes to i.w, j.w, k.w and t.w. Whoever reads the record
            // must take the colour out before using the matrix as a transform. The tile's own
            // matrix is untouched, as r holds a copy.
            r.matrix.i.w = c.x;
            r.matrix.j.w = c.y;
            r.matrix.k.w = c.z;
            r.matrix.t.w = c.w;
            // A tile without a mesh or material still yields a record, with that pointer left
            // null.
            if (t->GetMesh()) r.mesh = t->GetMesh()->GetRenderMesh();
            if (auto material = t->GetMaterial()) r.material = material->GetRenderMaterial();
            r.clipregion = t->GetClipRegion();
            records.push_back(std::move(r));
        }
        return records;
    }
}
