#pragma once
// Maps a raw OCR title to one augment of the catalogue: a contained catalogue name first,
// else a name within a small edit distance. Lengths and distances count code points.

#include "published_release/catalogue.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::recognition {

inline constexpr double CONTAINMENT_MATCH_CONFIDENCE = 0.95;
inline constexpr double EDIT_DISTANCE_MATCH_CONFIDENCE = 0.8;

// One matched augment.
struct AugmentMatch {
    long long id = 0;
    std::string name;                     // display name from the catalogue
    std::optional<release::Json> rarity;  // the catalogue's value, unchanged
    double match_confidence = 0.0;
    std::string matched_text;          // normalised catalogue name
    std::optional<int> edit_distance;  // only for edit-distance matches
    bool operator==(const AugmentMatch&) const = default;
};

// Keeps ASCII digits and letters and CJK ideographs U+3400..U+9FFF, lower-cased.
std::u32string normalize_code_points(std::u32string_view text);
std::string normalize_ocr_text(std::string_view value);

// Levenshtein distance with unit costs, over code points.
int edit_distance(std::u32string_view left, std::u32string_view right);
int edit_distance(std::string_view left, std::string_view right);  // UTF-8

class AugmentNameMatcher {
public:
    // Reads `nameTRA` (or else `name`), `id` and `rarity` of each record. Entries whose id is in
    // `preferred_ids` win over others with the same normalised name.
    explicit AugmentNameMatcher(const std::vector<release::AugmentInfo>& catalog,
                                const std::set<long long>& preferred_ids = {});

    std::optional<AugmentMatch> match(std::string_view text) const;

    std::size_t size() const { return index_.size(); }

private:
    struct Entry {
        std::u32string normalized;
        bool preferred = false;
        long long id = 0;
        std::string name;
        std::optional<release::Json> rarity;
    };
    AugmentMatch result_of(const Entry& entry, double confidence) const;

    std::vector<Entry> index_;  // longest names first, preferred first among equal lengths
};

}  // namespace lanzhou::recognition
