/*
 * Discovery works from a ranked list of sources and stops at the first that yields usable
 * credentials. Candidate lockfile paths are gathered, freed of duplicates and parsed in order;
 * after them come the running process's command line and a PowerShell query whose JSON also
 * reveals where the client is installed. The machine-dependent steps are reached through the
 * callbacks in DiscoverySources, while the parsing functions work only on the text or path they
 * are given. An explicit path must stay first in the candidate list, because the search recognises
 * it by its index.
 */
#include "league_client/credentials.h"

#include "common/json_document.h"
#include "common/process_io.h"
#include "common/text.h"
#include "common/text_paths.h"
#include "league_client/hidden_process.h"
#include "league_client/json_value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace lanzhou::lcu {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Affects only the keys used to spot duplicates; the paths that get opened keep their original
// case.
constexpr bool PATHS_IGNORE_CASE = true;
#else
constexpr bool PATHS_IGNORE_CASE = false;
#endif

const char* const DEFAULT_LOCKFILES[] = {
    "C:/Riot Games/League of Legends/lockfile",
    "D:/Riot Games/League of Legends/lockfile",
    "E:/Riot Games/League of Legends/lockfile",
};

// Taking one process makes ConvertTo-Json print a single object rather than an array, which the
// parser would reject. With no match the script prints nothing, and that reads as "not found".
const char* const PROCESS_QUERY_SCRIPT =
    "$p = Get-CimInstance Win32_Process -Filter \"Name='LeagueClientUx.exe'\" | Select-Object -First 1; "
    "if ($p) { [pscustomobject]@{CommandLine=$p.CommandLine;ExecutablePath=$p.ExecutablePath} | "
    "ConvertTo-Json -Compress }";

std::string path_text(const fs::path& path) { return utf8_from_path(path); }

// The key under which two spellings of one path compare equal.
std::string comparison_key(const fs::path& path) {
    // Backslashes become slashes before normalising, because outside Windows a backslash is an
    // ordinary file name character. "C:\Games\.\lockfile" and "C:/Games/lockfile" thus share one
    // key. The work is purely lexical: the file need not exist and links are not followed.
    std::string text = path_text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    text = path_text(path_from_utf8(text).lexically_normal());
    return PATHS_IGNORE_CASE ? ascii_lower(text) : text;
}

// The result is a view into the caller's text, so that text must outlive it. Input of blanks alone
// gives an empty view.
std::string_view trim(std::string_view text) {
    const char* blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<int> decimal_port(std::string_view text) {
    int port = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole text must be consumed: "2999" passes, "2999x" does not. A number too large for int
    // arrives here as an error, and from_chars accepts a minus sign, hence the test for negatives.
    if (error != std::errc() || end != text.data() + text.size() || port < 0) return std::nullopt;
    return port;
}

bool exists_as_file(const fs::path& path) {
    // With an error code the check does not throw, so an absent drive or a denied folder simply
    // counts as no file.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

DiscoverySources DiscoverySources::system() {
    return DiscoverySources{windows_registry_lockfiles, credentials_from_native_process, credentials_from_process};
}

// Expects five fields separated by colons and uses the last three: "a:12:2999:pw:https" gives port
// 2999, password "pw" and protocol "https". Trimming first keeps a final line break out of the
// protocol.
LcuCredentials parse_lockfile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string content;
    if (in) content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) throw std::runtime_error("无法读取 LCU lockfile: " + path_text(path));

    const std::runtime_error malformed("LCU lockfile 格式异常: " + path_text(path));
    if (!is_valid_utf8(content)) throw malformed;
    const std::string_view text = trim(content);
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const auto colon = text.find(':', start);
        // Neighbouring colons produce an empty field, and the text after the last colon is a field
        // too. Even an empty file yields one field, so it fails the count below.
        fields.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (fields.size() != 5) throw malformed;
    const auto port = decimal_port(fields[2]);
    if (!port) throw malformed;
    // The fields are views into `content`, which ends with this function, so the strings are
    // copied out.
    return LcuCredentials{*port, std::string(fields[3]), std::string(fields[4])};
}

std::vector<fs::path> candidate_lockfiles(const std::optional<fs::path>& explicit_lockfile,
                                          const std::vector<fs::path>& registry_paths) {
    std::vector<fs::path> ordered;
    if (explicit_lockfile && !explicit_lockfile->empty()) ordered.push_back(*explicit_lockfile);
    // Going through char8_t makes the path read the bytes as UTF-8; a plain char string would be
    // taken in the system code page on Windows.
    if (const auto env = environment_utf8("LCU_LOCKFILE"); env && !env->empty())
        ordered.emplace_back(std::u8string(env->begin(), env->end()));
    for (const auto& path : registry_paths)
        if (!path.empty()) ordered.push_back(path);
    for (const char* path : DEFAULT_LOCKFILES) ordered.emplace_back(path);

    std::vector<fs::path> unique;
    std::vector<std::string> seen;
    // The first spelling of a path wins, so an explicit path keeps index 0 even when the registry
    // or a default names the same file.
    for (auto& path : ordered) {
        auto key = comparison_key(path);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(std::move(key));
        unique.push_back(std::move(path));
    }
    return unique;
}

