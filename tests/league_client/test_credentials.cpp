// Finding the League client: lockfile parsing, the candidate order, the discovery order
// over lockfiles and process queries, and the PowerShell query through a stand-in
// `powershell` on the search path.
#include "league_client/credentials.h"
#include "league_client/hidden_process.h"
#include "support/temp_dir.h"
#include "support/thrown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using lanzhou::lcu::LcuCredentials;
using lanzhou::lcu::LcuUnavailableError;
using lanzhou::lcu::ProcessCredentials;
using lanzhou::testing::TempDir;
using lanzhou::testing::thrown_message;

namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // The caller's value is copied into the environment by setenv, so a temporary string may be
    // passed. The old value is put back on scope exit, which lets nested instances on one variable
    // unwind in reverse order.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value has to be copied before setenv runs, because that call may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // An empty optional means the variable did not exist, which differs from existing with an
        // empty value, so that case is restored by unsetenv.
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ParseLockfile, ReadsPortPasswordAndProtocol) {
    TempDir dir;
    // The port is the third field and the password the fourth; 12345 in the second field must not
    // show up in the result. The trailing CRLF must not end up in the protocol.
    const auto path = dir.write("lockfile", "LeagueClient:12345:54321:Abc-123_x:https\r\n");
    EXPECT_EQ(lanzhou::lcu::parse_lockfile(path), (LcuCredentials{54321, "Abc-123_x", "https"}));
}

TEST(ParseLockfile, RejectsMalformedFiles) {
    const char* cases[] = {
        "LeagueClient:1:54321:pw",               // four fields
        "LeagueClient:1:54321:pw:https:extra",   // six fields (a colon in the password)
        "LeagueClient:1:port:pw:https",          // port not a number
        "LeagueClient:1:54321:p\xff\xfe:https",  // not UTF-8
        "",
    };
    TempDir dir;
    for (const char* content : cases) {
        // Each round overwrites the same file, so the path in the expected message stays valid for
        // every case.
        const auto path = dir.write("lockfile", content);
        EXPECT_EQ(thrown_message([&] { lanzhou::lcu::parse_lockfile(path); }),
                  "LCU lockfile 格式异常: " + path.string())
            << content;
    }
    // A file that cannot be opened gets a different message from one that opens but does not
    // parse.
    const auto missing = dir.path() / "absent" / "lockfile";
    EXPECT_EQ(thrown_message([&] { lanzhou::lcu::parse_lockfile(missing); }),
              "无法读取 LCU lockfile: " + missing.string());
}

TEST(CandidateLockfiles, OrderedWithoutDuplicatesAndEmptyEnvironmentIgnored) {
    const fs::path defaults[] = {"C:/Riot Games/League of Legends/lockfile", "D:/Riot Games/League of Legends/lockfile",
                                 "E:/Riot Games/League of Legends/lockfile"};
    {
        ScopedEnv env("LCU_LOCKFILE", "");
        const auto list = lanzhou::lcu::candidate_lockfiles(std::nullopt, {});
        EXPECT_EQ(list, std::vector<fs::path>(std::begin(defaults), std::end(defaults)));
    }
    {
        // The same default path reached through the environment (with backslashes) and
        // the registry is tried once, at its first place.
        ScopedEnv env("LCU_LOCKFILE", "C:\\Riot Games\\League of Legends\\lockfile");
        const auto list = lanzhou::lcu::candidate_lockfiles(
            fs::path("/explicit/lockfile"), {"/reg/LeagueClient/lockfile", "C:/Riot Games/League of Legends/lockfile"});
        // The default on C: is absent because the environment entry already names it. The entry
        // keeps its backslash spelling, so duplicates are detected across separator styles without
        // rewriting the path that is kept. The order is explicit path, environment, registry, then
        // the remaining defaults.
        const std::vector<fs::path> expected{"/explicit/lockfile", "C:\\Riot Games\\League of Legends\\lockfile",
                                             "/reg/LeagueClient/lockfile", defaults[1], defaults[2]};
        EXPECT_EQ(list, expected);
    }
}

// Discovery with stand-ins for the registry and the two process queries that record
// whether they were asked.
struct FakeMachine {
    std::vector<fs::path> registry;
    std::optional<LcuCredentials> native;
    std::optional<ProcessCredentials> process;
    // The counters prove that a source was not consulted, which the returned credentials alone
    // cannot show.
    int native_calls = 0;
    int process_calls = 0;

