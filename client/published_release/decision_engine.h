#pragma once
// The decision engine: computes every recommendation in memory from one published release.
//
// Construction reads the contract and the four index documents (champions, augment
// catalogue, global augment statistics, items) through a PublishedRelease and builds the
// catalogues; a champion's data file is read on demand, on the first ranking for that
// champion, and then served from the reader's cache.
//
//     PublishedDecisionEngine engine("http://127.0.0.1:38471");
//     AugmentRanking ranking = engine.recommend_augments(17, {1152});
//     ItemSetRecommendation sets = engine.recommend_item_sets(17, {1152}, 3);
//     ChampionRanking all = engine.recommend_champions(engine.available_champion_ids());
//
// Errors: PublishedDataError for damaged or mismatched data, std::invalid_argument for bad
// arguments (and for a champion the release does not have).
//
// Threads: build on any thread; afterwards the champion and augment catalogues never change
// and may be read from any thread. The ranking operations extend the item catalogue and keep
// per-champion lookup tables, so call them from one thread at a time and read `items()` on
// that same thread. The release reader underneath is safe to share, and so are
// fetch_champion_file and champion_file_cached.
//
// Results are plain records (records.h). An AugmentCandidate's `augment` is shared with the
// augment catalogue instead of copied; all other catalogue records in results are copies.

#include "published_release/catalogue.h"
#include "published_release/published_release.h"
#include "published_release/records.h"

#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lanzhou::release {

inline constexpr long long DEFAULT_MIN_CHAMPION_GAMES = 200;
inline constexpr const char* DATA_DRAGON_BASE = "https://ddragon.leagueoflegends.com";
inline constexpr const char* COMMUNITY_DRAGON_BASE = "https://raw.communitydragon.org";

// Augments whose mechanic needs particular items: for each, the groups of which an item set
// must hold one item each.
const std::map<long long, std::vector<std::vector<long long>>>& mechanic_augment_item_groups();

// Records keyed by id in insertion order; replacing a record keeps its position. Records are
// held by shared pointer so that results can carry them without copying the published object.
template <typename Record>
class Catalogue {
public:
    using Pointer = std::shared_ptr<const Record>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = const Record*;
        using reference = const Record&;
        explicit const_iterator(typename std::vector<Pointer>::const_iterator at) : at_(at) {}
        const Record& operator*() const { return **at_; }
        const Record* operator->() const { return at_->get(); }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        typename std::vector<Pointer>::const_iterator at_;
    };

    const Record* find(long long id) const {
        auto found = index_.find(id);
        return found == index_.end() ? nullptr : records_[found->second].get();
    }
    // The shared record, or nullptr.
    Pointer share(long long id) const {
        auto found = index_.find(id);
        return found == index_.end() ? nullptr : records_[found->second];
    }
    bool contains(long long id) const { return index_.count(id) != 0; }
    const Record& put(Record record) {
        auto shared = std::make_shared<const Record>(std::move(record));
        auto [found, inserted] = index_.emplace(shared->id, records_.size());
        if (inserted) return *records_.emplace_back(std::move(shared));
        return *(records_[found->second] = std::move(shared));
    }
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    const_iterator begin() const { return const_iterator(records_.begin()); }
    const_iterator end() const { return const_iterator(records_.end()); }

private:
    std::vector<Pointer> records_;
    std::unordered_map<long long, std::size_t> index_;
};

// Image URLs. `patch` is the release's major.minor game patch.
std::string percent_encode_path(std::string_view text);
std::optional<std::string> champion_image_url(std::string_view patch, std::string_view icon_full);
std::optional<std::string> item_image_url(std::string_view patch, std::string_view icon_full);
struct AugmentImageUrls {
    std::optional<std::string> image_url;
    std::optional<std::string> fallback_image_url;
};
AugmentImageUrls augment_image_urls(std::string_view patch, std::string_view icon);

// Catalogue records from published objects: a copy with `id`, `name` and the image URLs set.
ChampionInfo champion_metadata(const Json& champion, std::string_view patch);
AugmentInfo augment_metadata(const Json& augment, std::string_view patch);
ItemInfo item_metadata(const Json& item, std::string_view patch);

// A champion's data file is not in the reader's cache yet, and the engine was told not to
// download it on the ranking thread (ChampionFiles::Prefetched).
class ChampionFileNotLoaded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PublishedDecisionEngine {
public:
    // Where the rankings take champion data files from. Downloaded: fetched when first needed,
    // blocking the caller. Prefetched: only from the reader's cache (ChampionFileNotLoaded
    // otherwise), for a caller that must never wait on the network and brings the files in
    // with fetch_champion_file on another thread.
    enum class ChampionFiles { Downloaded, Prefetched };

