// Helpers the String and WString tests share.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

namespace TextTest
{
    // Text from byte values, so tests can spell bytes above 0x7F.
    inline std::string Bytes(std::initializer_list<int> bytes)
    {
        std::string s;
        for (int b : bytes)
            s.push_back(static_cast<char>(b));
        return s;
    }

    // The pieces as standard strings, which print plainly in failure messages.
    template <class S>
    std::vector<std::basic_string<typename S::value_type>> Plain(const std::vector<S>& pieces)
    {
        return std::vector<std::basic_string<typename S::value_type>>(pieces.begin(), pieces.end());
    }
}
