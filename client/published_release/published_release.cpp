/*
 * Fetches a published release over HTTP and hands out its JSON documents once size and digest
 * agree with the manifest. The constructor reads current.json, follows it to the manifest and has
 * validate_manifest fill files_, the list against which read_release_json later checks what it
 * downloads. A transfer runs from download, which retries, through fetch_once, which walks the
 * redirects; both share one Transfer with the libcurl callbacks. Parsed documents go into cache_,
 * which is touched only under cache_mutex_, while files_ stays unchanged after construction and is
 * read without a lock.
 */
#include "published_release/published_release.h"

#include "common/json_document.h"
#include "common/percent_encode.h"
#include "common/text.h"
#include "common/url_text.h"
#include "published_release/detail.h"
#include "published_release/json_values.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace lanzhou::release {

namespace {

constexpr const char* ACCEPT_HEADER = "Accept: application/json, application/gzip, */*";
constexpr const char* USER_AGENT = "VelmoClient/contract-v3";

bool is_scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

bool begins_with_url_scheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
    // The scan stops at the first character a scheme cannot hold, and only a colon there counts.
    // So "c:/x" is taken for a URL scheme, while "data/a:b" stops at the slash and "a.json" runs
    // to its end, and neither is.
    std::size_t i = 1;
    while (i < text.size() && is_scheme_char(text[i])) ++i;
    return i < text.size() && text[i] == ':';
}

// "scheme://netloc...": http or https in any case, and a non-empty network location.
bool is_http_url(std::string_view url) {
    auto colon = url.find("://");
    if (colon == std::string_view::npos) return false;
    std::string scheme = ascii_lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    std::string_view rest = url.substr(colon + 3);
    return !rest.substr(0, rest.find_first_of("/?#")).empty();
}

// Characters a path may carry into a URL unchanged; the rest are percent-encoded for libcurl.
std::string url_path(std::string_view path) { return lanzhou::percent_encode(path, "/!$&'()*+,;=:@%"); }

// State of one attempt, shared by fetch_once and its callbacks. A callback can only tell libcurl
// to stop, so it records the reason in a flag here. The flags are not reset between hops; download
// creates a new Transfer for each attempt instead.
struct Transfer {
    std::string body;
    std::size_t max_bytes = 0;
    bool too_large = false;
    bool out_of_memory = false;
    bool idle_timeout = false;
    bool interrupted = false;
    const Interrupted* interruption = nullptr;
    std::chrono::steady_clock::time_point last_activity;
    std::chrono::duration<double> timeout{};
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    transfer->last_activity = std::chrono::steady_clock::now();
    // The sum is tested before appending, so the body never grows past max_bytes. A body of
    // exactly max_bytes is accepted: with a limit of 100 and 90 bytes held, 10 more pass and 11
    // end the transfer.
    if (transfer->body.size() + n > transfer->max_bytes) {
        transfer->too_large = true;
        return 0;  // aborts the transfer: the limit allows nothing more
    }
    try {
        transfer->body.append(data, n);
    } catch (const std::bad_alloc&) {
        // No exception may unwind through libcurl's C frames: end the transfer instead.
        std::string().swap(transfer->body);
        transfer->out_of_memory = true;
        return 0;
    }
    return n;
}

// Header lines count as activity too, so a peer still sending headers is not idle. Returning less
// than the full length would make libcurl abort.
std::size_t on_header(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->last_activity = std::chrono::steady_clock::now();
    return size * count;
}

// The timeout applies to each wait for the peer (connect, each read), not to the whole body.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    // The std::function is tested before it is called, because calling an empty one throws
    // std::bad_function_call.
    if (transfer->interruption != nullptr && *transfer->interruption && (*transfer->interruption)()) {
        transfer->interrupted = true;
        return 1;
    }
    if (std::chrono::steady_clock::now() - transfer->last_activity > transfer->timeout) {
        transfer->idle_timeout = true;
        return 1;
    }
    return 0;
}

