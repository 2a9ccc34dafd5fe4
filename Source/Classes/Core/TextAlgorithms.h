// The text operations String and WString share, written once over the character type.
// Private to the two classes: include it from their .cpp files only.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <string.h>

namespace Korvelund::Detail
{
    // Position of the first occurrence of search at or after start, or -1.
    template <class C>
    inline int Find(std::basic_string_view<C> text, std::basic_string_view<C> search, int start)
    {
        if (start < 0 || static_cast<std::size_t>(start) > text.size())
            return -1;
        const std::size_t p = text.find(search, static_cast<std::size_t>(start));
        return p == std::basic_string_view<C>::npos ? -1 : static_cast<int>(p);
    }

    template <class C>
    inline std::basic_string_view<C> Left(std::basic_string_view<C> text, int count)
    {
        if (count <= 0)
            return {};
        return text.substr(0, static_cast<std::size_t>(count));
    }

    template <class C>
    inline std::basic_string_view<C> Right(std::basic_string_view<C> text, int count)
    {
        if (count <= 0)
            return {};
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(count));
        return text.substr(text.size() - n);
    }

    // A negative start moves to 0 and the count grows by the amount moved.
    template <class C>
    inline std::basic_string_view<C> Mid(std::basic_string_view<C> text, int start, int count)
    {
        long long s = start;
        long long c = count;
        if (s < 0)
        {
            c -= s;
            s = 0;
        }
        if (c <= 0 || s >= static_cast<long long>(text.size()))
            return {};
        return text.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(c));
    }

    // ASCII letters only, in place.
    template <class C>
    inline void LowerAscii(std::basic_string<C>& text)
    {
        for (C& c : text)
            if (c >= C('A') && c <= C('Z'))
                c = static_cast<C>(c + (C('a') - C('A')));
    }

    template <class C>
    inline void UpperAscii(std::basic_string<C>& text)
    {
        for (C& c : text)
            if (c >= C('a') && c <= C('z'))
                c = static_cast<C>(c - (C('a') - C('A')));
    }

    // The text without the leading and trailing characters isSpace accepts.
    template <class C, class IsSpace>
    inline std::basic_string_view<C> Trim(std::basic_string_view<C> text, IsSpace isSpace)
    {
        std::size_t first = 0;
        std::size_t last = text.size();
        while (first < last && isSpace(text[first]))
            ++first;
        while (last > first && isSpace(text[last - 1]))
            --last;
        return text.substr(first, last - first);
    }

    // Writes text with every non-overlapping search replaced into out (which it overwrites);
    // inserted text is never searched again.
    template <class C>
    inline void Replace(std::basic_string_view<C> text, std::basic_string_view<C> search,
                        std::basic_string_view<C> replacement, std::basic_string<C>& out)
    {
        if (search.empty() || search == replacement)
        {
            out.assign(text);
            return;
        }
        out.clear();
        out.reserve(text.size());
        std::size_t from = 0;
        for (;;)
        {
            const std::size_t p = text.find(search, from);
            if (p == std::basic_string_view<C>::npos)
                break;
            out.append(text.substr(from, p - from)).append(replacement);
            from = p + search.size();
        }
        out.append(text.substr(from));
    }

    // Pieces between separators, empty ones kept. An empty separator splits at runs of
    // spaces and tabs.
    template <class Piece, class C>
    std::vector<Piece> Split(std::basic_string_view<C> text, std::basic_string_view<C> separator)
    {
        static constexpr C space[] = {C(' ')};
        std::vector<Piece> pieces;
        std::basic_string<C> collapsed;
        if (separator.empty())
        {
            // Tabs become spaces and every run of spaces one space.
            collapsed.reserve(text.size());
            for (C c : text)
            {
                if (c == C('\t'))
                    c = C(' ');
                if (c == C(' ') && !collapsed.empty() && collapsed.back() == C(' '))
                    continue;
                collapsed.push_back(c);
            }
            text = collapsed;
            separator = std::basic_string_view<C>(space, 1);
        }
        for (;;)
        {
            const std::size_t p = text.find(separator);
            if (p == std::basic_string_view<C>::npos)
                break;
            pieces.emplace_back(text.substr(0, p));
            text.remove_prefix(p + separator.size());
        }
        pieces.emplace_back(text);
        return pieces;
    }

    // dst[i] = src[i] XOR key[i mod key length]; an empty key copies. dst may be src.
    template <class C>
    inline void Xor(const C* src, std::size_t n, std::basic_string_view<C> key, C* dst)
    {
        const std::size_t k = key.size();
        if (k == 0)
        {
            if (dst != src)
                std::copy_n(src, n, dst);
            return;
        }
        for (std::size_t i = 0, j = 0; i < n; ++i)
        {
            dst[i] = static_cast<C>(src[i] ^ key[j]);
            if (++j == k)
                j = 0;
        }
    }

    // Zeros the whole storage (not removable by the optimiser), then empties the string.
    template <class C>
    inline void Wipe(std::basic_string<C>& text)
    {
        text.resize(text.capacity(), C(0));
        explicit_bzero(text.data(), text.size() * sizeof(C));
        text.clear();
    }

    // a followed by b, sized once.
    template <class Result, class C>
    inline Result Concat(std::basic_string_view<C> a, std::basic_string_view<C> b)
    {
        Result result;
        result.reserve(a.size() + b.size());
        result.append(a).append(b);
        return result;
    }
}
