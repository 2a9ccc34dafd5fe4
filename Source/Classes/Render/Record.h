// Appends a counterpart command to the installed recorder, its arguments as text.
#pragma once
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "Render/CommandRecorder.h"

namespace Korvelund::Render::Detail
{
    // Text for arguments without an overload of their own. Anything but bool and numbers becomes a
    // question mark, string literals included, since they match this template rather than the
    // std::string overload.
    template <class T> void Argument(std::ostringstream& s, const T& v)
    {
        if constexpr (std::is_same_v<T, bool>)
            s << (v ? "true" : "false");
        else if constexpr (std::is_arithmetic_v<T>)
            s << v;
        else
            s << "?";
    }
    inline void Argument(std::ostringstream& s, const std::string& v) { s << v; }
    template <class T> void Argument(std::ostringstream& s, const std::shared_ptr<T>& v) { s << (v ? "object" : "null"); }
    template <class T> void Argument(std::ostringstream& s, const std::vector<T>& v) { s << "[" << v.size() << "]"; }

    // A fold over the comma operator writes the arguments left to right: true, 3 and a vector of
    // two elements give true,3,[2]. With no recorder installed nothing is formatted.
    template <class... A> void Record(const void* self, const char* name, const A&... arguments)
    {
        auto recorder = GetCommandRecorder();
        if (!recorder) return;
        std::ostringstream s;
        bool first = true;
        ((s << (first ? "" : ","), Argument(s, arguments), first = false), ...);
        recorder->Add(RecordedCommand{self, name, s.str()});
    }
}
