/*
 * Opens a separate FreeType face on the font's bytes and wraps it in a cairo face. A
 * heap-allocated hold is attached to the cairo face as user data, so its destruction by cairo runs
 * the cleanup. Until that attachment succeeds, the creating function has to free the hold itself
 * on each failure path.
 */
#include "Graphics/FontCairoFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <cairo-ft.h>
#include <cairo.h>

#include "Core/Buffer.h"
#include "Graphics/FreeTypeHandles.h"

namespace Korvelund
{
    namespace
    {
        // What a cairo face keeps alive: its FreeType face, the bytes FreeType reads and the
        // library, released in that order when cairo lets the face go.
        struct CairoFaceHold
        {
            std::shared_ptr<FreeTypeLibrary> library;
            std::shared_ptr<Buffer> data;
            FT_Face face = nullptr;
        };

        // Cairo identifies user data by the address of its key, so the contents of this object
        // don't matter.
        const cairo_user_data_key_t holdkey{};

        void ReleaseHold(void* p)
        {
            auto* hold = static_cast<CairoFaceHold*>(p);
            // Null when the open failed. Otherwise the face must be closed before the delete drops
            // the library and bytes it uses.
            if (hold->face) FT_Done_Face(hold->face);
            delete hold;
        }
    }

    _cairo_font_face* CreateCairoFontFace(std::shared_ptr<FreeTypeLibrary> library, std::shared_ptr<Buffer> data)
    {
        if (!library || !library->library || !data || data->GetSize() == 0) return nullptr;
        auto* hold = new CairoFaceHold{std::move(library), std::move(data), nullptr};
        if (FT_New_Memory_Face(hold->library->library, hold->data->Data(), FT_Long(hold->data->GetSize()), 0,
                               &hold->face) != 0)
        {
            hold->face = nullptr;
            ReleaseHold(hold);
            return nullptr;
        }
        cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(hold->face, 0);
        if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
            cairo_font_face_set_user_data(face, &holdkey, hold, ReleaseHold) != CAIRO_STATUS_SUCCESS)
        {
            // The hold was not attached, so destroying the cairo face doesn't free it; it goes
            // first because it still refers to the FreeType face.
            cairo_font_face_destroy(face);
            ReleaseHold(hold);
            return nullptr;
        }
        return face;
    }

    void ReleaseCairoFontFace(_cairo_font_face* face)
    {
        if (face) cairo_font_face_destroy(face);
    }
}
