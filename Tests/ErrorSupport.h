// Catching the errors that engine calls raise, in tests.
#pragma once
#include <stdexcept>
#include <string>

namespace Korvelund::Testing
{
    // The message of the std::runtime_error that f throws, or "" when it throws none.
    template <class F> std::string ErrorOf(F f)
    {
        try
        {
            f();
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "";
    }
}
