// Answers of the League client and of the game's live client data API, as the programs read
// them: each body is decoded like an HTTP answer and handed to every reader that takes such an
// answer: the gameflow phase / champion-select session / current champion / pickable ids of the
// runtime state, the live player list with the active player's name, and the match export's
// history and summary. Bodies are separated by NUL bytes (no JSON text holds one); the first two
// are the active player name and the player list, and each body is also tried in every other
// role. Callers turn runtime_error, invalid_argument and JSON errors into an unavailable state,
// so only those may leave an extractor.

#include "collect_one_lcu_match/match_export.h"
#include "core/detail.h"
#include "core/live_client_data.h"
#include "core/runtime_state.h"
#include "fuzz_support.h"

#include <vector>

using namespace lanzhou;
using lcu::Json;

namespace {

template <typename Call>
void tolerated(Call&& call) {
    try {
        call();
    } catch (const std::runtime_error&) {
    } catch (const std::invalid_argument&) {
    } catch (const nlohmann::json::exception&) {}
}

const core::ChampionAliasMap& catalogue_aliases() {
    static const core::ChampionAliasMap aliases = [] {
        std::map<long long, release::ChampionInfo> champions;
        struct Row {
            long long id;
            const char* alias;
            const char* name;
        };
        for (const Row& row :
             {Row{1, "Annie", "黑暗之女"}, Row{17, "Teemo", "迅捷斥候"}, Row{238, "Zed", "影流之主"}}) {
            const auto [id, alias, name] = row;
            release::ChampionInfo& champion = champions[id];
            champion.id = id;
            champion.name = name;
            champion.data =
                Json{{"id", id}, {"name", name}, {"alias", alias}, {"icon", {{"full", std::string(alias) + ".png"}}}};
        }
        return core::champion_alias_map(champions);
    }();
    return aliases;
}

void read_alone(const Json& answer) {
    tolerated([&] { (void)core::detail::extract_champ_select_state(answer); });
    tolerated([&] { (void)core::detail::positive_int(answer); });
    tolerated([&] {
        if (answer.is_array())
            for (const Json& value : answer) (void)core::detail::positive_int(value);
    });
    tolerated([&] { (void)core::detail::normalize_champion_alias(answer); });
    tolerated([&] {
        // A catalogue record as the engine passes it: the answer's object as its data.
        core::ChampionAliasMap aliases;
        release::ChampionInfo champion;
        champion.id = 7;
        if (answer.is_object()) champion.data = answer;
        core::add_champion_aliases(aliases, 7, champion);
    });
    tolerated([&] {
        for (const Json& game : lcu::unwrap_games(answer)) (void)lcu::game_id_file_part(game);
    });
    tolerated([&] {
        (void)lcu::present_items(answer);
        (void)lcu::present_augments(answer);
        (void)lcu::game_id_file_part(answer);
        const Json summary = lcu::build_lcu_summary(answer, "puuid-1", std::chrono::system_clock::time_point{});
        (void)lcu::format_json(summary);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    std::vector<Json> answers;
    for (std::size_t start = 0; start <= input.size() && answers.size() < 4;) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        try {
            answers.push_back(lcu::decode_json_body(input.substr(start, end - start)));
        } catch (const lcu::JsonDecodeError&) {
            answers.emplace_back(nullptr);
        }
        start = end + 1;
    }
    for (const Json& answer : answers) read_alone(answer);
    const Json& name = answers.front();
    const Json& players = answers.size() > 1 ? answers[1] : answers.front();
    tolerated([&] { (void)core::detail::extract_live_champion_id(name, players, catalogue_aliases()); });
    return 0;
}
