#pragma once
// Finding the League client's local API: port and password from its lockfile or from
// the command line of its LeagueClientUx process.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::lcu {

struct LcuCredentials {
    int port = 0;
    std::string password;
    std::string protocol = "https";  // carried, not consulted: connections always use TLS

    bool operator==(const LcuCredentials&) const = default;
};

// The League client is not running, or its local API does not answer.
class LcuUnavailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Credentials from the client's command line and, when known, the lockfile beside its
// executable.
struct ProcessCredentials {
    LcuCredentials credentials;
    std::optional<std::filesystem::path> lockfile;
};

// The machine-dependent sources of discovery. The defaults are the real ones; tests
// replace them to stand in for a running client.
struct DiscoverySources {
    std::function<std::vector<std::filesystem::path>()> registry_lockfiles;
    std::function<std::optional<LcuCredentials>()> native_process;
    std::function<std::optional<ProcessCredentials>()> process;

    static DiscoverySources system();
};

inline constexpr const char* LCU_NOT_FOUND_MESSAGE =
    "未找到正在运行的 LeagueClientUx。请登录英雄联盟客户端后重试；若客户端安装在自定义目录，可传入 --lockfile "
    "完整路径。";

// Lockfile candidates first, then the running process. LcuUnavailableError when
// nothing is found; an explicit lockfile that exists but does not parse ends the search
// with its own error.
LcuCredentials discover_credentials(const std::optional<std::filesystem::path>& explicit_lockfile = std::nullopt);
LcuCredentials discover_credentials(const std::optional<std::filesystem::path>& explicit_lockfile,
                                    const DiscoverySources& sources);

// std::runtime_error "无法读取 LCU lockfile: {path}" or "LCU lockfile 格式异常: {path}".
LcuCredentials parse_lockfile(const std::filesystem::path& path);

// Explicit path, LCU_LOCKFILE, the registry's paths, then the three default paths;
// without duplicates (slash and backslash alike; letter case ignored on Windows).
std::vector<std::filesystem::path> candidate_lockfiles(const std::optional<std::filesystem::path>& explicit_lockfile);
std::vector<std::filesystem::path> candidate_lockfiles(const std::optional<std::filesystem::path>& explicit_lockfile,
                                                       const std::vector<std::filesystem::path>& registry_paths);

// `--app-port=` and `--remoting-auth-token=` of a client command line; both or nothing.
std::optional<LcuCredentials> credentials_from_command_line(std::string_view command_line);

// The JSON printed by the PowerShell process query ({CommandLine, ExecutablePath}).
std::optional<ProcessCredentials> credentials_from_process_query_output(std::string_view output);

// Lockfile paths from HKCU\Software\Tencent\LOL InstallPath; empty without a registry.
std::vector<std::filesystem::path> windows_registry_lockfiles();

// The running client's command line read through the process information API
// (Windows); absent elsewhere and on any failure.
std::optional<LcuCredentials> credentials_from_native_process();

// The command line of process `pid` as UTF-8, read through the process information API
// (Windows); absent elsewhere and on any failure.
std::optional<std::string> native_process_command_line(unsigned long pid);

// One PowerShell query of the process table; absent when PowerShell cannot be started,
// fails, times out or finds nothing.
std::optional<ProcessCredentials> credentials_from_process();

}  // namespace lanzhou::lcu
