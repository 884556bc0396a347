#pragma once
// The HTTP server under the programs that serve a release folder on 127.0.0.1 (serve_release,
// LoopbackRelease): cpp-httplib's server with the connection handling replaced, so that no
// client can hold up the others or make an answer larger than the file it asks for.
//
//  - Each connection has a thread of its own while it waits for a request head, so a client that
//    trickles its head (or sends none) holds only itself; the whole head must arrive within
//    REQUEST_HEAD_DEADLINE, however steadily it trickles. At most MAX_CONNECTIONS are open at
//    once; one more is closed at once.
//  - At most MAX_ANSWERING requests are answered at once (a served file is read whole into
//    memory); the rest wait their turn with their head read.
//  - A Range of more than MAX_RANGES ranges, or of ranges that overlap or might (an open end or
//    a suffix beside other ranges), is ignored and the whole file answered with 200, as RFC 9110
//    allows: otherwise one request repeating a range could make an answer many times the file.
//
// Routes, mount points and handlers are set as on httplib::Server; listen() and stop() as there.
// Linux and other POSIX systems only: the data programs are not built for Windows.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <semaphore>
#include <string>

namespace lanzhou::serving {

// From the moment a connection is ready for a request (accepted, or its last answer sent) to
// the blank line that ends the request's head; a request body must arrive within it too.
inline constexpr std::chrono::seconds REQUEST_HEAD_DEADLINE{5};
inline constexpr std::size_t MAX_CONNECTIONS = 512;
inline constexpr std::ptrdiff_t MAX_ANSWERING = 8;
inline constexpr std::size_t MAX_RANGES = 8;

class ReleaseHttpServer : public httplib::Server {
public:
    ReleaseHttpServer();
    ~ReleaseHttpServer() override;
    ReleaseHttpServer(const ReleaseHttpServer&) = delete;
    ReleaseHttpServer& operator=(const ReleaseHttpServer&) = delete;

    // As httplib's, with a listen backlog of SOMAXCONN instead of its 5: a burst of connections
    // (a hundred slow clients, say) would otherwise leave the next client's SYN unanswered for a
    // second or more, however free the server is.
    bool listen(const std::string& host, int port);
    int bind_to_any_port(const std::string& host);

private:
    class InlineQueue;
    bool process_and_close_socket(socket_t sock) override;
    void serve_connection(socket_t sock);
    void finish_connections();
    void widen_backlog();

    std::mutex mutex_;
    std::condition_variable connections_ended_;
    std::size_t connections_ = 0;
    std::atomic<bool> stopping_{false};
    std::counting_semaphore<MAX_ANSWERING> answering_{MAX_ANSWERING};
};

}  // namespace lanzhou::serving
