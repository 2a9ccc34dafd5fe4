/*
 * Reads and writes the small part of CSS that icon colours need: colours, opacities and the
 * declarations of a style attribute. Colours leave as packed integers with red in the low byte and
 * a zero top byte, where the caller puts the alpha. Text that does not parse gives nullopt, not a
 * default, so that a caller can go on looking elsewhere. Nothing here keeps state between calls;
 * the one shared item is a constant table of names, which has to stay sorted for its binary
 * search.
 */
#include "Graphics/IconPaint.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace Korvelund::Detail
{
    namespace
    {
        // One row of the table. The number is written as in CSS, with red in the high byte, and is
        // turned round by Pack when a name is looked up.
        struct NamedColour
        {
            const char* name;
            std::uint32_t rgb; // 0xRRGGBB
        };

        // The colour keywords of SVG, sorted by name.
        constexpr NamedColour namedcolours[] = {
            {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff}, {"aquamarine", 0x7fffd4},
            {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4}, {"black", 0x000000},
            {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
            {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
            {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c},
            {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
            {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b},
            {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
            {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
            {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1},
            {"darkviolet", 0x9400d3}, {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969},
            {"dimgrey", 0x696969}, {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0},
            {"forestgreen", 0x228b22}, {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff},
            {"gold", 0xffd700}, {"goldenrod", 0xdaa520}, {"gray", 0x808080}, {"green", 0x008000},
            {"greenyellow", 0xadff2f}, {"grey", 0x808080}, {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4},
            {"indianred", 0xcd5c5c}, {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c},
            {"lavender", 0xe6e6fa}, {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd},
            {"lightblue", 0xadd8e6}, {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff},
            {"lightgoldenrodyellow", 0xfafad2}, {"lightgray", 0xd3d3d3}, {"lightgreen", 0x90ee90},
            {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa},
            {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
            {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32},
            {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66cdaa},
            {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db},
            {"mediumseagreen", 0x3cb371}, {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a},
            {"mediumturquoise", 0x48d1cc}, {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970},
            {"mintcream", 0xf5fffa}, {"mistyrose", 0xffe4e1}, {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead},
            {"navy", 0x000080}, {"oldlace", 0xfdf5e6}, {"olive", 0x808000}, {"olivedrab", 0x6b8e23},
            {"orange", 0xffa500}, {"orangered", 0xff4500}, {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa},
            {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee}, {"palevioletred", 0xdb7093},
            {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9}, {"peru", 0xcd853f}, {"pink", 0xffc0cb},
            {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6}, {"purple", 0x800080}, {"red", 0xff0000},
            {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1}, {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072},
            {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57}, {"seashell", 0xfff5ee}, {"sienna", 0xa0522d},
            {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb}, {"slateblue", 0x6a5acd}, {"slategray", 0x708090},
            {"slategrey", 0x708090}, {"snow", 0xfffafa}, {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4},
            {"tan", 0xd2b48c}, {"teal", 0x008080}, {"thistle", 0xd8bfd8}, {"tomato", 0xff6347},
            {"turquoise", 0x40e0d0}, {"violet", 0xee82ee}, {"wheat", 0xf5deb3}, {"white", 0xffffff},
            {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00}, {"yellowgreen", 0x9acd32},
        };

        bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

        std::string_view Trim(std::string_view s)
        {
            while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
            while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
            return s;
        }

        // The value 0 to 15, or -1 for any other character, which callers must test before using
        // it.
        int HexDigit(char c)
        {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        }

        // A number, optionally followed by "%"; the rest of the text must be empty.
        std::optional<double> ParseNumber(std::string_view text, bool& percent)
        {
            text = Trim(text);
            percent = !text.empty() && text.back() == '%';
            if (percent) text.remove_suffix(1);
            // from_chars accepts a minus sign but no plus, so a leading plus is taken off first.
            if (!text.empty() && text.front() == '+') text.remove_prefix(1);
            if (text.empty()) return std::nullopt;
            double value = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // Trailing text is an error: "12px" is refused, and so is "50 %", since a blank
            // remains once the percent sign is gone. from_chars also accepts "inf" and "nan",
            // which the finite test turns away.
            if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
            return value;
        }

        // Each argument must be 0 to 255, or it would spill into its neighbour. Red 0x1E, green
        // 0x90, blue 0xFF give 0x00FF901E.
        std::uint32_t Pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }
    }

    // Changes A to Z only and ignores the locale, so UTF-8 bytes pass through untouched.
    std::string LowerAscii(std::string_view text)
    {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }

    std::optional<std::uint32_t> ParseSvgColour(std::string_view text)
    {
        text = Trim(text);
        if (text.empty()) return std::nullopt;
        if (text.front() == '#')
        {
            text.remove_prefix(1);
            int d[6];
            // Checked before the loop because d has room for six digits. Forms with an alpha
            // digit, four or eight long, are refused.
            if (text.size() != 3 && text.size() != 6) return std::nullopt;
            for (std::size_t i = 0; i < text.size(); ++i)
                if ((d[i] = HexDigit(text[i])) < 0) return std::nullopt;
            // A single digit is doubled, and d * 17 equals d * 16 + d: "#f80" gives 255, 136, 0,
            // the same as "#ff8800".
            if (text.size() == 3) return Pack(d[0] * 17, d[1] * 17, d[2] * 17);
            return Pack(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]);
        }
        std::string lower = LowerAscii(text);
        if (lower.rfind("rgb(", 0) == 0 && lower.back() == ')')
        {
            // Drops the four characters of "rgb(" and the closing bracket: "rgb(1,2,3)" has 10
            // characters, and the 5 from index 4 are "1,2,3". The shortest text that gets here is
            // "rgb()", so the length cannot wrap.
            std::string_view inside = std::string_view(lower).substr(4, lower.size() - 5);
            std::uint32_t channel[3];
            for (int i = 0; i < 3; ++i)
            {
                std::size_t comma = inside.find(',');
                // The first two channels must be followed by a comma and the third must not, so
                // two or four values are refused.
                if ((i < 2) != (comma != std::string_view::npos)) return std::nullopt;
                bool percent = false;
                auto value = ParseNumber(inside.substr(0, comma), percent);
                if (!value) return std::nullopt;
                double v = percent ? *value * 255.0 / 100.0 : *value;
                // Out-of-range channels are clamped, not refused: 300 becomes 255. 50% gives
                // 127.5, rounded to 128.
                channel[i] = std::uint32_t(std::lround(std::clamp(v, 0.0, 255.0)));
                inside = comma == std::string_view::npos ? std::string_view() : inside.substr(comma + 1);
            }
            return Pack(channel[0], channel[1], channel[2]);
        }
        // Finds the first name not less than the text. An unknown "grean" lands on "green", so the
        // equality test that follows is what rejects it.
        auto it = std::lower_bound(std::begin(namedcolours), std::end(namedcolours), lower,
                                   [](const NamedColour& c, const std::string& name) { return name.compare(c.name) > 0; });
        if (it == std::end(namedcolours) || lower != it->name) return std::nullopt;
        return Pack(it->rgb >> 16, (it->rgb >> 8) & 255, it->rgb & 255);
    }

    std::optional<float> ParseSvgOpacity(std::string_view text)
    {
        bool percent = false;
        auto value = ParseNumber(text, percent);
        if (!value) return std::nullopt;
        // Clamped like the colour channels: "150%" gives 1.5 and returns 1, "-0.2" returns 0.
        double v = percent ? *value / 100.0 : *value;
        return float(std::clamp(v, 0.0, 1.0));
    }

    // Gives name and value pairs in written order with duplicates kept, so the caller decides
    // which one wins. Names are lower-cased, values keep their case: " Fill : Red !important; ;x"
    // gives the one pair "fill", "Red".
    std::vector<std::pair<std::string, std::string>> ParseStyleDeclarations(std::string_view style)
    {
        std::vector<std::pair<std::string, std::string>> out;
        while (!style.empty())
        {
            std::size_t end = style.find(';');
            std::string_view declaration = style.substr(0, end);
            // The last declaration needs its own case: npos + 1 wraps to 0, and substr(0) would
            // start over without end.
            style = end == std::string_view::npos ? std::string_view() : style.substr(end + 1);
            std::size_t colon = declaration.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view name = Trim(declaration.substr(0, colon));
            std::string_view value = Trim(declaration.substr(colon + 1));
            // Only a trailing "important" is cut off; a value with any other text after the mark
            // stays whole, and the colour or number parser then judges it.
            std::size_t bang = value.find('!');
            if (bang != std::string_view::npos && LowerAscii(Trim(value.substr(bang + 1))) == "important")
                value = Trim(value.substr(0, bang));
            if (!name.empty()) out.emplace_back(LowerAscii(name), std::string(value));
        }
        return out;
    }

    // Old fill declarations are dropped before the new ones are added, so recolouring a shape
    // repeatedly does not make its style grow. "stroke:red; Fill:blue" with 0x800000FF gives
    // "stroke:red;fill:#ff0000 !important;fill-opacity:0.501960784 !important".
    std::string StyleWithFill(std::string_view style, std::uint32_t colour)
    {
        std::string out;
        while (!style.empty())
        {
            std::size_t end = style.find(';');
            std::string_view declaration = style.substr(0, end);
            style = end == std::string_view::npos ? std::string_view() : style.substr(end + 1);
            std::size_t colon = declaration.find(':');
            if (Trim(declaration).empty()) continue;
            if (colon != std::string_view::npos)
            {
                std::string name = LowerAscii(Trim(declaration.substr(0, colon)));
                if (name == "fill" || name == "fill-opacity") continue;
            }
            // Everything else is kept as written, even text without a colon, and gets its own
            // semicolon so that the fill can be appended directly.
            out.append(Trim(declaration));
            out.push_back(';');
        }
        // The longest result is 61 characters, with an opacity such as 0.00392156863 for alpha 1,
        // so it fits with its terminating zero.
        char fill[64];
        std::snprintf(fill, sizeof fill, "fill:#%02x%02x%02x !important;fill-opacity:%.9g !important", colour & 255, (colour >> 8) & 255,
                      (colour >> 16) & 255, double(colour >> 24) / 255.0);
        return out + fill;
    }
}
