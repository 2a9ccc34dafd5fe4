// Text forms of math values: numbers as WString writes them, joined by a separator.
// For .cpp files only.
#pragma once
#include <initializer_list>

#include "Core/WString.h"

namespace Korvelund::Detail
{
    template <class T> WString JoinNumbers(std::initializer_list<T> values, const char* separator = ", ")
    {
        WString text;
        bool first = true;
        for (T v : values)
        {
            if (!first) text += WString(separator);
            text += WString(v);
            first = false;
        }
        return text;
    }

    inline WString JoinTexts(std::initializer_list<WString> parts, const char* separator)
    {
        WString text;
        bool first = true;
        for (const WString& p : parts)
        {
            if (!first) text += WString(separator);
            text += p;
            first = false;
        }
        return text;
    }
}
