#include "build_release/partial_sums.h"

#include "common/file_bytes.h"
#include "common/text_paths.h"

namespace lanzhou::builder {

namespace fs = std::filesystem;
using release::Json;

void export_partials(DuckdbSession& db, const fs::path& folder, const Json& report) {
    fs::create_directories(folder);
    for (const char* table : COUNT_TABLES) {
        // Ordered, so that the same shard always gives the same files.
        db.run(std::string("COPY (SELECT * FROM ") + table + " ORDER BY ALL) TO " +
               sql_text(utf8_from_path(folder / (std::string(table) + ".parquet"))) + " (FORMAT parquet)");
    }
    write_file_bytes(folder / "report.json", report.dump(2) + "\n");
}

Json read_partials(DuckdbSession& db, const std::vector<fs::path>& folders) {
    Json merged = Json::object();
    for (const fs::path& folder : folders) {
        if (!fs::is_regular_file(folder / "report.json"))
            throw BuildError("不是分片的部分和目录（缺少 report.json）：" + utf8_from_path(folder));
        const Json report = Json::parse(read_file_bytes(folder / "report.json"), nullptr, false);
        if (!report.is_object() || !report.contains("patch"))
            throw BuildError("分片报告无法读取：" + utf8_from_path(folder / "report.json"));
        for (const auto& [key, value] : report.items()) {
            if (key == "provenance") {
                merged["shard_provenance"].push_back(value);  // each shard's own, beside the merge's
            } else if (!merged.contains(key)) {
                merged[key] = value;
            } else if (value.is_number_integer()) {
                merged[key] = merged[key].get<long long>() + value.get<long long>();
            } else if (value.is_array()) {
                for (const Json& entry : value) merged[key].push_back(entry);
            } else if (value.is_object()) {  // counts by reason
                for (const auto& [member, count] : value.items())
                    if (count.is_number_integer())
                        merged[key][member] = merged[key].value(member, 0LL) + count.get<long long>();
            } else if (key == "patch" && value != merged[key]) {
                throw BuildError("分片的版本不同：" + value.dump() + " 与 " + merged[key].dump());
            }
        }
    }
    for (const char* table : COUNT_TABLES) {
        std::vector<std::string> files;
        for (const fs::path& folder : folders) {
            const fs::path file = folder / (std::string(table) + ".parquet");
            if (!fs::is_regular_file(file)) throw BuildError("分片缺少 " + utf8_from_path(file));
            files.push_back(utf8_from_path(file));
        }
        db.set_variable(std::string("partials_") + table, sql_text_list(files));
    }
    return merged;
}

}  // namespace lanzhou::builder
