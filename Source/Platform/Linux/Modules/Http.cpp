// The http module (libkorvelund-http.so): transfers through libcurl.
#include "Platform/EngineModule.h"
#include "Platform/Http.h"
#include "Platform/Linux/Modules/Tables.h"

#include <exception>
#include <memory>
#include <mutex>

#include <curl/curl.h>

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
        HttpResult CurlGet(const std::string& url, const HttpOptions& options, const HttpReceiver& receiver)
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

        const Modules::Http table{&CurlGet};
    }
}

KORVELUND_ENGINE_MODULE(http, Korvelund::Platform::table)
