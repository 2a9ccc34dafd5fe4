// String and path functions for plug-in code, on narrow (std::string) and 16-bit
// (std::u16string) text. Positions and counts are in units of the string.
#pragma once
#include <string>
#include <vector>

namespace Korvelund::PluginSDK
{
    // The text before the last "/"; empty when there is none.
    std::u16string ExtractDir(const std::u16string& path);
    // The text after the last "."; empty when there is none or it holds a "/".
    std::string ExtractExt(const std::string& path);
    std::u16string ExtractExt(const std::u16string& path);
    // "\\" becomes "/", then the text after the last "/".
    std::string StripDir(const std::string& path);
    std::u16string StripDir(const std::u16string& path);
    // The text before the last "." unless that "." lies before the last "/" or "\\".
    std::u16string StripExt(const std::u16string& path);
    // StripDir, then the text before its last ".".
    std::u16string StripAll(const std::u16string& path);
    std::string Left(const std::string& text, int count);
    std::u16string Left(const std::u16string& text, int count);
    std::string Right(const std::string& text, int count);
    std::u16string Right(const std::u16string& text, int count);
    // ASCII letters only.
    std::string Lower(const std::string& text);
    std::u16string Lower(const std::u16string& text);
    // -1 when not found; 0 for an empty search.
    int Find(const std::string& text, const std::string& search);
    // Replaced text is never scanned again; an empty search changes nothing.
    std::string Replace(const std::string& text, const std::string& search, const std::string& replacement);
    std::u16string Replace(const std::u16string& text, const std::u16string& search, const std::u16string& replacement);
    // Separators at the start and side by side give empty tokens, one at the end none; an
    // empty separator splits at runs of blanks and tabs.
    std::vector<std::string> Split(const std::string& text, const std::string& separator);
    std::vector<std::u16string> Split(const std::u16string& text, const std::u16string& separator);
    // Without leading and trailing space, tab, line feed, vertical tab, form feed and return.
    std::string Trim(const std::string& text);
    std::string ToString(int value);
    // As a default stream writes it, with ".0" when there is no ".".
    std::string ToString(float value);
    // UTF-8; a lone surrogate raises std::range_error.
    std::string ToString(const std::u16string& text);
    // Decoded from UTF-8 (a byte that is not UTF-8 reads as its Latin-1 character).
    std::u16string ToWString(const std::string& text);
    // 2 to the nearest integer of log2(x); 0 for x <= 0.
    int NearestPowerOfTwo(int x);
    // Halves away from zero.
    int Round(float x);
}
