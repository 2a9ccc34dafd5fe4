// Path text: the canonical form and the path parts of arbitrary text. An absolute path's
// canonical form is absolute (or empty when it climbs above the root) and holds no "." or
// ".." component and no doubled separator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Files/Paths.h"
#include "FuzzSupport.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 4096));
    std::size_t cut = bytes.find('\0');
    std::string first = bytes.substr(0, cut);
    std::string second = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
    WString path(first);
    WString base(second);

    WString real = RealPath(path);
    if (IsAbsolutePath(path) && !IsUrl(path) && !real.empty())
    {
        FUZZ_CHECK(real[0] == u'/');
        FUZZ_CHECK(real == u"/" || real.back() != u'/');
        FUZZ_CHECK(real.find(u'\\') == WString::npos);
        std::size_t start = 1;
        while (start <= real.size() && real != u"/")
        {
            std::size_t end = real.find(u'/', start);
            if (end == WString::npos) end = real.size();
            WString part = real.substr(start, end - start);
            FUZZ_CHECK(!part.empty());
            FUZZ_CHECK(part != u"." && part != u"..");
            start = end + 1;
        }
        // Canonical text is its own canonical form.
        FUZZ_CHECK(RealPath(real) == real);
    }
    if (IsUrl(path)) FUZZ_CHECK(real == path);

    (void)RelativePath(path);
    (void)RelativePath(path, base);
    (void)FixPath(path);
    WString dir = ExtractDir(path);
    WString stripped = StripDir(path);
    WString ext = ExtractExt(path);
    FUZZ_CHECK(dir.size() <= path.size() && stripped.size() <= path.size() && ext.size() <= path.size());
    (void)ExtractDir(first);
    (void)StripDir(first);
    (void)ExtractExt(first);
    (void)StripExt(path);
    (void)StripAll(path);
    (void)ToNativePath(path);
    return 0;
}
