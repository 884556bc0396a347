/*
 * Simulates matches with known hidden effects, using ids from a release folder. The release's
 * index files become sorted id lists; from these and a seed, hashing fills the effect tables of a
 * Truth; each match is then drawn from that Truth with a caller-supplied random stream and written
 * as one file or as a line of a shard. Tables are flat and row-major, indexed by positions in the
 * sorted id lists, so those lists must not change once the tables are built. The order of random
 * draws is part of the result: adding, removing or moving one changes what follows it for the same
 * stream.
 */
#include "shared/match_simulation.h"

#include "common/json_document.h"
#include "common/text_paths.h"
#include "published_release/published_release.h"
#include "published_release/release_files.h"
#include "shared/match_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

namespace lanzhou::simulation {

namespace fs = std::filesystem;

namespace {

// ---- Latent values from a hash of (seed, kind, ids) -------------------------------------------

enum class Latent : std::uint64_t {
    // These numbers are hashed into the latent values, so renumbering a kind changes its values
    // for the same seed. A new kind needs an unused number, or it would share hashes with an
    // existing one.
    strength = 1,
    augment = 2,
    pair_present = 3,
    pair = 4,
    item = 5,
    augment_global = 6,
    comeback = 7,
    pool = 8,
};

// Uses only unsigned 64-bit arithmetic, where overflow wraps by definition, so the result is the
// same on every platform.
std::uint64_t mix64(std::uint64_t z) {  // splitmix64's finaliser
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Places the kind in the top byte, then mixes in one id at a time. The order of ids matters: (a,
// b) and (b, a) give different keys, which ordered augment pairs rely on. Since ids rather than
// positions are hashed, a value does not move when the catalogue gains other entries.
std::uint64_t latent_key(std::uint64_t seed, Latent kind, long long a, long long b = 0) {
    std::uint64_t h = mix64(seed ^ (static_cast<std::uint64_t>(kind) << 56));
    h = mix64(h ^ static_cast<std::uint64_t>(a));
    return mix64(h ^ static_cast<std::uint64_t>(b));
}

// Keeps the top 53 bits, as many as a double's significand holds, so the conversion is exact and
// the result lies in [0, 1), never 1.
double unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

// Box-Muller on two uniforms derived from the key.
double standard_normal(std::uint64_t key) {
    const double u1 = 1.0 - unit(mix64(key));  // (0, 1]: the logarithm stays finite
    // The XOR gives the angle its own hash, separate from the one behind the radius.
    const double u2 = unit(mix64(key ^ 0x5851f42d4c957f2dULL));
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// Latent values are kept at six decimals: what truth.json says is exactly what the draws use,
// and a last-bit difference between two platforms' std::log or std::cos does not reach the files.
double r6(double value) { return std::round(value * 1e6) / 1e6; }

double latent_normal(std::uint64_t seed, Latent kind, double sd, long long a, long long b = 0) {
    return r6(sd * standard_normal(latent_key(seed, kind, a, b)));
}

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }
// Inverse of sigmoid; p must lie strictly between 0 and 1, since the ends give infinities.
// logit(0.5) is 0.
double logit(double p) { return std::log(p / (1.0 - p)); }

// Box-Muller on two draws of the match stream.
double normal_draw(Rng& rng) {
    // The two draws stand in separate statements to fix their order; inside one expression the
    // compiler could evaluate either first and change the results.
    const double u1 = 1.0 - rng.uniform();
    const double u2 = rng.uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

std::size_t position(const std::vector<long long>& ids, long long id, const char* what) {
    // `ids` must be ascending. For an absent id, lower_bound lands on the next larger one or the
    // end, hence the equality test before the position is used.
    auto found = std::lower_bound(ids.begin(), ids.end(), id);
    if (found == ids.end() || *found != id)
        throw std::out_of_range(std::string(what) + " " + std::to_string(id) + " is not in the catalogue");
    return static_cast<std::size_t>(found - ids.begin());
}

std::vector<long long> ascending(std::vector<long long> ids) {
    // std::unique removes only neighbouring repeats, so sorting has to come first: {5, 3, 5}
    // becomes {3, 5}. Position lookups depend on the same order.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// ---- Catalogue files ------------------------------------------------------------------------

std::string read_bytes(const fs::path& path, std::size_t max_bytes, const std::string& label) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) throw CatalogueError("找不到" + label + ": " + utf8_from_path(path));
    const std::uintmax_t size = fs::file_size(path, error);
    // The size limit is tested before the buffer is allocated, so an oversized file costs no
    // memory. A file of exactly `max_bytes` is accepted.
    if (!error && size > max_bytes) throw CatalogueError(label + "过大: " + utf8_from_path(path));
    std::ifstream in(path, std::ios::binary);
    std::string bytes(error ? 0 : static_cast<std::size_t>(size), '\0');
    // A file that could not be opened, or that shrank after its size was taken, fails this read
    // and is reported rather than returned with padding.
    if (error || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw CatalogueError("无法读取" + label + ": " + utf8_from_path(path));
    return bytes;
}

Json read_object(std::string_view text, const std::string& label) {
    std::string why;
    auto document = parse_json_document(text, &why);
    if (!document) throw CatalogueError(label + "不是有效的 JSON: " + why);
    if (!document->is_object()) throw CatalogueError(label + "不是 JSON 对象");
    return std::move(*document);
}

// Unlike the match record's lookup, this returns a null pointer for an absent member, which lets
// callers tell absent from a JSON null. The pointer is valid only while `object` lives.
const Json* member(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Absent and non-string members both give an empty string, so callers have a single case to test.
std::string text_member(const Json& object, const char* name) {
    const Json* value = member(object, name);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// A path inside the release folder as current.json or the manifest writes it: no absolute
// path, drive, scheme or "." / ".." segment may lead out of the folder.
std::string inside_release(const std::string& text, const std::string& label) {
    bool safe = !text.empty() && text.front() != '/' && text.find('\\') == std::string::npos &&
                text.find(':') == std::string::npos;
    // Checks each segment between slashes. For "v1/manifest.json" the segments are [0, 2) and [3,
    // 16), then start becomes 17 and the loop ends. The `<=` matters for a trailing slash: start
    // then equals the size, and the empty last segment is refused, as is the one in "a//b".
    for (std::size_t start = 0; safe && start <= text.size();) {
        std::size_t slash = std::min(text.find('/', start), text.size());
        std::string_view segment = std::string_view(text).substr(start, slash - start);
        safe = !segment.empty() && segment != "." && segment != "..";
        start = slash + 1;
    }
    if (!safe) throw CatalogueError(label + "不是发布文件夹内的相对路径: '" + text + "'");
    return text;
}

long long positive_id(const Json* value, const std::string& label) {
    if (value != nullptr && value->is_number_unsigned() && value->get<unsigned long long>() > 0 &&
        value->get<unsigned long long>() <= static_cast<unsigned long long>(INT64_MAX))
        return value->get<long long>();
    // An unsigned value above INT64_MAX also reaches this test, because is_number_integer covers
    // unsigned numbers too; it converts to a negative number and is refused. Texts such as "12"
    // are not accepted here, unlike in the match record's conversion.
    if (value != nullptr && value->is_number_integer() && value->get<long long>() > 0) return value->get<long long>();
    throw CatalogueError(label + "含有无效 ID: " + (value == nullptr ? std::string("(缺失)") : value->dump()));
}

// The `values` list of one gzip index of the release, checked against the manifest's digest.
Json index_values(const fs::path& release, const Json& files, const std::string& relative, const std::string& label) {
    // The same relative path serves as key in the manifest and as location under the release
    // folder. `contains` must come first, since the const operator[] requires the key to exist.
    const Json* entry = files.is_object() && files.contains(relative) ? &files[relative] : nullptr;
    const std::string expected = entry == nullptr ? std::string() : text_member(*entry, "sha256");
    if (expected.empty()) throw CatalogueError("manifest 没有列出" + label + " " + relative);
    const std::string packed = read_bytes(release / path_from_utf8(relative), release::RELEASE_FILE_MAX_BYTES, label);
    // The digest covers the compressed bytes, so it is compared before decompression and gunzip
    // sees only data that matched the manifest.
    if (release::sha256_hex(packed) != expected)
        throw CatalogueError(label +
                             "与 manifest 的 SHA-256 不符: " + utf8_from_path(release / path_from_utf8(relative)));
    std::string text;
    try {
        text = release::gunzip(packed);
    } catch (const std::exception& error) {
        throw CatalogueError(label + "无法解压: " + error.what());
    }
    Json document = read_object(text, label);
    const Json* values = member(document, "values");
    if (values == nullptr || !values->is_array()) throw CatalogueError(label + "缺少 values 列表");
    // Returns a copy, because `values` points into the local document.
    return *values;
}

// ---- Drawing --------------------------------------------------------------------------------

struct Player {
    // A position in Truth::champions, whereas the two lists below hold catalogue ids.
    std::size_t champion = 0;
    std::vector<long long> augments;  // in pick order
    std::vector<long long> items;
    int kills = 0, deaths = 0, assists = 0;
};

const std::array<std::string, 7> ITEM_KEYS = {"item0", "item1", "item2", "item3", "item4", "item5", "item6"};
const std::array<std::string, MAX_AUGMENT_ROUNDS> AUGMENT_KEYS = {"playerAugment1", "playerAugment2", "playerAugment3",
                                                                  "playerAugment4", "playerAugment5", "playerAugment6"};

bool holds(const std::vector<std::size_t>& chosen, std::size_t value) {
    return std::find(chosen.begin(), chosen.end(), value) != chosen.end();
}

// `count` distinct positions below `size`, none of them in `taken`.
std::vector<std::size_t> distinct_draws(Rng& rng, std::size_t size, std::size_t count,
                                        const std::vector<std::size_t>& taken = {}) {
    std::vector<std::size_t> chosen;
    // Draws again on a repeat, so it ends only if `size` leaves at least `count` positions outside
    // `taken`. In a sixth augment round five positions are taken and three wanted, which needs a
    // pool of at least eight. The result keeps draw order.
    while (chosen.size() < count) {
        auto candidate = static_cast<std::size_t>(rng.below(static_cast<int>(size)));
        if (!holds(taken, candidate) && !holds(chosen, candidate)) chosen.push_back(candidate);
    }
    return chosen;
}

// One more item for a player, by weight exp(scale * e_{c,i}) among those it has not got.
std::size_t draw_item(const Truth& truth, Rng& rng, const Player& player) {
    // Each champion owns one row of running weight sums, so the row's last entry is its total. The
    // row cannot be empty, because make_truth refuses a catalogue with too few items.
    const std::size_t item_count = truth.items.size();
    const auto sums_begin = truth.item_weight_sum.begin() + static_cast<std::ptrdiff_t>(player.champion * item_count);
    const auto sums_end = sums_begin + static_cast<std::ptrdiff_t>(item_count);
    const double total = *(sums_end - 1);
    for (;;) {
        // Finds the first running sum above the drawn point. With sums 1, 3, 4 and a uniform of
        // 0.5 the point is 2.0, and the first larger sum is 3, so index 1 is chosen; its weight of
        // 2 gives it half of the draws.
        auto next =
            static_cast<std::size_t>(std::upper_bound(sums_begin, sums_end, rng.uniform() * total) - sums_begin);
        // Guards against the product rounding up to the total, where upper_bound would return the
        // end of the row.
        next = std::min(next, item_count - 1);
        // Redrawing after an item already held gives the same chances as rescaling the weights of
        // the remaining items, without rebuilding the sums. It needs at least one item the player
        // does not hold.
        if (std::find(player.items.begin(), player.items.end(), truth.items[next]) == player.items.end()) return next;
    }
}

// The card a player takes among the three, given what each adds (`gain`).
std::size_t choose_card(const Truth& truth, Rng& rng, const std::array<std::size_t, 3>& options,
                        const std::array<double, 3>& gain, double skill, bool behind) {
    // On a tie the card offered first counts as best.
    const auto best = static_cast<std::size_t>(std::max_element(gain.begin(), gain.end()) - gain.begin());
    // Must return before the comeback table is read, since that table is filled only with
    // skill_picks. The random fallback may also hit the best card: with a probability of 0.4, the
    // best card is taken in 0.4 + 0.6 / 3 = 0.6 of cases.
    if (!truth.confounders.skill_picks)
        return rng.uniform() < truth.pick_best_probability ? best : static_cast<std::size_t>(rng.below(3));
    // A team behind reaches for a comeback card, the one that adds most when several are offered.
    if (behind && rng.uniform() < COMEBACK_PROBABILITY) {
        // The value 3 means no comeback card found yet. If none is offered, control goes on to the
        // skill-based pick, with one uniform already used.
        std::size_t comeback = 3;
        for (std::size_t k = 0; k < 3; ++k)
            if (truth.comeback[options[k]] && (comeback == 3 || gain[k] > gain[comeback])) comeback = k;
        if (comeback < 3) return comeback;
    }
    // Skill shifts the probability on the log-odds scale, which keeps it between 0 and 1; a skill
    // of 0 leaves pick_best_probability as it is.
    const double take_best = sigmoid(logit(truth.pick_best_probability) + SKILL_PICK_SLOPE * skill);
    return rng.uniform() < take_best ? best : static_cast<std::size_t>(rng.below(3));
}

// One player's augments and items; returns the player's log-odds contribution.
double draw_player(const Truth& truth, Rng& rng, int participant, int rounds, double skill, bool behind, Player& player,
                   std::vector<Offer>* offers) {
    const std::size_t c = player.champion;
    const std::size_t augment_count = truth.augments.size();
    const std::size_t item_count = truth.items.size();
    // Starts the sum that decides the match: champion strength, then skill if enabled, then the
    // gain of each chosen card and the effect of each item drawn below. The caller must have set
    // player.champion and left both lists empty.
    double contribution = truth.strength[c];
    if (truth.confounders.skill_picks) contribution += SKILL_SD * skill;

    // Offers are drawn by position in the champion's pool (the whole catalogue without pools).
    const std::vector<std::size_t>* pool = truth.pools.empty() ? nullptr : &truth.pools[c];
    const std::size_t pool_size = pool == nullptr ? augment_count : pool->size();
    // The same picks in two numberings: catalogue positions index the effect tables, pool
    // positions keep a card from being offered again. With a pool {4, 9, 12}, pool position 1 is
    // catalogue position 9.
    std::vector<std::size_t> picked, picked_positions;
    for (int round = 0; round < rounds; ++round) {
        // Only cards already picked are excluded; the two declined in a round can come up again
        // later.
        const std::vector<std::size_t> positions = distinct_draws(rng, pool_size, 3, picked_positions);
        std::array<std::size_t, 3> options{};
        for (std::size_t k = 0; k < 3; ++k) options[k] = pool == nullptr ? positions[k] : (*pool)[positions[k]];
        // What each card adds given the cards before it: its own effect and its pairs as the later pick.
        std::array<double, 3> gain{};
        for (std::size_t k = 0; k < 3; ++k) {
            gain[k] = truth.augment_effect[c * augment_count + options[k]];
            // The row is the earlier card and the column the later one. A card with an own effect
            // of 0.10 and pair effects of 0.05 and -0.02 with two earlier picks gains 0.13.
            for (std::size_t earlier : picked) gain[k] += truth.pair_effect[earlier * augment_count + options[k]];
        }
        const std::size_t choice = choose_card(truth, rng, options, gain, skill, behind);
        // Adding the gain as a whole counts each pair once, in the round where its later card is
        // picked.
        contribution += gain[choice];
        picked.push_back(options[choice]);
        picked_positions.push_back(positions[choice]);
        player.augments.push_back(truth.augments[options[choice]]);
        // Recording offers consumes no random draws, so a match comes out the same with or without
        // it. Participant and round are zero-based here, while the match record numbers
        // participants from 1.
        if (offers != nullptr)
            offers->push_back(
                Offer{participant,
                      round,
                      {truth.augments[options[0]], truth.augments[options[1]], truth.augments[options[2]]},
                      truth.augments[options[choice]]});
    }

    // Items without replacement, each draw by weight exp(scale * e_{c,i}) among all items.
    const int wanted = MIN_ITEMS + rng.below(MAX_ITEMS - MIN_ITEMS + 1);
    // `wanted` can be any count from MIN_ITEMS to MAX_ITEMS, both included. Every item added in
    // this loop counts towards the result.
    while (static_cast<int>(player.items.size()) < wanted) {
        const std::size_t next = draw_item(truth, rng, player);
        contribution += truth.item_effect[c * item_count + next];
        player.items.push_back(truth.items[next]);
    }

    // These three do not depend on the effects or the result, but they advance the stream, so
    // dropping one would change the players and matches drawn after it.
    player.kills = rng.below(16);
    player.deaths = rng.below(14);
    player.assists = 5 + rng.below(31);
    return contribution;
}

Json participant_record(const Truth& truth, const Player& player, int participant, bool won) {
    Json stats = Json::object();
    stats["win"] = won;
    // Every slot key is written, with 0 for an empty slot, which present_items and
    // present_augments skip when reading. Augments go in pick order, so after four rounds
    // playerAugment1 to playerAugment4 are filled and the last two are 0.
    for (std::size_t slot = 0; slot < ITEM_KEYS.size(); ++slot)
        stats[ITEM_KEYS[slot]] = slot < player.items.size() ? player.items[slot] : 0;
    for (std::size_t round = 0; round < AUGMENT_KEYS.size(); ++round)
        stats[AUGMENT_KEYS[round]] = round < player.augments.size() ? player.augments[round] : 0;
    stats["kills"] = player.kills;
    stats["deaths"] = player.deaths;
    stats["assists"] = player.assists;
    return Json{{"participantId", participant + 1},
                {"teamId", participant < TEAM_SIZE ? 100 : 200},
                {"championId", truth.champions[player.champion]},
                {"stats", std::move(stats)}};
}

}  // namespace

// ---- Catalogue ------------------------------------------------------------------------------

Catalogue read_catalogue(const fs::path& root) {
    std::error_code error;
    if (!fs::is_directory(root, error)) throw CatalogueError("发布文件夹不存在: " + utf8_from_path(root));
    const Json current =
        read_object(read_bytes(root / "current.json", release::CURRENT_JSON_MAX_BYTES, "current.json"), "current.json");
    // The check has to precede the join below: with std::filesystem, appending an absolute path
    // would replace `root` altogether.
    const std::string manifest_relative = inside_release(text_member(current, "manifest"), "current.json 的 manifest");
    const Json manifest = read_object(
        read_bytes(root / path_from_utf8(manifest_relative), release::MANIFEST_MAX_BYTES, "manifest"), "manifest");
    // Index files are looked up beside the manifest: "v1/manifest.json" makes root/v1 the release
    // folder, and a manifest without a slash makes it `root` itself.
    const std::size_t slash = manifest_relative.rfind('/');
    const fs::path release =
        slash == std::string::npos ? root : root / path_from_utf8(manifest_relative.substr(0, slash));
    const Json* files = member(manifest, "files");
    if (files == nullptr || !files->is_object()) throw CatalogueError("manifest 缺少 files");

    Catalogue catalogue;
    catalogue.patch = text_member(current, "game_patch");
    // Every champion the release knew where it lists them (a built release), else those it published.
    if (files->contains(release::CHAMPION_CATALOG_FILE)) {
        for (const Json& champion : index_values(release, *files, release::CHAMPION_CATALOG_FILE, "英雄目录"))
            catalogue.champions.push_back(positive_id(member(champion, "id"), "英雄目录"));
    } else {
        for (const Json& row : index_values(release, *files, release::CHAMPION_INDEX_FILE, "英雄索引")) {
            const Json* champion = member(row, "champion");
            // A row without a champion passes a null pointer on and is refused as a missing id,
            // whereas an item row without an `item` object is merely skipped.
            catalogue.champions.push_back(positive_id(champion ? member(*champion, "id") : nullptr, "英雄索引"));
        }
    }
    for (const Json& row : index_values(release, *files, "augments/catalog.json.gz", "海克斯目录"))
        catalogue.augments.push_back(positive_id(member(row, "id"), "海克斯目录"));
    // The item is the row's `item` object; a row without one names no item.
    for (const Json& row : index_values(release, *files, release::ITEM_INDEX_FILE, "装备索引")) {
        const Json* item = member(row, "item");
        if (item != nullptr && item->is_object())
            catalogue.items.push_back(positive_id(member(*item, "id"), "装备索引"));
    }
    catalogue.champions = ascending(std::move(catalogue.champions));
    catalogue.augments = ascending(std::move(catalogue.augments));
    catalogue.items = ascending(std::move(catalogue.items));
    return catalogue;
}

// ---- Truth ----------------------------------------------------------------------------------

std::size_t Truth::champion_index(long long id) const { return position(champions, id, "champion"); }
std::size_t Truth::augment_index(long long id) const { return position(augments, id, "augment"); }
std::size_t Truth::item_index(long long id) const { return position(items, id, "item"); }

// The accessors from here on take ids and translate them to table positions; an id outside the
// catalogue throws std::out_of_range.
double Truth::champion_strength(long long champion) const { return strength[champion_index(champion)]; }
double Truth::augment(long long champion, long long augment) const {
    return augment_effect[champion_index(champion) * augments.size() + augment_index(augment)];
}
// Pairs are ordered: pair(a, b) and pair(b, a) read different cells and usually differ.
double Truth::pair(long long earlier, long long later) const {
    return pair_effect[augment_index(earlier) * augments.size() + augment_index(later)];
}
double Truth::item(long long champion, long long item) const {
    return item_effect[champion_index(champion) * items.size() + item_index(item)];
}
bool Truth::offered(long long champion, long long augment) const {
    // Looked up before the early return, so an unknown augment throws even when there are no
    // pools.
    const std::size_t g = augment_index(augment);
    if (pools.empty()) return true;
    const std::vector<std::size_t>& pool = pools[champion_index(champion)];
    // Relies on make_truth leaving each pool in ascending order.
    return std::binary_search(pool.begin(), pool.end(), g);
}

Truth make_truth(const Catalogue& catalogue, std::uint64_t seed, const Confounders& confounders) {
    Truth truth;
    truth.seed = seed;
    truth.confounders = confounders;
    truth.patch = catalogue.patch;
    // Sorted again because a Catalogue can also be filled by hand; lookups and table layout depend
    // on ascending ids without repeats.
    truth.champions = ascending(catalogue.champions);
    truth.augments = ascending(catalogue.augments);
    truth.items = ascending(catalogue.items);
    const std::size_t C = truth.champions.size(), A = truth.augments.size(), I = truth.items.size();
    if (C < MIN_CHAMPIONS || A < MIN_AUGMENTS || I < MIN_ITEMS_IN_CATALOGUE)
        throw CatalogueError("目录太小，不足以组成一场对局: 英雄 " + std::to_string(C) + " 个 (至少 " +
                             std::to_string(MIN_CHAMPIONS) + ")，海克斯 " + std::to_string(A) + " 个 (至少 " +
                             std::to_string(MIN_AUGMENTS) + ")，装备 " + std::to_string(I) + " 件 (至少 " +
                             std::to_string(MIN_ITEMS_IN_CATALOGUE) + ")");
    // Bounds the three table sizes before anything is allocated; the pair table grows with the
    // square of the augment count.
    if (C * A > MAX_TABLE_VALUES || A * A > MAX_TABLE_VALUES || C * I > MAX_TABLE_VALUES)
        throw CatalogueError("目录太大: 英雄 " + std::to_string(C) + " 个，海克斯 " + std::to_string(A) + " 个，装备 " +
                             std::to_string(I) + " 件");

    truth.strength.reserve(C);
    for (long long champion : truth.champions)
        truth.strength.push_back(latent_normal(seed, Latent::strength, CHAMPION_STRENGTH_SD, champion));
    truth.augment_effect.reserve(C * A);
    if (confounders.global_augments) {
        // The shared effects are computed first, since each champion's entry below is its
        // augment's shared effect plus a deviation of its own. The sum is rounded again because
        // adding two six-decimal doubles can leave a last-bit error.
        for (long long augment : truth.augments)
            truth.augment_global.push_back(latent_normal(seed, Latent::augment_global, GLOBAL_AUGMENT_SD, augment));
        for (long long champion : truth.champions)
            for (std::size_t g = 0; g < A; ++g)
                truth.augment_effect.push_back(
                    r6(truth.augment_global[g] +
                       latent_normal(seed, Latent::augment, CHAMPION_AUGMENT_SD, champion, truth.augments[g])));
    } else {
        for (long long champion : truth.champions)
            for (long long augment : truth.augments)
                truth.augment_effect.push_back(
                    latent_normal(seed, Latent::augment, AUGMENT_EFFECT_SD, champion, augment));
    }
    // Filled only for skill_picks and empty otherwise, so readers must test the flag before
    // indexing it.
    if (confounders.skill_picks)
        for (long long augment : truth.augments)
            truth.comeback.push_back(unit(latent_key(seed, Latent::comeback, augment)) < COMEBACK_SHARE);
    if (confounders.champion_pools) {
        // In the pool when the hash says so; a pool too small for a match takes the augments of
        // lowest hash until it is large enough.
        for (long long champion : truth.champions) {
            // Pairs each augment's hash with its position, so that sorting puts the lowest hashes
            // first and the pool becomes a prefix of the list.
            std::vector<std::pair<double, std::size_t>> keyed;
            for (std::size_t g = 0; g < A; ++g)
                keyed.emplace_back(unit(latent_key(seed, Latent::pool, champion, truth.augments[g])), g);
            std::sort(keyed.begin(), keyed.end());
            std::size_t size = 0;
            while (size < keyed.size() && keyed[size].first < POOL_SHARE) ++size;
            // Tops a short prefix up with the next lowest hashes. It cannot run past the end,
            // because catalogues with fewer than MIN_AUGMENTS augments were refused above.
            size = std::max(size, MIN_AUGMENTS);
            std::vector<std::size_t> pool;
            for (std::size_t k = 0; k < size; ++k) pool.push_back(keyed[k].second);
            // Back from hash order to position order, which the binary search in Truth::offered
            // needs.
            std::sort(pool.begin(), pool.end());
            truth.pools.push_back(std::move(pool));
        }
    }
    // The table is dense, with 0.0 for pairs without an effect, so drawing can add any cell
    // without asking whether the pair exists.
    truth.pair_effect.assign(A * A, 0.0);
    for (std::size_t earlier = 0; earlier < A; ++earlier) {
        for (std::size_t later = 0; later < A; ++later) {
            const long long g1 = truth.augments[earlier], g2 = truth.augments[later];
            // Presence and size use different hash kinds, so passing this test does not skew the
            // effect. Each order of two augments is tested on its own: one may have an effect and
            // the other none.
            if (g1 == g2 || unit(latent_key(seed, Latent::pair_present, g1, g2)) >= PAIR_EFFECT_SHARE) continue;
            truth.pair_effect[earlier * A + later] = latent_normal(seed, Latent::pair, PAIR_EFFECT_SD, g1, g2);
        }
    }
    truth.item_effect.reserve(C * I);
    truth.item_weight_sum.reserve(C * I);
    for (long long champion : truth.champions) {
        // The sum restarts for each champion, giving draw_item a separate row. Weights are
        // exponentials and thus positive, so sums rise along the row as its binary search needs;
        // three effects of 0 give sums of 1, 2, 3.
        double sum = 0.0;
        for (long long item : truth.items) {
            const double effect = latent_normal(seed, Latent::item, ITEM_EFFECT_SD, champion, item);
            truth.item_effect.push_back(effect);
            sum += std::exp(ITEM_CHOICE_SCALE * effect);
            truth.item_weight_sum.push_back(sum);
        }
    }
    return truth;
}

namespace {

Json confounders_json(const Truth& truth) {
    const Confounders& on = truth.confounders;
    Json out = Json::object();
    // Each section is written only when its confounder is on, which also keeps the loops away from
    // tables that make_truth left empty.
    if (on.skill_picks) {
        Json comeback = Json::array();
        for (std::size_t g = 0; g < truth.augments.size(); ++g)
            if (truth.comeback[g]) comeback.push_back(truth.augments[g]);
        out["skill_picks"] = Json{{"skill_sd", SKILL_SD},
                                  {"skill_pick_slope", SKILL_PICK_SLOPE},
                                  {"lead_sd", LEAD_SD},
                                  {"comeback_probability", COMEBACK_PROBABILITY},
                                  {"comeback_augments", std::move(comeback)}};
    }
    if (on.items_follow_result) out["items_follow_result"] = Json{{"extra_items_per_winner", 1}};
    if (on.champion_pools) {
        Json pools = Json::object();
        for (std::size_t c = 0; c < truth.champions.size(); ++c) {
            Json pool = Json::array();
            // Pools hold positions; the output lists augment ids instead.
            for (std::size_t g : truth.pools[c]) pool.push_back(truth.augments[g]);
            pools[std::to_string(truth.champions[c])] = std::move(pool);
        }
        out["champion_pools"] = Json{{"augment_pools", std::move(pools)}};
    }
    if (on.global_augments) {
        Json global = Json::object();
        for (std::size_t g = 0; g < truth.augments.size(); ++g)
            global[std::to_string(truth.augments[g])] = truth.augment_global[g];
        out["global_augments"] = Json{{"global_sd", GLOBAL_AUGMENT_SD},
                                      {"champion_sd", CHAMPION_AUGMENT_SD},
                                      {"augment_global_effect", std::move(global)}};
    }
    return out;
}

}  // namespace

Json truth_json(const Truth& truth) {
    const std::size_t A = truth.augments.size(), I = truth.items.size();
    Json strength = Json::object(), augment = Json::object(), item = Json::object(), pairs = Json::array();
    for (std::size_t c = 0; c < truth.champions.size(); ++c) {
        const std::string key = std::to_string(truth.champions[c]);
        strength[key] = truth.strength[c];
        Json row = Json::object();
        for (std::size_t g = 0; g < A; ++g) row[std::to_string(truth.augments[g])] = truth.augment_effect[c * A + g];
        augment[key] = std::move(row);
        // `row` was moved from just above, so it gets a fresh object before being filled again.
        row = Json::object();
        for (std::size_t i = 0; i < I; ++i) row[std::to_string(truth.items[i])] = truth.item_effect[c * I + i];
        item[key] = std::move(row);
    }
    // Only nonzero cells are listed, as [earlier id, later id, effect]; a pair missing from the
    // list has effect 0.
    for (std::size_t g1 = 0; g1 < A; ++g1)
        for (std::size_t g2 = 0; g2 < A; ++g2)
            if (const double value = truth.pair_effect[g1 * A + g2]; value != 0.0)
                pairs.push_back(Json::array({truth.augments[g1], truth.augments[g2], value}));
    Json json{{"seed", truth.seed},
              {"patch", truth.patch},
              {"champion_strength", std::move(strength)},
              {"augment_effect", std::move(augment)},
              {"pair_effect", std::move(pairs)},
              {"item_effect", std::move(item)},
              {"pick_best_probability", truth.pick_best_probability},
              {"item_choice_scale", ITEM_CHOICE_SCALE}};
    if (truth.confounders.any()) json["confounders"] = confounders_json(truth);
    return json;
}

// ---- Matches --------------------------------------------------------------------------------

Json draw_match(const Truth& truth, Rng& rng, long long game_id, std::vector<Offer>* offers, HiddenState* hidden) {
    const int duration = 900 + rng.below(841);  // 15 to 29 minutes
    // Splits the 841 possible durations into nearly equal thirds: 900 to 1179 seconds give 4
    // rounds, 1180 to 1459 give 5, and 1460 to 1740 give 6.
    const int rounds = duration < 1180 ? 4 : duration < 1460 ? 5 : 6;
    const std::vector<std::size_t> champions = distinct_draws(rng, truth.champions.size(), 2 * TEAM_SIZE);

    HiddenState state;
    // These extra draws happen only with skill_picks, so switching it on changes the rest of the
    // match even for the same stream.
    if (truth.confounders.skill_picks) {
        state.lead = LEAD_SD * normal_draw(rng);
        for (double& skill : state.skill) skill = normal_draw(rng);
    }
    std::array<Player, 2 * TEAM_SIZE> players;
    std::array<double, 2> team_log_odds{};
    for (int p = 0; p < 2 * TEAM_SIZE; ++p) {
        players[p].champion = champions[p];
        // A positive lead favours the first team, matching its sign in the win probability below.
        // At exactly 0 neither team is behind.
        const bool behind = p < TEAM_SIZE ? state.lead < 0 : state.lead > 0;
        team_log_odds[p < TEAM_SIZE ? 0 : 1] +=
            draw_player(truth, rng, p, rounds, state.skill[p], behind, players[p], offers);
        // Taken before any bonus item is added, so it tells how many leading entries of the
        // player's items influenced the result.
        state.counted_items[p] = static_cast<int>(players[p].items.size());
    }
    // Only the difference between the teams matters. Sums of 0.6 and 0.2 with a lead of 0.1 give
    // sigmoid(0.5), about a 62% chance for the first team.
    const bool blue_won = rng.uniform() < sigmoid(team_log_odds[0] - team_log_odds[1] + state.lead);
    // Has to follow the result: each winner with room gets one more item whose effect is in no
    // team's sum. Winners already at MAX_ITEMS get nothing.
    if (truth.confounders.items_follow_result)
        for (int p = blue_won ? 0 : TEAM_SIZE; p < (blue_won ? TEAM_SIZE : 2 * TEAM_SIZE); ++p)
            if (players[p].items.size() < static_cast<std::size_t>(MAX_ITEMS))
                players[p].items.push_back(truth.items[draw_item(truth, rng, players[p])]);
    if (hidden != nullptr) *hidden = state;

    Json participants = Json::array(), identities = Json::array();
    for (int p = 0; p < 2 * TEAM_SIZE; ++p) {
        // True for the first team when it won and for the second when the first lost, so exactly
        // one team wins.
        participants.push_back(participant_record(truth, players[p], p, (p < TEAM_SIZE) == blue_won));
        identities.push_back(Json{{"participantId", p + 1},
                                  {"player",
                                   {{"puuid", "sim-" + std::to_string(game_id) + "-" + std::to_string(p + 1)},
                                    {"gameName", "sim" + std::to_string(p + 1)},
                                    {"tagLine", "SIM"}}}});
    }
    // The creation time follows from the id alone: FIRST_GAME_ID maps to FIRST_GAME_CREATION_MS
    // and each further id adds GAME_SPACING_MS, so ids in any order give consistent times.
    return Json{{"gameId", game_id},
                {"queueId", lcu::QUEUE_ID},
                {"gameMode", "KIWI"},
                {"gameType", "MATCHED_GAME"},
                {"mapId", 12},
                {"platformId", "HN1"},
                {"gameCreation", FIRST_GAME_CREATION_MS + (game_id - FIRST_GAME_ID) * GAME_SPACING_MS},
                {"gameDuration", duration},
                {"gameVersion", truth.patch + ".725.1234"},
                {"participants", std::move(participants)},
                {"participantIdentities", std::move(identities)},
                {"teams", Json::array({Json{{"teamId", 100}, {"win", blue_won ? "Win" : "Fail"}},
                                       Json{{"teamId", 200}, {"win", blue_won ? "Fail" : "Win"}}})}};
}

// ---- Output ---------------------------------------------------------------------------------

MatchWriter::MatchWriter(fs::path folder, bool jsonl, std::size_t per_shard)
    : folder_(std::move(folder)), jsonl_(jsonl), per_shard_(std::max<std::size_t>(per_shard, 1)) {
    // The shard size was raised to at least 1 above: the count is already 1 when first compared on
    // an open shard, so a size of 0 would never match and the shard would never roll over.
    fs::create_directories(folder_);
}

void MatchWriter::write(const Json& match) {
    if (!jsonl_) {
        // The name comes from the game id, so a second match with the same id replaces the first
        // one's file.
        lcu::write_json(folder_ / ("LCU_" + lcu::game_id_file_part(match) + ".json"), match);
        ++files_;
        return;
    }
    // True on the first match, after a finish(), and when the shard is full. With two matches per
    // shard, five matches fill 00000 and 00001 and leave one in 00002.
    if (!shard_.is_open() || in_shard_ == per_shard_) {
        finish();
        char name[32];
        // Uses the count before it is raised, so numbering starts at 00000 and a shard opened
        // after finish() gets a new name.
        std::snprintf(name, sizeof name, "matches-%05zu.jsonl", files_);
        shard_path_ = folder_ / name;
        shard_.open(shard_path_, std::ios::binary | std::ios::trunc);
        if (!shard_) throw std::runtime_error("无法写入文件: " + utf8_from_path(shard_path_));
        ++files_;
        in_shard_ = 0;
    }
    // Compact output has no line breaks of its own and escapes those inside strings, so each match
    // takes exactly one line.
    line_ = match.dump(-1, ' ', false, Json::error_handler_t::replace);
    line_ += '\n';
    // Not checked here: a failed write leaves the stream in an error state, which finish()
    // reports. The caller therefore has to call finish() after the last match.
    shard_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
    ++in_shard_;
}

void MatchWriter::finish() {
    // Does nothing without an open shard, so it can be called before the first match or twice in a
    // row.
    if (!shard_.is_open()) return;
    // Closing flushes what is still buffered, so the stream is tested afterwards to catch a
    // failure in that last write, such as a full disk.
    shard_.close();
    if (!shard_) throw std::runtime_error("无法写入文件: " + utf8_from_path(shard_path_));
}

}  // namespace lanzhou::simulation
