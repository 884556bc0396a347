/*
 * Sends HTTP/1.1 requests over TLS to a port on the local host, keeping one libcurl handle per
 * connection object so that successive requests can reuse the open connection. The constructor
 * sets the options that last for the handle's life, and each request sets the rest again, since
 * libcurl remembers them between calls. Callbacks gather headers, body and a count of sends while
 * the transfer runs. That count travels in TransportError to the retry function, which replaces a
 * failed connection and limits how often a request goes out. A handle must not be used by two
 * threads at once.
 */
#include "league_client/https_connection.h"

#include "common/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace lanzhou::lcu {

namespace {

// Global setup has to come before other libcurl work; call_once keeps connections created on
// several threads from racing through it.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the headers of the final answer say about keeping the connection.
struct HeaderState {
    // Two flags are needed because silence has its own meaning: HTTP/1.1 then keeps the connection
    // and HTTP/1.0 closes it.
    bool says_close = false;
    bool says_keep_alive = false;
};

// libcurl delivers one header line per call and aborts the transfer unless the full size is
// returned, so uninteresting lines return it too.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<HeaderState*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {  // a new status line: an interim answer came before
        *state = HeaderState{};
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos || ascii_lower(line.substr(0, colon)) != "connection") return size * count;
    std::string tokens = ascii_lower(line.substr(colon + 1));
    std::size_t start = 0;
    // " Keep-Alive, Upgrade" is checked as "keep-alive" and then "upgrade". After the last token
    // `start` is one past the size, which ends the loop.
    while (start <= tokens.size()) {
        auto comma = tokens.find(',', start);
        if (comma == std::string::npos) comma = tokens.size();
        std::string token = tokens.substr(start, comma - start);
        token.erase(0, token.find_first_not_of(" \t\r\n"));
        token.erase(token.find_last_not_of(" \t\r\n") + 1);
        if (token == "close") state->says_close = true;
        if (token == "keep-alive") state->says_keep_alive = true;
        start = comma + 1;
    }
    return size * count;
}

int on_debug(CURL*, curl_infotype type, char*, size_t, void* user) {
    // Counts request headers going out, including a resend libcurl makes by itself when a reused
    // connection turns out to be dead.
    if (type == CURLINFO_HEADER_OUT) ++*static_cast<int*>(user);
    return 0;
}

struct Body {
    std::string text;
    bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    // Comparing with the room left avoids overflow in the sum, and the stored text never exceeds
    // the limit, so the subtraction cannot wrap. With a limit of 100 and 90 held, 10 more bytes
    // fit and 11 do not.
    if (size * count > MAX_ANSWER_BYTES - body->text.size()) {
        body->too_large = true;
        return 0;  // ends the transfer
    }
    body->text.append(data, size * count);
    return size * count;
}

}  // namespace

struct HttpsConnection::Handle {
    CURL* curl = nullptr;
    ~Handle() {
        // The pointer is null when the constructor throws because curl_easy_init failed.
        if (curl) curl_easy_cleanup(curl);  // closes the connection
    }
};

HttpsConnection::HttpsConnection(int port, std::chrono::milliseconds timeout)
    : handle_(std::make_unique<Handle>()), port_(port) {
    global_init_once();
    handle_->curl = curl_easy_init();
    if (!handle_->curl) throw TransportError("libcurl initialisation failed");
    CURL* curl = handle_->curl;
    // Keeps libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Local services only: never through a proxy from the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    // libcurl has no per-read limit; a transfer that stalls for the whole limit ends it.
    const long stall_seconds = std::max<long>(1, static_cast<long>((timeout.count() + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_seconds);
    // Caps the whole transfer, so an answer that trickles in just fast enough to pass the stall
    // check still ends.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * REQUEST_DEADLINE_TIMEOUTS));
    // The League client's endpoints carry user text (names, ids); they go out exactly as built.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // The debug hook only counts request sends; nothing is printed.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, on_debug);
    // libcurl keeps this address, so the object must stay in place while the handle lives.
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &requests_sent_);
    // The debug hook is called only in verbose mode; without this the count would stay 0.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
}

// Defined here because destroying handle_ needs the complete Handle type.
HttpsConnection::~HttpsConnection() = default;

HttpResponse HttpsConnection::perform(const std::string& method, const std::string& target,
                                      const std::vector<std::string>& headers, const std::optional<std::string>& body) {
    CURL* curl = handle_->curl;
    const std::string url = "https://" + std::string(LOCAL_HOST) + ":" + std::to_string(port_) + target;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());

    curl_slist* header_list = nullptr;
    for (const auto& header : headers) header_list = curl_slist_append(header_list, header.c_str());
    // A name with nothing after the colon tells libcurl to leave out a header it would add itself.
    header_list = curl_slist_append(header_list, "Expect:");                   // no 100-continue round trip
    if (!body) header_list = curl_slist_append(header_list, "Content-Type:");  // no body, no type
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);

    if (method == "GET" && !body) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        // Clears the method name left by an earlier request, which would otherwise replace GET.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The explicit size lets a body contain zero bytes. libcurl does not copy the data, so
        // `body` must live until the transfer ends. Without a body an empty string is passed,
        // because a null pointer would make libcurl ask a read callback.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body->data() : "");
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    HttpResponse response;
    Body received;
    HeaderState header_state;
    char error_text[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &header_state);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);

    requests_sent_ = 0;
    const CURLcode code = curl_easy_perform(curl);
    // The list and the error buffer belong to this call, so the handle must forget both before
    // they go away.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(header_list);
    // Tested before the result code, since the refused chunk also makes libcurl report a write
    // error that would hide the real reason.
    if (received.too_large) {
        // Asking again would only fetch the same flood: counted as both attempts.
        throw TransportError("answer larger than " + std::to_string(MAX_ANSWER_BYTES) + " bytes", 2);
    }
    // A failure before anything was sent, such as a refused connection, still counts as one
    // attempt, so retrying always comes to an end.
    if (code != CURLE_OK)
        throw TransportError(error_text[0] ? error_text : curl_easy_strerror(code), std::max(1, requests_sent_));
    response.body = std::move(received.text);

    long version = 0;
    long connects = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    // No new connects means the request travelled over the connection kept from before.
    response.new_connection = connects > 0;
    response.server_closes =
        header_state.says_close || (version == CURL_HTTP_VERSION_1_0 && !header_state.says_keep_alive);
    return response;
}

HttpResponse perform_with_one_retry(std::unique_ptr<HttpsConnection>& connection,
                                    const std::function<std::unique_ptr<HttpsConnection>()>& open,
                                    const std::string& method, const std::string& target,
                                    const std::vector<std::string>& headers, const std::optional<std::string>& body) {
    int attempts = 0;
    while (true) {
        // Opening stays outside the try block, so a failure to open goes straight to the caller
        // and is not retried.
        if (!connection) connection = open();
        try {
            return connection->perform(method, target, headers, body);
        } catch (const TransportError& error) {
            connection.reset();
            // One send that fails leaves room for a second try; a failure reporting two is
            // rethrown at once. Either way `connection` is left empty, so the next call opens a
            // fresh one.
            attempts += error.requests_sent();
            if (attempts >= 2) throw;
        }
    }
}

}  // namespace lanzhou::lcu
