/*
 * Writes one shard's count tables and report to a folder, and joins several such folders back into
 * one set of tables and one report. When merging, read_partials comes first: it checks that the
 * folders form one complete set, adds up their reports and leaves the Parquet paths in DuckDB
 * variables. merge_count_tables then reads those variables, so it needs the same session.
 */
#include "build_release/partial_sums.h"

#include "common/file_bytes.h"
#include "common/text_paths.h"

#include <set>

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
    // Written after the tables: read_partials refuses a folder without report.json, so an export
    // that stops early in a new folder is not taken for a shard. Bytes that are not UTF-8 are
    // replaced, where dump would throw by default.
    replace_file_bytes(folder / "report.json", report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

void merge_count_tables(DuckdbSession& db, const std::string& merged_sql) {
    // Runs first, as the statements below call the merged_counts macro it defines.
    db.run(merged_sql);
    for (const char* table : COUNT_TABLES)
        db.run(std::string("CREATE TEMP TABLE ") + table + " AS FROM merged_counts(getvariable('partials_" + table +
               "'))");
}

Json read_partials(DuckdbSession& db, const std::vector<fs::path>& folders) {
    Json merged = Json::object();
    long long count = 0;
    std::string digest;
    std::set<long long> seen;
    for (const fs::path& folder : folders) {
        const fs::path report_file = folder / "report.json";
        if (!fs::is_regular_file(report_file))
            throw BuildError("不是分片的部分和目录（缺少 report.json）：" + utf8_from_path(folder));
        // With exceptions off, broken JSON comes back as a discarded value, which is not an
        // object, so the next test catches it too.
        const Json report = Json::parse(read_file_bytes(report_file), nullptr, false);
        if (!report.is_object() || !report.contains("patch"))
            throw BuildError("分片报告无法读取：" + utf8_from_path(report_file));
        // Which shard of how many, of which inputs: a shard given twice, one missing or one of
        // another archive would publish wrong sums that pass every other check.
        const Json shard = report.value("shard", Json());
        // A missing member reads as null and fails its type test, so the get calls below meet the
        // types they expect.
        if (!shard.is_object() || !shard.value("index", Json()).is_number_integer() ||
            !shard.value("count", Json()).is_number_integer() || !shard.value("inputs_sha256", Json()).is_string())
            throw BuildError("分片报告缺少分片信息（第几份、共几份、输入摘要），请重新生成：" +
                             utf8_from_path(report_file));
        const long long index = shard["index"].get<long long>(), of = shard["count"].get<long long>();
        const std::string inputs = shard["inputs_sha256"].get<std::string>();
        const std::string name = std::to_string(index) + "/" + std::to_string(of);
        // Indexes start at 0: with three shards, 2/3 is the last and 3/3 is refused.
        if (of < 1 || index < 0 || index >= of)
            throw BuildError("分片编号无效（" + name + "）：" + utf8_from_path(folder));
        // count is 0 only until the first shard is accepted, since of is at least 1 here.
        if (count != 0 && of != count)
            throw BuildError("分片的份数不同：" + utf8_from_path(folder) + " 是第 " + name + " 份，其他分片共 " +
                             std::to_string(count) + " 份");
        if (!digest.empty() && inputs != digest)
            throw BuildError("分片来自不同的输入（输入摘要不同）：" + utf8_from_path(folder));
        if (!seen.insert(index).second) throw BuildError("第 " + name + " 份分片重复：" + utf8_from_path(folder));
        count = of;
        digest = inputs;
        for (const auto& [key, value] : report.items()) {
            if (key == "shard") continue;
            if (key == "provenance") {
                merged["shard_provenance"].push_back(value);  // each shard's own, beside the merge's
            } else if (!merged.contains(key)) {
                // The first shard to have a key gives its whole value; later ones are added to it
                // by type.
                merged[key] = value;
            } else if (value.is_number_integer()) {
                merged[key] = merged[key].get<long long>() + value.get<long long>();
            } else if (value.is_array()) {
                for (const Json& entry : value) merged[key].push_back(entry);
            } else if (value.is_object()) {  // counts by reason
                // This count is the member's number and hides the shard count outside. {"a": 2}
                // and {"a": 3, "b": 1} give {"a": 5, "b": 1}.
                for (const auto& [member, count] : value.items())
                    if (count.is_number_integer())
                        merged[key][member] = merged[key].value(member, 0LL) + count.get<long long>();
            } else if (key == "patch" && value != merged[key]) {
                throw BuildError("分片的版本不同：" + value.dump() + " 与 " + merged[key].dump());
            }
        }
    }
    std::string missing;
    // The indexes in seen are distinct and below count, so a gap is a missing shard: 0/3 and 2/3
    // alone report 1/3.
    for (long long index = 0; index < count; ++index)
        if (!seen.count(index))
            missing += (missing.empty() ? "" : "、") + std::to_string(index) + "/" + std::to_string(count);
    if (!missing.empty()) throw BuildError("缺少分片：" + missing);
    merged["shards"] = Json{{"count", count}, {"inputs_sha256", digest}};
    // Reached only when the reports have all passed, so a refused set leaves the variables
    // untouched.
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
