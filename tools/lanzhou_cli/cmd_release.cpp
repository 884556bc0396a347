// Engine queries: bootstrap, rank-augments, item-sets. Each builds the decision engine from
// the data service (--data-url, --request-timeout) and prints its result record as JSON.
#include "lanzhou_cli/cli_args.h"
#include "lanzhou_cli/commands.h"

#include "published_release/decision_engine.h"
#include "published_release/json_values.h"

#include <iostream>

namespace lanzhou::cli {

namespace {

using release::Json;
using release::PublishedDecisionEngine;

const std::set<std::string> ENGINE_OPTIONS{"--data-url", "--request-timeout"};

std::set<std::string> with_engine_options(std::set<std::string> options) {
    options.insert(ENGINE_OPTIONS.begin(), ENGINE_OPTIONS.end());
    return options;
}

// Runs `query` and prints its JSON; bad arguments and data errors go to standard error with status 2.
template <typename Query>
int run(const char* command, Query&& query) {
    try {
        Json result = query();
        std::cout << result.dump(2, ' ', false, Json::error_handler_t::replace) << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "lanzhou-cli " << command << ": " << error.what() << std::endl;
        return 2;
    }
}

std::unique_ptr<PublishedDecisionEngine> engine_from(const ArgReader& reader) {
    return std::make_unique<PublishedDecisionEngine>(
        reader.value_or("--data-url", release::DEFAULT_DATA_URL),
        reader.number_or("--request-timeout", release::DEFAULT_REQUEST_TIMEOUT));
}

long long required_champion(const ArgReader& reader) {
    auto champion = reader.value("--champion");
    if (!champion) throw UsageError("缺少 --champion");
    return parse_id(*champion, "--champion");
}

void reject_positional(const ArgReader& reader) {
    if (!reader.positional().empty()) throw UsageError("多余的参数: " + reader.positional().front());
}

}  // namespace

int cmd_bootstrap(const Args& args) {
    return run("bootstrap", [&] {
        ArgReader reader(args, ENGINE_OPTIONS);
        reject_positional(reader);
        auto engine = engine_from(reader);
        release::ChampionRanking ranking = engine->recommend_champions(engine->available_champion_ids());
        Json record = Json::object();
        record["patch"] = engine->patch();
        record["model_version"] = engine->model_version();
        record["contract_version"] = engine->contract_version();
        record["artifact_version"] = release::value_or_null(engine->release().manifest(), "artifact_version");
        record["data_url"] = engine->release().base_url();
        Json champions = Json::array();
        for (const auto& candidate : ranking.candidates) champions.push_back(candidate.to_json());
        record["champions"] = champions;
        return record;
    });
}

int cmd_rank_augments(const Args& args) {
    return run("rank-augments", [&] {
        ArgReader reader(args, with_engine_options({"--champion", "--chosen"}), {"--observed-only"});
        reject_positional(reader);
        long long champion = required_champion(reader);
        auto chosen = parse_id_list(reader.value_or("--chosen", ""), "--chosen");
        auto engine = engine_from(reader);
        return engine->recommend_augments(champion, chosen, reader.flag("--observed-only")).to_json();
    });
}

int cmd_item_sets(const Args& args) {
    return run("item-sets", [&] {
        ArgReader reader(args, with_engine_options({"--champion", "--chosen"}));
        reject_positional(reader);
        long long champion = required_champion(reader);
        auto chosen = parse_id_list(reader.value_or("--chosen", ""), "--chosen");
        auto engine = engine_from(reader);
        return engine->recommend_item_sets(champion, chosen, 3).to_json();
    });
}

}  // namespace lanzhou::cli
