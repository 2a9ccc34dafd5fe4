// Sets an environment variable for a scope and restores it when the scope ends.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

namespace KorvelundTest
{
    class EnvScope
    {
    public:
        EnvScope(const char* name, const std::string& value) : name(name)
        {
            if (const char* v = std::getenv(name)) old = v;
            setenv(name, value.c_str(), 1);
        }
        ~EnvScope()
        {
            if (old)
                setenv(name, old->c_str(), 1);
            else
                unsetenv(name);
        }
        EnvScope(const EnvScope&) = delete;
        EnvScope& operator=(const EnvScope&) = delete;

    private:
        const char* name;
        std::optional<std::string> old;
    };
}
