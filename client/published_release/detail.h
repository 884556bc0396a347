#pragma once
// Internal steps of the release reader that the engine and the tests reach, kept out of the
// public headers. Include it only from published_release's own sources and their tests.

#include "published_release/catalogue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::release::detail {

// The path check for release paths: backslashes become "/", and an empty text, a URL scheme,
// a leading "/" or an empty, "." or ".." segment is rejected with PublishedDataError
// "{label} 不是安全的发布相对路径: '{text}'". `value` may be absent (nullptr) or any JSON.
std::string safe_relative_path(const Json* value, std::string_view label);
std::string safe_relative_path(std::string_view value, std::string_view label);

// Strict UTF-8 (no byte-order mark), JSON, object at top level; PublishedDataError otherwise.
Json json_object(std::string_view data, std::string_view label, std::size_t* values = nullptr);

// Converts each value to a whole number, keeping the order. std::invalid_argument with
// "{label}不能为空", "{label}必须是正整数 ID" or "{label}不能重复", tested in that order.
std::vector<long long> positive_ids(const std::vector<long long>& values, std::string_view label,
                                    bool allow_empty = false);
std::vector<long long> positive_ids(const Json& values, std::string_view label, bool allow_empty = false);

// Why a download must not follow a redirect from `from` to `to`, or nothing when it may.
std::optional<std::string> redirect_refusal(std::string_view from, std::string_view to);

}  // namespace lanzhou::release::detail
