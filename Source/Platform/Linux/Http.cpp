// Transfers through the http module (libcurl); the connection test through getifaddrs.
#include "Platform/Http.h"

#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "Platform/EngineModule.h"
#include "Platform/Linux/Modules/Tables.h"

namespace Korvelund::Platform
{
    namespace
    {
        bool Routable(const sockaddr* a)
        {
            if (a->sa_family == AF_INET)
            {
                // In host order the first octet is the top byte: 127 is loopback and 0 is
                // unspecified. Private ranges such as 10/8 pass, so a local network counts as
                // connected.
                auto v = ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr);
                if ((v >> 24) == 127 || (v >> 24) == 0) return false;
                if ((v >> 16) == 0xA9FE) return false; // link-local 169.254/16
                return true;
            }
            if (a->sa_family == AF_INET6)
            {
                auto& b = reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
                if (IN6_IS_ADDR_LOOPBACK(&b) || IN6_IS_ADDR_LINKLOCAL(&b) || IN6_IS_ADDR_UNSPECIFIED(&b)) return false;
                return true;
            }
            return false;
        }
    }

    HttpResult HttpGet(const std::string& url, const HttpOptions& options, const HttpReceiver& receiver)
    {
        std::string error;
        // Without the module no transfer is tried, and the result carries the loader's message
        // with its other fields at their defaults.
        if (const auto* http = EngineModuleTable<Modules::Http>("http", error)) return http->get(url, options, receiver);
        HttpResult result;
        result.error = error;
        return result;
    }

    bool NetworkConnected()
    {
        // The variable overrides the interface scan: "0" means offline, any other non-empty text
        // online, and an empty value counts as unset.
        if (const char* v = std::getenv("KORVELUND_ONLINE"); v && *v) return std::strcmp(v, "0") != 0;
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return false;
        bool found = false;
        // No traffic is sent: one interface that is up, isn't loopback and has a routable address
        // is enough, whether or not the internet can be reached through it.
        for (ifaddrs* i = list; i && !found; i = i->ifa_next)
        {
            // getifaddrs lists interfaces without an address too, with a null ifa_addr, which
            // Routable would dereference.
            if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
            found = Routable(i->ifa_addr);
        }
        freeifaddrs(list);
        return found;
    }
}
