// The parts of SVG styling that icons read and write: colour values, opacities and the
// declarations of a style attribute.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvelund::Detail
{
    // "#rgb", "#rrggbb", "rgb(r, g, b)" (numbers or percentages) or a colour keyword, as a
    // colour value with alpha 0; nothing for anything else.
    std::optional<std::uint32_t> ParseSvgColour(std::string_view text);
    // A number or a percentage clamped to 0..1; nothing when it is neither.
    std::optional<float> ParseSvgOpacity(std::string_view text);
    // The name-value pairs of a style attribute, names lower-case, values trimmed and without
    // "!important".
    std::vector<std::pair<std::string, std::string>> ParseStyleDeclarations(std::string_view style);
    // ASCII letters lower-cased, as SVG keywords compare.
    std::string LowerAscii(std::string_view text);
    // The style with its fill and fill-opacity declarations replaced by the colour's.
    std::string StyleWithFill(std::string_view style, std::uint32_t colour);
}
