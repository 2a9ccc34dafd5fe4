// Transfers through libcurl; the connection test through getifaddrs.
#include "Platform/Http.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace Korvelund::Platform
{
    namespace
    {
        void GlobalInit()
        {
            static std::once_flag once;
            std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        }

        struct EasyDeleter
        {
            void operator()(CURL* c) const { curl_easy_cleanup(c); }
        };
        struct ListDeleter
        {
            void operator()(curl_slist* l) const { curl_slist_free_all(l); }
        };

        struct Transfer
        {
            const HttpReceiver* receiver = nullptr;
            bool cancelled = false;
            std::exception_ptr failure;
        };

        size_t Receive(char* data, size_t size, size_t count, void* user)
        {
            auto* t = static_cast<Transfer*>(user);
            size_t n = size * count;
            if (n == 0) return 0;
            try
            {
                if (!(*t->receiver)(data, n))
                {
                    t->cancelled = true;
                    return 0;
                }
            }
            catch (...)
            {
                // Never let an exception cross the C library.
                t->failure = std::current_exception();
                return 0;
            }
            return n;
        }

        bool Routable(const sockaddr* a)
        {
            if (a->sa_family == AF_INET)
            {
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
        HttpResult result;
        GlobalInit();
        std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
        if (!curl)
        {
            result.error = "the transfer could not be set up";
            return result;
        }
        CURL* c = curl.get();
        Transfer t;
        t.receiver = &receiver;
        std::unique_ptr<curl_slist, ListDeleter> headers;
        if (options.nocache)
        {
            curl_slist* l = curl_slist_append(nullptr, "Cache-Control: no-cache");
            if (l) curl_slist_append(l, "Pragma: no-cache");
            headers.reset(l);
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        }
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
        // A transfer that moves less than one byte a second for a minute has stalled.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(c, CURLOPT_FAILONERROR, options.failonerror ? 1L : 0L);
        if (options.chunk) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(options.chunk));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Receive);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        char message[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);

        CURLcode code = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        curl.reset();
        headers.reset();
        if (t.failure) std::rethrow_exception(t.failure);
        result.status = status;
        result.cancelled = t.cancelled;
        result.ok = code == CURLE_OK && !t.cancelled;
        if (!result.ok) result.error = message[0] ? message : curl_easy_strerror(code);
        return result;
    }

    bool NetworkConnected()
    {
        if (const char* v = std::getenv("KORVELUND_ONLINE"); v && *v) return std::strcmp(v, "0") != 0;
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return false;
        bool found = false;
        for (ifaddrs* i = list; i && !found; i = i->ifa_next)
        {
            if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
            found = Routable(i->ifa_addr);
        }
        freeifaddrs(list);
        return found;
    }
}
