#include "build_release/match_inputs.h"

#include "build_release/duckdb_session.h"
#include "common/file_bytes.h"
#include "common/json_document.h"
#include "common/text_paths.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace lanzhou::builder {

namespace fs = std::filesystem;

namespace {

bool is_exported_match(const fs::path& path) {
    const std::string name = utf8_from_path(path.filename());
    return name.size() > 9 && name.rfind("LCU_", 0) == 0 && name.ends_with(".json") && !name.ends_with(".summary.json");
}

bool is_shard(const fs::path& path) { return path.extension() == ".jsonl"; }

// Why an exported file cannot be a match record; empty when it can.
std::string problem_of(const fs::path& file, std::string& line) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error) return "无法读取：" + error.message();
    if (size > MAX_EXPORTED_MATCH_BYTES) return "文件过大（" + std::to_string(size) + " 字节）";
    std::string text;
    try {
        text = read_file_bytes(file);
    } catch (const std::exception&) {
        return "无法读取";
    }
    std::string why;
    const auto document = parse_json_document(text, &why);
    if (!document) return "不是有效的 JSON：" + why;
    if (!document->is_object()) return "不是对局记录（JSON 对象）";
    if (!document->contains("gameId") || !document->contains("participants"))
        return "不是对局记录（缺少 gameId 或 participants）";
    line = document->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    return {};
}

}  // namespace

std::vector<std::string> PreparedInputs::shard_texts() const {
    std::vector<std::string> texts;
    for (const auto& shard : shards) texts.push_back(utf8_from_path(shard));
    return texts;
}

PreparedInputs prepare_inputs(const std::vector<fs::path>& inputs, const fs::path& scratch) {
    std::vector<fs::path> exported, shards;
    for (const fs::path& input : inputs) {
        std::error_code error;
        if (fs::is_directory(input, error)) {
            for (const auto& entry : fs::directory_iterator(input)) {
                if (!entry.is_regular_file()) continue;
                if (is_exported_match(entry.path())) exported.push_back(entry.path());
                else if (is_shard(entry.path())) shards.push_back(entry.path());
            }
        } else if (fs::is_regular_file(input, error)) {
            (is_shard(input) ? shards : exported).push_back(input);
        } else {
            throw BuildError("输入不存在：" + utf8_from_path(input));
        }
    }
    std::sort(exported.begin(), exported.end());
    std::sort(shards.begin(), shards.end());

    PreparedInputs prepared;
    if (!exported.empty()) {
        fs::create_directories(scratch);
        const fs::path own = scratch / "exported.jsonl";
        std::ofstream out(own, std::ios::binary | std::ios::trunc);
        for (const fs::path& file : exported) {
            std::string line;
            if (std::string problem = problem_of(file, line); !problem.empty()) {
                prepared.skipped.push_back({file, std::move(problem)});
                continue;
            }
            out << line << '\n';
            ++prepared.exported_files;
        }
        out.close();
        if (!out) throw BuildError("无法写入：" + utf8_from_path(own));
        prepared.shards.push_back(own);
    }
    prepared.shards.insert(prepared.shards.end(), shards.begin(), shards.end());
    return prepared;
}

}  // namespace lanzhou::builder