    lanzhou::lcu::DiscoverySources sources() {
        // The lambdas capture this and read the fields when called, so the machine must outlive
        // the returned sources, and values set after this call are still seen.
        return {[this] { return registry; },
                [this] {
                    ++native_calls;
                    return native;
                },
                [this] {
                    ++process_calls;
                    return process;
                }};
    }
};

class DiscoveryTest : public ::testing::Test {
protected:
    // Shields the tests from an LCU_LOCKFILE set on the developer's machine. A test that needs its
    // own value nests a second ScopedEnv, which unwinds back to this one.
    ScopedEnv no_env{"LCU_LOCKFILE", ""};
    TempDir dir;
    FakeMachine machine;
    // Port 1111 differs from the ports used in the lockfiles and the native reads, so an assertion
    // tells which source won.
    const LcuCredentials from_command_line{1111, "cmdline-pw", "https"};
};

TEST_F(DiscoveryTest, ExplicitMalformedLockfileStopsDiscoveryEvenWithARunningClient) {
    const auto bad = dir.write("bad/lockfile", "a:b:c:d");
    machine.native = from_command_line;
    // Both process sources could answer, so the exception shows that a malformed explicit file is
    // an error and not a reason to fall back.
    machine.process = ProcessCredentials{from_command_line, std::nullopt};
    EXPECT_EQ(thrown_message([&] { lanzhou::lcu::discover_credentials(bad, machine.sources()); }),
              "LCU lockfile 格式异常: " + bad.string());
    EXPECT_EQ(machine.native_calls + machine.process_calls, 0);
}

TEST_F(DiscoveryTest, MissingExplicitLockfileSkipsTheNativeReadAndUsesThePowerShellQuery) {
    // The query offers two answers, 1111 from the command line and 2222 from the lockfile beside
    // the executable; the lockfile is expected to win.
    const auto process_lockfile = dir.write("client/lockfile", "LeagueClient:9:2222:file-pw:https");
    machine.native = LcuCredentials{3333, "native-pw", "https"};
    machine.process = ProcessCredentials{from_command_line, process_lockfile};
    EXPECT_EQ(lanzhou::lcu::discover_credentials(dir.path() / "missing", machine.sources()),
              (LcuCredentials{2222, "file-pw", "https"}));
    EXPECT_EQ(machine.native_calls, 0);

    // Without a lockfile beside the executable, or with a broken one: the command line.
    machine.process->lockfile = dir.path() / "nowhere" / "lockfile";
    EXPECT_EQ(lanzhou::lcu::discover_credentials(dir.path() / "missing", machine.sources()), from_command_line);
    // Unlike a malformed explicit lockfile, a malformed one found through the process query is
    // passed over without an error.
    machine.process->lockfile = dir.write("broken/lockfile", "x");
    EXPECT_EQ(lanzhou::lcu::discover_credentials(dir.path() / "missing", machine.sources()), from_command_line);
}

TEST_F(DiscoveryTest, WithoutExplicitLockfileTheNativeReadComesFirst) {
    machine.native = LcuCredentials{3333, "native-pw", "https"};
    machine.process = ProcessCredentials{from_command_line, std::nullopt};
    EXPECT_EQ(lanzhou::lcu::discover_credentials(std::nullopt, machine.sources()), *machine.native);
    EXPECT_EQ(machine.process_calls, 0);
}

TEST_F(DiscoveryTest, BrokenCandidatesAreSkippedAndLockfilesComeBeforeProcesses) {
    // Three fields make this candidate malformed. The first registry path is missing and the
    // second is good, so the search has to get past two failures of different kinds to reach port
    // 4444.
    ScopedEnv env("LCU_LOCKFILE", dir.write("env/lockfile", "LeagueClient:1:2").string());
    machine.registry = {dir.path() / "reg-missing" / "lockfile",
                        dir.write("reg/lockfile", "LeagueClient:1:4444:reg-pw:https")};
    machine.native = from_command_line;
    EXPECT_EQ(lanzhou::lcu::discover_credentials(std::nullopt, machine.sources()),
              (LcuCredentials{4444, "reg-pw", "https"}));
    // The native source was ready with port 1111, so zero calls show that a usable lockfile ends
    // the search before any process is queried.
    EXPECT_EQ(machine.native_calls + machine.process_calls, 0);
}

