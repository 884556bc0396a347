#pragma once
// A data service on 127.0.0.1 that serves release files over real HTTP and can misbehave on
// request: fail the next answers with an HTTP error, break the connection in the middle of a
// body, send one byte more or less than stored, or answer slowly. Every request is logged.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lanzhou::testing {

class DataServiceDouble {
public:
    struct Request {
        std::string path;  // without the leading "/"
        std::chrono::steady_clock::time_point at;
        std::string accept;
        std::string user_agent;
        std::string accept_encoding;
    };

    explicit DataServiceDouble(std::map<std::string, std::string> files = {});
    ~DataServiceDouble();
    DataServiceDouble(const DataServiceDouble&) = delete;
    DataServiceDouble& operator=(const DataServiceDouble&) = delete;

    // "http://127.0.0.1:{port}/"
    std::string base_url() const;

    void set_files(std::map<std::string, std::string> files);
    void set_file(const std::string& path, std::string bytes);

    // The next `count` requests for `path` get HTTP `status`.
    void fail_next(const std::string& path, int count, int status = 503);
    // The next `count` requests for `path` announce the full size and close after half the body.
    void break_next(const std::string& path, int count);
    // From now on `path` is served with one extra byte, or without its last byte.
    void serve_extra_byte(const std::string& path);
    void serve_short(const std::string& path);
    // Every answer for `path` waits this long before its headers.
    void delay(const std::string& path, std::chrono::milliseconds wait);
    // Every answer for `path` sends its body one byte at a time with this pause before each.
    void trickle(const std::string& path, std::chrono::microseconds pause);
    // Every answer for `path` is `status` with `location` as its Location header (none when empty).
    void redirect(const std::string& path, int status, const std::string& location);
    // Undoes every fault of `path`.
    void heal(const std::string& path);

    std::vector<Request> requests() const;
    int request_count(const std::string& path) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lanzhou::testing
