#include "collect_one_lcu_match/match_export.h"

#include "common/app_paths.h"
#include "common/file_bytes.h"
#include "common/percent_encode.h"
#include "common/process_io.h"
#include "common/text_paths.h"
#include "league_client/credentials.h"
#include "league_client/lcu_client.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>

namespace lanzhou::lcu {

namespace fs = std::filesystem;

using detail::as_integer;
using detail::member;

namespace {

bool truthy(const Json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_unsigned()) return value.get<unsigned long long>() != 0;
    if (value.is_number_integer()) return value.get<long long>() != 0;
    if (value.is_number_float()) return value.get<double>() != 0.0;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();  // json::empty() is for containers
    if (value.is_array() || value.is_object()) return !value.empty();
    return true;
}

// The first source unless it is missing, null, false, zero or empty; then the second as is.
const Json& first_of(const Json& first, const Json& second) { return truthy(first) ? first : second; }

std::vector<std::string> sorted_names(const Json& record) {
    std::vector<std::string> names;
    if (record.is_object())
        for (const auto& item : record.items()) names.push_back(item.key());
    std::sort(names.begin(), names.end());  // UTF-8 byte order is code point order
    return names;
}

std::string percent_encode_all(const std::string& text) { return lanzhou::percent_encode(text); }

std::string value_text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string iso_utc(std::chrono::system_clock::time_point when) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const long long seconds = micros >= 0 ? micros / 1'000'000 : (micros - 999'999) / 1'000'000;
    const long long fraction = micros - seconds * 1'000'000;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &t);
#else
    gmtime_r(&t, &parts);
#endif
    std::ostringstream text;
    text << std::put_time(&parts, "%Y-%m-%dT%H:%M:%S");
    if (fraction != 0) text << '.' << std::setw(6) << std::setfill('0') << fraction;
    text << "+00:00";
    return text.str();
}

// Paths travel as UTF-8 text (the arguments are UTF-8 on every platform).
fs::path utf8_path(const std::string& text) { return path_from_utf8(text); }

std::string path_text(const fs::path& path) { return utf8_from_path(path); }

// Answers go through here so that one the decoder refuses is named in the program's words:
// `what` is the answer ("LCU 对局列表"), followed by which bound it went beyond.
Json get_answer(LcuClient& client, const std::string& endpoint, const std::string& what) {
    try {
        return client.get(endpoint);
    } catch (const JsonDecodeError& error) {
        switch (error.limit()) {
        case JsonLimit::values:
            throw MatchExportError(what + "超过 " + std::to_string(MAX_ANSWER_VALUES) + " 个 JSON 值，无法读取。");
        case JsonLimit::depth:
            throw MatchExportError(what + "的 JSON 嵌套超过 " + std::to_string(MAX_JSON_DEPTH) + " 层，无法读取。");
        case JsonLimit::members:
            throw MatchExportError(what + "有对象超过 " + std::to_string(MAX_JSON_MEMBERS) + " 个成员，无法读取。");
        case JsonLimit::within: break;
        }
        throw MatchExportError(what + "不是有效的 JSON。");
    }
}

// When the list carries no readable creation time, the game sorts after those that do.
long long creation_of(const Json& game) {
    try {
        return as_integer(member(game, "gameCreation"));
    } catch (const MatchExportError&) {
        return std::numeric_limits<long long>::min();
    }
}

Json participant_row(const Json& participant, const Json& stats, const Json& player, const std::string& current_puuid) {
    const Json& puuid = first_of(member(participant, "puuid"), member(player, "puuid"));
    Json row = Json::object();
    row["participantId"] = member(participant, "participantId");
    row["teamId"] = member(participant, "teamId");
    row["isCurrentPlayer"] = puuid.is_string() && puuid.get<std::string>() == current_puuid;
    row["gameName"] = first_of(member(player, "gameName"), member(player, "summonerName"));
    row["tagLine"] = member(player, "tagLine");
    row["championId"] = first_of(member(participant, "championId"), member(stats, "championId"));
    for (const char* field : {"win", "kills", "deaths", "assists", "goldEarned", "totalDamageDealtToChampions",
                              "totalDamageTaken", "totalHeal"})
        row[field] = member(stats, field);
    row["items"] = present_items(stats);
    row["augments"] = present_augments(stats);
    row["participantFieldCount"] = participant.size();
    row["statsFieldCount"] = stats.size();
    return row;
}

}  // namespace

std::vector<Json> unwrap_games(const Json& history) {
    if (!history.is_object()) return {};
    Json games = history.contains("games") ? history["games"] : Json::array();
    if (games.is_object()) games = games.contains("games") ? games["games"] : Json::array();
    std::vector<Json> records;
    if (!games.is_array()) return records;
    for (const auto& game : games)
        if (game.is_object()) records.push_back(game);
    return records;
}

