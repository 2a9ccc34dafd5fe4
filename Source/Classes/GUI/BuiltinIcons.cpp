// The ten built-in icons: small white polygons that the widget kinds tint and scale.
#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "GUI/Interface.h"
#include "Graphics/Icon.h"

namespace Korvelund
{
    namespace
    {
        struct BuiltinIcon
        {
            int index;
            const char* document;
        };

#define KORVELUND_ICON(w, h, points)                                                                                   \
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"                                                                     \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" #w "px\" height=\"" #h                        \
    "px\" viewBox=\"0 0 " #w " " #h "\">\n"                                                                             \
    "<polygon fill=\"#FFFFFF\" points=\"" points "\"/>\n"                                                              \
    "</svg>\n"

        // In the order they are loaded: tick, drop-down arrow, the arrows and expanders, the knobs.
        const BuiltinIcon documents[BUILTIN_ICON_COUNT] = {
            {9, KORVELUND_ICON(16, 16, "2,8.5 4,6.5 6.5,9 12,3.5 14,5.5 6.5,13")},
            {8, KORVELUND_ICON(13, 10, "1.5,2 11.5,2 6.5,8.5")},
            {2, KORVELUND_ICON(10, 13, "2,1.5 8.5,6.5 2,11.5")},
            {3, KORVELUND_ICON(10, 13, "8,1.5 1.5,6.5 8,11.5")},
            {4, KORVELUND_ICON(13, 10, "1.5,8 6.5,1.5 11.5,8")},
            {5, KORVELUND_ICON(13, 10, "1.5,2 11.5,2 6.5,8.5")},
            {6, KORVELUND_ICON(13, 13, "11.5,1.5 11.5,11.5 1.5,11.5")},
            {7, KORVELUND_ICON(10, 13, "2,1.5 8.5,6.5 2,11.5")},
            {0, KORVELUND_ICON(18, 9, "0.5,0.5 13,0.5 17.5,4.5 13,8.5 0.5,8.5")},
            {1, KORVELUND_ICON(9, 18, "0.5,0.5 8.5,0.5 8.5,13 4.5,17.5 0.5,13")},
        };
#undef KORVELUND_ICON
    }

    void Interface::BuildIcons()
    {
        auto buffer = CreateBuffer(0);
        auto stream = CreateBufferStream(buffer);
        for (const auto& d : documents)
        {
            const String text(d.document);
            buffer->Resize(text.size() + 1);
            buffer->PokeString(0, text);
            stream->Seek(0);
            // A document that does not load leaves its place empty.
            builtinicons[d.index] = LoadIcon(stream, LOAD_DEFAULT);
        }
    }
}
