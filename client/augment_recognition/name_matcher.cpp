/*
 * Finds which catalogue augment a piece of OCR text names. The constructor reduces each display
 * name to bare lower-case code points and sorts the entries, longest first; match puts its text
 * through the same reduction, so spacing, punctuation and letter case cannot separate the two. A
 * name contained whole in the text wins at once. Otherwise an edit-distance search tolerates about
 * one wrong character in three. The containment pass relies on the sort order, so the two must
 * change together.
 */
#include "augment_recognition/name_matcher.h"

#include "common/text.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <tuple>

namespace lanzhou::recognition {

namespace {

// Works on both sides of every comparison: ASCII letters and digits and the range 0x3400 to 0x9FFF
// stay, so spaces, punctuation and full-width forms vanish.
bool is_kept(char32_t cp) {
    return (cp >= U'0' && cp <= U'9') || (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z') ||
           (cp >= 0x3400 && cp <= 0x9FFF);
}

bool is_trim_space(char32_t cp) {
    return cp == U' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::u32string trimmed(std::u32string text) {
    auto first = std::find_if_not(text.begin(), text.end(), is_trim_space);
    auto last = std::find_if_not(text.rbegin(), text.rend(), is_trim_space).base();
    // For text that is all spaces, first is the end and last the beginning; the test keeps that
    // reversed range from being copied.
    return first < last ? std::u32string(first, last) : std::u32string();
}

// The display name: the first of nameTRA and name that is present and not empty, as text,
// trimmed only once chosen (a blank nameTRA gives no name rather than falling back).
std::string display_name(const release::AugmentInfo& info) {
    for (const char* key : {"nameTRA", "name"}) {
        auto found = info.data.find(key);
        if (found == info.data.end() || found->is_null()) continue;
        std::string text = found->is_string() ? found->get<std::string>() : found->dump();
        if (!text.empty()) return code_points_to_utf8(trimmed(utf8_to_code_points(text)));
    }
    return code_points_to_utf8(trimmed(utf8_to_code_points(info.name)));
}

}  // namespace

std::u32string normalize_code_points(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (!is_kept(cp)) continue;
        out.push_back(cp >= U'A' && cp <= U'Z' ? cp - U'A' + U'a' : cp);
    }
    return out;
}

std::string normalize_ocr_text(std::string_view value) {
    return code_points_to_utf8(normalize_code_points(utf8_to_code_points(value)));
}

int edit_distance(std::u32string_view left, std::u32string_view right) {
    // Two rows over the shorter string.
    const std::u32string_view& shorter = left.size() <= right.size() ? left : right;
    const std::u32string_view& longer = left.size() <= right.size() ? right : left;
    std::vector<int> previous(shorter.size() + 1), current(shorter.size() + 1);
    // Row zero: reaching a prefix of j characters from nothing costs j insertions.
    std::iota(previous.begin(), previous.end(), 0);
    for (std::size_t i = 1; i <= longer.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= shorter.size(); ++j) {
            const int substitution = previous[j - 1] + (longer[i - 1] == shorter[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The swap leaves the finished row in previous; if both texts are empty this is the initial 0.
    return previous[shorter.size()];
}

int edit_distance(std::string_view left, std::string_view right) {
    // Decoding first makes a wrong Chinese character cost one edit rather than up to three for its
    // UTF-8 bytes.
    return edit_distance(utf8_to_code_points(left), utf8_to_code_points(right));
}

AugmentNameMatcher::AugmentNameMatcher(const std::vector<release::AugmentInfo>& catalog,
                                       const std::set<long long>& preferred_ids) {
    for (const auto& info : catalog) {
        Entry entry;
        entry.name = display_name(info);
        entry.normalized = normalize_code_points(utf8_to_code_points(entry.name));
        // An empty name would be found inside any text and win the containment pass.
        if (entry.normalized.empty()) continue;
        entry.id = info.id;
        entry.preferred = preferred_ids.count(info.id) != 0;
        if (auto rarity = info.data.find("rarity"); rarity != info.data.end()) entry.rarity = *rarity;
        index_.push_back(std::move(entry));
    }
    // Longest first, so that with names "ab" and "abc" the text "xabcx" gives "abc". At equal
    // length preferred entries lead, and the stable sort keeps catalogue order among the rest.
    std::stable_sort(index_.begin(), index_.end(), [](const Entry& a, const Entry& b) {
        if (a.normalized.size() != b.normalized.size()) return a.normalized.size() > b.normalized.size();
        return a.preferred && !b.preferred;
    });
}

// The matched text reported is the entry's normalised name, not what the OCR read.
AugmentMatch AugmentNameMatcher::result_of(const Entry& entry, double confidence) const {
    AugmentMatch match;
    match.id = entry.id;
    match.name = entry.name;
    match.rarity = entry.rarity;
    match.match_confidence = confidence;
    match.matched_text = code_points_to_utf8(entry.normalized);
    return match;
}

std::optional<AugmentMatch> AugmentNameMatcher::match(std::string_view text) const {
    const std::u32string normalized = normalize_code_points(utf8_to_code_points(text));
    if (normalized.empty()) return std::nullopt;

    for (const auto& entry : index_) {
        if (normalized.find(entry.normalized) != std::u32string::npos)
            return result_of(entry, CONTAINMENT_MATCH_CONFIDENCE);
    }

    const long long n = static_cast<long long>(normalized.size());
    const Entry* best = nullptr;
    std::tuple<int, long long, int> best_key{};
    for (const auto& entry : index_) {
        const long long length = static_cast<long long>(entry.normalized.size());
        if (length <= 2) continue;  // one or two characters match only by containment
        // Integer division: names of 3 to 5 characters allow one edit, 6 to 8 allow two.
        const int allowed = static_cast<int>(length / 3);
        // Skips hopeless lengths before the costly comparison: a 4-character name allows one edit,
        // so text longer than 9 characters is passed over.
        if (std::llabs(n - length) > allowed + 4) continue;
        int distance;
        if (n <= length) {
            distance = edit_distance(normalized, entry.normalized);
        } else {
            // Longer text is compared through a sliding window of the name's length, so stray
            // characters around the name cost nothing. Text of 6 and a name of 4 give three
            // windows, and the best one counts.
            distance = std::numeric_limits<int>::max();
            const std::u32string_view view(normalized);
            for (long long start = 0; start + length <= n; ++start)
                distance = std::min(distance, edit_distance(view.substr(start, length), entry.normalized));
        }
        if (distance > allowed) continue;
        // Compared left to right: fewest edits, then the longer name (hence the minus), then
        // preferred. On a full tie the strict comparison below keeps the earlier entry.
        const std::tuple<int, long long, int> key{distance, -length, entry.preferred ? 0 : 1};
        if (!best || key < best_key) {
            best = &entry;
            best_key = key;
        }
    }
    if (!best) return std::nullopt;
    AugmentMatch match = result_of(*best, EDIT_DISTANCE_MATCH_CONFIDENCE);
    match.edit_distance = std::get<0>(best_key);
    return match;
}

}  // namespace lanzhou::recognition