// download calls this before any easy handle exists. Several threads or readers may arrive
// together; call_once makes the later ones wait until the global setup has finished.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the handle and the header list, so each return path of fetch_once frees both. libcurl does
// not copy the list set with CURLOPT_HTTPHEADER, so it has to live as long as the transfers that
// use it.
struct CurlHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        if (handle != nullptr) curl_easy_cleanup(handle);
    }
};

// One GET, following at most MAX_REDIRECTS redirects itself so that each hop is checked: https
// never leads to http, and a 3xx answer without a place to go is a failure, not a document.
// Returns an empty text on success, else the client's error text.
std::string fetch_once(const std::string& url, double timeout_seconds, Transfer& transfer) {
    CurlHandle curl;
    if (curl.handle == nullptr) return "curl_easy_init failed";
    char error[CURL_ERROR_SIZE] = {0};
    // Beyond about 24 days a timeout means "never"; the clamp keeps the conversion defined.
    const double clamped = std::min(timeout_seconds, 2.0e6);
    // Rounded up so that a tiny positive timeout does not become 0, which libcurl reads as its own
    // default connect timeout. 12.0 seconds gives 12000, and 0.0004 seconds gives 1.
    auto timeout_ms = static_cast<long>(std::ceil(clamped * 1000.0));
    // Fixed once, before the first hop, so that redirects share one budget instead of each
    // starting a new one. With a timeout of 12 seconds it lies 120 seconds ahead. A second attempt
    // by download computes its own.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(clamped * DOWNLOAD_DEADLINE_TIMEOUTS));
    curl.headers = curl_slist_append(nullptr, ACCEPT_HEADER);
    CURL* h = curl.handle;
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl.headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for its timeouts, since signals act on the whole process
    // and downloads may run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // With automatic following off, a 3xx answer comes back to the loop below, where
    // redirect_refusal can judge its target before any request goes there.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Answers of 400 and above become an error code from curl_easy_perform, so an error page is
    // not returned as a document.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // Progress callbacks are off by default. Without this line on_progress would not run, and
    // neither the interruption check nor the idle timeout would work.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    transfer.timeout = std::chrono::duration<double>(timeout_seconds);
    std::string current = url;
    // hop counts the redirects already followed. With MAX_REDIRECTS at 5 the requests are hops 0
    // to 5, six in all, and a redirect answered at hop 5 is refused.
    for (int hop = 0;; ++hop) {
        // Rounding up turns a remainder of 0.4 ms into 1. The value passed to CURLOPT_TIMEOUT_MS
        // is therefore never 0, which would mean no limit at all.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "download deadline of " + std::to_string(DOWNLOAD_DEADLINE_TIMEOUTS) + " request timeouts passed";
        curl_easy_setopt(h, CURLOPT_URL, current.c_str());
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        // A redirect answer may have carried a body of its own. It is dropped here so that it
        // neither precedes the real document nor counts towards max_bytes.
        transfer.body.clear();
        transfer.last_activity = std::chrono::steady_clock::now();
        error[0] = '\0';
        CURLcode code = curl_easy_perform(h);
        // Transfers stopped by a callback also end here. The idle timeout gets its own text; for
        // the other flags the text does not matter, because download looks at them before it uses
        // it.
        if (code != CURLE_OK) {
            if (transfer.idle_timeout) {
                return "Operation timed out after " + std::to_string(timeout_ms) + " milliseconds without data";
            }
            return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status < 300 || status > 399) return {};
        char* location = nullptr;
        // libcurl gives the absolute target here, even when the Location header was relative. The
        // string belongs to the handle, so it is copied into next before the handle is used again.
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (location == nullptr || *location == '\0')
            return "HTTP " + std::to_string(status) + " without a Location to follow";
        if (hop >= MAX_REDIRECTS) return "more than " + std::to_string(MAX_REDIRECTS) + " redirects";
        std::string next = location;
        // The comparison is with the previous hop, not with the first URL. After http has led to
        // https, a later step back to http is therefore refused as well.
        if (auto refusal = detail::redirect_refusal(current, next)) return *refusal;
        current = std::move(next);
    }
}

}  // namespace

