#pragma once
// One kept-alive HTTPS connection to a local service on 127.0.0.1 (the League client,
// the game's live client data API). Both present certificates of their own, so the
// certificate and host name are not checked; the host is fixed to 127.0.0.1, so this
// never talks to anything off the machine. The connection opens on the first request
// and closes with the object.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lanzhou::lcu {

inline constexpr const char* LOCAL_HOST = "127.0.0.1";
// The largest answer body taken from a local service: the biggest real ones (the game data
// tables, a page of match history) are a few MiB.
inline constexpr std::size_t MAX_ANSWER_BYTES = 32u << 20;
// A whole request must end within this many times the connection's timeout: answers on the
// same machine come at memory speed, so only a service that trickles bytes reaches it.
inline constexpr int REQUEST_DEADLINE_TIMEOUTS = 2;

// The request never produced a complete HTTP answer: refused, reset, TLS failure,
// time limit, an answer over MAX_ANSWER_BYTES, not HTTP. The text is the transport's own.
class TransportError : public std::runtime_error {
public:
    TransportError(const std::string& text, int requests_sent = 1)
        : std::runtime_error(text), requests_sent_(requests_sent) {}
    // How often the request went out: libcurl itself repeats it once on a fresh
    // connection when a kept-alive one turns out dead.
    int requests_sent() const { return requests_sent_; }

private:
    int requests_sent_;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    bool server_closes = false;   // `Connection: close`, or HTTP/1.0 without keep-alive
    bool new_connection = false;  // this request had to open a connection
};

class HttpsConnection {
public:
    // `timeout` limits connecting and every wait for data; REQUEST_DEADLINE_TIMEOUTS times it
    // limits a whole request.
    HttpsConnection(int port, std::chrono::milliseconds timeout);
    ~HttpsConnection();
    HttpsConnection(const HttpsConnection&) = delete;
    HttpsConnection& operator=(const HttpsConnection&) = delete;

    // HTTP/1.1 request; `target` is the path and query, sent as given (no dot-segment
    // removal). Redirections are not followed.
    HttpResponse perform(const std::string& method, const std::string& target, const std::vector<std::string>& headers,
                         const std::optional<std::string>& body);

private:
    struct Handle;
    int requests_sent_ = 0;
    std::unique_ptr<Handle> handle_;
    int port_;
};

// Sends a request with at most two attempts: `connection` is opened with `open` when
// absent, and dropped after a transport failure so that the next attempt gets a fresh
// one. Throws the last TransportError when both attempts fail.
HttpResponse perform_with_one_retry(std::unique_ptr<HttpsConnection>& connection,
                                    const std::function<std::unique_ptr<HttpsConnection>()>& open,
                                    const std::string& method, const std::string& target,
                                    const std::vector<std::string>& headers, const std::optional<std::string>& body);

}  // namespace lanzhou::lcu
