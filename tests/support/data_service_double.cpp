/*
 * Runs an HTTP server on a thread of its own and answers each request from a table of files and a
 * table of faults, both keyed by path. The handler logs the request and copies what it needs under
 * the mutex, then answers without it, so a slow answer holds up neither other requests nor the
 * test. The setters change the tables under the same mutex, so a test may call them while the
 * server runs.
 */
#include "support/data_service_double.h"

#include <httplib.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace lanzhou::testing {

namespace {
// The handler tries redirect, failure, missing file, broken body and trickle in that order, and
// the first that applies decides the answer. `fail` and `broken` count down with requests; the
// others last until heal().
struct Faults {
    int fail = 0;
    int fail_status = 503;
    int broken = 0;
    int size_change = 0;  // +1: one byte more, -1: one byte less
    std::chrono::milliseconds delay{0};
    std::chrono::microseconds trickle{0};
    int redirect_status = 0;
    std::string location;
};
}  // namespace

// The mutex guards files, faults and log. The port is written before the thread starts and only
// read afterwards, so it needs no lock.
struct DataServiceDouble::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::map<std::string, std::string> files;
    std::map<std::string, Faults> faults;
    std::vector<Request> log;
};

DataServiceDouble::DataServiceDouble(std::map<std::string, std::string> files) : state_(std::make_unique<State>()) {
    state_->files = std::move(files);
    State* state = state_.get();
    state->server.Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
        // Without the slash, the path matches the keys of both tables.
        std::string path = request.path.empty() ? std::string() : request.path.substr(1);
        Faults fault;
        std::string body;
        bool found = false;
        {
            std::lock_guard lock(state->mutex);
            state->log.push_back(Request{path, std::chrono::steady_clock::now(), request.get_header_value("Accept"),
                                         request.get_header_value("User-Agent"),
                                         request.get_header_value("Accept-Encoding")});
            Faults& stored = state->faults[path];
            // Copied before the count drops, so the last counted request still fails: after
            // fail_next with 2, successive requests see 2, 1 and 0, and the third is served. If
            // both counts are set, the failures are used up first.
            fault = stored;
            if (stored.fail > 0) --stored.fail;
            else if (stored.broken > 0) --stored.broken;
            auto file = state->files.find(path);
            if (file != state->files.end()) {
                found = true;
                body = file->second;
            }
        }
        if (fault.delay.count() > 0) std::this_thread::sleep_for(fault.delay);
        if (fault.redirect_status > 0) {
            response.status = fault.redirect_status;
            if (!fault.location.empty()) response.set_header("Location", fault.location);
            response.set_content("moved", "text/plain");
            return;
        }
        if (fault.fail > 0) {
            response.status = fault.fail_status;
            response.set_content("injected failure", "text/plain");
            return;
        }
        if (!found) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        // The body changes before its length is announced, so the answer is valid HTTP and only a
        // comparison with the expected size or content shows the difference.
        if (fault.size_change > 0) body += '\n';
        if (fault.size_change < 0 && !body.empty()) body.pop_back();
        if (fault.broken > 0) {
            // The provider runs after this handler has returned, so it must share ownership of the
            // bytes.
            auto shared = std::make_shared<std::string>(std::move(body));
            response.set_content_provider(shared->size(), "application/octet-stream",
                                          [shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset == 0) sink.write(shared->data(), shared->size() / 2);
                                              return false;  // drops the connection mid-body
                                          });
            return;
        }
        if (fault.trickle.count() > 0) {
            auto shared = std::make_shared<std::string>(std::move(body));
            response.set_content_provider(
                shared->size(), "application/octet-stream",
                [shared, pause = fault.trickle](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // Called again with the next offset after each byte, so a body of 1000 bytes
                    // takes at least 1000 pauses.
                    std::this_thread::sleep_for(pause);
                    return sink.write(shared->data() + offset, 1);
                });
            return;
        }
        response.set_content(body, "application/octet-stream");
    });
    state->port = state->server.bind_to_any_port("127.0.0.1");
    // No thread exists yet, so throwing here leaves nothing to join.
    if (state->port <= 0) throw std::runtime_error("data service double: cannot bind 127.0.0.1");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    while (!state->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The server must stop first, as join() waits for the listening call to return. Only then may the
// state go, since the handler holds a plain pointer to it.
DataServiceDouble::~DataServiceDouble() {
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string DataServiceDouble::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port) + "/"; }

// Replaces the whole table; faults and the log stay.
void DataServiceDouble::set_files(std::map<std::string, std::string> files) {
    std::lock_guard lock(state_->mutex);
    state_->files = std::move(files);
}

void DataServiceDouble::set_file(const std::string& path, std::string bytes) {
    std::lock_guard lock(state_->mutex);
    state_->files[path] = std::move(bytes);
}

// Sets the count and does not add to it, so 0 cancels failures still pending.
void DataServiceDouble::fail_next(const std::string& path, int count, int status) {
    std::lock_guard lock(state_->mutex);
    state_->faults[path].fail = count;
    state_->faults[path].fail_status = status;
}

void DataServiceDouble::break_next(const std::string& path, int count) {
    std::lock_guard lock(state_->mutex);
    state_->faults[path].broken = count;
}

void DataServiceDouble::serve_extra_byte(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->faults[path].size_change = 1;
}

// Shares one field with serve_extra_byte(), so the later call wins.
void DataServiceDouble::serve_short(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->faults[path].size_change = -1;
}

void DataServiceDouble::delay(const std::string& path, std::chrono::milliseconds wait) {
    std::lock_guard lock(state_->mutex);
    state_->faults[path].delay = wait;
}

void DataServiceDouble::trickle(const std::string& path, std::chrono::microseconds pause) {
    std::lock_guard lock(state_->mutex);
    state_->faults[path].trickle = pause;
}

void DataServiceDouble::redirect(const std::string& path, int status, const std::string& location) {
    std::lock_guard lock(state_->mutex);
    state_->faults[path].redirect_status = status;
    state_->faults[path].location = location;
}

void DataServiceDouble::heal(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->faults.erase(path);
}

std::vector<DataServiceDouble::Request> DataServiceDouble::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

// Counts every logged request since construction, failed and redirected ones included; heal() does
// not reset it.
int DataServiceDouble::request_count(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    int count = 0;
    for (const auto& request : state_->log) count += request.path == path;
    return count;
}

}  // namespace lanzhou::testing
