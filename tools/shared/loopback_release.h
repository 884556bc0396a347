#pragma once
// A release folder served on 127.0.0.1 for as long as the object lives, so that a program
// reads releases with the assistant's own reader (sizes and digests checked, gzip bounded): the
// catalogue of a release folder, and a new release before current.json names it. Files given
// as `replaced` are served from memory instead of the folder.
//
//     LoopbackRelease served(root, {{"current.json", next_current}});
//     release::PublishedDecisionEngine engine(served.base_url());

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace lanzhou::serving {

class LoopbackRelease {
public:
    explicit LoopbackRelease(std::filesystem::path root, std::map<std::string, std::string> replaced = {});
    ~LoopbackRelease();
    LoopbackRelease(const LoopbackRelease&) = delete;
    LoopbackRelease& operator=(const LoopbackRelease&) = delete;

    // "http://127.0.0.1:PORT/"
    const std::string& base_url() const { return base_url_; }

private:
    struct Server;
    std::unique_ptr<Server> server_;
    std::string base_url_;
};

}  // namespace lanzhou::serving
