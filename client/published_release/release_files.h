#pragma once
// Where a release keeps what, inside its folder releases/{artifact_version}/: the names the
// reader (the decision engine) and the writer (release_writer.h) share.

#include <string>

namespace lanzhou::release {

inline constexpr const char* CURRENT_FILE = "current.json";
inline constexpr const char* RELEASES_FOLDER = "releases";
// Marks a release folder being written (releases/{artifact}.staging~.{pid}.{n}.tmp): "~" is in
// no artifact version, so such a folder is never a release.
inline constexpr const char* STAGING_MARK = ".staging~";
inline constexpr const char* MANIFEST_FILE = "manifest.json";
inline constexpr const char* CONTRACT_FILE = "schemas/contract.json";
inline constexpr const char* CHAMPION_INDEX_FILE = "champions/index.json.gz";
// Every champion of the catalogue the release was written with, published or not (the index
// holds only the champions with enough games), so that the next build starts from all of them.
inline constexpr const char* CHAMPION_CATALOG_FILE = "champions/catalog.json.gz";
inline constexpr const char* AUGMENT_CATALOG_FILE = "augments/catalog.json.gz";
inline constexpr const char* GLOBAL_AUGMENT_INDEX_FILE = "augments/index.json.gz";
inline constexpr const char* ITEM_INDEX_FILE = "items/index.json.gz";

// A champion's own data file.
inline std::string champion_file(long long champion_id) {
    return "champions/" + std::to_string(champion_id) + ".json.gz";
}

// The folder of a release, relative to the service's base URL.
inline std::string release_folder(const std::string& artifact_version) { return "releases/" + artifact_version + "/"; }

}  // namespace lanzhou::release
