#pragma once
// An HTTPS server on 127.0.0.1 with a certificate made when it starts, answering each
// request target from a script. It stands in for local outside programs (the League
// client, the game's live client data API): it keeps connections alive, counts them,
// can answer `Connection: close`, drop a connection without a word, and check Basic
// authentication.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}
struct ssl_st;

namespace lanzhou::testing {

struct ScriptedResponse {
    int status = 200;
    std::string body;
    bool connection_close = false;         // answer with `Connection: close` and close afterwards
    bool drop = false;                     // close the connection without answering
    std::chrono::milliseconds trickle{0};  // send the body one byte at a time, pausing this long
    std::size_t flood_bytes = 0;           // instead of `body`, this many blanks, streamed

    static ScriptedResponse json(const nlohmann::ordered_json& value, int status = 200);
    static ScriptedResponse dropped();
};

struct RecordedRequest {
    std::string method;
    std::string target;
    std::string authorization;
    std::string accept;
    std::string content_type;
    std::string body;
    int remote_port = 0;
};

class ScriptedHttpsServer {
public:
    // With `basic_user`/`basic_password`, a request without the matching Basic
    // authorization gets 401. On `port` when it is given (throws when it is taken), else on
    // any free port.
    ScriptedHttpsServer(std::optional<std::string> basic_user = std::nullopt,
                        std::optional<std::string> basic_password = std::nullopt, int port = 0);
    ~ScriptedHttpsServer();
    ScriptedHttpsServer(const ScriptedHttpsServer&) = delete;
    ScriptedHttpsServer& operator=(const ScriptedHttpsServer&) = delete;

    int port() const { return port_; }

    // The standing answer for a request target (path and query, as sent).
    void set(const std::string& target, ScriptedResponse response);
    void set_json(const std::string& target, const nlohmann::ordered_json& value, int status = 200);
    // One-off answers for `target`, used in order before the standing one.
    void queue(const std::string& target, ScriptedResponse response);
    // Forgets every answer; unknown targets get 404.
    void clear();

    // Closes every open connection without telling the client, as a server does when it
    // drops idle kept-alive connections.
    void drop_open_connections();

    int connections_accepted() const;
    std::vector<RecordedRequest> requests() const;
    int count(const std::string& target) const;  // requests for `target`
    void clear_requests();

private:
    struct Connection {
        int fd;
        int peer_port;
    };
    static void on_tls_event(const ssl_st* ssl, int where, int ret);
    void note_connection(int fd);
    bool still_ours(const Connection& connection) const;
    ScriptedResponse answer_for(const std::string& target);

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::optional<std::string> expected_authorization_;

    mutable std::mutex mutex_;
    std::map<std::string, ScriptedResponse> standing_;
    std::map<std::string, std::vector<ScriptedResponse>> queued_;
    std::vector<RecordedRequest> requests_;
    std::vector<Connection> open_;
    int accepted_ = 0;
};

}  // namespace lanzhou::testing