    explicit PublishedDecisionEngine(std::string_view data_url = DEFAULT_DATA_URL,
                                     double timeout = DEFAULT_REQUEST_TIMEOUT, PublishedRelease::Sleep sleep = {},
                                     Interrupted interrupted = {});
    PublishedDecisionEngine(const PublishedDecisionEngine&) = delete;
    PublishedDecisionEngine& operator=(const PublishedDecisionEngine&) = delete;

    PublishedRelease& release() { return *release_; }
    const PublishedRelease& release() const { return *release_; }
    const std::string& patch() const { return patch_; }
    const std::string& model_version() const { return model_version_; }
    long long contract_version() const { return contract_version_; }
    double uncertainty_penalty_sd() const { return uncertainty_penalty_sd_; }
    double interaction_cap_abs() const { return interaction_cap_abs_; }
    long long min_champion_games() const { return min_champion_games_; }

    // Champions in index order, augments in catalogue order; items grow as champion data
    // files are read. The references stay valid for the engine's lifetime.
    const Catalogue<ChampionInfo>& champions() const { return champions_; }
    const Catalogue<AugmentInfo>& augments() const { return augments_; }
    const Catalogue<ItemInfo>& items() const { return items_; }
    const std::vector<Json>& global_augments() const { return global_augments_; }
    // Every positive augment_id of the global index: the augments seen in the current patch.
    const std::set<long long>& observed_augment_ids() const { return observed_augment_ids_; }
    // The champion's baseline object, or nullptr.
    const Json* baseline(long long champion_id) const;

    // The catalogue record, or the minimal record with only `id` and `name`.
    ChampionInfo champion_info(long long id) const;
    AugmentInfo augment_info(long long id) const;
    // The catalogue's record itself (or a new minimal record), for results that carry many.
    std::shared_ptr<const AugmentInfo> shared_augment_info(long long id) const;
    ItemInfo item_info(long long id) const;
    // Builds and stores the item's record, replacing one of the same id (the returned reference
    // lasts until that id is registered again).
    const ItemInfo& register_item(const Json& item);
    // The champion's data file, validated, with its items registered. std::invalid_argument
    // when the release has no such champion.
    std::shared_ptr<const Json> champion_payload(long long champion_id);

    void set_champion_files(ChampionFiles mode) { champion_files_ = mode; }
    // Downloads and verifies the champion's data file into the reader's cache, unless it is
    // there. Safe on any thread (it reads only what construction built, and the locked reader).
    // std::invalid_argument for a champion the release lacks; PublishedDataError when the
    // service fails; DownloadInterrupted when `interrupted` said so.
    void fetch_champion_file(long long champion_id, const Interrupted& interrupted = {});
    // True when the champion's data file is in the reader's cache (any thread).
    bool champion_file_cached(long long champion_id);

    // The ids of the champion index, ascending.
    std::vector<long long> available_champion_ids() const;
    // Empties the reader's cache; the catalogues stay readable.
    void close();

    ChampionRanking recommend_champions(const std::vector<long long>& candidate_champion_ids) const;
    AugmentRanking recommend_augments(long long champion_id, const std::vector<long long>& prior_augment_ids = {},
                                      bool observed_only = false);
    ItemSetRecommendation recommend_item_sets(long long champion_id,
                                              const std::vector<long long>& current_augment_ids = {},
                                              long long limit = 3);

private:
    void load_contract();
    void load_indexes();
    void load_champion_index(const Json& rows);
    void load_augment_catalogue(const Json& rows);
    void load_global_augments(const Json& rows);
    void load_item_index(const Json& rows);
    void register_payload_items(const Json& payload);
    // The validated path of the champion's data file; std::invalid_argument when unknown.
    std::string champion_file(long long champion_id) const;

    std::unique_ptr<PublishedRelease> release_;
    std::string patch_;
    std::string model_version_;
    long long contract_version_ = 0;
    double uncertainty_penalty_sd_ = 0.0;
    double interaction_cap_abs_ = 0.0;
    long long min_champion_games_ = DEFAULT_MIN_CHAMPION_GAMES;
    ChampionFiles champion_files_ = ChampionFiles::Downloaded;
    Catalogue<ChampionInfo> champions_;
    Catalogue<AugmentInfo> augments_;
    Catalogue<ItemInfo> items_;
    std::map<long long, Json> champion_entries_;
    std::map<long long, Json> baselines_;
    std::vector<Json> global_augments_;
    std::unordered_map<long long, const Json*> global_by_id_;  // later rows win
    std::set<long long> observed_augment_ids_;
    // Data files whose items are already registered: registering the same document again
    // would only replace records by equal ones.
    std::unordered_map<long long, std::weak_ptr<const Json>> registered_payloads_;
    // Lookup tables of a champion's augment rows, kept while its data file is the cached one.
    struct AugmentTables;
    std::shared_ptr<const AugmentTables> augment_tables(long long champion_id,
                                                        const std::shared_ptr<const Json>& payload);
    LruCache<long long, std::shared_ptr<const AugmentTables>> augment_tables_{RELEASE_CACHE_SIZE};
};

}  // namespace lanzhou::release
