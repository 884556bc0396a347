#include "build_release/match_inputs.h"

#include "build_release/duckdb_session.h"
#include "build_release/output_folder.h"
#include "common/file_bytes.h"
#include "common/file_sync.h"
#include "common/json_document.h"
#include "common/parallel_for.h"
#include "common/text_paths.h"

#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace lanzhou::builder {

namespace fs = std::filesystem;

namespace {

bool is_exported_match(const fs::path& path) {
    const std::string name = utf8_from_path(path.filename());
    return name.size() > 9 && name.rfind("LCU_", 0) == 0 && name.ends_with(".json") && !name.ends_with(".summary.json");
}

bool is_shard(const fs::path& path) { return path.extension() == ".jsonl"; }

const std::string LINE_TOO_LONG = "行超过 " + std::to_string(MAX_MATCH_LINE_BYTES) + " 字节";
const std::string TOO_MANY_PARTICIPANTS = "participants 超过 " + std::to_string(MAX_MATCH_PARTICIPANTS) + " 个";

// SHA-256 fed piece by piece.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw BuildError("SHA-256 无法使用");
    }
    void add(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &length);
        static const char* HEX = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) (text += HEX[digest[i] >> 4]) += HEX[digest[i] & 15];
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

// A file found among the inputs: its name as given, and the path read (a link's target).
struct Candidate {
    fs::path named;
    fs::path read;
    bool operator<(const Candidate& other) const { return named < other.named; }
};

bool is_inside(const fs::path& path, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

struct Found {
    std::vector<Candidate> exported, shards;
    std::vector<SkippedInput> skipped;

    void add(const fs::path& named, const fs::path& read) {
        (is_shard(named) ? shards : exported).push_back({named, read});
    }

    // A folder's match files, not descending. A link is read only when it resolves to a file
    // inside the folder: one pointing elsewhere could hand the build (and the report's reasons)
    // any file the user can read.
    void add_folder(const fs::path& folder) {
        std::error_code error;
        const fs::path base = fs::canonical(folder, error);
        fs::directory_iterator it;
        if (!error) it = fs::directory_iterator(folder, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const fs::path path = it->path();
            if (!is_exported_match(path) && !is_shard(path)) continue;
            std::error_code entry_error;
            fs::path read = path;
            if (it->is_symlink(entry_error)) {
                read = fs::canonical(path, entry_error);
                if (entry_error) {
                    skipped.push_back({path, "符号链接无法解析（" + entry_error.message() + "）"});
                    continue;
                }
                if (!is_inside(read, base)) {
                    skipped.push_back({path, "符号链接指向输入文件夹之外，未读取"});
                    continue;
                }
            }
            if (!fs::is_regular_file(fs::status(read, entry_error))) {
                skipped.push_back({path, "不是普通文件"});
                continue;
            }
            add(path, read);
        }
        if (error) skipped.push_back({folder, "无法列出文件夹（" + error.message() + "）"});
    }

    void add_argument(const fs::path& input) {
        std::error_code error;
        const fs::file_status own = fs::symlink_status(input, error);
        if (own.type() == fs::file_type::not_found) throw BuildError("输入不存在：" + shown_path(input));
        const fs::file_status target = fs::status(input, error);
        if (error || target.type() == fs::file_type::not_found) {
            skipped.push_back({input, "符号链接无法解析（" + error.message() + "）"});
        } else if (fs::is_directory(target)) {
            add_folder(input);
        } else if (fs::is_regular_file(target)) {
            add(input, input);
        } else {
            skipped.push_back({input, "不是普通文件"});
        }
    }
};

// Why an exported file cannot be a match record; empty when it can. The reasons never quote the
// file's bytes: the report is served beside the release.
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
    if (!document) return "不是有效的 JSON：" + why.substr(0, why.find("; last read"));
    if (!document->is_object()) return "不是对局记录（JSON 对象）";
    if (!document->contains("gameId") || !document->contains("participants"))
        return "不是对局记录（缺少 gameId 或 participants）";
    line = document->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return line_fault(line);
}

