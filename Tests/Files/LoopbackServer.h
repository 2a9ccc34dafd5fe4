// A small HTTP/1.1 server on 127.0.0.1 and a free port, answering from a table of replies,
// one connection at a time on a thread of its own. It stops when it goes out of scope.
#pragma once
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KorvelundTest
{
    // The constructor binds the socket and starts the worker, whose loop in Run accepts a
    // connection, lets Serve answer it and closes it. Serve reads the request head, records the
    // target and copies the matching reply. Tests call Set, Requests and Release from their own
    // thread, so lock guards replies, requests and released.
    class LoopbackServer
    {
    public:
        struct Reply
        {
            int status = 200;
            std::string body;
            // Sent as the Location header (redirects).
            std::string location;
            // Announces this many more bytes than it sends, then closes.
            std::size_t missing = 0;
            // Sends the first half of the body, then waits for Release before the rest.
            bool gated = false;
            // Serves this file's bytes instead of the body.
            std::string file;
        };

        LoopbackServer()
        {
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = 0;
            // On failure port stays 0 and no worker starts, which is why the destructor asks
            // joinable first.
            if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 16) != 0) return;
            // Port 0 above let the kernel choose a port; getsockname reads back which one it took.
            socklen_t n = sizeof a;
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
            port = ntohs(a.sin_port);
            worker = std::thread([this] { Run(); });
        }

        // The order matters: stopping ends the loop in Run, Release wakes a gated reply that would
        // hold up the join, and the listener is closed only when the worker no longer polls it.
        ~LoopbackServer()
        {
            stopping = true;
            Release();
            if (worker.joinable()) worker.join();
            close(listener);
        }

        // "http://127.0.0.1:port"
        std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }

        // Replaces an earlier reply for the same target. Serve works on a copy, so a reply already
        // being sent does not change.
        void Set(const std::string& target, Reply reply)
        {
            std::lock_guard g(lock);
            replies[target] = std::move(reply);
        }
        void Set(const std::string& target, const std::string& body)
        {
            Reply r;
            r.body = body;
            Set(target, r);
        }

        // The request targets as they arrived, in order.
        std::vector<std::string> Requests()
        {
            std::lock_guard g(lock);
            return requests;
        }

        // The gate stays open for good: released is not set back, so later gated replies go
        // through without waiting.
        void Release()
        {
            {
                std::lock_guard g(lock);
                released = true;
            }
            gate.notify_all();
        }

        int port = 0;

    private:
        void Run()
        {
            while (!stopping)
            {
                pollfd p{listener, POLLIN, 0};
                // The 50 ms timeout bounds how long an idle worker takes to notice stopping.
                if (poll(&p, 1, 50) <= 0) continue;
                int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                Serve(c);
                close(c);
            }
        }

        bool SendAll(int c, const char* data, std::size_t n)
        {
            while (n > 0)
            {
                // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a
                // client that hung up into an error return instead of a SIGPIPE that would end the
                // test process.
                ssize_t k = send(c, data, n, MSG_NOSIGNAL);
                if (k <= 0) return false;
                data += k;
                n -= static_cast<std::size_t>(k);
            }
            return true;
        }

        void Serve(int c)
        {
            std::string head;
            char buf[4096];
            // The blank line can be split between two reads, so the whole head is searched each
            // time.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536)
            {
                pollfd p{c, POLLIN, 0};
                if (poll(&p, 1, 5000) <= 0) return;
                ssize_t k = recv(c, buf, sizeof buf, 0);
                if (k <= 0) return;
                head.append(buf, static_cast<std::size_t>(k));
            }
            auto s1 = head.find(' ');
            auto s2 = head.find(' ', s1 + 1);
            if (s1 == std::string::npos || s2 == std::string::npos) return;
            // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from 4:
            // "/a".
            std::string target = head.substr(s1 + 1, s2 - s1 - 1);
            Reply r;
            {
                // The reply is copied out under the lock, so that nothing is sent while holding
                // it. Unknown targets are recorded too.
                std::lock_guard g(lock);
                requests.push_back(target);
                auto i = replies.find(target);
                if (i != replies.end())
                    r = i->second;
                else
                {
                    r.status = 404;
                    r.body = "not found";
                }
            }
            std::size_t length = r.body.size();
            int fd = -1;
            if (!r.file.empty())
            {
                fd = open(r.file.c_str(), O_RDONLY | O_CLOEXEC);
                struct stat st;
                if (fd < 0 || fstat(fd, &st) != 0) return;
                length = static_cast<std::size_t>(st.st_size);
            }
            std::string reply = "HTTP/1.1 " + std::to_string(r.status) + " Status\r\nConnection: close\r\n";
            if (!r.location.empty()) reply += "Location: " + r.location + "\r\n";
            // A body of 10 bytes with missing at 5 announces 15, and the client sees the
            // connection end 5 bytes early.
            reply += "Content-Length: " + std::to_string(length + r.missing) + "\r\n\r\n";
            if (SendAll(c, reply.data(), reply.size()))
            {
                if (fd >= 0)
                {
                    off_t offset = 0;
                    // sendfile moves offset forward itself; zero or an error ends the loop.
                    while (static_cast<std::size_t>(offset) < length)
                        if (sendfile(c, fd, &offset, length - static_cast<std::size_t>(offset)) <= 0) break;
                }
                else if (r.gated)
                {
                    std::size_t half = r.body.size() / 2;
                    if (SendAll(c, r.body.data(), half))
                    {
                        std::unique_lock g(lock);
                        // After ten seconds the rest is sent even without Release, so a forgotten
                        // call cannot hang the worker.
                        gate.wait_for(g, std::chrono::seconds(10), [this] { return released; });
                        // Sending with the lock held would block Set and Requests for as long as
                        // the client is slow.
                        g.unlock();
                        SendAll(c, r.body.data() + half, r.body.size() - half);
                    }
                }
                else
                    SendAll(c, r.body.data(), r.body.size());
            }
            if (fd >= 0) close(fd);
            shutdown(c, SHUT_WR);
        }

        int listener = -1;
        // Written by the destructor's thread and read by the worker without the lock, hence
        // atomic.
        std::atomic<bool> stopping{false};
        std::thread worker;
        std::mutex lock;
        std::condition_variable gate;
        bool released = false;
        std::map<std::string, Reply> replies;
        std::vector<std::string> requests;
    };
}