std::vector<fs::path> candidate_lockfiles(const std::optional<fs::path>& explicit_lockfile) {
    return candidate_lockfiles(explicit_lockfile, windows_registry_lockfiles());
}

LcuCredentials discover_credentials(const std::optional<fs::path>& explicit_lockfile) {
    return discover_credentials(explicit_lockfile, DiscoverySources::system());
}

LcuCredentials discover_credentials(const std::optional<fs::path>& explicit_lockfile, const DiscoverySources& sources) {
    // The same test decides in candidate_lockfiles whether the explicit path is added, so when
    // this is true, index 0 is that path.
    const bool has_explicit = explicit_lockfile && !explicit_lockfile->empty();
    const auto registry = sources.registry_lockfiles ? sources.registry_lockfiles() : std::vector<fs::path>{};
    const auto candidates = candidate_lockfiles(explicit_lockfile, registry);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // A missing file is passed over, the explicit one included; only a file that exists can
        // end the search with a parse error.
        if (!exists_as_file(candidates[i])) continue;
        try {
            return parse_lockfile(candidates[i]);
        } catch (const std::runtime_error&) {
            // An explicit lockfile is what the user asked for: never pass over it.
            if (has_explicit && i == 0) throw;
        }
    }
    // With an explicit path this source is skipped, and the search goes on to the process query,
    // which can also locate a lockfile.
    if (!has_explicit && sources.native_process) {
        if (auto credentials = sources.native_process()) return *credentials;
    }
    if (sources.process) {
        if (auto found = sources.process()) {
            // The lockfile beside the executable is preferred. If it is missing or does not parse,
            // the credentials already taken from the command line are returned.
            if (found->lockfile && exists_as_file(*found->lockfile)) {
                try {
                    return parse_lockfile(*found->lockfile);
                } catch (const std::runtime_error&) {}
            }
            return found->credentials;
        }
    }
    throw LcuUnavailableError(LCU_NOT_FOUND_MESSAGE);
}

namespace {

// The value of the first `option` in `command_line` whose value has at least one character
// that `belongs`, up to the first character that does not. A plain scan: a command line may be
// 32,767 characters long, and a backtracking pattern matcher recurses per character.
template <class Belongs>
std::optional<std::string_view> option_value(std::string_view command_line, std::string_view option, Belongs belongs) {
    // An occurrence without a value does not end the search: in "--app-port= --app-port=2999" the
    // first stops at the blank, and the second gives "2999".
    for (auto at = command_line.find(option); at != std::string_view::npos; at = command_line.find(option, at + 1)) {
        const auto start = at + option.size();
        auto stop = start;
        while (stop < command_line.size() && belongs(command_line[stop])) ++stop;
        if (stop > start) return command_line.substr(start, stop - start);
    }
    return std::nullopt;
}

}  // namespace

std::optional<LcuCredentials> credentials_from_command_line(std::string_view command_line) {
    const auto port_text = option_value(command_line, "--app-port=", [](char c) { return c >= '0' && c <= '9'; });
    const auto token = option_value(command_line, "--remoting-auth-token=", [](char c) {
        return c != '"' && c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r';
    });
    if (!port_text || !token) return std::nullopt;
    // Digits alone can still exceed int, as in "99999999999", so the conversion may fail here.
    const auto port = decimal_port(*port_text);
    if (!port) return std::nullopt;
    return LcuCredentials{*port, std::string(*token), "https"};
}

std::optional<ProcessCredentials> credentials_from_process_query_output(std::string_view output) {
    const std::string_view text = trim(output);
    if (text.empty()) return std::nullopt;
    const auto parsed = parse_json_document(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& document = *parsed;
    // A member that is absent, null or not a string becomes empty text, so a process with no
    // readable command line ends as "no credentials".
    const auto text_member = [&](const char* name) -> std::string {
        auto found = document.find(name);
        return found != document.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    auto credentials = credentials_from_command_line(text_member("CommandLine"));
    if (!credentials) return std::nullopt;
    ProcessCredentials result{*credentials, std::nullopt};
    // The executable path is a Windows path; take its folder by either separator.
    const std::string executable = text_member("ExecutablePath");
    if (!executable.empty()) {
        // "C:\Games\LeagueClientUx.exe" gives the folder "C:\Games" and the lockfile
        // "C:\Games\lockfile"; a bare file name gives the relative path "lockfile".
        const auto separator = executable.find_last_of("/\\");
        const std::string folder = separator == std::string::npos ? std::string() : executable.substr(0, separator);
        result.lockfile = folder.empty() ? fs::path("lockfile") : path_from_utf8(folder) / "lockfile";
    }
    return result;
}

std::optional<ProcessCredentials> credentials_from_process() {
    // From the system folder: a bare name is searched in the program's and the current folder
    // first, where anyone may have put a powershell.exe.
    const auto run = run_hidden_process(powershell_program(), {"-NoProfile", "-Command", PROCESS_QUERY_SCRIPT});
    // A successful run that found no client also has status 0; its empty output is turned into
    // "absent" by the parser.
    if (!run || run->exit_status != 0) return std::nullopt;
    return credentials_from_process_query_output(run->output);
}

}  // namespace lanzhou::lcu
