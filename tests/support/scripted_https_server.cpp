/*
 * A listener thread runs an HTTPS server whose single handler serves all the registered methods:
 * it records the request, checks authorization, then picks an answer by target and shapes the
 * response from its fields. A TLS callback separately tracks connections, so tests can count or
 * cut them. The script, the request log and the connection list are shared between server threads
 * and the test under one mutex, while the port and the expected authorization are fixed before
 * listening starts.
 */
#include "support/scripted_https_server.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace lanzhou::testing {

namespace {

// A key and a self-signed certificate for 127.0.0.1, made fresh for every server.
void install_fresh_certificate(SSL_CTX* ctx) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("cannot make a test key");
    // X.509 versions count from zero, so 2 means version 3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Validity starts a minute in the past, so a small clock difference does not make the new
    // certificate "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equal to subject, signed with its own key, is what makes it self-signed.
    X509_set_issuer_name(certificate, name);
    if (X509_sign(certificate, key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign the test certificate");
    SSL_CTX_use_certificate(ctx, certificate);
    SSL_CTX_use_PrivateKey(ctx, key);
    // The context holds its own references to both objects, so these only give up the local ones.
    X509_free(certificate);
    EVP_PKEY_free(key);
}

// Gives -1 for a descriptor that is closed, is not a socket or is not IPv4, which matches no bound
// port.
int local_port_of(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    return address.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) : -1;
}

int peer_port_of(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    return address.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) : -1;
}

std::string base64(const std::string& text) {
    // Base64 turns every started group of three bytes into four characters: five bytes give 4 *
    // ((5 + 2) / 3) = 8.
    std::string encoded(4 * ((text.size() + 2) / 3), '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

}  // namespace

ScriptedResponse ScriptedResponse::json(const nlohmann::ordered_json& value, int status) {
    ScriptedResponse response;
    response.status = status;
    response.body = value.dump();
    return response;
}

ScriptedResponse ScriptedResponse::dropped() {
    ScriptedResponse response;
    response.drop = true;
    return response;
}

void ScriptedHttpsServer::on_tls_event(const SSL* ssl, int where, int) {
    // OpenSSL reports many states through this callback; a handshake start is the one that can
    // reveal a new connection.
    if (!(where & SSL_CB_HANDSHAKE_START)) return;
    auto* self = static_cast<ScriptedHttpsServer*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (self) self->note_connection(SSL_get_fd(ssl));
}

void ScriptedHttpsServer::note_connection(int fd) {
    const int peer = peer_port_of(fd);
    std::lock_guard lock(mutex_);
    // Descriptor numbers are reused after a close, so the peer's port is compared too: descriptor
    // 7 from port 50001 and later from port 50002 count as two connections.
    for (const auto& known : open_)
        if (known.fd == fd && known.peer_port == peer) return;  // a later handshake message of the same one
    ++accepted_;
    open_.push_back({fd, peer});
}

// Entries stay listed after their connection ends, so the descriptor may by now belong to
// something else in the process. Both ports must still match before it is shut down.
bool ScriptedHttpsServer::still_ours(const Connection& connection) const {
    return local_port_of(connection.fd) == port_ && peer_port_of(connection.fd) == connection.peer_port;
}

ScriptedHttpsServer::ScriptedHttpsServer(std::optional<std::string> basic_user,
                                         std::optional<std::string> basic_password, int port) {
    // Either credential alone turns the check on, with the other one taken as empty.
    if (basic_user || basic_password)
        expected_authorization_ = "Basic " + base64(basic_user.value_or("") + ":" + basic_password.value_or(""));

    server_ = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) {
        install_fresh_certificate(&ctx);
        // The callback is a static function and finds its server through this pointer.
        SSL_CTX_set_app_data(&ctx, this);
        SSL_CTX_set_info_callback(&ctx, &on_tls_event);
        return true;
    });
    if (!server_->is_valid()) throw std::runtime_error("cannot set up the test HTTPS server");
    // A high limit keeps the server from ending a kept-alive connection because of its number of
    // requests.
    server_->set_keep_alive_max_count(1000000);
    server_->set_tcp_nodelay(true);

    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest record{req.method,
                               req.target,
                               req.get_header_value("Authorization"),
                               req.get_header_value("Accept"),
                               req.get_header_value("Content-Type"),
                               req.body,
                               req.remote_port};
        {
            // Recorded before the authorization check, so refused requests show up in the log and
            // the counts. The lock must end with this block, because answer_for takes the same
            // non-recursive mutex.
            std::lock_guard lock(mutex_);
            requests_.push_back(record);
        }
        // A refused request returns before answer_for, so it does not use up a queued answer.
        if (expected_authorization_ && record.authorization != *expected_authorization_) {
            res.status = 401;
            res.set_content(R"({"errorCode":"UNAUTHORIZED","httpStatus":401})", "application/json");
            return;
        }
        const ScriptedResponse answer = answer_for(req.target);
        const int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
        if (answer.drop) {
            // Shutting down rather than closing cuts the client off while the descriptor stays
            // with the library, which closes it itself.
            if (fd >= 0) shutdown(fd, SHUT_RDWR);
            return;
        }
        res.status = answer.status;
        // Flooding takes precedence over trickling, and trickling over a plain body.
        if (answer.flood_bytes > 0) {
            res.set_content_provider(answer.flood_bytes, "application/json",
                                     [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         static const std::string blanks(1 << 16, ' ');
                                         (void)offset;
                                         // Each call sends at most 65536 blanks, and the library
                                         // calls again for the rest: 100000 bytes go out as 65536
                                         // and then 34464.
                                         return sink.write(blanks.data(), std::min(length, blanks.size()));
                                     });
        } else if (answer.trickle.count() > 0) {
            // The provider runs after this handler has returned, so it captures its own copy of
            // the body. It pauses before each byte: five bytes at 20 ms take at least 100 ms.
            res.set_content_provider(
                answer.body.size(), "application/json",
                [body = answer.body, pause = answer.trickle](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(pause);
                    return sink.write(body.data() + offset, 1);
                });
        } else if (!answer.body.empty()) {
            res.set_content(answer.body, "application/json");
        }
        if (answer.connection_close) res.set_header("Connection", "close");
    };
    const char* any = R"(.*)";
    server_->Get(any, handle).Post(any, handle).Put(any, handle).Patch(any, handle).Delete(any, handle);

    // Binding happens before the thread starts, so port() is settled for the handler and the
    // caller without a lock.
    if (port > 0) {
        if (!server_->bind_to_port("127.0.0.1", port))
            throw std::runtime_error("cannot bind the test HTTPS server to port " + std::to_string(port));
        port_ = port;
    } else {
        port_ = server_->bind_to_any_port("127.0.0.1");
    }
    if (port_ <= 0) throw std::runtime_error("cannot bind the test HTTPS server");
    // The constructor returns only once the server is running, so a test can connect at once and
    // the destructor's stop() has a running server to end.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedHttpsServer::~ScriptedHttpsServer() {
    drop_open_connections();  // lets kept-alive workers end at once
    // Stopping makes the listening call return; without it the join would wait forever.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

