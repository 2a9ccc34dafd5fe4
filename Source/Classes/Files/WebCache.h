// Local copies of URLs, so that URLs can be read wherever a file path is read. A URL's copy
// lives below the cache folder at its scheme, then each component of the rest of the URL
// percent-encoded (".", ".." and characters unsafe in file names included), so that no URL
// reaches outside the folder.
#pragma once
#include <memory>

#include "Core/WString.h"

namespace Korvelund
{
    class Stream;

    // The program-data folder followed by "/Korvelund/WebCache".
    WString WebCacheFolder();
    // The local copy's path for a URL; empty when the text is no URL or maps outside the folder.
    WString WebCachePath(const WString& url);
    // 1 when the URL's copy exists or could be downloaded, else 0.
    int WebCacheFileType(const WString& url);
    // A stream over the URL's copy (its path is the URL); with usepackages false the URL is
    // downloaded again first. Null when the copy cannot be had.
    std::shared_ptr<Stream> WebCacheReadFile(const WString& url, bool usepackages);
}
