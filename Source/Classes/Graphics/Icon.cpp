/*
 * Keeps each SVG in two forms: a libxml2 tree, whose nodes list the shapes and take new colours,
 * and a librsvg handle, which does the drawing. Load checks and buffers the stream, then Parse
 * builds the tree, the shape and fill lists and the first handle. SetColor edits only the tree and
 * marks the handle stale, and the next Rasterize that has to draw writes the tree out and makes a
 * new handle from it. Rasters are remembered by scale through weak pointers, so a change of colour
 * must empty that cache. The LoadIcon functions wrap Load, and the path version also goes through
 * the shared asset cache.
 */
#include "Graphics/Icon.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "Core/Buffer.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/IconPaint.h"
#include "Graphics/Pixmap.h"
#include "Math/MathFunctions.h"
#include "Math/RangeError.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        constexpr const char* svgnamespace = "http://www.w3.org/2000/svg";
        // Larger rasters are refused: cairo's side limit, and a pixel budget that an untrusted
        // document's size cannot push into gigabytes.
        constexpr double maxrasterside = 32767.0;
        // 1 << 26 is 67,108,864 pixels, 256 MiB at 4 bytes each. 8192 x 8192 is exactly that many
        // and still passes, since the test in Rasterize is a strict greater-than.
        constexpr double maxrasterpixels = double(1 << 26);

        // What GetColor can report about a shape: only Solid carries a colour, the other two read
        // as (0, 0, 0, 0).
        enum class FillKind
        {
            None,
            Solid,
            Other, // a gradient or pattern
        };

        // The fill as last read from the document or set by SetColor. It mirrors the tree so that
        // GetColor needs no style parsing.
        struct ShapeFill
        {
            FillKind kind = FillKind::None;
            // Packed with red in the low byte, then green, blue and alpha: half-transparent red is
            // 0x800000FF. Stays 0 unless kind is Solid.
            std::uint32_t colour = 0;
        };

        // A null name matches any SVG element. Elements without a namespace are accepted too, so a
        // document that leaves out the xmlns declaration still yields its shapes; elements of a
        // foreign namespace are not.
        bool IsSvgElement(const xmlNode* node, const char* name)
        {
            if (node->type != XML_ELEMENT_NODE) return false;
            if (node->ns && (!node->ns->href || std::strcmp(reinterpret_cast<const char*>(node->ns->href), svgnamespace) != 0))
                return false;
            return name == nullptr || std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
        }

        bool IsShape(const xmlNode* node)
        {
            // Adding a kind here shifts the shape numbers of documents that contain it, because
            // shapes are numbered by their place in the collected list.
            static constexpr const char* kinds[] = {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon"};
            if (!IsSvgElement(node, nullptr)) return false;
            for (const char* kind : kinds)
                if (std::strcmp(reinterpret_cast<const char*>(node->name), kind) == 0) return true;
            return false;
        }

        // libxml2's free function, asked for by a call: its xmlFree is a variable, which a
        // library bound on first call cannot give.
        void FreeXml(void* memory)
        {
            xmlFreeFunc free = nullptr;
            xmlMemGet(&free, nullptr, nullptr, nullptr);
            free(memory);
        }

        // An absent attribute and an empty one both give an empty string; use HasAttribute where
        // the difference matters.
        std::string Attribute(const xmlNode* node, const char* name)
        {
            xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
            if (!value) return {};
            std::string text(reinterpret_cast<const char*>(value));
            // xmlGetNoNsProp returns a fresh allocation that the caller owns, so it is freed once
            // the text is copied.
            FreeXml(value);
            return text;
        }

        bool HasAttribute(const xmlNode* node, const char* name)
        {
            return xmlHasNsProp(node, reinterpret_cast<const xmlChar*>(name), nullptr) != nullptr;
        }

        // The element's own value of a property: its style declaration, else its presentation
        // attribute.
        std::optional<std::string> OwnProperty(const xmlNode* node, const char* name)
        {
            if (HasAttribute(node, "style"))
            {
                std::optional<std::string> found;
                // No early exit: when a property is declared twice in one style, the later
                // declaration wins, as in CSS.
                for (auto& [key, value] : Detail::ParseStyleDeclarations(Attribute(node, "style")))
                    if (key == name) found = value;
                if (found) return found;
            }
            // Reached also when a style exists but does not name the property.
            if (HasAttribute(node, name)) return Attribute(node, name);
            return std::nullopt;
        }

        // The value in effect: the nearest valid one on the element or its ancestors.
        template <typename Accept>
        std::string InheritedProperty(const xmlNode* node, const char* name, const char* initial, Accept accept)
        {
            // The root's parent is the document node, which is not an element, so the type test
            // ends the climb there.
            for (; node && node->type == XML_ELEMENT_NODE; node = node->parent)
            {
                auto value = OwnProperty(node, name);
                // A value that accept refuses is passed over like "inherit", and the search goes
                // on with the parent. So fill="bogus" inside a group with fill="red" gives "red".
                if (value && *value != "inherit" && accept(*value)) return *value;
            }
            return initial;
        }

        // Decides which fill values count in InheritedProperty. ReadFill branches on the same
        // forms, so a form added here needs a branch there as well.
        bool IsPaint(const std::string& value)
        {
            std::string lower = Detail::LowerAscii(value);
            return lower == "none" || lower == "currentcolor" || lower.rfind("url(", 0) == 0 ||
                   Detail::ParseSvgColour(value).has_value();
        }

        ShapeFill ReadFill(const xmlNode* node)
        {
            // Black is the initial fill in SVG, so a shape with no fill given anywhere is solid
            // black. Lower-casing also changes a url(...) target, which does no harm as only its
            // prefix is looked at.
            std::string paint = Detail::LowerAscii(InheritedProperty(node, "fill", "black", IsPaint));
            ShapeFill fill;
            if (paint == "none") return fill;
            if (paint.rfind("url(", 0) == 0)
            {
                fill.kind = FillKind::Other;
                return fill;
            }
            // The keyword stands for the "color" property, which is inherited separately and
            // starts its search at the shape itself, not at the element that said currentcolor.
            if (paint == "currentcolor")
                paint = InheritedProperty(node, "color", "black",
                                          [](const std::string& v) { return Detail::ParseSvgColour(v).has_value(); });
            std::string opacity = InheritedProperty(node, "fill-opacity", "1", [](const std::string& v) {
                return Detail::ParseSvgOpacity(v).has_value();
            });
            fill.kind = FillKind::Solid;
            // ParseSvgColour leaves the top byte 0, so the alpha can be or-ed in. An opacity of
            // 0.5 gives 127.5, rounded to 128 (0x80). The opacity can be dereferenced because each
            // string InheritedProperty returns here, "1" included, parses.
            fill.colour = Detail::ParseSvgColour(paint).value_or(0) |
                          (std::uint32_t(std::lround(*Detail::ParseSvgOpacity(opacity) * 255.0f)) << 24);
            return fill;
        }

        // A solid fill in the shape's style, where it wins over attributes and style sheets.
        void FillShape(xmlNode* node, std::uint32_t colour)
        {
            // The other declarations of the style are kept; only the fill ones are replaced.
            // xmlSetProp then overwrites the attribute or adds it.
            std::string style = Detail::StyleWithFill(Attribute(node, "style"), colour);
            xmlSetProp(node, reinterpret_cast<const xmlChar*>("style"), reinterpret_cast<const xmlChar*>(style.c_str()));
        }

        // Walks siblings in a loop and children by recursion, parents before children, which gives
        // document order. The recursion is as deep as the elements are nested.
        void CollectShapes(xmlNode* node, std::vector<xmlNode*>& shapes)
        {
            for (; node; node = node->next)
            {
                if (node->type != XML_ELEMENT_NODE) continue;
                // Skips the whole subtree: what is in defs is drawn only by reference, so it gets
                // no shape number.
                if (IsSvgElement(node, "defs")) continue;
                if (IsShape(node)) shapes.push_back(node);
                CollectShapes(node->children, shapes);
            }
        }

        // Parser set-up must happen once before icons are parsed on several threads; call_once
        // makes later callers wait until the first has finished.
        void InitXml()
        {
            static std::once_flag once;
            std::call_once(once, [] { xmlInitParser(); });
        }

        // Takes over the error: frees it and nulls the caller's pointer, so it cannot be freed
        // twice. With a null error the fallback is the text.
        std::string TakeError(GError*& error, const char* fallback)
        {
            std::string text = error && error->message ? error->message : fallback;
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            if (error) g_error_free(error);
            error = nullptr;
            return text;
        }

        // Cairo's premultiplied native-order ARGB, in place, to straight R, G, B, A bytes.
        // Uncovered and opaque pixels, nearly all of an icon, take the short ways.
        void Unpremultiply(std::uint8_t* pixels, std::size_t count)
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                std::uint32_t p;
                // memcpy reads the pixel as a native 32-bit value without alignment or aliasing
                // trouble in a byte buffer.
                std::memcpy(&p, pixels + 4 * i, 4);
                if (p == 0) continue;
                std::uint32_t a = p >> 24, q = 0;
                // Opaque colours are already straight, so only red and blue change places:
                // 0xFF112233 becomes 0xFF332211, which lies in memory as 11 22 33 FF on a
                // little-endian machine.
                if (a == 255)
                    q = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
                else if (a != 0)
                {
                    std::uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
                    // Adding a / 2 rounds to the nearest. With alpha 128 and premultiplied red 64:
                    // (64 * 255 + 64) / 128 = 128. The minimum holds a channel that exceeds its
                    // alpha to 255, so it cannot spill into the next byte.
                    r = std::min<std::uint32_t>((r * 255 + a / 2) / a, 255);
                    g = std::min<std::uint32_t>((g * 255 + a / 2) / a, 255);
                    b = std::min<std::uint32_t>((b * 255 + a / 2) / a, 255);
                    q = r | (g << 8) | (b << 16) | (a << 24);
                }
                // With alpha 0, q is still 0, so colour left in an uncovered pixel is wiped.
                std::memcpy(pixels + 4 * i, &q, 4);
            }
        }

        // The whole-icon colour while none is set.
        Vec4 NoColour()
        {
            // NaN compares unequal to everything, itself included, so SetColor's test for an
            // unchanged colour cannot match while no colour is set.
            float nan = std::numeric_limits<float>::quiet_NaN();
            return Vec4(nan, nan, nan, nan);
        }

        // A side in whole pixels, rounded to the nearest as librsvg rounds its dimensions.
        int RoundedSide(double side)
        {
            // Written as a negation so that NaN gives 0 as well. The next line caps huge sides
            // before the cast, which would be undefined beyond the range of int.
            if (!(side > 0)) return 0;
            return side >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(std::round(side));
        }

        // Whether the bytes may be an XML document: after a byte-order mark and white space,
        // a declaration, a doctype, a comment or an element.
        bool LooksLikeXml(const char* head, std::size_t n)
        {
            std::size_t at = 0;
            if (n >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0) at = 3;
            while (at < n && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
            // at never passes n, so the subtraction cannot wrap, and asking for two bytes keeps
            // head[at + 1] inside the buffer. The cast is needed because isalpha is undefined for
            // negative char values.
            return n - at >= 2 && head[at] == '<' && (head[at + 1] == '?' || head[at + 1] == '!' || std::isalpha(std::uint8_t(head[at + 1])) || head[at + 1] == '_');
        }
    }

    namespace Detail
    {
        // Owns the tree and the renderer of one document. It cannot be copied, as two owners would
        // free both twice. Parse fills one completely before the icon takes it over.
        struct IconImage
        {
            IconImage() = default;
            IconImage(const IconImage&) = delete;
            IconImage& operator=(const IconImage&) = delete;
            ~IconImage()
            {
                // The handle was made from text and holds nothing of the tree, so either may go
                // first.
                if (handle) g_object_unref(handle);
                if (doc) xmlFreeDoc(doc);
            }

            xmlDoc* doc = nullptr;
            // Pointers into doc, valid only as long as it lives. fills runs parallel: the same
            // index means the same shape, so both must grow together.
            std::vector<xmlNode*> shapes;
            std::vector<ShapeFill> fills;
            RsvgHandle* handle = nullptr;
            // The tree changed since the handle was made from it.
            bool stale = false;
            // A colour was set on single shapes since the last whole-icon colour.
            bool shapecoloured = false;
            // The document's size in pixels, and the corner of its drawing when it has no size
            // of its own and is measured by what it draws.
            double width = 0, height = 0, left = 0, top = 0;
            // Set only when Measure fell back to the drawn extent; Rasterize then has to shift the
            // drawing by left and top.
            bool measured = false;

            // A renderer of the current tree; false with the reason when librsvg refuses it.
            bool Refresh(std::string& reason)
            {
                // Remaking the handle is put off until a raster is needed, so recolouring twenty
                // shapes in a row costs one serialisation, not twenty.
                if (handle && !stale) return true;
                xmlChar* text = nullptr;
                int length = 0;
                xmlDocDumpMemory(doc, &text, &length);
                if (!text)
                {
                    reason = "the document could not be written";
                    return false;
                }
                bool made = Open(text, std::size_t(length), reason);
                // The dump is libxml2's allocation and is freed whether or not librsvg accepted
                // it.
                FreeXml(text);
                return made;
            }

            // Swaps in a new handle only once it exists: on failure the old handle and the stale
            // flag stay as they were, so the next Refresh tries again.
            bool Open(const void* text, std::size_t length, std::string& reason)
            {
                GError* error = nullptr;
                RsvgHandle* made = rsvg_handle_new_from_data(static_cast<const guint8*>(text), length, &error);
                if (!made)
                {
                    reason = TakeError(error, "the document was refused");
                    return false;
                }
                if (error) g_error_free(error);
                // At 96 dpi a width of "1in" measures as 96 pixels. It has to be set before
                // Measure, which asks this handle for the size in pixels.
                rsvg_handle_set_dpi(made, 96.0);
                if (handle) g_object_unref(handle);
                handle = made;
                stale = false;
                return true;
            }

            // Width and height from the document: its own size at 96 dpi, else its view box,
            // else the extent of what it draws.
            bool Measure(std::string& reason)
            {
                gdouble w = 0, h = 0;
                // Fails when the width or height cannot be turned into pixels by itself, such as a
                // percentage, which leads on to the view box.
                if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h))
                {
                    width = w;
                    height = h;
                    return true;
                }
                gboolean haswidth = false, hasheight = false, hasviewbox = false;
                RsvgLength lw{}, lh{};
                RsvgRectangle viewbox{};
                rsvg_handle_get_intrinsic_dimensions(handle, &haswidth, &lw, &hasheight, &lh, &hasviewbox, &viewbox);
                if (hasviewbox)
                {
                    width = viewbox.width;
                    height = viewbox.height;
                    return true;
                }
                // Without a size or a view box, user units are the viewport's pixels.
                GError* error = nullptr;
                RsvgRectangle unit{0, 0, 1, 1}, ink{}, logical{};
                // A null id asks for the whole document. The ink rectangle covers what is painted,
                // strokes included, and may start away from the origin.
                if (!rsvg_handle_get_geometry_for_layer(handle, nullptr, &unit, &ink, &logical, &error))
                {
                    reason = TakeError(error, "the document cannot be measured");
                    return false;
                }
                measured = true;
                left = ink.x;
                top = ink.y;
                width = ink.width;
                height = ink.height;
                return true;
            }
        };
    }

    Icon::Icon()
    {
        // Vec4's own default is not relied on: "no colour set" has to be NaN.
        colourvalue = NoColour();
    }

    // Defined here and not in the header because destroying the unique_ptr needs the complete
    // IconImage, which the header only declares.
    Icon::~Icon()
    {
        image.reset();
        document = nullptr;
        rastercache.clear();
    }

    Lua::Table Icon::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Asset::debug(ts);
        table.Set("size", sizevalue);
        return table;
    }

    void Icon::Reset()
    {
        document = nullptr;
        image.reset();
    }

    bool Icon::Reload(int) { return false; }

    void Icon::ClearRasterCache() { rastercache.clear(); }

    // Needs document to be set, and replaces image only when everything has succeeded. On each
    // early return the unique_ptr frees whatever was built so far.
    bool Icon::Parse(std::string& reason)
    {
        InitXml();
        const char* text = reinterpret_cast<const char*>(document->Data());
        // Stops at the first zero byte, so the terminator that Load appends is not handed to the
        // parsers.
        std::size_t length = text ? strnlen(text, std::size_t(document->GetSize())) : 0;
        // xmlCtxtReadMemory takes its length as an int, so a longer text cannot be passed on.
        if (length > std::size_t(std::numeric_limits<int>::max()))
        {
            reason = "the document is too large";
            return false;
        }
        auto parsed = std::make_unique<Detail::IconImage>();
        // No network, no external DTD, entities left unexpanded.
        xmlParserCtxt* context = xmlNewParserCtxt();
        if (!context)
        {
            reason = "out of memory";
            return false;
        }
        parsed->doc = xmlCtxtReadMemory(context, text, int(length), nullptr, nullptr,
                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!parsed->doc)
        {
            // The error belongs to the context, so its message is copied before the context is
            // freed.
            const xmlError* error = xmlCtxtGetLastError(context);
            reason = error && error->message ? error->message : "the document is not well-formed XML";
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
            xmlFreeParserCtxt(context);
            return false;
        }
        xmlFreeParserCtxt(context);
        xmlNode* root = xmlDocGetRootElement(parsed->doc);
        if (!root || !IsSvgElement(root, "svg"))
        {
            reason = "the root element is not <svg>";
            return false;
        }
        CollectShapes(root, parsed->shapes);
        // Fills are read before any recolouring, so GetColor starts with the document's own
        // colours.
        for (xmlNode* shape : parsed->shapes) parsed->fills.push_back(ReadFill(shape));
        // The first handle comes from the text as read, with no need to write the tree out.
        // Measure needs the handle, so Open goes first.
        if (!parsed->Open(text, length, reason) || !parsed->Measure(reason)) return false;
        image = std::move(parsed);
        return true;
    }

    bool Icon::Load(std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return false;
        std::uint64_t position = stream->GetPosition(), total = stream->GetSize();
        // The first test also protects the unsigned subtraction, which would wrap if the position
        // lay past the end.
        if (total < position || total - position <= 4) return false;
        char head[1024] = {};
        const std::size_t got = std::size_t(stream->Read(head, std::min<std::uint64_t>(sizeof head, total - position)));
        // Rewinds so that the full read below starts with the bytes just examined, and so that a
        // refused stream is left where it was.
        stream->Seek(position);
        if (!LooksLikeXml(head, got)) return false;

        std::uint64_t n = total - position;
        auto buffer = CreateBuffer(n + 1);
        // n becomes the count actually read; the buffer is then cut to that count plus one byte
        // for the terminating zero.
        n = stream->Read(buffer, 0, n);
        buffer->Resize(n + 1);
        buffer->PokeByte(n, 0);
        stream->Seek(position);

        document = std::move(buffer);
        image.reset();
        // A new document: rasters and the whole-icon colour of the previous one no longer apply.
        ClearRasterCache();
        colourvalue = NoColour();
        sizevalue = iVec2(0, 0);
        std::string reason;
        if (!Parse(reason))
        {
            if ((flags & LOAD_QUIET) == 0) Print("Error: SVG document refused: " + reason);
            return false;
        }
        sizevalue = iVec2(RoundedSide(image->width), RoundedSide(image->height));
        return true;
    }

    std::shared_ptr<Asset> Icon::Copy()
    {
        if (!document) return nullptr;
        auto copy = std::make_shared<Icon>();
        // The buffer is shared, not copied. Recolouring edits each icon's own tree, so neither
        // icon sees the other's colours.
        copy->document = document;
        std::string reason;
        if (!copy->Parse(reason)) return nullptr;
        // Parse does not set the size; in Load that is done by the caller.
        copy->sizevalue = sizevalue;
        copy->SetPath(pathtext, packagepath);
        if (!std::isnan(colourvalue.x)) copy->SetColor(colourvalue, -1);
        // Rasters with colours of single shapes show what the copy does not have.
        if (!image || !image->shapecoloured) copy->rastercache = rastercache;
        return copy;
    }

    bool Icon::Save(const WString& path, int flags)
    {
        if (ExtractExt(path).Lower() != u"svg" || !document) return false;
        if ((flags & SAVE_QUIET) == 0) Print(u"Saving icon \"" + path + u"\".");
        // Writes the buffer, which SetColor never touches, so the saved file has the document's
        // own colours even after recolouring.
        return document->Save(path);
    }

    void Icon::SetColor(const Vec4& colour, int shape) { SetColor(colour.x, colour.y, colour.z, colour.w, shape); }

    void Icon::SetColor(float r, float g, float b, float a, int shape)
    {
        // Scales, rounds and then clamps: 0.5 gives 127.5 and so 128, 1.7 gives 255 and -1 gives
        // 0.
        auto byte = [](float v) { return std::uint8_t(std::clamp(std::round(double(v) * 255.0), 0.0, 255.0)); };
        // NaN components count as 0.
        auto safe = [&](float v) { return std::isnan(v) ? std::uint8_t(0) : byte(v); };
        std::uint32_t colour = Rgba(safe(r), safe(g), safe(b), safe(a));
        if (shape != -1)
        {
            ClearRasterCache();
            // With one shape different there is no whole-icon colour any more. Clearing it also
            // lets a later call with the former colour through the equality test below, so that it
            // repaints every shape.
            colourvalue = NoColour();
            if (!image || shape < 0 || std::size_t(shape) >= image->shapes.size()) IndexOutOfRange();
            image->shapecoloured = true;
            FillShape(image->shapes[std::size_t(shape)], colour);
            image->fills[std::size_t(shape)] = {FillKind::Solid, colour};
            image->stale = true;
            return;
        }
        // Repeating the current whole-icon colour keeps the cache and the handle. A NaN component
        // never compares equal, so such a colour is applied anew each time.
        if (colourvalue.x == r && colourvalue.y == g && colourvalue.z == b && colourvalue.w == a) return;
        ClearRasterCache();
        colourvalue = Vec4(r, g, b, a);
        if (!image) return;
        image->shapecoloured = false;
        for (std::size_t i = 0; i < image->shapes.size(); ++i)
        {
            FillShape(image->shapes[i], colour);
            // Gradients and "none" are overwritten as well: afterwards each shape counts as solid.
            image->fills[i] = {FillKind::Solid, colour};
        }
        image->stale = true;
    }

    Vec4 Icon::GetColor(int shape) const
    {
        if (!image || shape < 0 || std::size_t(shape) >= image->fills.size()) return Vec4(0, 0, 0, 0);
        const ShapeFill& fill = image->fills[std::size_t(shape)];
        if (fill.kind != FillKind::Solid) return Vec4(0, 0, 0, 0);
        std::uint32_t c = fill.colour;
        // Undoes the packing byte by byte. Colours come back in steps of 1/255, so 0.5 set through
        // SetColor reads as 128 / 255, about 0.502.
        return Vec4(float(c & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float((c >> 16) & 255) / 255.0f,
                    float(c >> 24) / 255.0f);
    }

    int Icon::CountShapes() const { return image ? int(image->shapes.size()) : 0; }

    std::shared_ptr<Pixmap> Icon::Rasterize(float scale, bool cache)
    {
        // The negated test refuses a NaN scale too.
        if (!(scale > 0) || !image) return nullptr;
        if (cache)
        {
            // Only the exact same float is a hit. An entry whose pixmap has been released fails to
            // lock and is replaced at the end of this method.
            auto it = rastercache.find(scale);
            if (it != rastercache.end())
                if (auto live = it->second.lock()) return live;
        }
        double w = std::round(double(sizevalue.x) * double(scale)), h = std::round(double(sizevalue.y) * double(scale));
        if (w < 1 || h < 1) return nullptr;
        // Done in double before any cast to int, so an enormous scale is refused here and cannot
        // overflow. The message caps the numbers at 1e18 to fit an int64.
        if (w > maxrasterside || h > maxrasterside || w * h > maxrasterpixels)
        {
            Print("Error: An icon raster of " + std::to_string(std::int64_t(std::min(w, 1e18))) + "x" +
                  std::to_string(std::int64_t(std::min(h, 1e18))) + " pixels is too large.");
            return nullptr;
        }
        std::string reason;
        // Recolouring may have left the handle stale; without this the raster would show the old
        // colours.
        if (!image->Refresh(reason))
        {
            Print("Error: SVG document refused: " + reason);
            return nullptr;
        }
        int width = int(w), height = int(h);
        auto pixmap = CreatePixmap(width, height, TEXTURE_RGBA);
        if (!pixmap) return nullptr;
        // Cairo draws straight into the pixmap's zeroed buffer: ARGB32 rows of width * 4 bytes.
        std::uint8_t* pixels = pixmap->pixels->Data();
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
        cairo_t* cr = cairo_create(surface);
        RsvgRectangle viewport{0, 0, image->width * double(scale), image->height * double(scale)};
        if (image->measured)
        {
            // Cairo applies the later call to the points first: a point is shifted by the corner,
            // then scaled. With left 10, width 20 and scale 2, the drawing from 10 to 30 moves to
            // 0 to 20 and fills 40 pixels.
            cairo_scale(cr, scale, scale);
            cairo_translate(cr, -image->left, -image->top);
            viewport = RsvgRectangle{0, 0, image->left + image->width, image->top + image->height};
        }
        GError* error = nullptr;
        bool drawn = rsvg_handle_render_document(image->handle, cr, &viewport, &error);
        cairo_destroy(cr);
        // The surface must be finished before the bytes are read below, so that cairo has no
        // drawing pending on a buffer it does not own.
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        if (!drawn)
        {
            Print("Error: SVG document could not be drawn: " + TakeError(error, "unknown failure"));
            return nullptr;
        }
        // Must run exactly once per raster: a second pass would swap red and blue back and divide
        // by alpha again.
        Unpremultiply(pixels, std::size_t(width) * std::size_t(height));
        if (cache) rastercache[scale] = pixmap;
        return pixmap;
    }

    namespace
    {
        // Shortens paths for console lines only; the file is opened by the path as given.
        WString Shown(const WString& path) { return path.Replace(AppDir() + u"/", WString()); }
    }

    std::shared_ptr<Icon> LoadIcon(const WString& path, int flags)
    {
        bool managed = (flags & LOAD_UNMANAGED) == 0;
        if (managed)
        {
            // A hit returns the shared icon itself, so recolouring it shows for every holder. A
            // cached asset of another type gives null through the cast.
            if (auto cached = FindCachedAsset(path)) return std::dynamic_pointer_cast<Icon>(cached);
        }
        bool quiet = (flags & LOAD_QUIET) != 0;
        if (!quiet) Print(u"Loading icon \"" + Shown(path) + u"\"");
        auto stream = ReadFile(path);
        if (!stream) return nullptr;
        auto icon = std::make_shared<Icon>();
        if (!icon->Load(stream, flags))
        {
            stream->Close();
            if (!quiet) Print(u"Failed to load icon \"" + Shown(path) + u"\"");
            return nullptr;
        }
        // The path is set before Register, so the icon enters the cache with its path known.
        icon->SetPath(stream->path);
        stream->Close();
        if (managed) icon->Register();
        return icon;
    }

    // Prints no loading lines of its own and leaves closing the stream to the caller, after
    // failure as after success.
    std::shared_ptr<Icon> LoadIcon(std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return nullptr;
        auto icon = std::make_shared<Icon>();
        if (!icon->Load(stream, flags)) return nullptr;
        icon->SetPath(stream->path);
        return icon;
    }
}