// What one pass over a shard found.
struct ShardScan {
    std::string error;                         // the file could not be read: why
    std::map<std::string, long long> dropped;  // lines left out, by reason
    std::string digest;                        // of the lines kept, when asked for
};

// Reads `file` line by line (a last line without its newline included), giving each line within
// the bounds to `keep`, and counting the others.
template <class Keep>
ShardScan scan_shard(const fs::path& file, bool digest, Keep&& keep) {
    ShardScan scan;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    struct stat info {};
    if (!in || ::fstat(fileno(in.get()), &info) != 0) {
        scan.error = std::string("无法读取（") + std::strerror(errno) + "）";
        return scan;
    }
    if (!S_ISREG(info.st_mode)) {
        scan.error = "不是普通文件";
        return scan;
    }
    std::optional<Sha256> sha;
    if (digest) sha.emplace();
    auto line_done = [&](std::string_view line) {
        if (std::string fault = line_fault(line); !fault.empty()) {
            ++scan.dropped[fault];
            return;
        }
        if (sha) {
            sha->add(line);
            sha->add("\n");
        }
        keep(line);
    };
    std::vector<char> buffer(4u << 20);
    std::string pending;    // the start of a line that goes on in the next read
    bool overlong = false;  // the pending line is over the bound already: only its end is looked for
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
        std::string_view chunk(buffer.data(), got);
        while (!chunk.empty()) {
            const std::size_t newline = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, newline);
            if (overlong) {
            } else if (pending.size() + piece.size() > MAX_MATCH_LINE_BYTES) {
                overlong = true;
                pending.clear();
            } else if (newline != std::string_view::npos && pending.empty()) {
                line_done(piece);
            } else {
                pending.append(piece);
                if (newline != std::string_view::npos) line_done(pending);
            }
            if (newline == std::string_view::npos) break;
            if (overlong) ++scan.dropped[LINE_TOO_LONG];
            overlong = false;
            pending.clear();
            chunk.remove_prefix(newline + 1);
        }
    }
    if (std::ferror(in.get())) {
        scan.error = std::string("无法读取（") + std::strerror(errno) + "）";
        return scan;
    }
    if (overlong) ++scan.dropped[LINE_TOO_LONG];
    else if (!pending.empty()) line_done(pending);
    if (sha) scan.digest = sha->hex();
    return scan;
}

// A file of the scratch folder, written line by line.
class ScratchFile {
public:
    explicit ScratchFile(const fs::path& path) : path_(path), file_(create_new_file(path), std::fclose) {
        if (!file_) fail();
    }
    void line(std::string_view text) {
        if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size() ||
            std::fputc('\n', file_.get()) == EOF)
            fail();
    }
    void close() {
        if (std::fclose(file_.release()) != 0) fail();
    }

private:
    [[noreturn]] void fail() {
        throw BuildError("无法写入：" + shown_path(path_) + "（" + std::strerror(errno) + "）");
    }
    fs::path path_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

}  // namespace

