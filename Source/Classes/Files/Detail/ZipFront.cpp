// The zip module, loaded by the first archive opened or made.
#include "Core/Failure.h"
#include "Files/Detail/ZipLibrary.h"
#include "Platform/EngineModule.h"

namespace Korvelund::Detail
{
    const ZipLibrary* LoadZipLibrary()
    {
        static const ZipLibrary* const zip = [] {
            std::string error;
            const auto* table = Platform::EngineModuleTable<ZipLibrary>("zip", error);
            if (!table) Report("Error: Zip archives cannot be read or written: " + error);
            return table;
        }();
        return zip;
    }
}
