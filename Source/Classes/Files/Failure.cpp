/*
 * Converts plain strings to WString and hands them to RuntimeError and Print.
 */
#include "Files/Failure.h"

#include "Core/WString.h"
#include "Files/Console.h"

namespace Korvelund::Detail
{
    void Fail(const std::string& message) { RuntimeError(WString(message)); }

    void Report(const std::string& line) { Print(WString(line)); }
}
