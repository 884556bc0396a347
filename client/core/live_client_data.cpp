/*
 * Finds which champion the local player has in a running game by joining two answers of the game's
 * local HTTPS API with an alias map built from the catalogue. Catalogue names and the names the
 * game reports pass through the same normalisation, so an exact map lookup joins them.
 * active_champion_id fetches the player's name, then the player list, and hands both to a matching
 * step that does no I/O. The connection is kept between requests and dropped after a transport
 * failure or an HTTP error status, so that the next request starts on a new one.
 */
#include "core/live_client_data.h"

#include "common/percent_encode.h"
#include "common/text.h"
#include "core/case_fold.h"
#include "core/detail.h"
#include "league_client/https_connection.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace lanzhou::core {

namespace {

constexpr std::string_view RAW_NAME_PREFIX = "game_character_displayname_";
// Must stay equal to the length of RAW_NAME_PREFIX. The prefix is ASCII, so its 27 bytes are also
// the 27 code points that normalize_champion_alias drops.
constexpr std::size_t RAW_NAME_PREFIX_LENGTH = 27;

std::string text_of(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// A missing field and a non-record both read as null, which text_of turns into empty text and
// positive_int into absent, so callers need no checks of their own.
Json member(const Json& record, const char* name) {
    if (!record.is_object()) return nullptr;
    auto found = record.find(name);
    return found == record.end() ? Json() : *found;
}

// The last path component (after "/" or "\") without its final extension.
std::string file_stem(const std::string& file_name) {
    const auto separator = file_name.find_last_of("/\\");
    std::string last = separator == std::string::npos ? file_name : file_name.substr(separator + 1);
    const auto dot = last.rfind('.');
    return dot == std::string::npos ? last : last.substr(0, dot);
}

// The percent-decoded last segment of a URL's path.
std::string url_file_name(const std::string& url) {
    std::string rest = url.substr(0, url.find_first_of("?#"));
    // A URL with a host but no path must give empty text here; otherwise the host name would be
    // taken for the file name.
    if (const auto scheme = rest.find("://"); scheme != std::string::npos) {
        const auto path = rest.find('/', scheme + 3);
        rest = path == std::string::npos ? std::string() : rest.substr(path);
    }
    const auto slash = rest.rfind('/');
    return utf8_with_replacement(percent_decode(slash == std::string::npos ? rest : rest.substr(slash + 1)));
}

bool is_alias_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string folded_name(const Json& value) { return case_fold(trim_white_space(text_of(value))); }

}  // namespace

std::optional<long long> detail::positive_int(const Json& value) {
    long long number = 0;
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto unsigned_value = value.get<unsigned long long>();
            // A larger value would turn negative in the cast.
            if (unsigned_value > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
                return std::nullopt;
            number = static_cast<long long>(unsigned_value);
        } else {
            number = value.get<long long>();
        }
    } else if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        // Converting a double outside the range of long long is undefined, so the bounds sit just
        // inside 2^63 (about 9.22e18). NaN and infinities fail isfinite.
        if (!std::isfinite(truncated) || truncated >= 9.2e18 || truncated <= -9.2e18) return std::nullopt;
        number = static_cast<long long>(truncated);
    } else if (value.is_string()) {
        const std::string text = trim_white_space(value.get<std::string>());
        std::string_view digits = text;
        // std::from_chars takes a minus sign but no plus, so one plus is removed by hand. "+42"
        // gives 42, "12a" fails the end check below, and "+-5" parses as -5 and is dropped by the
        // final test for 0 or less.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '+') return std::nullopt;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    } else {
        return std::nullopt;  // null, booleans, records, arrays
    }
    if (number <= 0) return std::nullopt;
    return number;
}

std::string detail::normalize_champion_alias(const Json& value) {
    std::string text = trim_white_space(text_of(value));
    // The prefix is looked for in the folded text, so its letter case does not matter.
    // "game_character_displayname_MonkeyKing" becomes "monkeyking" and "Kai'Sa" becomes "kaisa"; a
    // name written wholly in Chinese characters ends up empty.
    if (case_fold(text).rfind(RAW_NAME_PREFIX, 0) == 0) text = drop_code_points(text, RAW_NAME_PREFIX_LENGTH);
    std::string alias;
    for (char c : case_fold(text))
        if (is_alias_character(c)) alias.push_back(c);
    return alias;
}

