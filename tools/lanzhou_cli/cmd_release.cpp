// Published data queries: bootstrap, rank-augments, item-sets. Each builds the client data
// service from --data-url and --request-timeout and prints its result record as JSON, so the
// shell sees exactly the records the assistant's window gets.
#include "lanzhou_cli/commands.h"
#include "lanzhou_cli/service_command.h"

namespace lanzhou::cli {

namespace {

// `own` options, then the data service's.
std::vector<tools::Option> with_service(std::vector<tools::Option> own) {
    for (auto& option : service_options()) own.push_back(std::move(option));
    return own;
}

const tools::Option CHAMPION{"--champion", "ID", "英雄 ID", true};
const tools::Option CHOSEN{"--chosen", "ID,ID...", "已选的海克斯 ID"};

}  // namespace

SubCommand bootstrap_command() {
    return {{"lanzhou-cli bootstrap", "", "启动记录：版本、英雄排行与目录。", service_options()},
            [](const tools::Options& options) { return print_json(client_app_from(options)->bootstrap()->to_json()); }};
}

SubCommand rank_augments_command() {
    return {{"lanzhou-cli rank-augments", "", "给英雄的海克斯候选排名。",
             with_service({CHAMPION, CHOSEN, {"--observed-only", "", "只列出有数据的海克斯"}})},
            [](const tools::Options& options) {
                const long long champion = tools::parse_id(*options.value("--champion"), "--champion");
                const auto chosen = tools::parse_id_list(options.value_or("--chosen", ""), "--chosen");
                return print_json(client_app_from(options)
                                      ->recommend_augments(champion, chosen, options.flag("--observed-only"))
                                      ->to_json());
            }};
}

SubCommand item_sets_command() {
    return {{"lanzhou-cli item-sets", "", "给英雄推荐装备组合。", with_service({CHAMPION, CHOSEN})},
            [](const tools::Options& options) {
                const long long champion = tools::parse_id(*options.value("--champion"), "--champion");
                const auto chosen = tools::parse_id_list(options.value_or("--chosen", ""), "--chosen");
                return print_json(client_app_from(options)->recommend_item_sets(champion, chosen)->to_json());
            }};
}

}  // namespace lanzhou::cli
