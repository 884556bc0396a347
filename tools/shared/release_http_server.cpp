#include "shared/release_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lanzhou::serving {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the server is stopping.
constexpr std::chrono::milliseconds WAIT_SLICE{100};
// Each wait for room to send a part of an answer.
constexpr std::chrono::seconds WRITE_TIMEOUT{5};
// A head that has not ended by this many bytes is handed on as it is, for httplib's own limits
// (request line, header count) to refuse while it reads the rest within the deadline.
constexpr std::size_t HEAD_BUFFER_BYTES = 64 * 1024;

std::string address_text(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    return text;
}

// One connection's bytes: what came with the head is kept and read first, every read for a
// request ends at its deadline, and every wait gives up when the server stops.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, const std::atomic<bool>& stopping) : sock_(sock), stopping_(stopping) {}

    // Reads until the head's blank line is buffered (true), HEAD_BUFFER_BYTES came without one
    // (true: httplib judges it), or the peer ended, failed or missed `deadline` (false).
    bool wait_for_head(Clock::time_point deadline) {
        deadline_ = deadline;
        std::size_t searched = 0;
        while (true) {
            const std::string_view pending = std::string_view(buffer_).substr(position_);
            if (pending.find("\r\n\r\n", searched) != std::string_view::npos) return true;
            if (pending.size() >= HEAD_BUFFER_BYTES) return true;
            searched = pending.size() < 3 ? 0 : pending.size() - 3;
            if (!wait_for(POLLIN, deadline_)) return false;
            char chunk[4096];
            const ssize_t got = ::recv(sock_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got == 0) return false;
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                return false;
            }
            if (position_ == buffer_.size()) {
                buffer_.clear();
                position_ = 0;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    bool is_readable() const override { return position_ < buffer_.size() || wait_for(POLLIN, deadline_); }
    bool is_writable() const override { return wait_for(POLLOUT, Clock::now() + WRITE_TIMEOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (position_ < buffer_.size()) {
            const std::size_t n = std::min(size, buffer_.size() - position_);
            std::memcpy(ptr, buffer_.data() + position_, n);
            position_ += n;
            return static_cast<ssize_t>(n);
        }
        while (true) {
            if (!wait_for(POLLIN, deadline_)) return -1;
            const ssize_t got = ::recv(sock_, ptr, size, MSG_DONTWAIT);
            if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return got;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        while (true) {
            if (!is_writable()) return -1;
            const ssize_t sent = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return sent;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip = address_text(address, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip = address_text(address, port);
    }
    socket_t socket() const override { return sock_; }

private:
    // Whether the socket is ready for `events` before `deadline` (an end or error counts as
    // ready: the next call reports it); false too once the server stops.
    bool wait_for(short events, Clock::time_point deadline) const {
        while (!stopping_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{sock_, events, 0};
            const int found = ::poll(&ready, 1, static_cast<int>(std::min(left, WAIT_SLICE).count()));
            if (found > 0) return true;
            if (found < 0 && errno != EINTR) return false;
        }
        return false;
    }

    socket_t sock_;
    const std::atomic<bool>& stopping_;
    std::string buffer_;
    std::size_t position_ = 0;
    Clock::time_point deadline_ = Clock::now();
};

// Whether a request's ranges are answered as asked. Each range is a part of the answer, so ranges
// that overlap, or too many of them, could make it any number of times the file: such a Range is
// ignored (RFC 9110 lets a server ignore one) and the whole file is answered once. A suffix
// ("-500") may overlap any other range, depending on the file's size, so it goes alone.
bool ranges_are_answered(const httplib::Ranges& ranges) {
    if (ranges.size() <= 1) return true;
    if (ranges.size() > MAX_RANGES) return false;
    std::vector<std::pair<ssize_t, ssize_t>> spans;
    for (const auto& [first, last] : ranges) {
        if (first < 0) return false;
        spans.emplace_back(first, last < 0 ? std::numeric_limits<ssize_t>::max() : last);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first <= spans[i - 1].second) return false;
    }
    return true;
}

void close_connection(socket_t sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

}  // namespace

// httplib hands each accepted connection to its task queue. This one hands it straight back on
// the accepting thread, to process_and_close_socket(), which gives it a thread of its own; the
// queue's shutdown waits for those threads.
class ReleaseHttpServer::InlineQueue : public httplib::TaskQueue {
public:
    explicit InlineQueue(ReleaseHttpServer& server) : server_(server) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { server_.finish_connections(); }

private:
    ReleaseHttpServer& server_;
};

ReleaseHttpServer::ReleaseHttpServer() {
    new_task_queue = [this] {
        stopping_ = false;
        return new InlineQueue(*this);
    };
    // Nothing here takes a request body; one that comes anyway is read and dropped.
    set_payload_max_length(64 * 1024);
}

ReleaseHttpServer::~ReleaseHttpServer() { finish_connections(); }

bool ReleaseHttpServer::listen(const std::string& host, int port) {
    if (!bind_to_port(host, port)) return false;
    widen_backlog();
    return listen_after_bind();
}

int ReleaseHttpServer::bind_to_any_port(const std::string& host) {
    const int port = httplib::Server::bind_to_any_port(host);
    if (port > 0) widen_backlog();
    return port;
}

// Listening again on a listening socket only changes its backlog.
void ReleaseHttpServer::widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

bool ReleaseHttpServer::process_and_close_socket(socket_t sock) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || connections_ >= MAX_CONNECTIONS) {
            close_connection(sock);
            return false;
        }
        ++connections_;
    }
    const auto ended = [this] {
        std::lock_guard lock(mutex_);
        --connections_;
        connections_ended_.notify_all();
    };
    try {
        std::thread([this, sock, ended] {
            try {
                serve_connection(sock);
            } catch (...) {
                // Nothing may leave the thread: the connection ends as if its client had gone.
            }
            close_connection(sock);
            ended();
        }).detach();
    } catch (const std::system_error&) {
        close_connection(sock);
        ended();
        return false;
    }
    return true;
}

void ReleaseHttpServer::serve_connection(socket_t sock) {
    ConnectionStream stream(sock, stopping_);
    const auto answer_ranges_safely = [](httplib::Request& request) {
        if (ranges_are_answered(request.ranges)) return;
        // httplib reads both: the parsed ranges shape the answer, the header its status.
        request.ranges.clear();
        request.headers.erase("Range");
    };
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!stream.wait_for_head(Clock::now() + REQUEST_HEAD_DEADLINE)) return;
        while (!answering_.try_acquire_for(WAIT_SLICE)) {
            if (stopping_) return;
        }
        bool closed = false;
        bool answered = false;
        try {
            answered = process_request(stream, left == 1 || stopping_, closed, answer_ranges_safely);
        } catch (...) {
            answering_.release();
            throw;
        }
        answering_.release();
        if (!answered || closed) return;
    }
}

void ReleaseHttpServer::finish_connections() {
    stopping_ = true;
    std::unique_lock lock(mutex_);
    connections_ended_.wait(lock, [this] { return connections_ == 0; });
}

}  // namespace lanzhou::serving