namespace detail {

std::optional<std::string> redirect_refusal(std::string_view from, std::string_view to) {
    const auto https = [](std::string_view url) { return ascii_lower(url.substr(0, 8)) == "https://"; };
    if (!is_http_url(to)) return "redirect to a URL that is not http or https";
    if (https(from) && !https(to)) return "redirect from https to http refused";
    return std::nullopt;
}

namespace {

// A path whose segments are all named: no empty one, no "." and no "..".
bool named_segments_only(std::string_view text) {
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::string_view segment =
            text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // A trailing slash leaves an empty last segment, so "a/" fails just as "a//b" does, and an
        // empty text fails at once.
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

}  // namespace

// Returns the path with backslashes turned into slashes but not percent-decoded: the decoded copy
// serves only for checking. "a\b.json" gives "a/b.json", while "%2e%2e/x" decodes to "../x" and
// throws.
std::string safe_relative_path(std::string_view value, std::string_view label) {
    std::string text(value);
    std::replace(text.begin(), text.end(), '\\', '/');
    // Checked as written and as a decoding server would read it ("%2e%2e/" is "../" there).
    std::string decoded = percent_decode(text);
    std::replace(decoded.begin(), decoded.end(), '\\', '/');
    const bool unsafe = text.empty() || begins_with_url_scheme(text) || text.front() == '/' ||
                        !named_segments_only(text) || decoded.empty() || begins_with_url_scheme(decoded) ||
                        decoded.front() == '/' || !named_segments_only(decoded);
    if (unsafe) throw PublishedDataError(std::string(label) + " 不是安全的发布相对路径: '" + text + "'");
    return text;
}

// A missing or null value becomes an empty text, which the text overload refuses. Other
// non-strings are checked in their JSON form, so the number 12 is treated as the path "12".
std::string safe_relative_path(const Json* value, std::string_view label) {
    std::string text;
    if (value != nullptr && !value->is_null()) text = value->is_string() ? value->get<std::string>() : value->dump();
    return safe_relative_path(std::string_view(text), label);
}

Json json_object(std::string_view data, std::string_view label, std::size_t* values) {
    bool has_bom = data.size() >= 3 && data.substr(0, 3) == "\xEF\xBB\xBF";
    if (has_bom || !is_valid_utf8(data)) throw PublishedDataError(std::string(label) + " 不是有效的 UTF-8 JSON");
    std::optional<Json> document = parse_json_document(data, nullptr, MAX_JSON_VALUES, values);
    if (!document) {
        // A bound is named as the cause, so that a large but valid document is not taken for junk.
        const std::string beyond = std::string(label) + " 超出 JSON 限制：";
        // The text is examined for exceeded limits only after parsing has failed. When it lies
        // within them, the switch falls out to the general error below.
        switch (json_limit_exceeded(data, MAX_JSON_DEPTH, MAX_JSON_VALUES)) {
        case JsonLimit::depth: throw PublishedDataError(beyond + "嵌套多于 " + std::to_string(MAX_JSON_DEPTH) + " 层");
        case JsonLimit::values: throw PublishedDataError(beyond + "多于 " + std::to_string(MAX_JSON_VALUES) + " 个值");
        case JsonLimit::members:
            throw PublishedDataError(beyond + "有对象多于 " + std::to_string(MAX_JSON_MEMBERS) + " 个成员");
        case JsonLimit::within: break;
        }
        throw PublishedDataError(std::string(label) + " 不是有效的 UTF-8 JSON");
    }
    if (!document->is_object()) throw PublishedDataError(std::string(label) + " 顶层必须是 JSON 对象");
    // A dereferenced optional is not moved from implicitly; without std::move the whole document
    // would be copied.
    return std::move(*document);
}

// Returns the ids in the order given; the set serves only to find repeats. The sign is checked
// over the whole list first, so {0, 0} is reported as not positive, and {3, 1, 3} fails at the
// second 3.
std::vector<long long> positive_ids(const std::vector<long long>& values, std::string_view label, bool allow_empty) {
    if (values.empty() && !allow_empty) throw std::invalid_argument(std::string(label) + "不能为空");
    for (long long id : values) {
        if (id <= 0) throw std::invalid_argument(std::string(label) + "必须是正整数 ID");
    }
    std::unordered_set<long long> seen;
    for (long long id : values) {
        if (!seen.insert(id).second) throw std::invalid_argument(std::string(label) + "不能重复");
    }
    return values;
}

// Null is treated like an empty list, and allow_empty decides whether that passes. Any other value
// that is not an array throws.
std::vector<long long> positive_ids(const Json& values, std::string_view label, bool allow_empty) {
    std::vector<long long> ids;
    if (values.is_array()) {
        for (const Json& value : values) ids.push_back(whole_number(value, label));
    } else if (!values.is_null()) {
        throw std::invalid_argument(std::string(label) + "必须是 ID 列表");
    }
    return positive_ids(ids, label, allow_empty);
}

}  // namespace detail

std::string sha256_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static const char* HEX = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first, so the byte 0xA7 becomes "a7". The digits are lower-case
        // because read_release_json compares this text directly with the digest that
        // validate_manifest lower-cased.
        hex += HEX[digest[i] >> 4];
        hex += HEX[digest[i] & 15];
    }
    return hex;
}

