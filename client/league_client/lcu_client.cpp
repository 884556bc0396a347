/*
 * Turns an endpoint call into an authenticated HTTPS exchange with the client on this machine and
 * hands back decoded JSON. The get and post helpers funnel into request, which starts from headers
 * built once in the constructor, sends through perform_with_one_retry and decides from the status
 * and the request count whether the connection survives.
 */
#include "league_client/lcu_client.h"

#include "common/text.h"
#include "league_client/https_connection.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace lanzhou::lcu {

namespace {

constexpr std::chrono::milliseconds LCU_TIMEOUT{15000};
constexpr std::size_t ERROR_BODY_CHARACTERS = 300;

}  // namespace

std::string basic_authorization(const std::string& password) {
    const std::string user_password = "riot:" + password;
    // Base64 gives 4 characters for each started group of 3 bytes: 22 password characters make 27
    // bytes with the prefix, so 36. EVP_EncodeBlock also writes a closing zero, which lands on the
    // string's own terminator.
    std::string encoded(4 * ((user_password.size() + 2) / 3), '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(user_password.data()),
                                       static_cast<int>(user_password.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return "Basic " + encoded;
}

LcuClient::LcuClient(LcuCredentials credentials) : credentials_(std::move(credentials)) {
    headers_ = {"Authorization: " + basic_authorization(credentials_.password), "Accept: application/json"};
}

LcuClient::~LcuClient() = default;

void LcuClient::close() {
    connection_.reset();
    requests_on_connection_ = 0;
}

Json LcuClient::get(const std::string& endpoint) { return request("GET", endpoint); }

Json LcuClient::post(const std::string& endpoint, const std::optional<Json>& payload) {
    return request("POST", endpoint, payload);
}

Json LcuClient::request(std::string method, const std::string& endpoint, const std::optional<Json>& payload) {
    if (endpoint.empty() || endpoint.front() != '/') throw std::invalid_argument("LCU endpoint 必须以 / 开头");
    // The lambda takes unsigned char because std::toupper is undefined for negative values.
    std::transform(method.begin(), method.end(), method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::vector<std::string> headers = headers_;
    std::optional<std::string> body;
    if (payload) {
        headers.push_back("Content-Type: application/json");
        body = payload->dump();  // non-ASCII characters as they are
    }

    const std::string where = std::string(LOCAL_HOST) + ":" + std::to_string(credentials_.port);
    HttpResponse response;
    try {
        response = perform_with_one_retry(
            connection_, [this] { return std::make_unique<HttpsConnection>(credentials_.port, LCU_TIMEOUT); }, method,
            endpoint, headers, body);
    } catch (const TransportError& error) {
        close();
        throw LcuUnavailableError("无法连接本机 League Client " + where + ": " + error.what());
    }
    // libcurl replaces a connection it finds dead before reuse; count afresh then.
    if (response.new_connection) requests_on_connection_ = 0;
    ++requests_on_connection_;
    // With a budget of 250, the 250th answer is still used and the next request opens a new
    // connection.
    const bool recycle = response.server_closes || requests_on_connection_ >= max_requests_per_connection_;
    if (response.status >= 400) {
        // This must come before the throw. A 4xx within budget keeps the connection.
        if (response.status >= 500 || recycle) close();
        const std::string text = utf8_prefix(utf8_with_replacement(response.body), ERROR_BODY_CHARACTERS);
        throw std::runtime_error("LCU 请求失败 " + where + " HTTP " + std::to_string(response.status) + ": " +
                                 endpoint + "; " + text);
    }
    // The body is already held in the response, so closing before decoding loses nothing, even
    // when decoding throws.
    if (recycle) close();
    return decode_json_body(response.body);
}

}  // namespace lanzhou::lcu
