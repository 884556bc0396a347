#pragma once
// URLs as they may be shown: a user name and password in a URL (http://user:secret@host/) are
// a secret of the user's and never appear in a record, a message or a log.

#include <string>
#include <string_view>

namespace lanzhou {

// `url` without the user-info part of its authority; unchanged when it has none.
inline std::string url_without_userinfo(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const auto authority = scheme_end + 3;
    const auto authority_end = url.find_first_of("/?#", authority);
    const auto at = url.rfind('@', authority_end == std::string_view::npos ? url.size() : authority_end);
    if (at == std::string_view::npos || at < authority) return std::string(url);
    return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

}  // namespace lanzhou