std::string gunzip(std::string_view data, std::size_t max_output) {
    if (data.empty()) throw std::runtime_error("empty gzip stream");
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, not a zlib one.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[65536];
    while (true) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof buffer - stream.avail_out;
        // out never exceeds max_output, so this subtraction cannot wrap, whereas a sum could
        // overflow for a very large bound. Output of exactly max_output bytes is accepted.
        if (produced > max_output - out.size()) {
            inflateEnd(&stream);
            throw InflatedSizeError("解压后超过 " + std::to_string(max_output) + " 字节");
        }
        out.append(buffer, produced);
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0) break;
            // The reset keeps next_in and avail_in, so decoding goes on at the first byte after
            // the finished member. Bytes there that are no gzip header end in the error below.
            inflateReset(&stream);  // the next gzip member follows
            continue;
        }
        if (status == Z_OK) continue;
        if (status == Z_BUF_ERROR && stream.avail_in > 0) continue;
        inflateEnd(&stream);
        throw std::runtime_error(stream.msg != nullptr ? stream.msg : "truncated gzip stream");
    }
    inflateEnd(&stream);
    return out;
}

std::string gzip(std::string_view data, int level) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    // The buffer is sized for the worst case, so that one deflate call with Z_FINISH can write the
    // whole stream. It is cut to the bytes really written afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream, Z_FINISH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

PublishedRelease::PublishedRelease(std::string_view base_url, double timeout, Sleep sleep, Interrupted interrupted)
    : timeout_(timeout), sleep_(std::move(sleep)), interrupted_(std::move(interrupted)) {
    if (!is_http_url(base_url)) throw std::invalid_argument("发布地址必须是 http 或 https URL");
    // Written as a negation so that NaN is refused too: each comparison with NaN is false.
    if (!(timeout > 0.0)) throw std::invalid_argument("请求超时必须大于 0");
    if (!sleep_) sleep_ = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    std::string_view trimmed = base_url;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    base_url_ = std::string(trimmed) + "/";

    // The order matters: current.json names the manifest, the manifest's path gives the release
    // directory, and validation compares the two documents. If any step throws, no reader comes
    // into being.
    current_ = read_public_json("current.json", CURRENT_JSON_MAX_BYTES);
    manifest_relative_ = detail::safe_relative_path(member(current_, "manifest"), "current.manifest");
    auto slash = manifest_relative_.rfind('/');
    // A manifest outside any directory has no release directory: its "files" cannot be found.
    release_prefix_ = slash == std::string::npos ? manifest_relative_ + "/" : manifest_relative_.substr(0, slash + 1);
    manifest_ = read_public_json(manifest_relative_, MANIFEST_MAX_BYTES);
    validate_manifest();
}

