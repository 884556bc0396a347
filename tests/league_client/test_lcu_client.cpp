// LcuClient against a League client double speaking real HTTPS on 127.0.0.1.
#include "league_client/lcu_client.h"
#include "support/league_client_double.h"
#include "support/thrown.h"

#include <gtest/gtest.h>

#include <string>

using lanzhou::lcu::Json;
using lanzhou::lcu::LcuClient;
using lanzhou::lcu::LcuCredentials;
using lanzhou::lcu::LcuUnavailableError;
using lanzhou::testing::LeagueClientDouble;
using lanzhou::testing::ScriptedResponse;
using lanzhou::testing::thrown_message;

namespace {

const std::string PHASE = "/lol-gameflow/v1/gameflow-phase";

class LcuClientTest : public ::testing::Test {
protected:
    LcuClientTest() { league.set_phase("Lobby"); }
    LcuCredentials credentials() const { return {league.port(), league.password(), "https"}; }

    LeagueClientDouble league;
};

TEST_F(LcuClientTest, KeepsOneAuthenticatedConnectionAcrossRequests) {
    LcuClient client(credentials());
    EXPECT_FALSE(client.has_connection());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(client.get(PHASE), "Lobby");
    EXPECT_EQ(league.connections_accepted(), 1);
    EXPECT_EQ(client.requests_on_connection(), 5);

    const auto requests = league.requests();
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.authorization, requests.front().authorization);
        EXPECT_EQ(request.accept, "application/json");
        EXPECT_TRUE(request.body.empty());
    }
}

TEST_F(LcuClientTest, AuthorizationDiffersOnlyWithThePassword) {
    EXPECT_EQ(lanzhou::lcu::basic_authorization("abc"), "Basic cmlvdDphYmM=");
    EXPECT_NE(lanzhou::lcu::basic_authorization("abc"), lanzhou::lcu::basic_authorization("abd"));

    LcuClient wrong({league.port(), "not-the-password", "https"});
    const std::string message = thrown_message([&] { wrong.get(PHASE); }).value_or("");
    EXPECT_NE(message.find("HTTP 401"), std::string::npos) << message;
    EXPECT_EQ(message.find("not-the-password"), std::string::npos);
}

TEST_F(LcuClientTest, EndpointWithoutLeadingSlashIsRefusedBeforeConnecting) {
    LcuClient client(credentials());
    EXPECT_THROW(
        {
            try {
                client.get("lol-gameflow/v1/gameflow-phase");
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), "LCU endpoint 必须以 / 开头");
                throw;
            }
        },
        std::invalid_argument);
    EXPECT_EQ(league.connections_accepted(), 0);
    EXPECT_FALSE(client.has_connection());
}

TEST_F(LcuClientTest, ClientErrorKeepsTheConnectionAndQuotesThreeHundredCharacters) {
    // 999 ASCII characters and one two-byte character: the quote is counted in characters.
    const std::string body = "é" + std::string(999, 'x');
    league.set("/missing", ScriptedResponse{404, body});
    LcuClient client(credentials());
    client.get(PHASE);

    const std::string message = thrown_message([&] { client.get("/missing"); }).value_or("");
    const std::string expected =
        "LCU 请求失败 127.0.0.1:" + std::to_string(league.port()) + " HTTP 404: /missing; é" + std::string(299, 'x');
    EXPECT_EQ(message, expected);
    EXPECT_TRUE(client.has_connection());
    EXPECT_EQ(client.get(PHASE), "Lobby");
    EXPECT_EQ(league.connections_accepted(), 1);
}

TEST_F(LcuClientTest, ServerErrorClosesTheConnection) {
    league.set("/broken", ScriptedResponse{503, R"({"message":"busy"})"});
    LcuClient client(credentials());
    client.get(PHASE);
    EXPECT_THROW(client.get("/broken"), std::runtime_error);
    EXPECT_FALSE(client.has_connection());
    EXPECT_EQ(client.requests_on_connection(), 0);
    client.get(PHASE);
    EXPECT_EQ(league.connections_accepted(), 2);
}

TEST_F(LcuClientTest, EmptyAnswerIsNullAndBadJsonIsADecodingError) {
    league.set("/empty", ScriptedResponse{204, ""});
    league.set("/garbage", ScriptedResponse{200, "{not json"});
    LcuClient client(credentials());
    EXPECT_TRUE(client.get("/empty").is_null());
    try {
        client.get("/garbage");
        ADD_FAILURE();
    } catch (const lanzhou::lcu::JsonDecodeError& error) {
        EXPECT_EQ(error.limit(), lanzhou::JsonLimit::within);
    }
    EXPECT_TRUE(client.has_connection());
}