TEST_F(DiscoveryTest, NothingFoundIsLcuUnavailable) {
    ScopedEnv env("LCU_LOCKFILE", (dir.path() / "absent").string());
    // The inner handler checks the message and rethrows, so that EXPECT_THROW can still check the
    // type.
    EXPECT_THROW(
        {
            try {
                lanzhou::lcu::discover_credentials(std::nullopt, machine.sources());
            } catch (const LcuUnavailableError& error) {
                EXPECT_STREQ(error.what(), lanzhou::lcu::LCU_NOT_FOUND_MESSAGE);
                throw;
            }
        },
        LcuUnavailableError);
    // Both process sources are asked exactly once before the search gives up.
    EXPECT_EQ(machine.native_calls, 1);
    EXPECT_EQ(machine.process_calls, 1);
}

TEST(CommandLine, NeedsBothOptions) {
    using lanzhou::lcu::credentials_from_command_line;
    // Quotes around a whole argument are not part of its value: the token stops before the closing
    // quote. The command line carries no protocol, so https is filled in.
    EXPECT_EQ(credentials_from_command_line(
                  R"("C:/x/LeagueClientUx.exe" "--remoting-auth-token=Tok_1-x" "--app-port=50123")"),
              (LcuCredentials{50123, "Tok_1-x", "https"}));
    // The first usable occurrence of each option wins, and an unquoted token ends at the space,
    // giving port 1 and token a.
    EXPECT_EQ(
        credentials_from_command_line("--app-port=1 --app-port=2 --remoting-auth-token=a b --remoting-auth-token=c"),
        (LcuCredentials{1, "a", "https"}));
    EXPECT_FALSE(credentials_from_command_line("LeagueClientUx.exe --app-port=50123"));
    EXPECT_FALSE(credentials_from_command_line("--remoting-auth-token=abc --app-port="));
    // An occurrence without a usable value does not end the scan. The port x is passed over for 9,
    // and the token starting with a quote is passed over for t, which ends at the tab.
    EXPECT_EQ(
        credentials_from_command_line("--app-port=x --app-port=9 --remoting-auth-token=\"q --remoting-auth-token=t\tz"),
        (LcuCredentials{9, "t", "https"}));

    // The longest command line Windows allows, scanned without a recursive pattern matcher.
    const std::string filler(32'700, 'a');
    EXPECT_EQ(credentials_from_command_line("--app-port=1 " + filler + " --remoting-auth-token=" + filler),
              (LcuCredentials{1, filler, "https"}));
    // A token made only of spaces counts as missing, even when the run of spaces is very long.
    EXPECT_FALSE(credentials_from_command_line("--app-port=1 --remoting-auth-token=" + std::string(32'700, ' ')));
}

TEST(ProcessQuery, ReadsCommandLineAndLockfileBesideTheExecutable) {
    using lanzhou::lcu::credentials_from_process_query_output;
    // The backslashes in the raw string are JSON escapes, so the parser sees a quoted executable
    // name and single backslashes in the path. The CRLF after the object must be tolerated.
    const auto found = credentials_from_process_query_output(
        R"({"CommandLine":"\"LeagueClientUx.exe\" --app-port=6000 \"--remoting-auth-token=pw\"","ExecutablePath":"D:\\Games\\LoL\\LeagueClientUx.exe"})"
        "\r\n");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->credentials, (LcuCredentials{6000, "pw", "https"}));
    // Where fs::path does not treat a backslash as a separator, the directory must be split off by
    // the parsing code itself, or this comparison fails.
    EXPECT_EQ(found->lockfile, fs::path("D:\\Games\\LoL") / "lockfile");

    // A null executable path costs only the lockfile; the credentials are still returned.
    const auto no_path = credentials_from_process_query_output(
        R"({"CommandLine":"--app-port=1 --remoting-auth-token=x","ExecutablePath":null})");
    ASSERT_TRUE(no_path);
    EXPECT_FALSE(no_path->lockfile);

    EXPECT_FALSE(credentials_from_process_query_output("not json"));
    EXPECT_FALSE(credentials_from_process_query_output(R"({"CommandLine":null})"));
    EXPECT_FALSE(credentials_from_process_query_output("   "));
}

// A `powershell` script on the search path stands in for the real one.
class FakePowerShell : public ::testing::Test {
protected:
    // May be called repeatedly in a test: each call replaces the previous script. The shebang and
    // the execute permission let it be started like a program.
    void install(const std::string& script) {
        const auto path = dir.write("bin/powershell", "#!/bin/sh\n" + script);
        fs::permissions(path, fs::perms::owner_all);
    }
    TempDir dir;
    // Declared after dir because its initialiser uses dir. The bin directory comes first so the
    // script is found ahead of other programs, while the system directories stay reachable for
    // commands such as sleep.
    ScopedEnv path{"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"};
};

TEST_F(FakePowerShell, ProcessQueryRunsPowerShellWithTheScript) {
    // The script saves its first two arguments to a file, which is read after the query returns,
    // and then prints the JSON answer.
    install(R"(echo "$1|$2" > ")" + (dir.path() / "args").string() + R"("
printf '{"CommandLine":"--app-port=7000 --remoting-auth-token=ps-pw","ExecutablePath":"/opt/lol/LeagueClientUx.exe"}\n')");
    const auto found = lanzhou::lcu::credentials_from_process();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->credentials, (LcuCredentials{7000, "ps-pw", "https"}));
    EXPECT_EQ(found->lockfile, fs::path("/opt/lol/lockfile"));
    std::ifstream args(dir.path() / "args");
    std::string line;
    std::getline(args, line);
    EXPECT_EQ(line, "-NoProfile|-Command");
}