std::string PublishedRelease::download(const std::string& relative, std::size_t max_bytes,
                                       const Interrupted& interrupted) const {
    init_curl_once();
    // This form is only for error texts, so that user information in the base URL does not show up
    // in them. The request itself uses base_url_ as given.
    const std::string url = url_without_userinfo(base_url_ + relative);
    // The caller's check replaces the reader's own for this download; the two are not combined.
    const Interrupted& asked = interrupted ? interrupted : interrupted_;
    std::string detail;
    // Only failures that fetch_once reports as text are tried again, an HTTP error status among
    // them. Interruption, an oversized body and lack of memory throw at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) sleep_(RETRY_PAUSE);
        Transfer transfer;
        transfer.max_bytes = max_bytes;
        transfer.interruption = &asked;
        detail = fetch_once(base_url_ + url_path(relative), timeout_, transfer);
        // The check is asked once more after the transfer, so a stop request also discards a
        // download that has just completed, and no retry pause begins.
        if (transfer.interrupted || (asked && asked())) throw DownloadInterrupted("下载已中止: " + url);
        if (transfer.too_large) throw PublishedDataError("服务器文件超过客户端大小限制: " + relative);
        if (transfer.out_of_memory) throw PublishedDataError("内存不足，无法下载发布文件: " + relative);
        if (detail.empty()) return std::move(transfer.body);
    }
    throw PublishedDataError("无法下载发布文件 " + url + ": " + detail);
}

Json PublishedRelease::read_public_json(const std::string& relative, std::size_t max_bytes) const {
    std::string safe = detail::safe_relative_path(std::string_view(relative), "发布文件");
    return detail::json_object(download(safe, max_bytes, interrupted_), safe);
}

void PublishedRelease::validate_manifest() {
    std::string artifact = text_field(current_, "artifact_version");
    // An empty version is refused even when both sides agree, so two empty texts do not pass as a
    // match.
    if (artifact.empty() || artifact != text_field(manifest_, "artifact_version"))
        throw PublishedDataError("current.json 与 manifest 的 artifact_version 不一致");
    std::string patch = text_field(current_, "game_patch");
    if (patch.empty() || patch != text_field(manifest_, "game_patch"))
        throw PublishedDataError("current.json 与 manifest 的 game_patch 不一致");

    const Json* contract = member(manifest_, "contract_version");
    long long version = 0;
    bool convertible = true;
    try {
        version = whole_field_or(manifest_, "contract_version", 0);
    } catch (const std::invalid_argument&) {
        convertible = false;
    }
    // A version that cannot be read as a whole number is handled like a wrong one, so both end in
    // the same message showing the value the server sent.
    if (!convertible || version != SUPPORTED_CONTRACT_VERSION) {
        std::string shown = contract == nullptr || contract->is_null()
                                ? "0"
                                : (contract->is_string() ? contract->get<std::string>() : contract->dump());
        throw PublishedDataError("客户端只接受发布契约 v4（跨轮排序），服务器当前为 v" + shown +
                                 "；请更新客户端或服务器发布");
    }
    const Json* quality = member(manifest_, "quality_passed");
    // Only the JSON value true passes; 1 or the string "true" is refused like a missing field.
    if (quality == nullptr || !quality->is_boolean() || !quality->get<bool>())
        throw PublishedDataError("服务器当前发布版本未通过质量门禁");
    const Json* files = member(manifest_, "files");
    if (files == nullptr || !files->is_object() || files->empty())
        throw PublishedDataError("manifest 缺少文件校验清单");

    // Entries are stored under the normalised path, the same form read_release_json looks up. If
    // two keys normalise to one path, the later in iteration order replaces the earlier. One bad
    // entry fails the whole manifest.
    for (const auto& [key, entry] : files->items()) {
        std::string safe = detail::safe_relative_path(std::string_view(key), "manifest.files");
        if (!entry.is_object()) throw PublishedDataError("manifest 文件条目结构错误: " + safe);
        long long size = -1;
        try {
            size = whole_field_or(entry, "bytes", -1);
        } catch (const std::invalid_argument&) {
            size = -1;  // a size that is not a number is as unusable as a missing one
        }
        std::string digest = ascii_lower(text_field(entry, "sha256"));
        bool hex = digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                   });
        if (size < 0 || !hex) throw PublishedDataError("manifest 文件校验信息无效: " + safe);
        files_[safe] = ManifestFile{size, digest};
    }
}