ScriptedResponse ScriptedHttpsServer::answer_for(const std::string& target) {
    std::lock_guard lock(mutex_);
    // Looking up and removing the answer under one lock keeps two workers from sending the same
    // one-off. A used-up queue stays in the map, hence the test for emptiness.
    if (auto queued = queued_.find(target); queued != queued_.end() && !queued->second.empty()) {
        ScriptedResponse answer = queued->second.front();
        queued->second.erase(queued->second.begin());
        return answer;
    }
    if (auto standing = standing_.find(target); standing != standing_.end()) return standing->second;
    return ScriptedResponse::json({{"errorCode", "RESOURCE_NOT_FOUND"}, {"httpStatus", 404}}, 404);
}

void ScriptedHttpsServer::set(const std::string& target, ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    standing_[target] = std::move(response);
}

void ScriptedHttpsServer::set_json(const std::string& target, const nlohmann::ordered_json& value, int status) {
    set(target, ScriptedResponse::json(value, status));
}

void ScriptedHttpsServer::queue(const std::string& target, ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    queued_[target].push_back(std::move(response));
}

// The request log and the connection count are left as they are.
void ScriptedHttpsServer::clear() {
    std::lock_guard lock(mutex_);
    standing_.clear();
    queued_.clear();
}

void ScriptedHttpsServer::drop_open_connections() {
    std::lock_guard lock(mutex_);
    for (const auto& connection : open_)
        if (still_ours(connection)) shutdown(connection.fd, SHUT_RDWR);
    // The count of accepted connections is kept, so a client that reconnects raises it further.
    open_.clear();
}

int ScriptedHttpsServer::connections_accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

std::vector<RecordedRequest> ScriptedHttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int ScriptedHttpsServer::count(const std::string& target) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    // The whole target must match, query included, and each match adds one.
    for (const auto& request : requests_) n += request.target == target;
    return n;
}

void ScriptedHttpsServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace lanzhou::testing