RecentMatches recent_mayhem_matches(LcuClient& client) {
    RecentMatches recent;
    recent.summoner = get_answer(client, "/lol-summoner/v1/current-summoner", "LCU 当前账号信息");
    const Json& puuid = member(recent.summoner, "puuid");
    if (!recent.summoner.is_object() || !truthy(puuid)) throw MatchExportError("LCU 未返回当前登录账号的 PUUID。");

    Json history;
    try {
        history = get_answer(client,
                             "/lol-match-history/v1/products/lol/" + percent_encode_all(value_text(puuid)) +
                                 "/matches?begIndex=0&endIndex=" + std::to_string(RECENT_GAMES - 1),
                             "LCU 对局列表");
    } catch (const MatchExportError&) {
        throw;
    } catch (const std::runtime_error&) {
        history = get_answer(client,
                             "/lol-match-history/v1/products/lol/current-summoner/matches?begIndex=0&endIndex=" +
                                 std::to_string(RECENT_GAMES - 1),
                             "LCU 对局列表");
    }

    // The client may answer with more games than asked for: only the newest RECENT_GAMES of any
    // queue count, so that a long list costs no more requests or files than a short one.
    std::vector<std::pair<long long, Json>> games;
    for (auto& game : unwrap_games(history)) games.emplace_back(creation_of(game), std::move(game));
    std::stable_sort(games.begin(), games.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (games.size() > RECENT_GAMES) games.resize(RECENT_GAMES);
    for (auto& [creation, game] : games) {
        const Json& queue = member(game, "queueId");
        if (queue.is_number() && queue == QUEUE_ID) recent.listed.push_back(std::move(game));
    }
    if (recent.listed.empty())
        throw MatchExportError(
            "当前账号最近 20 场中没有 queueId=2400 的海克斯大乱斗。请先完成一场对局，或切换到近期玩过该模式的账号。");
    return recent;
}

Json mayhem_match_detail(LcuClient& client, const Json& listed) {
    const Json& game_id = member(listed, "gameId");
    if (game_id.is_null()) throw MatchExportError("LCU 对局记录缺少 gameId。");
    // Encoded so that an odd gameId cannot reach another endpoint. A failed request fails the
    // game: the list's entry holds one player only and is never saved in place of the match.
    const Json match =
        get_answer(client, "/lol-match-history/v1/games/" + percent_encode_all(value_text(game_id)), "LCU 对局详情");
    if (!match.is_object()) throw MatchExportError("LCU 对局详情格式异常。");
    const Json& queue = member(match, "queueId");
    if (!(queue.is_number() && queue == QUEUE_ID))
        throw MatchExportError("LCU 对局 queueId=" + value_text(queue) + "，预期为 2400。");
    return match;
}

std::pair<Json, Json> find_latest_mayhem(LcuClient& client) {
    RecentMatches recent = recent_mayhem_matches(client);
    return {mayhem_match_detail(client, recent.listed.front()), std::move(recent.summoner)};
}

Json build_lcu_summary(const Json& match, const std::string& current_puuid,
                       std::chrono::system_clock::time_point collected_at) {
    const Json& participants_value = member(match, "participants");
    const Json& identities_value = member(match, "participantIdentities");
    const Json participants = participants_value.is_array() ? participants_value : Json::array();
    const Json identities = identities_value.is_array() ? identities_value : Json::array();

    std::vector<std::pair<Json, Json>> players;  // participantId -> player; a later one replaces
    for (const auto& identity : identities) {
        if (!identity.is_object()) continue;
        const Json& id = member(identity, "participantId");
        const Json& player = member(identity, "player");
        const Json record = player.is_object() ? player : Json::object();
        auto known = std::find_if(players.begin(), players.end(), [&](const auto& entry) { return entry.first == id; });
        if (known != players.end()) known->second = record;
        else players.emplace_back(id, record);
    }

    Json rows = Json::array();
    std::optional<Json> first_stats;
    for (const auto& participant : participants) {
        if (!participant.is_object()) continue;
        const Json& stats_value = first_of(member(participant, "stats"), participant);
        const Json stats = stats_value.is_object() ? stats_value : Json::object();
        if (!first_stats && !stats.empty()) first_stats = stats;
        const Json& id = member(participant, "participantId");
        auto known = std::find_if(players.begin(), players.end(), [&](const auto& entry) { return entry.first == id; });
        const Json player = known != players.end() ? known->second : Json::object();
        rows.push_back(participant_row(participant, stats, player, current_puuid));
    }

    Json summary_match = Json::object();
    for (const char* field : {"gameId", "queueId", "gameMode", "gameType", "mapId", "platformId", "gameCreation",
                              "gameDuration", "gameVersion"})
        summary_match[field] = member(match, field);
    summary_match["participantCount"] = rows.size();

    Json inventory = Json::object();
    inventory["topLevel"] = sorted_names(match);
    inventory["participant"] = participants.empty() ? std::vector<std::string>{} : sorted_names(participants.front());
    inventory["participantStats"] = first_stats ? sorted_names(*first_stats) : std::vector<std::string>{};

    Json summary = Json::object();
    summary["collectedAt"] = iso_utc(collected_at);
    summary["source"] = "LeagueClientLCU";
    summary["match"] = std::move(summary_match);
    summary["fieldInventory"] = std::move(inventory);
    summary["participants"] = std::move(rows);
    return summary;
}

fs::path project_root() {
    if (const auto root = environment_utf8("LANZHOU_PROJECT_ROOT"); root && !root->empty()) return utf8_path(*root);
#ifdef LANZHOU_PROJECT_ROOT
    return utf8_path(LANZHOU_PROJECT_ROOT);
#else
    // An installed program keeps its matches beside itself, where the uninstaller leaves them.
    return executable_dir();
#endif
}

namespace {

fs::path raw_path_of(const fs::path& data, const std::string& id) { return data / "raw" / ("LCU_" + id + ".json"); }

// A match counts as saved only as a plain file under its own name: a link planted there is
// replaced, and a temporary file left by a killed run has another name.
bool already_saved(const fs::path& raw_path) {
    std::error_code ignored;
    return fs::symlink_status(raw_path, ignored).type() == fs::file_type::regular;
}

// Files are created only inside folders that are really there: a data folder that is a link
// would send them wherever it points.
void check_data_folders(const fs::path& data) {
    for (const fs::path& folder : {data, data / "raw", data / "summary"}) {
        std::error_code ignored;
        const fs::file_status status = fs::symlink_status(folder, ignored);
        if (fs::is_symlink(status)) throw MatchExportError("数据文件夹是符号链接，拒绝写入: " + path_text(folder));
        if (fs::exists(status) && !fs::is_directory(status))
            throw MatchExportError("数据文件夹的位置上不是文件夹: " + path_text(folder));
    }
}

// The file is written whole or not at all and replaces what is at `path` (a link included)
// without following it: the next run must never take a partial file for a saved match.
void save_json(const fs::path& path, const Json& value) {
    try {
        replace_file_bytes(path, format_json(value));
    } catch (const std::runtime_error& error) {
        throw MatchExportError(error.what());
    }
}

// Writes the summary, then the match whole, and says where. The match file goes last: its name
// marks the game as saved, so a run cut short between the two redoes both.
void export_match(const Json& match, const Json& summoner, const fs::path& data, std::ostream& out) {
    const Json summary = build_lcu_summary(match, value_text(member(summoner, "puuid")));
    const std::string id = game_id_file_part(match);
    const fs::path raw_path = raw_path_of(data, id);
    const fs::path summary_path = data / "summary" / ("LCU_" + id + ".summary.json");
    check_data_folders(data);
    save_json(summary_path, summary);
    save_json(raw_path, match);
    out << "已保存完整对局: " << path_text(raw_path) << "\n";
    out << "已保存字段摘要: " << path_text(summary_path) << "\n";
    out << format_json(summary["match"]) << "\n";
}

// Every listed match not yet in data/raw, oldest first. A match that cannot be exported is
// reported and the others still are; then the status is 1.
int export_all_new(LcuClient& client, const fs::path& data, std::ostream& out, std::ostream& err) {
    const RecentMatches recent = recent_mayhem_matches(client);
    int added = 0, known = 0, failed = 0;
    for (auto game = recent.listed.rbegin(); game != recent.listed.rend(); ++game) {
        const std::string id = game_id_file_part(*game);
        if (id == "unknown") {
            err << "跳过对局（gameId 不是正整数）: " << value_text(member(*game, "gameId")) << "\n";
            ++failed;
            continue;
        }
        if (already_saved(raw_path_of(data, id))) {
            ++known;
            continue;
        }
        try {
            const Json match = mayhem_match_detail(client, *game);
            if (game_id_file_part(match) != id) throw MatchExportError("LCU 对局详情的 gameId 与列表不符。");
            export_match(match, recent.summoner, data, out);
            ++added;
        } catch (const std::exception& error) {
            err << "跳过对局 " << id << ": " << error.what() << "\n";
            ++failed;
        }
    }
    out << "最近 " << RECENT_GAMES << " 场中有 " << recent.listed.size() << " 场海克斯大乱斗：新导出 " << added
        << " 场，已存在 " << known << " 场";
    if (failed > 0) out << "，失败 " << failed << " 场";
    out << "。\n";
    return failed > 0 ? 1 : 0;
}

}  // namespace

int export_matches(const std::optional<fs::path>& lockfile, bool all_new, std::ostream& out, std::ostream& err) {
    try {
        const LcuCredentials credentials = discover_credentials(lockfile);
        LcuClient client(credentials);
        const fs::path data = project_root() / "data";
        check_data_folders(data);  // before any request: nothing could be saved
        if (all_new) return export_all_new(client, data, out, err);
        const auto [match, summoner] = find_latest_mayhem(client);
        export_match(match, summoner, data, out);
        return 0;
    } catch (const std::exception& error) {
        err << "错误: " << error.what() << "\n";
        return 1;
    }
}

}  // namespace lanzhou::lcu
