// Archive formats that packages read through other modules (plug-ins): the seam between the
// package code and whatever provides the formats, which sits in a higher layer.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Core/WString.h"

namespace Korvelund
{
    class Buffer;

    class PackageFormat
    {
    public:
        virtual ~PackageFormat() = default;

        // False when the provider cannot open archives at all.
        virtual bool CanOpen() = 0;
        // 0 refuses the file (which ends the load), 1 accepts it, -1 when the provider does
        // not judge files.
        virtual int Valid(const WString& path) = 0;
        // The provider's handle for the archive, or null.
        virtual void* Open(const WString& path) = 0;
        virtual void Free(void* handle) = 0;
        // The whole entry, or null.
        virtual std::shared_ptr<Buffer> Read(void* handle, const WString& name) = 0;
        virtual std::int64_t Size(void* handle, const WString& name) = 0;
        // 0 none, 1 file, 2 folder.
        virtual int Type(void* handle, const WString& name) = 0;
        virtual std::vector<WString> List(void* handle, const WString& folder) = 0;
        // Every file path of the archive.
        virtual std::vector<WString> ListFiles(void* handle) = 0;
        virtual bool CanWrite() = 0;
    };

    using PackageFormatSource = std::function<std::vector<std::shared_ptr<PackageFormat>>()>;
    // Set once by the module that provides formats; the formats are asked in its order.
    void SetPackageFormatSource(PackageFormatSource source);
    std::vector<std::shared_ptr<PackageFormat>> GetPackageFormats();
}
