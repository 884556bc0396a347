#pragma once
// The client data service: the one object through which the desktop client reaches the
// published data. It wraps the decision engine and a runtime state provider, memoises the
// three read operations, and puts the catalogue records into every result.
//
//     VelmoClientApp app("http://127.0.0.1:38471/");
//     auto start = app.bootstrap();                       // once, at start-up
//     auto ranking = app.recommend_augments(17, {1152});  // ranked whole pool
//     auto sets = app.recommend_item_sets(17, {1152});    // 3 sets per list
//     app.close();
//
// Memoised results are shared: a second call with the same arguments returns the very record
// of the first (an annotation a caller adds to it is seen by later callers). The key is the
// full argument list, so (1, 2) and (2, 1) are different keys. Failed calls are not memoised.
//
// Errors: construction fails with PublishedDataError or std::invalid_argument (nothing is
// left half built); the read operations pass on the engine's errors unchanged.
//
// Threads: build on any thread, then make every call from one thread (the interface
// thread). The champion and augment catalogues and `current_patch_augments` never change
// after construction and may be read from any thread; the item catalogue grows during
// rankings, so read it only on the calling thread.

#include "common/lru_cache.h"
#include "core/runtime_state.h"
#include "published_release/decision_engine.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace lanzhou::core {

using release::DEFAULT_DATA_URL;
using release::DEFAULT_REQUEST_TIMEOUT;

// Augment rounds of one game.
inline constexpr long long MAX_ROUNDS = 6;
// Sets per list of an item set recommendation.
inline constexpr long long ITEM_SET_LIMIT = 3;
inline constexpr std::size_t BOOTSTRAP_MEMO_SIZE = 1;
inline constexpr std::size_t RANKING_MEMO_SIZE = 256;
inline constexpr std::array<const char*, 3> BOOTSTRAP_LIMITATIONS{
    "candidate_hero_sets_are_user_input",
    "offered_augment_sets_are_user_input",
    "item_results_are_final_inventory_associations",
};

// The start-up record: the release's identity and every champion of it, best first.
struct BootstrapRecord {
    std::string patch;       // the manifest's game_patch (resource numbering)
    std::string game_patch;  // the public patch number of `patch`
    std::string model_version;
    long long contract_version = 0;
    release::Json artifact_version = nullptr;  // as published
    std::string data_url;
    long long max_rounds = MAX_ROUNDS;
    std::vector<release::ChampionCandidate> champions;
    std::vector<std::string> limitations{BOOTSTRAP_LIMITATIONS.begin(), BOOTSTRAP_LIMITATIONS.end()};

    release::Json to_json() const;
};

class VelmoClientApp {
public:
    // Current-patch augments by ascending id; the records are the catalogue's own.
    using AugmentMap = std::map<long long, std::shared_ptr<const release::AugmentInfo>>;

    // Downloads and verifies the release (blocking; `interrupted` can end it, and later
    // downloads). `runtime_options` reach the runtime state provider; tests point them away
    // from the real League client.
    explicit VelmoClientApp(std::string_view data_url = DEFAULT_DATA_URL,
                            double request_timeout = DEFAULT_REQUEST_TIMEOUT, RuntimeStateOptions runtime_options = {},
                            release::Interrupted interrupted = {});
    VelmoClientApp(const VelmoClientApp&) = delete;
    VelmoClientApp& operator=(const VelmoClientApp&) = delete;

    std::shared_ptr<const BootstrapRecord> bootstrap();
    std::shared_ptr<release::AugmentRanking> recommend_augments(long long champion_id,
                                                                const std::vector<long long>& prior_ids = {},
                                                                bool observed_only = false);
    std::shared_ptr<release::ItemSetRecommendation> recommend_item_sets(long long champion_id,
                                                                        const std::vector<long long>& augment_ids = {});
    RuntimeSnapshot runtime_snapshot();
    // Closes the runtime state provider, then the engine (its release cache is emptied).
    // The catalogues stay readable.
    void close();

    // The catalogue's record, or the minimal record with only `id` and `name`.
    release::ChampionInfo champion_info(long long id) const;
    release::AugmentInfo augment_info(long long id) const;
    release::ItemInfo item_info(long long id) const;

    release::PublishedDecisionEngine& engine() { return engine_; }
    const std::string& data_url() const { return data_url_; }
    // The engine's catalogues themselves, not copies.
    const release::Catalogue<release::ChampionInfo>& champions() const { return engine_.champions(); }
    const release::Catalogue<release::AugmentInfo>& augments() const { return engine_.augments(); }
    const release::Catalogue<release::ItemInfo>& items() const { return engine_.items(); }
    const AugmentMap& current_patch_augments() const { return current_patch_augments_; }
    RuntimeStateProvider& runtime() { return runtime_; }

private:
    using AugmentKey = std::tuple<long long, std::vector<long long>, bool>;
    using ItemSetKey = std::pair<long long, std::vector<long long>>;

    void attach_records(release::AugmentRanking& ranking, long long champion_id,
                        const std::vector<long long>& prior_ids) const;
    void attach_records(release::ItemSetRecommendation& recommendation, long long champion_id,
                        const std::vector<long long>& augment_ids) const;

    release::PublishedDecisionEngine engine_;
    std::string data_url_;
    AugmentMap current_patch_augments_;
    RuntimeStateProvider runtime_;
    LruCache<int, std::shared_ptr<const BootstrapRecord>> bootstrap_memo_{BOOTSTRAP_MEMO_SIZE};
    LruCache<AugmentKey, std::shared_ptr<release::AugmentRanking>> augment_memo_{RANKING_MEMO_SIZE};
    LruCache<ItemSetKey, std::shared_ptr<release::ItemSetRecommendation>> item_set_memo_{RANKING_MEMO_SIZE};
};

}  // namespace lanzhou::core