std::shared_ptr<const Json> PublishedRelease::cached_release_json(std::string_view relative) {
    std::string safe = detail::safe_relative_path(relative, "release 文件");
    std::lock_guard lock(cache_mutex_);
    // The caller receives shared ownership, so the document stays valid even if the cache drops it
    // afterwards.
    if (auto cached = cache_.get(safe)) return *cached;
    return nullptr;
}

// No lock is held while downloading or parsing, so a slow file does not block other threads. Two
// threads that ask for the same uncached file at once may therefore both download it.
std::shared_ptr<const Json> PublishedRelease::read_release_json(std::string_view relative,
                                                                const Interrupted& interrupted) {
    std::string safe = detail::safe_relative_path(relative, "release 文件");
    if (auto cached = cached_release_json(safe)) return cached;
    auto listed = files_.find(safe);
    if (listed == files_.end()) throw PublishedDataError("release 文件未列入 manifest: " + safe);
    const ManifestFile& expected = listed->second;
    // The declared size bounds the transfer, so a manifest may not declare more than the client holds.
    if (static_cast<unsigned long long>(expected.size) > RELEASE_FILE_MAX_BYTES) {
        throw PublishedDataError("发布文件超过客户端大小限制: " + safe + "（manifest 声明 " +
                                 std::to_string(expected.size) + " 字节，上限 " +
                                 std::to_string(RELEASE_FILE_MAX_BYTES) + " 字节）");
    }
    std::string data = download(release_prefix_ + safe, static_cast<std::size_t>(expected.size), interrupted);
    // A longer body was already stopped by the limit given to download, so what is caught here is
    // a shorter one.
    if (static_cast<long long>(data.size()) != expected.size) {
        throw PublishedDataError("发布文件大小不一致: " + safe + ", expected=" + std::to_string(expected.size) +
                                 ", actual=" + std::to_string(data.size()));
    }
    // The digest covers the bytes as served, so it is checked before gunzip replaces data.
    if (sha256_hex(data) != expected.sha256) throw PublishedDataError("发布文件 SHA-256 不一致: " + safe);
    // The length test comes first because size() - 8 would wrap for a shorter name.
    if (safe.size() >= 8 && safe.compare(safe.size() - 8, 8, ".json.gz") == 0) {
        try {
            data = gunzip(data);
        } catch (const InflatedSizeError& failure) {
            throw PublishedDataError("发布文件 GZIP 损坏: " + safe + "（" + failure.what() + "）");
        } catch (const std::runtime_error&) {
            throw PublishedDataError("发布文件 GZIP 损坏: " + safe);
        }
    }
    std::size_t values = 0;
    auto document = std::make_shared<const Json>(detail::json_object(data, safe, &values));
    // The mutex is not recursive, and cached_release_json takes it itself, so the lock starts only
    // here, after that call and the parsing.
    std::lock_guard lock(cache_mutex_);
    // The two weights follow the order of the cache's limits, values and then bytes. For a
    // ".json.gz" file data now holds the decompressed text, so that size is counted.
    cache_.put(safe, document, {values, data.size()});
    return document;
}

void PublishedRelease::clear() {
    std::lock_guard lock(cache_mutex_);
    cache_.clear();
}

}  // namespace lanzhou::release
