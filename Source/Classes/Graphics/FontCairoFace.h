// cairo font faces over a font's file, for the window drawing layer.
#pragma once
#include <memory>

struct _cairo_font_face;

namespace Korvelund
{
    class Buffer;
    class FreeTypeLibrary;

    // A cairo font face over its own FreeType face opened on the font data (so that cairo's
    // sizes never change a face the font renders with). The face holds the library and the
    // data until cairo destroys it. Null when the face cannot be made.
    _cairo_font_face* CreateCairoFontFace(std::shared_ptr<FreeTypeLibrary> library, std::shared_ptr<Buffer> data);
    // Gives up one reference.
    void ReleaseCairoFontFace(_cairo_font_face* face);
}
