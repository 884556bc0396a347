// The release reader against a real HTTP data service double on 127.0.0.1.
#include "common/json_document.h"
#include "published_release/detail.h"
#include "published_release/published_release.h"
#include "published_release/release_fixture.h"
#include "support/data_service_double.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace lanzhou::testing {
namespace {

using release::PublishedDataError;
using release::PublishedRelease;
using namespace std::chrono_literals;

// Records the pauses instead of sleeping.
struct PauseLog {
    std::vector<std::chrono::milliseconds> pauses;
    // The returned callback keeps a pointer to this log, so the log must stay in place and outlive
    // a reader that holds the callback.
    PublishedRelease::Sleep sleep() {
        return [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    }
};

// A release with a few plain and gzip documents beside the engine's files.
ReleaseFixture documents_fixture() {
    ReleaseFixture fixture;
    fixture.extra["docs/plain.json"] = R"({"kind":"plain"})";
    fixture.extra["docs/packed.json.gz"] = release::gzip(R"({"kind":"packed"})");
    // Two gzip streams back to back, cut in the middle of the JSON: the first inflates to {"kind":
    // and the second to "two"}. Stopping after the first stream would leave half a document.
    fixture.extra["docs/two_members.json.gz"] = release::gzip(R"({"kind":)") + release::gzip(R"("two"})");
    // Gzip bytes under a name without .gz. The tests expect a JSON error for it, so the name
    // decides whether a file is inflated, not its content.
    fixture.extra["docs/gzip_named_json.json"] = release::gzip(R"({"kind":"hidden"})");
    std::string broken = release::gzip(R"({"kind":"broken"})");
    // XOR with a nonzero mask is sure to change the byte. The damage is done before the document
    // enters the fixture, and the test expects the GZIP error rather than the SHA-256 one, so the
    // manifest must describe the damaged bytes.
    broken[broken.size() / 2] ^= 0x55;
    fixture.extra["docs/broken.json.gz"] = broken;
    fixture.extra["docs/array.json"] = "[1,2]";
    // Eighteen documents are two more than the sixteen the cache keeps, which the eviction and
    // thread tests need. The documents n0 to n9 are 7 bytes long, a size the fault messages quote.
    for (int i = 0; i < 18; ++i)
        fixture.extra["docs/n" + std::to_string(i) + ".json"] = R"({"n":)" + std::to_string(i) + "}";
    return fixture;
}

// Gives each test its own service and pause log, since GoogleTest builds a new fixture object per
// test; a fault set on the service therefore does not reach the next test. Tests that need another
// timeout, or real pauses, construct PublishedRelease themselves instead of calling open().
class ReaderTest : public ::testing::Test {
protected:
    ReaderTest() : service(documents_fixture().served()) {}
    // Without an argument the reader is pointed at the fixture's own service. Opening already
    // downloads current.json and the manifest, so these show up in the service's request list.
    std::unique_ptr<PublishedRelease> open(std::string url = {}) {
        return std::make_unique<PublishedRelease>(url.empty() ? service.base_url() : url, 2.0, pauses.sleep());
    }
    DataServiceDouble service;
    // Readers from open() call back into this member, so they have to be destroyed before the
    // fixture; the tests keep them as locals, which ensures it.
    PauseLog pauses;
};

TEST_F(ReaderTest, NormalisesBaseUrlAndSendsTheClientHeaders) {
    std::string base = service.base_url();  // ends in "/"
    // The base already ends in a slash, so this URL ends in two, and the reader must reduce them
    // to one. The next case removes the slash and expects it to be put back.
    auto doubled = open(base + "/");
    EXPECT_EQ(doubled->base_url(), base);
    auto bare = open(base.substr(0, base.size() - 1));
    EXPECT_EQ(bare->base_url(), base);
    EXPECT_EQ(bare->manifest_relative(), "releases/r1/manifest.json");
    EXPECT_EQ(bare->release_prefix(), "releases/r1/");
    // Two readers were opened, and the first two entries belong to the first of them:
    // current.json, which names the manifest, and then the manifest. The size assertion stops the
    // test before an index could run past the end.
    auto requests = service.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "current.json");
    EXPECT_EQ(requests[1].path, "releases/r1/manifest.json");
    EXPECT_EQ(requests[0].accept, "application/json, application/gzip, */*");
    EXPECT_EQ(requests[0].user_agent, "VelmoClient/contract-v3");
    EXPECT_EQ(requests[0].accept_encoding, "");
}

TEST_F(ReaderTest, RejectsBadArguments) {
    struct Case {
        std::string url;
        double timeout;
        std::string message;
    };
    const std::string port_url = service.base_url();
    const Case cases[] = {
        {"ftp://127.0.0.1/", 1.0, "value: 发布地址必须是 http 或 https URL"},
        {port_url.substr(7), 1.0, "value: 发布地址必须是 http 或 https URL"},  // host:port/ without scheme
        {"http://", 1.0, "value: 发布地址必须是 http 或 https URL"},
        {port_url, 0.0, "value: 请求超时必须大于 0"},
        {port_url, -1.0, "value: 请求超时必须大于 0"},
    };
    for (const auto& c : cases) {
        // The constructor itself must throw, so a temporary is enough. Bad arguments carry the
        // prefix "value: ", while faults in what the server sent carry "data: ".
        EXPECT_EQ(error_of([&] { PublishedRelease(c.url, c.timeout); }), c.message) << c.url;
    }
    // The scheme is matched without regard to case. Construction downloads two documents, so this
    // also shows that the upper-case URL works for real requests.
    EXPECT_NO_THROW(PublishedRelease("HTTP" + port_url.substr(4), 1.0));
}

TEST(ReaderValidation, RejectsUnsafeManifestPaths) {
    // Each pair holds the value of current.manifest and the form the message must quote.
    // Backslashes are turned into slashes before the check, so releases\..\m.json is shown as
    // releases/../m.json, while percent escapes are refused but quoted unchanged. A null is shown
    // as an empty path.
    const std::pair<Json, std::string> cases[] = {
        {"../manifest.json", "'../manifest.json'"},
        {"/releases/m.json", "'/releases/m.json'"},
        {"releases//m.json", "'releases//m.json'"},
        {"c:/releases/m.json", "'c:/releases/m.json'"},
        {"http://evil/m.json", "'http://evil/m.json'"},
        {"releases\\..\\m.json", "'releases/../m.json'"},
        {"./m.json", "'./m.json'"},
        {"%2e%2E/m.json", "'%2e%2E/m.json'"},  // "../" to a server that decodes before it resolves
        {"releases/.%2E%5cm.json", "'releases/.%2E%5cm.json'"},
        {"%2Freleases/m.json", "'%2Freleases/m.json'"},
        {nullptr, "''"},
    };
    for (const auto& [manifest, shown] : cases) {
        ReleaseFixture fixture;
        fixture.current["manifest"] = manifest;
        DataServiceDouble service(fixture.served());
        // The path is checked while the reader is being constructed, so no read call is needed to
        // provoke the error.
        EXPECT_EQ(error_of([&] { PublishedRelease(service.base_url(), 2.0); }),
                  "data: current.manifest 不是安全的发布相对路径: " + shown);
    }
}

TEST(ReaderValidation, ValidatesTheManifestInOrder) {
    const std::string contract_message = "客户端只接受发布契约 v4（跨轮排序），服务器当前为 v";
    struct Case {
        std::string name;
        // Changes the fixture before it is served. An edit should break one rule alone, or the
        // message of another check could hide the one under test.
        std::function<void(ReleaseFixture&)> edit;
        std::string message;  // empty: accepted
    };
    const Json valid_digest = std::string(64, 'a');
    // The rules differ in strictness. The contract version may be the text "4", but quality_passed
    // must be the boolean true: both 1 and "true" are refused. An absent contract version is
    // reported as 0.
    const Case cases[] = {
        {"artifact differs", [](auto& f) { f.manifest["artifact_version"] = "a2"; },
         "current.json 与 manifest 的 artifact_version 不一致"},
        {"artifact empty",
         [](auto& f) {
             // Both sides are empty and therefore equal, yet the pair is refused: equality alone
             // does not satisfy the check.
             f.current["artifact_version"] = "";
             f.manifest["artifact_version"] = "";
         },
         "current.json 与 manifest 的 artifact_version 不一致"},
        {"artifact as number",
         [](auto& f) {
             // The number 7 and the text "7" count as the same version, so the comparison is made
             // on the text form.
             f.current["artifact_version"] = 7;
             f.manifest["artifact_version"] = "7";
         },
         ""},
        {"patch differs", [](auto& f) { f.manifest["game_patch"] = "15.23"; },
         "current.json 与 manifest 的 game_patch 不一致"},
        {"contract 3", [](auto& f) { f.manifest["contract_version"] = 3; },
         contract_message + "3；请更新客户端或服务器发布"},
        {"contract absent", [](auto& f) { f.manifest.erase("contract_version"); },
         contract_message + "0；请更新客户端或服务器发布"},
        {"contract text 4", [](auto& f) { f.manifest["contract_version"] = "4"; }, ""},
        {"quality 1", [](auto& f) { f.manifest["quality_passed"] = 1; }, "服务器当前发布版本未通过质量门禁"},
        {"quality text", [](auto& f) { f.manifest["quality_passed"] = "true"; }, "服务器当前发布版本未通过质量门禁"},
        {"quality absent", [](auto& f) { f.manifest.erase("quality_passed"); }, "服务器当前发布版本未通过质量门禁"},
        {"files empty", [](auto& f) { f.manifest["files"] = Json::object(); }, "manifest 缺少文件校验清单"},
        {"files list", [](auto& f) { f.manifest["files"] = Json::array({1}); }, "manifest 缺少文件校验清单"},
        {"entry not object",
         [](auto& f) {
             f.manifest["files"] = {{"a.json", 5}};
         },
         "manifest 文件条目结构错误: a.json"},
        {"unsafe key",
         [](auto& f) {
             // Manifest keys go through the same path rule as current.manifest; the prefix of the
             // message tells which of the two failed.
             f.manifest["files"] = {{"../a.json", {{"bytes", 1}}}};
         },
         "manifest.files 不是安全的发布相对路径: '../a.json'"},
        {"digest 63",
         [&](auto& f) {
             // One digit short of the 64 that a SHA-256 digest has in hexadecimal.
             f.manifest["files"] = {{"a.json", {{"bytes", 1}, {"sha256", std::string(63, 'a')}}}};
         },
         "manifest 文件校验信息无效: a.json"},
        {"digest g",
         [&](auto& f) {
             // The length is right at 64, but g is not a hexadecimal digit, so a length check
             // alone would let this through.
             f.manifest["files"] = {{"a.json", {{"bytes", 1}, {"sha256", std::string(63, 'a') + "g"}}}};
         },
         "manifest 文件校验信息无效: a.json"},
        {"size absent",
         [&](auto& f) {
             f.manifest["files"] = {{"a.json", {{"sha256", valid_digest}}}};
         },
         "manifest 文件校验信息无效: a.json"},
        {"size negative",
         [&](auto& f) {
             f.manifest["files"] = {{"a.json", {{"bytes", -1}, {"sha256", valid_digest}}}};
         },
         "manifest 文件校验信息无效: a.json"},
        {"digest upper",
         [&](auto& f) {
             // Accepted on two counts: a size of 0 is valid, unlike -1, and upper-case digits are
             // allowed.
             f.manifest["files"] = {{"a.json", {{"bytes", 0}, {"sha256", std::string(64, 'A')}}}};
         },
         ""},
        {"ten thousand files",
         [&](auto& f) {
             // The entries are valid one by one, so their number alone causes the refusal. The
             // message comes from the JSON limits, which shows that they apply before the file
             // list is examined.
             f.manifest["files"] = Json::object();
             for (int i = 0; i < 10'000; ++i)
                 f.manifest["files"]["f" + std::to_string(i) + ".json"] = {{"bytes", 0}, {"sha256", valid_digest}};
         },
         "releases/r1/manifest.json 超出 JSON 限制：有对象多于 2048 个成员"},
    };
    for (const auto& c : cases) {
        ReleaseFixture fixture;
        c.edit(fixture);
        DataServiceDouble service(fixture.served());
        std::string error = error_of([&] { PublishedRelease(service.base_url(), 2.0); });
        // An empty message in the table stands for acceptance, which error_of reports as "no
        // error".
        EXPECT_EQ(error, c.message.empty() ? "no error" : "data: " + c.message) << c.name;
    }
}

TEST(ReaderValidation, StoresBackslashKeysWithSlashesAndLowersDigests) {
    ReleaseFixture fixture;
    // The key uses a backslash and the digest upper-case letters; the lookups below find the entry
    // under docs/a.json with a lower-case digest, so later comparisons can be exact.
    fixture.manifest["files"] = {{"docs\\a.json", {{"bytes", 2}, {"sha256", std::string(64, 'F')}}}};
    DataServiceDouble service(fixture.served());
    PublishedRelease release(service.base_url(), 2.0);
    // Stops the test if the key is missing, because at() would otherwise throw on the next line.
    ASSERT_EQ(release.files().count("docs/a.json"), 1u);
    EXPECT_EQ(release.files().at("docs/a.json").sha256, std::string(64, 'f'));
    EXPECT_EQ(release.files().at("docs/a.json").size, 2);
}

TEST(ReaderValidation, ChecksThePublicDocuments) {
    struct Case {
        std::string name, current, message;
    };
    // The encoding cases are a leading byte order mark, a lone byte E9, and C0 AF, a two-byte form
    // of the slash that UTF-8 forbids. The size case is 65546 bytes long and is refused for its
    // size; the nested one is 60006 bytes, small enough to reach the depth check.
    const Case cases[] = {
        {"byte order mark", "\xEF\xBB\xBF{}", "current.json 不是有效的 UTF-8 JSON"},
        {"latin-1", "{\"a\":\"\xE9\"}", "current.json 不是有效的 UTF-8 JSON"},
        {"overlong", "{\"a\":\"\xC0\xAF\"}", "current.json 不是有效的 UTF-8 JSON"},
        {"not json", "{manifest}", "current.json 不是有效的 UTF-8 JSON"},
        {"array", "[]", "current.json 顶层必须是 JSON 对象"},
        {"too large", "{\"pad\":\"" + std::string(65536, 'x') + "\"}", "服务器文件超过客户端大小限制: current.json"},
        // Nesting that would run a recursive parser or copy off the stack, inside the size limit.
        {"deeply nested", "{\"a\":" + std::string(30'000, '[') + std::string(30'000, ']') + "}",
         "current.json 超出 JSON 限制：嵌套多于 128 层"},
    };
    for (const auto& c : cases) {
        ReleaseFixture fixture;
        Files files = fixture.served();
        // Replaces the finished bytes rather than fixture.current, since a Json value could not
        // hold broken UTF-8 or malformed text.
        files["current.json"] = c.current;
        DataServiceDouble service(files);
        EXPECT_EQ(error_of([&] { PublishedRelease(service.base_url(), 2.0); }), "data: " + c.message) << c.name;
        EXPECT_EQ(service.request_count("current.json"), 1) << c.name;  // never a second attempt
    }
}

TEST_F(ReaderTest, ReadsPlainGzipAndMultiMemberDocuments) {
    auto release = open();
    EXPECT_EQ((*release->read_release_json("docs/plain.json"))["kind"], "plain");
    EXPECT_EQ((*release->read_release_json("docs/packed.json.gz"))["kind"], "packed");
    // A backslash in the requested path is converted like one in a manifest key, so this finds
    // docs/two_members.json.gz.
    EXPECT_EQ((*release->read_release_json("docs\\two_members.json.gz"))["kind"], "two");
    EXPECT_TRUE(pauses.pauses.empty());
}

TEST_F(ReaderTest, EveryFaultOfAReleaseFileIsReportedAndNothingIsCached) {
    const std::string prefix = "releases/r1/";
    // The surplus byte is reported as exceeding the size limit and not as a size mismatch, unlike
    // the short body on the next line, where 6 of the 7 declared bytes arrive.
    service.serve_extra_byte(prefix + "docs/n0.json");
    service.serve_short(prefix + "docs/n1.json");
    // The manifest was built before this change and still describes {"n":2}. Both texts have 7
    // bytes, so the size check passes and only the digest can tell them apart.
    service.set_file(prefix + "docs/n2.json", R"({"n":9})");  // same size, other bytes
    struct Case {
        std::string path, message;
        // Requests that one read call causes. Zero means that the path or the manifest lookup
        // refused the file before anything was sent.
        int requests;
    };
    const Case cases[] = {
        {"docs/n0.json", "服务器文件超过客户端大小限制: releases/r1/docs/n0.json", 1},
        {"docs/n1.json", "发布文件大小不一致: docs/n1.json, expected=7, actual=6", 1},
        {"docs/n2.json", "发布文件 SHA-256 不一致: docs/n2.json", 1},
        {"docs/broken.json.gz", "发布文件 GZIP 损坏: docs/broken.json.gz", 1},
        {"docs/gzip_named_json.json", "docs/gzip_named_json.json 不是有效的 UTF-8 JSON", 1},
        {"docs/array.json", "docs/array.json 顶层必须是 JSON 对象", 1},
        {"docs/missing.json", "release 文件未列入 manifest: docs/missing.json", 0},
        {"../current.json", "release 文件 不是安全的发布相对路径: '../current.json'", 0},
        {"/docs/n3.json", "release 文件 不是安全的发布相对路径: '/docs/n3.json'", 0},
        {"https://x/docs/n3.json", "release 文件 不是安全的发布相对路径: 'https://x/docs/n3.json'", 0},
    };
    auto release = open();
    for (int round = 1; round <= 2; ++round) {  // the second round proves no failure was cached
        for (const auto& c : cases) {
            EXPECT_EQ(error_of([&] { release->read_release_json(c.path); }), "data: " + c.message) << c.path;
            // The count grows with the rounds: a case with one request stands at 1 and then 2, and
            // a case with none stays at 0. A cached failure would leave the count at 1 in the
            // second round.
            EXPECT_EQ(service.request_count(prefix + c.path), round * c.requests) << c.path;
        }
    }
    EXPECT_TRUE(pauses.pauses.empty());
    // The same reader recovers once the server sends the right bytes; an earlier fault leaves
    // nothing behind that blocks the path.
    service.heal(prefix + "docs/n1.json");
    EXPECT_EQ((*release->read_release_json("docs/n1.json"))["n"], 1);
}

TEST_F(ReaderTest, RetriesOnceAfterAPause) {
    const std::string path = "releases/r1/docs/plain.json";
    auto release = open();
    // One failure is absorbed: request, pause of 200 ms, second request. Faults in the content, as
    // in the tests above, get no second attempt, because only a failed transfer is worth
    // repeating.
    service.fail_next(path, 1);
    EXPECT_EQ((*release->read_release_json("docs/plain.json"))["kind"], "plain");
    EXPECT_EQ(service.request_count(path), 2);
    ASSERT_EQ(pauses.pauses.size(), 1u);
    EXPECT_EQ(pauses.pauses[0], 200ms);

    const std::string broken = "releases/r1/docs/packed.json.gz";
    service.break_next(broken, 1);
    EXPECT_EQ((*release->read_release_json("docs/packed.json.gz"))["kind"], "packed");
    EXPECT_EQ(service.request_count(broken), 2);

    const std::string failing = "releases/r1/docs/n5.json";
    // Two failures use up both attempts, so the error reaches the caller with the full URL and the
    // reason libcurl gave.
    service.fail_next(failing, 2);
    std::string error = error_of([&] { release->read_release_json("docs/n5.json"); });
    EXPECT_EQ(error,
              "data: 无法下载发布文件 " + service.base_url() + failing + ": The requested URL returned error: 503");
    EXPECT_EQ(service.request_count(failing), 2);
    // One pause for each of the three reads so far. The read that failed twice adds one and not
    // two, so there is no pause after the last attempt.
    EXPECT_EQ(pauses.pauses.size(), 3u);
    EXPECT_EQ((*release->read_release_json("docs/n5.json"))["n"], 5);  // not cached, fetched again
}

TEST_F(ReaderTest, RetryPauseIsRealTimeByDefault) {
    const std::string path = "releases/r1/docs/plain.json";
    // No sleep function is passed here, so the reader's own default does the waiting.
    PublishedRelease release(service.base_url(), 2.0);
    service.fail_next(path, 1);
    release.read_release_json("docs/plain.json");
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const auto& request : service.requests()) {
        // The list also holds the requests for current.json and the manifest, which must not enter
        // the measurement.
        if (request.path == path) times.push_back(request.at);
    }
    ASSERT_EQ(times.size(), 2u);
    // Only a lower bound is tested, since a busy machine can stretch the gap.
    EXPECT_GE(times[1] - times[0], 200ms);
}

TEST_F(ReaderTest, SlowServerHitsTheTimeoutOnBothAttempts) {
    const std::string path = "releases/r1/docs/n7.json";
    PublishedRelease release(service.base_url(), 0.3, pauses.sleep());
    // The delay is far beyond the 0.3 s timeout. Two attempts cut off in time take about 0.6 s, as
    // the pause is merely recorded; waiting out both delays would take 5 s and break the 4 s bound
    // below.
    service.delay(path, 2500ms);
    auto start = std::chrono::steady_clock::now();
    std::string error = error_of([&] { release.read_release_json("docs/n7.json"); });
    auto elapsed = std::chrono::steady_clock::now() - start;
    // rfind with position 0 tests for a prefix. The rest of the message is libcurl's own wording,
    // of which the next check wants just "timed out".
    EXPECT_EQ(error.rfind("data: 无法下载发布文件 " + service.base_url() + path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("timed out"), std::string::npos) << error;
    EXPECT_EQ(service.request_count(path), 2);
    EXPECT_LT(elapsed, 4000ms);
    service.heal(path);
}

TEST_F(ReaderTest, TricklingServerHitsTheDeadlineOfEachDownload) {
    const std::string path = "releases/r1/docs/plain.json";             // 16 bytes, a byte every 150 ms
    PublishedRelease release(service.base_url(), 0.2, pauses.sleep());  // each download within 2 s
    // At this rate the 16 bytes need about 2.4 s. A byte arrives every 150 ms, sooner than the 0.2
    // s timeout, so a limit on silence would not end the download; the 2 s bound on the whole of
    // it does.
    service.trickle(path, 150ms);
    std::string error = error_of([&] { release.read_release_json("docs/plain.json"); });
    EXPECT_EQ(error.rfind("data: 无法下载发布文件 " + service.base_url() + path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("timed out"), std::string::npos) << error;
    EXPECT_EQ(service.request_count(path), 2);
    service.heal(path);
}

TEST_F(ReaderTest, AnInterruptedDownloadStopsAtOnceAndIsNotRetriedOrCached) {
    const std::string path = "releases/r1/docs/plain.json";
    PublishedRelease release(service.base_url(), 5.0, pauses.sleep());  // the deadline alone: 50 s
    service.trickle(path, 150ms);
    // Turns true once the server has seen the request, so the interruption falls during the
    // download and not before it. The 50 s deadline is too far off to be what ends it.
    const release::Interrupted interrupted = [&] { return service.request_count(path) > 0; };
    EXPECT_THROW(release.read_release_json("docs/plain.json", interrupted), release::DownloadInterrupted);
    EXPECT_EQ(service.request_count(path), 1);
    EXPECT_TRUE(pauses.pauses.empty());
    // cached_release_json looks in the cache without downloading, so a null result means that
    // nothing of the interrupted body was kept.
    EXPECT_EQ(release.cached_release_json("docs/plain.json"), nullptr);

    service.heal(path);
    const auto document = release.read_release_json("docs/plain.json");
    EXPECT_EQ(release.cached_release_json("docs/plain.json"), document);
    // One interrupted request and one complete one; the cache lookup above added none.
    EXPECT_EQ(service.request_count(path), 2);
}

TEST_F(ReaderTest, RedirectsAreFollowedAFewTimesAndNeedSomewhereToGo) {
    const std::string prefix = "releases/r1/docs/";
    // The target holds the same bytes as docs/plain.json. They are still checked against the
    // manifest entry of the path that was asked for, so other content would fail.
    service.set_file("moved/plain.json", R"({"kind":"plain"})");
    service.redirect(prefix + "plain.json", 302, service.base_url() + "moved/plain.json");
    auto release = open();
    EXPECT_EQ((*release->read_release_json("docs/plain.json"))["kind"], "plain");

    // n0 -> hop1 -> ... -> hop6: one redirect more than allowed.
    service.redirect(prefix + "n0.json", 301, service.base_url() + "hop1");
    for (int hop = 1; hop <= 6; ++hop)
        service.redirect("hop" + std::to_string(hop), 307, service.base_url() + "hop" + std::to_string(hop + 1));
    EXPECT_EQ(error_of([&] { release->read_release_json("docs/n0.json"); }),
              "data: 无法下载发布文件 " + service.base_url() + prefix + "n0.json: more than 5 redirects");
    // The step from n0 to hop1 is the first redirect and the one from hop4 to hop5 the fifth.
    // Going on to hop6 would be the sixth, so the reader stops before requesting it.
    EXPECT_EQ(service.request_count("hop6"), 0);

    service.redirect(prefix + "n1.json", 302, "");
    EXPECT_EQ(
        error_of([&] { release->read_release_json("docs/n1.json"); }),
        "data: 无法下载发布文件 " + service.base_url() + prefix + "n1.json: HTTP 302 without a Location to follow");
    EXPECT_EQ(service.request_count(prefix + "n1.json"), 2);  // a failed attempt, tried again
}

TEST(RedirectPolicy, NeverFromHttpsToHttp) {
    using release::detail::redirect_refusal;
    // The result is false when the redirect may be followed and otherwise holds the reason.
    // Calling the policy directly covers https addresses, which the plain http service double
    // cannot provide.
    EXPECT_FALSE(redirect_refusal("http://a/x", "http://b/y"));
    EXPECT_FALSE(redirect_refusal("http://a/x", "https://b/y"));
    EXPECT_FALSE(redirect_refusal("HTTPS://a/x", "https://b/y"));
    EXPECT_EQ(redirect_refusal("https://a/x", "http://a/x"), "redirect from https to http refused");
    EXPECT_EQ(redirect_refusal("http://a/x", "ftp://a/x"), "redirect to a URL that is not http or https");
}

TEST(GzipBomb, InflatedSizeIsBounded) {
    // Valid JSON padded with blanks: about 64 KB that would expand past the bound.
    const std::string bomb = release::gzip(R"({"a":1})" + std::string(release::RELEASE_FILE_MAX_INFLATED_BYTES, ' '));
    // Small enough to pass the limit on downloaded bytes, so the bound on the inflated size has to
    // catch it. The content inflates to 7 bytes more than that bound.
    EXPECT_LT(bomb.size(), 200'000u);
    // gunzip has an exception type of its own for this case; the reader turns it into a data error
    // that names the file and the limit.
    EXPECT_THROW(release::gunzip(bomb), release::InflatedSizeError);
    ReleaseFixture fixture;
    fixture.extra["docs/bomb.json.gz"] = bomb;
    DataServiceDouble service(fixture.served());
    PublishedRelease reader(service.base_url(), 2.0);
    EXPECT_EQ(error_of([&] { reader.read_release_json("docs/bomb.json.gz"); }),
              "data: 发布文件 GZIP 损坏: docs/bomb.json.gz（解压后超过 67108864 字节）");
    // Exactly at the bound is still a document.
    EXPECT_EQ(release::gunzip(release::gzip(std::string(1000, ' ')), 1000).size(), 1000u);
}

TEST(ReleaseFileSize, AManifestEntryBeyondTheCapIsRefusedWithoutADownload) {
    constexpr long long cap = release::RELEASE_FILE_MAX_BYTES;
    struct Case {
        // Must be wider than 32 bits, because 50'000'000'000 does not fit in them.
        long long declared;
        std::string message;
        int requests;
    };
    const Case cases[] = {
        // At the cap the file is fetched, and the small served file fails the size check.
        {cap, "发布文件大小不一致: docs/big.json, expected=67108864, actual=2", 1},
        {cap + 1, "发布文件超过客户端大小限制: docs/big.json（manifest 声明 67108865 字节，上限 67108864 字节）", 0},
        {50'000'000'000,
         "发布文件超过客户端大小限制: docs/big.json（manifest 声明 50000000000 字节，上限 67108864 字节）", 0},
    };
    for (const auto& c : cases) {
        ReleaseFixture fixture;
        fixture.extra["docs/big.json"] = "{}";
        // Writing the entry by hand lets the declared size differ from the 2 bytes that are
        // served.
        fixture.manifest["files"] = {{"docs/big.json", {{"bytes", c.declared}, {"sha256", std::string(64, 'a')}}}};
        DataServiceDouble service(fixture.served());
        // Opening succeeds even with an oversized entry; the refusal comes when that file is read,
        // so other files of the release are not affected.
        PublishedRelease reader(service.base_url(), 2.0);
        EXPECT_EQ(error_of([&] { reader.read_release_json("docs/big.json"); }), "data: " + c.message) << c.declared;
        EXPECT_EQ(service.request_count("releases/r1/docs/big.json"), c.requests) << c.declared;
    }
}

TEST(ValueBomb, ValuesOfAReleaseFileAreBoundedBeforeParsing) {
    // {"a":[[],[],...]}: a few kilobytes compressed that would parse into a heap node per empty array.
    const auto empties = [](std::size_t values) {
        std::string text = R"({"a":[)";
        // Starting at 2 accounts for the outer object and the array, which count as values
        // themselves. For a budget of 1000000 the text holds 999998 empty arrays, the number
        // checked at the end of the test.
        for (std::size_t i = 2; i < values; ++i) text += i == 2 ? "[]" : ",[]";
        return text + "]}";
    };
    ReleaseFixture fixture;
    fixture.extra["docs/at_budget.json.gz"] = release::gzip(empties(MAX_JSON_VALUES));
    fixture.extra["docs/over_budget.json.gz"] = release::gzip(empties(MAX_JSON_VALUES + 1));
    // Shows that the compressed size gives no warning, so the values have to be counted after
    // inflating.
    EXPECT_LT(fixture.extra["docs/over_budget.json.gz"].size(), 65'536u);
    DataServiceDouble service(fixture.served());
    PublishedRelease reader(service.base_url(), 2.0);
    for (int round = 1; round <= 2; ++round) {  // a refusal is not cached
        EXPECT_EQ(error_of([&] { reader.read_release_json("docs/over_budget.json.gz"); }),
                  "data: docs/over_budget.json.gz 超出 JSON 限制：多于 1000000 个值");
        EXPECT_EQ(service.request_count("releases/r1/docs/over_budget.json.gz"), round);
    }
    EXPECT_EQ((*reader.read_release_json("docs/at_budget.json.gz"))["a"].size(), MAX_JSON_VALUES - 2);
}

TEST_F(ReaderTest, CacheKeepsTheSixteenMostRecentDocuments) {
    auto release = open();
    auto count = [&](int n) { return service.request_count("releases/r1/docs/n" + std::to_string(n) + ".json"); };
    // Fills the cache exactly: n0 to n15 are sixteen documents, with n0 the least recent.
    for (int i = 0; i < 16; ++i) release->read_release_json("docs/n" + std::to_string(i) + ".json");
    release->read_release_json("docs/n0.json");   // cached; now the most recent
    release->read_release_json("docs/n16.json");  // evicts n1, the least recent
    EXPECT_EQ(count(0), 1);
    // Fetched again because it was evicted. Storing it pushes out n2, now the least recent, and
    // leaves n0 in place for the checks below.
    release->read_release_json("docs/n1.json");
    EXPECT_EQ(count(1), 2);
    auto first = release->read_release_json("docs/n0.json");
    // Compares the pointers, not the contents: a cache hit returns the very document handed out
    // before.
    EXPECT_EQ(first, release->read_release_json("docs/n0.json"));  // the same shared document
    EXPECT_EQ(count(0), 1);
    release->clear();
    release->read_release_json("docs/n0.json");
    EXPECT_EQ(count(0), 2);
}

TEST(ReaderCache, HoldsNoMoreValuesThanItsBudget) {
    // Five documents just under the value budget each: together over the cache's budget, though
    // far fewer than sixteen.
    const std::size_t each = release::RELEASE_CACHE_VALUES / 4 - 10;
    std::string zeros;
    // Writes each - 2 zeros, since the object and the array take the other two values. Four such
    // documents come to 40 values under the cache budget or slightly less, and the fifth goes over
    // it, so a single eviction is enough.
    for (std::size_t i = 0; i + 2 < each; ++i) zeros += i ? ",0" : "0";
    ReleaseFixture fixture;
    for (int i = 0; i < 5; ++i)
        fixture.extra["big/" + std::to_string(i) + ".json.gz"] = release::gzip(R"({"v":[)" + zeros + "]}");
    DataServiceDouble service(fixture.served());
    PublishedRelease release(service.base_url(), 5.0);
    for (int i = 0; i < 5; ++i) release.read_release_json("big/" + std::to_string(i) + ".json.gz");
    // Checked without a download, as reading the file would put it back and evict another.
    EXPECT_EQ(release.cached_release_json("big/0.json.gz"), nullptr) << "the least recent went";
    for (int i = 1; i < 5; ++i)
        EXPECT_NE(release.cached_release_json("big/" + std::to_string(i) + ".json.gz"), nullptr) << i;
    release.read_release_json("big/0.json.gz");
    EXPECT_EQ(service.request_count("releases/r1/big/0.json.gz"), 2);
}

TEST(ReaderCache, HoldsNoMoreBytesThanItsBudget) {
    // Three documents of one long string each, few values but together over the byte budget.
    const std::size_t each = release::RELEASE_CACHE_BYTES / 3 + 1000;
    const std::string packed = release::gzip(R"({"s":")" + std::string(each, 'x') + R"("})", 1);
    ReleaseFixture fixture;
    // The same bytes under three names fill three cache entries, because documents are kept by
    // path and not by content. Each string is 1000 bytes over a third of the budget, so two fit
    // and the third forces the first out.
    for (int i = 0; i < 3; ++i) fixture.extra["long/" + std::to_string(i) + ".json.gz"] = packed;
    DataServiceDouble service(fixture.served());
    PublishedRelease release(service.base_url(), 5.0);
    for (int i = 0; i < 3; ++i) release.read_release_json("long/" + std::to_string(i) + ".json.gz");
    // Compared as pointers: a failure must not print the documents.
    EXPECT_TRUE(release.cached_release_json("long/0.json.gz") == nullptr) << "the least recent went";
    EXPECT_TRUE(release.cached_release_json("long/1.json.gz") != nullptr);
    EXPECT_TRUE(release.cached_release_json("long/2.json.gz") != nullptr);
}

TEST_F(ReaderTest, TwoThreadsReadDifferentAndEqualFilesAtOnce) {
    auto release = open();
    // Both threads may add to it. Counting here and checking after the joins keeps the test's
    // assertion on the main thread.
    std::atomic<int> wrong{0};
    auto reader = [&](int offset) {
        for (int round = 0; round < 30; ++round) {
            for (int i = 0; i < 18; ++i) {
                // With offset 1 the start moves on by one each round, so round 5 begins at n5
                // while the other thread begins at n0. Eighteen documents against sixteen places
                // keep evictions going as well.
                int n = (i + offset * round) % 18;  // offset 0 reads in step with nobody; 1 drifts
                auto document = release->read_release_json("docs/n" + std::to_string(n) + ".json");
                // The other thread may have evicted or cleared this entry by now; the shared
                // pointer held here keeps the document alive.
                if ((*document)["n"] != n) ++wrong;
            }
            // Runs in rounds 9, 19 and 29, while the other thread may be in the middle of a read.
            if (round % 10 == 9) release->clear();
        }
    };
    std::thread a(reader, 0), b(reader, 1);
    // The threads use release and wrong by reference, so both must finish before these locals go
    // out of scope.
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace lanzhou::testing