TEST_F(LcuClientTest, AnswersOfMoreValuesThanTheBudgetAreRefusedUnparsed) {
    // [0,0,...]: the array and its zeros.
    const auto zeros = [](std::size_t values) {
        std::string text = "[";
        for (std::size_t i = 1; i < values; ++i) text += i == 1 ? "0" : ",0";
        return text + "]";
    };
    league.set("/at-budget", ScriptedResponse{200, zeros(lanzhou::lcu::MAX_ANSWER_VALUES)});
    league.set("/over-budget", ScriptedResponse{200, zeros(lanzhou::lcu::MAX_ANSWER_VALUES + 1)});
    LcuClient client(credentials());
    EXPECT_EQ(client.get("/at-budget").size(), lanzhou::lcu::MAX_ANSWER_VALUES - 1);
    EXPECT_EQ(thrown_message<lanzhou::lcu::JsonDecodeError>([&] { client.get("/over-budget"); }),
              "JSON of more than " + std::to_string(lanzhou::lcu::MAX_ANSWER_VALUES) + " values");
    // The bound is told apart from a body that is no JSON, so that a program can name the cause.
    try {
        client.get("/over-budget");
        ADD_FAILURE();
    } catch (const lanzhou::lcu::JsonDecodeError& error) {
        EXPECT_EQ(error.limit(), lanzhou::JsonLimit::values);
    }
    EXPECT_EQ(client.get(PHASE), "Lobby");  // the connection is still good
    EXPECT_EQ(league.connections_accepted(), 1);
}

TEST_F(LcuClientTest, TwoHundredFiftiethResponseIsReturnedThenTheConnectionIsReplaced) {
    LcuClient client(credentials());
    for (int i = 1; i < 250; ++i) client.get(PHASE);
    EXPECT_EQ(client.requests_on_connection(), 249);
    EXPECT_EQ(client.get(PHASE), "Lobby");
    EXPECT_EQ(client.requests_on_connection(), 0);
    EXPECT_FALSE(client.has_connection());
    EXPECT_EQ(league.connections_accepted(), 1);
    client.get(PHASE);
    EXPECT_EQ(league.connections_accepted(), 2);
    EXPECT_EQ(client.requests_on_connection(), 1);
}

TEST_F(LcuClientTest, ConnectionCloseAnswerEndsTheConnection) {
    ScriptedResponse closing = ScriptedResponse::json("Lobby");
    closing.connection_close = true;
    league.queue(PHASE, closing);
    LcuClient client(credentials());
    EXPECT_EQ(client.get(PHASE), "Lobby");
    EXPECT_FALSE(client.has_connection());
    EXPECT_EQ(client.get(PHASE), "Lobby");
    EXPECT_EQ(league.connections_accepted(), 2);
}

TEST_F(LcuClientTest, SilentlyDroppedKeptAliveConnectionIsReplacedWithoutAnError) {
    LcuClient client(credentials());
    client.get(PHASE);
    league.drop_open_connections();
    EXPECT_EQ(client.get(PHASE), "Lobby");
    EXPECT_EQ(league.connections_accepted(), 2);
    EXPECT_EQ(client.requests_on_connection(), 1);
}

TEST_F(LcuClientTest, RequestDroppedWithoutAnswerIsRepeatedOnceOnAFreshConnection) {
    league.queue(PHASE, ScriptedResponse::dropped());
    LcuClient client(credentials());
    EXPECT_EQ(client.get(PHASE), "Lobby");
    EXPECT_EQ(league.count(PHASE), 2);
    EXPECT_EQ(league.connections_accepted(), 2);
}

TEST_F(LcuClientTest, TwoTransportFailuresMakeTheClientUnavailable) {
    league.queue(PHASE, ScriptedResponse::dropped());
    league.queue(PHASE, ScriptedResponse::dropped());
    LcuClient client(credentials());
    const std::string message = thrown_message<LcuUnavailableError>([&] { client.get(PHASE); }).value_or("");
    const std::string prefix = "无法连接本机 League Client 127.0.0.1:" + std::to_string(league.port()) + ": ";
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_GT(message.size(), prefix.size());
    EXPECT_EQ(message.find(league.password()), std::string::npos);
    EXPECT_FALSE(client.has_connection());
    EXPECT_EQ(league.count(PHASE), 2);
}

TEST(LcuClientWithoutServer, RefusedConnectionIsUnavailable) {
    int port = 0;
    {
        LeagueClientDouble gone;  // a port that was just free again
        port = gone.port();
    }
    LcuClient client({port, "pw", "https"});
    EXPECT_THROW(client.get(PHASE), LcuUnavailableError);
}

TEST_F(LcuClientTest, PostSendsJsonWithNonAsciiAsIs) {
    league.set("/echo", ScriptedResponse{200, ""});
    LcuClient client(credentials());
    EXPECT_TRUE(client.post("/echo", Json{{"name", "岚舟"}}).is_null());
    client.request("post", "/echo");
    const auto requests = league.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].body, R"({"name":"岚舟"})");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_TRUE(requests[1].body.empty());
}

}  // namespace
