#pragma once
// The connection to the League client's local API: HTTPS on 127.0.0.1 with Basic
// authentication, one kept-alive connection replaced when the server or the request
// budget says so, one fresh retry after a transport failure.
//
// Errors: std::invalid_argument for an endpoint without a leading "/";
// std::runtime_error for an HTTP status of 400 or more (not retried);
// LcuUnavailableError when the transport fails twice; JsonDecodeError for a body that
// is not JSON. Messages never contain the password. Not thread-safe.

#include "league_client/credentials.h"
#include "league_client/json_value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lanzhou::lcu {

class HttpsConnection;

class LcuClient {
public:
    static constexpr int DEFAULT_MAX_REQUESTS_PER_CONNECTION = 250;

    explicit LcuClient(LcuCredentials credentials);
    ~LcuClient();
    LcuClient(const LcuClient&) = delete;
    LcuClient& operator=(const LcuClient&) = delete;

    // The decoded JSON answer, or null for an empty body.
    Json request(std::string method, const std::string& endpoint, const std::optional<Json>& payload = std::nullopt);
    Json get(const std::string& endpoint);
    Json post(const std::string& endpoint, const std::optional<Json>& payload = std::nullopt);

    // Drops the connection; the next request opens a new one. Safe to repeat.
    void close();

    int requests_on_connection() const { return requests_on_connection_; }
    bool has_connection() const { return connection_ != nullptr; }
    int max_requests_per_connection() const { return max_requests_per_connection_; }
    int port() const { return credentials_.port; }

private:
    LcuCredentials credentials_;
    std::vector<std::string> headers_;
    std::unique_ptr<HttpsConnection> connection_;
    int requests_on_connection_ = 0;
    int max_requests_per_connection_ = DEFAULT_MAX_REQUESTS_PER_CONNECTION;
};

// "Basic " + Base64("riot:" + password).
std::string basic_authorization(const std::string& password);

}  // namespace lanzhou::lcu