void add_champion_aliases(ChampionAliasMap& aliases, long long key, const release::ChampionInfo& champion) {
    const Json& data = champion.data;
    // The record's own id wins over the catalogue key; an entry with neither above 0 adds no
    // alias.
    std::optional<long long> id = detail::positive_int(member(data, "id"));
    if (!id) id = detail::positive_int(Json(key));
    if (!id) return;

    const Json icon = member(data, "icon");
    // The icon may be a record with the file name under `full`, or the file name itself.
    const std::string icon_file = text_of(icon.is_object() ? member(icon, "full") : icon);
    Json image_url = member(data, "image_url");
    if (image_url.is_null() && champion.image_url) image_url = *champion.image_url;
    const std::string image_file = url_file_name(text_of(image_url));
    Json name = member(data, "name");
    if (name.is_null()) name = champion.name;

    const Json candidates[] = {member(data, "alias"), file_stem(icon_file), file_stem(image_file),
                               member(data, "title"), name};
    for (const auto& candidate : candidates) {
        std::string alias = detail::normalize_champion_alias(candidate);
        if (!alias.empty()) aliases.emplace(std::move(alias), *id);  // the first one keeps it
    }
}

std::optional<long long> detail::extract_live_champion_id(const Json& active_player_name, const Json& players,
                                                          const ChampionAliasMap& champion_aliases) {
    const std::string active = folded_name(active_player_name);
    // A blank name has to stop here: a player record without one of the fields below also folds to
    // empty text and would match.
    if (active.empty() || !players.is_array()) return std::nullopt;
    for (const auto& player : players) {
        if (!player.is_object()) continue;
        const bool matches = active == folded_name(member(player, "riotId")) ||
                             active == folded_name(member(player, "summonerName")) ||
                             active == folded_name(member(player, "riotIdGameName"));
        if (!matches) continue;
        // A matching player whose two names both miss the map does not end the search; a later
        // matching record can still supply the id.
        for (const char* field : {"rawChampionName", "championName"}) {
            auto found = champion_aliases.find(detail::normalize_champion_alias(member(player, field)));
            if (found != champion_aliases.end() && found->second > 0) return found->second;
        }
    }
    return std::nullopt;
}

LiveClientDataClient::LiveClientDataClient(double timeout, int port) : timeout_(timeout), port_(port) {}

LiveClientDataClient::~LiveClientDataClient() = default;

void LiveClientDataClient::close() { connection_.reset(); }

Json LiveClientDataClient::get(const std::string& endpoint) {
    if (endpoint.rfind("/liveclientdata/", 0) != 0) throw std::invalid_argument("Live Client Data endpoint 非法");
    const std::vector<std::string> headers{"Accept: application/json"};
    lcu::HttpResponse response;
    try {
        const auto limit = std::chrono::milliseconds(static_cast<long long>(std::llround(timeout_ * 1000.0)));
        response = lcu::perform_with_one_retry(
            connection_, [&] { return std::make_unique<lcu::HttpsConnection>(port_, limit); }, "GET", endpoint, headers,
            std::nullopt);
    } catch (const lcu::TransportError&) {
        close();
        // Nests the transport error being handled, so callers can catch a plain std::runtime_error
        // and still reach the cause.
        std::throw_with_nested(std::runtime_error("无法连接游戏内 Live Client Data"));
    }
    if (response.status >= 400) {
        close();
        throw std::runtime_error("Live Client Data 请求失败 HTTP " + std::to_string(response.status) + ": " + endpoint);
    }
    // Closed before decoding, because decoding may throw and would leave a connection the server
    // has already given up.
    if (response.server_closes) close();
    return lcu::decode_json_body(response.body);
}

std::optional<long long> LiveClientDataClient::active_champion_id(const ChampionAliasMap& champion_aliases) {
    const Json active = get("/liveclientdata/activeplayername");
    const Json players = get("/liveclientdata/playerlist");
    return detail::extract_live_champion_id(active, players, champion_aliases);
}

}  // namespace lanzhou::core
