#pragma once
// URLs as they may be shown: a user name and password in a URL (http://user:secret@host/) are
// a secret of the user's and never appear in a record, a message or a log.

#include <string>
#include <string_view>

namespace lanzhou {

// `url` without the user-info part of its authority; unchanged when it has none. The user info
// is taken to end at the last "@" of the whole text: a password typed with "/", "?", "#" or "@"
// unencoded ends the authority early by the URL grammar, yet it is still the user's password.
// A path or query holding an "@" loses what comes before that "@"; that only shortens a message.
inline std::string url_without_userinfo(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const auto authority = scheme_end + 3;
    const auto at = url.rfind('@');
    if (at == std::string_view::npos || at < authority) return std::string(url);
    return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

}  // namespace lanzhou