std::string line_fault(std::string_view line) {
    if (line.size() > MAX_MATCH_LINE_BYTES) return LINE_TOO_LONG;
    // One pass over the bytes: strings skipped whole, the top object's member names looked at,
    // the values of a watched array counted at its own level.
    int depth = 0;
    bool expect_name = false, watched = false, counting = false;
    std::size_t commas = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        switch (line[i]) {
        case '"': {
            // Strings are skipped whole: most of a record's bytes are in them.
            std::size_t close = i + 1;
            bool escapes = false;
            while (close < line.size() && line[close] != '"') {
                if (line[close] == '\\') {
                    escapes = true;
                    ++close;
                }
                ++close;
            }
            if (close >= line.size()) return {};  // not JSON: DuckDB reads it as nulls
            if (depth == 1 && expect_name) {
                // DuckDB reads an escaped name as what it stands for.
                watched = escapes || line.substr(i + 1, close - i - 1) == "participants";
                expect_name = false;
            }
            i = close;
            break;
        }
        case '{':
        case '[':
            if (depth == 1 && line[i] == '[' && watched) {
                counting = true;
                commas = 0;
            }
            ++depth;
            if (depth == 1 && line[i] == '{') expect_name = true;
            break;
        case '}':
        case ']':
            if (counting && depth == 2) counting = false;
            --depth;
            break;
        case ',':
            if (depth == 1) {
                expect_name = true;
                watched = false;
            } else if (counting && depth == 2 && ++commas >= MAX_MATCH_PARTICIPANTS) {
                return TOO_MANY_PARTICIPANTS;
            }
            break;
        default: break;
        }
    }
    return {};
}

std::vector<std::string> PreparedInputs::shard_texts() const {
    std::vector<std::string> texts;
    for (const auto& shard : shards) texts.push_back(utf8_from_path(shard));
    return texts;
}

PreparedInputs prepare_inputs(const std::vector<fs::path>& inputs, const fs::path& scratch, bool digest) {
    Found found;
    for (const fs::path& input : inputs) found.add_argument(input);
    std::sort(found.exported.begin(), found.exported.end());
    std::sort(found.shards.begin(), found.shards.end());

    PreparedInputs prepared;
    prepared.skipped = std::move(found.skipped);
    std::vector<std::string> digests;
    // DuckDB reads files by names of ours, numbered in the order the inputs sort in.
    auto next_name = [&] {
        char name[32];
        std::snprintf(name, sizeof name, "input-%06zu.jsonl", prepared.shards.size());
        return scratch / name;
    };
    if (!found.exported.empty()) {
        const fs::path own = next_name();
        ScratchFile out(own);
        std::optional<Sha256> sha;
        if (digest) sha.emplace();
        for (const Candidate& file : found.exported) {
            std::string line;
            if (std::string problem = problem_of(file.read, line); !problem.empty()) {
                prepared.skipped.push_back({file.named, std::move(problem)});
                continue;
            }
            out.line(line);
            if (sha) {
                sha->add(line);
                sha->add("\n");
            }
            ++prepared.exported_files;
        }
        out.close();
        prepared.shards.push_back(own);
        if (sha) digests.push_back(sha->hex());
    }

    // One pass over each shard, on every core: the lines over the bounds, the digest.
    std::vector<ShardScan> scans(found.shards.size());
    parallel_for(scans.size(),
                 [&](std::size_t i) { scans[i] = scan_shard(found.shards[i].read, digest, [](std::string_view) {}); });
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const Candidate& file = found.shards[i];
        const ShardScan& scan = scans[i];
        if (!scan.error.empty()) {
            prepared.skipped.push_back({file.named, scan.error});
            continue;
        }
        const fs::path own = next_name();
        std::error_code linked;
        if (scan.dropped.empty()) fs::create_symlink(fs::absolute(file.read), own, linked);
        if (!scan.dropped.empty() || linked) {  // a checked copy of the lines within the bounds
            ScratchFile out(own);
            const ShardScan copied = scan_shard(file.read, false, [&](std::string_view line) { out.line(line); });
            out.close();
            if (!copied.error.empty()) throw BuildError("无法读取：" + shown_path(file.named) + copied.error);
        }
        for (const auto& [reason, lines] : scan.dropped) prepared.dropped.push_back({file.named, reason, lines});
        prepared.shards.push_back(own);
        if (digest) digests.push_back(scan.digest);
    }
    if (digest) {
        std::sort(digests.begin(), digests.end());
        Sha256 all;
        for (const std::string& one : digests) all.add(one);
        prepared.digest = all.hex();
    }
    return prepared;
}

}  // namespace lanzhou::builder
