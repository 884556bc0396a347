// Published data queries: bootstrap, rank-augments, item-sets. Each builds the client data
// service from --data-url and --request-timeout and prints its result record as JSON, so the
// shell sees exactly the records the assistant's window gets.
#include "lanzhou_cli/commands.h"
#include "lanzhou_cli/service_command.h"

namespace lanzhou::cli {

namespace {

long long required_champion(const ArgReader& reader) {
    auto champion = reader.value("--champion");
    if (!champion) throw UsageError("缺少 --champion");
    return parse_id(*champion, "--champion");
}

}  // namespace

int cmd_bootstrap(const Args& args) {
    return print_json("bootstrap", [&] {
        ArgReader reader(args, with_service_options());
        reject_positional(reader);
        return client_app_from(reader)->bootstrap()->to_json();
    });
}

int cmd_rank_augments(const Args& args) {
    return print_json("rank-augments", [&] {
        ArgReader reader(args, with_service_options({"--champion", "--chosen"}), {"--observed-only"});
        reject_positional(reader);
        long long champion = required_champion(reader);
        auto chosen = parse_id_list(reader.value_or("--chosen", ""), "--chosen");
        return client_app_from(reader)->recommend_augments(champion, chosen, reader.flag("--observed-only"))->to_json();
    });
}

int cmd_item_sets(const Args& args) {
    return print_json("item-sets", [&] {
        ArgReader reader(args, with_service_options({"--champion", "--chosen"}));
        reject_positional(reader);
        long long champion = required_champion(reader);
        auto chosen = parse_id_list(reader.value_or("--chosen", ""), "--chosen");
        return client_app_from(reader)->recommend_item_sets(champion, chosen)->to_json();
    });
}

}  // namespace lanzhou::cli