// The whole search as the program runs it here: no registry, no native query, a lockfile
// where LCU_LOCKFILE says, else the process table through `powershell`.
TEST_F(FakePowerShell, DiscoveryEndToEndWithTheSystemSources) {
    ScopedEnv lockfile_env("LCU_LOCKFILE", (dir.path() / "lol" / "lockfile").string());
    install("printf '{\"CommandLine\":\"--app-port=7100 --remoting-auth-token=from-ps\",\"ExecutablePath\":\"" +
            (dir.path() / "lol" / "LeagueClientUx").string() + "\"}\\n'\n");
    // No lockfile yet: the process query's command line.
    EXPECT_EQ(lanzhou::lcu::discover_credentials(), (LcuCredentials{7100, "from-ps", "https"}));
    // The lockfile beside the executable (also the LCU_LOCKFILE path) wins once it exists.
    dir.write("lol/lockfile", "LeagueClient:4242:7200:from-file:https");
    EXPECT_EQ(lanzhou::lcu::discover_credentials(), (LcuCredentials{7200, "from-file", "https"}));
    // Both have to go, since either one alone would still yield credentials.
    fs::remove(dir.path() / "lol" / "lockfile");
    fs::remove(dir.path() / "bin" / "powershell");
    EXPECT_EQ(thrown_message<LcuUnavailableError>([] { lanzhou::lcu::discover_credentials(); }),
              lanzhou::lcu::LCU_NOT_FOUND_MESSAGE);
}

TEST_F(FakePowerShell, FailingSilentOrMissingPowerShellGivesNothing) {
    install("echo '{}'; exit 3\n");
    EXPECT_FALSE(lanzhou::lcu::credentials_from_process());
    install("exit 0\n");
    EXPECT_FALSE(lanzhou::lcu::credentials_from_process());
    fs::remove(dir.path() / "bin" / "powershell");
    EXPECT_FALSE(lanzhou::lcu::credentials_from_process());
    // These three expectations hold for a non-Windows build, where the native query, the registry
    // and the hidden-window options have nothing to offer.
    EXPECT_FALSE(lanzhou::lcu::credentials_from_native_process());
    EXPECT_TRUE(lanzhou::lcu::windows_registry_lockfiles().empty());
    EXPECT_FALSE(lanzhou::lcu::hidden_windows_subprocess_options().present);
}

TEST_F(FakePowerShell, ChildOverItsTimeLimitOrInterruptedIsEnded) {
    // With exec, sleep takes over the shell's process, so ending the child ends the sleep too.
    // Otherwise a leftover sleep could hold the output pipe open for up to 30 seconds.
    install("echo started; exec sleep 30\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lanzhou::lcu::run_hidden_process("powershell", {}, std::chrono::milliseconds(200)));
    // The bound sits well above the 200 ms limit and well below the 30 s sleep, so it tolerates a
    // slow machine yet fails if the child is waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Stopped from outside well before the 10 s limit: while it writes, and after it closed
    // its output but goes on running.
    for (const char* script : {"echo started; exec sleep 30\n", "echo started; exec >&-; exec sleep 30\n"}) {
        install(script);
        // Atomic because the stopper thread writes it while the predicate may be reading it. It is
        // declared before the scope and the thread, which both refer to it.
        std::atomic<bool> stop{false};
        lanzhou::lcu::ChildProcessInterruption scope([&] { return stop.load(); });
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
        });
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_FALSE(lanzhou::lcu::run_hidden_process("powershell", {})) << script;
        stopper.join();
        // Five seconds is below the 10 s limit, so passing shows that the interruption ended the
        // child and not the timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5)) << script;
    }
    EXPECT_FALSE(lanzhou::lcu::ChildProcessInterruption::requested()) << "outside every scope";
}

}  // namespace
