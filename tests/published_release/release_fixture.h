#pragma once
// Small hand-made releases for the reader and engine tests. A fixture holds the documents as
// JSON; `served()` turns them into the files a data service serves (gzip where the name ends
// in ".json.gz", the manifest's sizes and digests computed), so a test changes exactly the
// field it is about and everything else stays valid.

#include "published_release/catalogue.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace lanzhou::testing {

using release::Json;
using Files = std::map<std::string, std::string>;

// "data: ..." for PublishedDataError, "value: ..." for std::invalid_argument, "no error": the
// two error kinds of the reader and the engine told apart in one comparable text.
inline std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const release::PublishedDataError& error) {
        return std::string("data: ") + error.what();
    } catch (const std::invalid_argument& error) {
        return std::string("value: ") + error.what();
    }
    return "no error";
}

Json champion_object(long long id);
Json augment_object(long long id);
Json item_object(long long id);
Json baseline_object(long long id, long long games, double win_rate = 0.52, double sd = 0.01);

struct ReleaseFixture {
    std::string prefix = "releases/r1/";
    Json current{{"manifest", "releases/r1/manifest.json"}, {"artifact_version", "a1"}, {"game_patch", "15.24"}};
    // "files" and "catalogs" are filled in by served() unless a test sets them.
    Json manifest{{"artifact_version", "a1"},
                  {"game_patch", "15.24"},
                  {"contract_version", 4},
                  {"quality_passed", true},
                  {"model_version", "m1"}};
    Json contract{{"contract_version", 4},
                  {"candidate_ranking",
                   {{"uncertainty_penalty_sd", 1.0}, {"interaction_cap_abs", 0.15}, {"min_champion_games", 200}}}};
    Json champion_index{{"contract_version", 4}, {"patch", "15.24"}, {"values", Json::array()}};
    Json augment_catalog{{"contract_version", 4}, {"patch", "15.24"}, {"values", Json::array()}};
    Json global_index{{"contract_version", 4}, {"patch", "15.24"}, {"values_any", Json::array()}};
    Json item_index{{"contract_version", 4}, {"patch", "15.24"}, {"values", Json::array()}};
    std::map<long long, Json> payloads;  // champion id -> data file
    Files extra;                         // further release files (path inside the release -> bytes)

    // A champion with an index row and a data file whose lists are empty; returns the data file.
    Json& add_champion(long long id, long long games = 1000);
    void add_augment(long long id) { augment_catalog["values"].push_back(augment_object(id)); }
    void add_global(long long augment_id, double win_rate, double sd = 0.01, long long games = 500);

    // The served files, keyed by path relative to the base URL.
    Files served() const;
};

// A global or champion augment statistics row.
Json augment_row(long long augment_id, double win_rate, double sd, const char* confidence = "high",
                 long long games = 300);

}  // namespace lanzhou::testing
