// Network transfers and the connection test. URLs are UTF-8 bytes, sent as given.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace Korvelund::Platform
{
    struct HttpOptions
    {
        // Asks caches between here and the server for a fresh reply.
        bool nocache = false;
        // A reply with a status of 400 or more fails before any of its body is delivered.
        bool failonerror = true;
        // The largest piece handed to the receiver at once (0: the library's own).
        std::size_t chunk = 0;
    };

    struct HttpResult
    {
        // The transfer reached its end (and, with failonerror, the status was below 400).
        bool ok = false;
        // The receiver asked to stop.
        bool cancelled = false;
        // The last reply's status (after redirects); 0 when none arrived.
        long status = 0;
        std::string error;
    };

    // Receives the body piece by piece; false stops the transfer.
    using HttpReceiver = std::function<bool(const char* data, std::size_t size)>;

    // GET of http, https and ftp URLs: redirects followed (at most 10), certificates
    // verified, proxies from the environment, connection and stall timeouts, no signals.
    // An exception thrown by the receiver ends the transfer and is thrown again here,
    // after every handle is released.
    HttpResult HttpGet(const std::string& url, const HttpOptions& options, const HttpReceiver& receiver);

    // True when an interface other than loopback is up with a routable address.
    // KORVELUND_ONLINE=1 or 0 in the environment decides instead.
    bool NetworkConnected();
}
