// Scenarios without sockets: which requests a step matches, and the JSON format.

#include "tools/backend-standin/Scenario.h"

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

// Builds requests and scenarios in memory and checks when a step accepts a request, what the JSON
// format turns into, and how a faulty scenario is refused. request() dumps its Json body to bytes,
// so matching by kind or by body members works from raw text as it does for a real request.
// parse() runs a text through Scenario::fromJson and hands back the error beside the result. The
// tests share no state.
RecordedRequest request(const QByteArray &method, const QString &path, const Json &body,
                        QList<QPair<QByteArray, QByteArray>> headers = {})
{
    RecordedRequest r;
    r.method = method;
    r.path = path;
    r.body = json::dump(body);
    r.headers = std::move(headers);
    return r;
}

// A refused text comes back as an empty Scenario, so the caller must look at `error` before using
// the steps. The text has to be valid JSON: value() is taken without a check.
Scenario parse(const char *text, QString &error)
{
    return Scenario::fromJson(json::parse(text).value(), error).value_or(Scenario{});
}

} // namespace

TEST(Scenario, StepsMatchByMethodPathKindHeadersAndBody)
{
    const RecordedRequest send = request("POST", "/v1/agent",
                                         {{"sessionId", "s1"}, {"toolResults", {{{"id", "c1"}, {"output", "x"}}}}},
                                         {{"accept", "text/event-stream"}});
    struct Case {
        const char *name;
        Step step;
        bool matches;
    };
    // Step::on without a method means POST, so the GET step misses this request. The empty text in
    // the Authorization case is contained in any value, so only the header's absence can make it
    // fail. An object in whenBodyContains needs just its own members to agree, but an array must
    // be equal: [] does not match a toolResults that has an entry.
    const std::vector<Case> cases = {
        {"path alone", Step::on("/v1/agent"), true},
        {"other path", Step::on("/v1/generate"), false},
        {"other method", Step::on("/v1/agent", "GET"), false},
        {"its kind", Step::on("/v1/agent").kind("send"), true},
        {"another kind", Step::on("/v1/agent").kind("start"), false},
        {"header holds the text, any case of name", Step::on("/v1/agent").whenHeader("Accept", "event-stream"), true},
        {"header lacks the text", Step::on("/v1/agent").whenHeader("Accept", "json"), false},
        {"missing header", Step::on("/v1/agent").whenHeader("Authorization", ""), false},
        {"body members", Step::on("/v1/agent").whenBodyContains({{"sessionId", "s1"}}), true},
        {"body member differs", Step::on("/v1/agent").whenBodyContains({{"sessionId", "s2"}}), false},
        {"arrays compare whole", Step::on("/v1/agent").whenBodyContains({{"toolResults", Json::array()}}), false},
        {"predicate", Step::on("/v1/agent").when([](const RecordedRequest &r) { return r.body.contains("c1"); }), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.step.match.matches(send), c.matches) << c.name;

    // The kind comes from the body's members. A reply carries a sessionId just as a send does, so
    // its `reply` member has to decide; a body that is no object gives an empty kind.
    EXPECT_EQ(request("POST", "/v1/agent", {{"instruction", "hi"}}).agentKind(), "start");
    EXPECT_EQ(request("POST", "/v1/agent", {{"sessionId", "s"}, {"reply", "yes"}}).agentKind(), "reply");
    EXPECT_EQ(request("POST", "/v1/agent", Json::array()).agentKind(), "");
}

TEST(Scenario, ReadsEveryKeyOfTheJsonFormat)
{
    QString error;
    const Scenario scenario = parse(R"({
      "checkToken": true, "builtIns": false,
      "steps": [
        {"name": "slow", "times": 2, "checkToken": false,
         "match": {"method": "GET", "path": "/v1/telegram", "headers": {"Accept": "json"}, "bodyContains": {"a": 1}},
         "reply": {"status": 429, "headers": {"Retry-After": 20}, "json": {"error": {"message": "Slow down."}},
                   "delayMs": 5, "chunks": [3, 4], "chunkDelayMs": 7, "closeAfterBytes": 9}},
        {"repeat": true, "match": {"path": "/v1/agent", "kind": "start"},
         "reply": {"events": [{"event": "text", "data": {"delta": "Hi"}}, {"event": "done", "data": "not json"}]}},
        {"match": {"path": "/v1/active"}, "reply": {"closeBeforeAnswer": true}}
      ]})", error);
    // Stops the test here, because after a refusal parse() returns no steps and indexing them
    // would run out of range.
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(scenario.checkToken);
    EXPECT_FALSE(scenario.builtIns);
    ASSERT_EQ(scenario.steps.size(), 3u);

    const Step &slow = scenario.steps[0];
    EXPECT_EQ(slow.name, "slow");
    EXPECT_EQ(slow.times, 2);
    EXPECT_FALSE(slow.checkToken);
    EXPECT_EQ(slow.match.method, "GET");
    EXPECT_EQ(slow.match.headers.at("Accept"), "json");
    EXPECT_EQ(slow.match.bodyContains, (Json{{"a", 1}}));
    EXPECT_EQ(slow.reply.status, 429);
    // The JSON number 20 becomes header text, found under any case of the name. Content-Type is
    // not in the scenario text: it follows from giving the body as `json`.
    EXPECT_EQ(slow.reply.header("retry-after"), "20");
    EXPECT_EQ(slow.reply.header("Content-Type"), "application/json");
    EXPECT_EQ(slow.reply.body, R"({"error":{"message":"Slow down."}})");
    EXPECT_EQ(slow.reply.delay, 5ms);
    EXPECT_EQ(slow.reply.chunks, (std::vector<qsizetype>{3, 4}));
    EXPECT_EQ(slow.reply.chunkDelay, 7ms);
    EXPECT_EQ(slow.reply.closeAfterBytes, 9);

    const Step &stream = scenario.steps[1];
    EXPECT_EQ(stream.times, Step::Unlimited);
    EXPECT_EQ(stream.match.kind, "start");
    EXPECT_TRUE(stream.reply.isEventStream());
    // Object data goes out as compact JSON, string data as it stands, without quotes.
    EXPECT_EQ(stream.reply.body, "event: text\ndata: {\"delta\":\"Hi\"}\n\nevent: done\ndata: not json\n\n");
    const qsizetype firstEvent = QByteArray("event: text\ndata: {\"delta\":\"Hi\"}\n\n").size();
    // With no scripted chunks, a stream is cut at its event borders: here 34 bytes, then 28.
    EXPECT_EQ(stream.reply.chunks, (std::vector<qsizetype>{firstEvent, stream.reply.body.size() - firstEvent}));

    // This step names no method, so POST is filled in.
    EXPECT_EQ(scenario.steps[2].match.method, "POST");
    EXPECT_TRUE(scenario.steps[2].reply.closeBeforeAnswer);
}

TEST(Scenario, MistakesAreRefusedWithWhereTheyAre)
{
    // Each text holds one mistake, and the expected string is only the start of the message: the
    // path to the fault and its first words. An empty `body` still counts as given beside `json`.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {R"({"step": []})", "scenario.step: unknown key"},
        {R"({"steps": [{"reply": {}}]})", "steps[0].match: required"},
        {R"({"steps": [{"match": {}}]})", "steps[0].match.path: required"},
        {R"({"steps": [{"match": {"path": "/x", "kind": "begin"}}]})", "steps[0].match.kind: expected"},
        {R"({"steps": [{"match": {"path": "/x"}, "reply": {"status": 700}}]})", "steps[0].reply.status: expected"},
        {R"({"steps": [{"match": {"path": "/x"}, "reply": {"json": {}, "body": ""}}]})", "steps[0].reply: give only one"},
        {R"({"steps": [{"match": {"path": "/x"}, "reply": {"chunks": [0]}}]})", "steps[0].reply.chunks: expected"},
        {R"({"steps": [{"match": {"path": "/x"}, "times": 2, "repeat": true}]})", "steps[0]: give"},
        {R"({"steps": [{"match": {"path": "/x"}, "reply": {"events": [{"name": "text"}]}}]})",
         "steps[0].reply.events[0].name: unknown key"},
    };
    for (const auto &[text, expected] : cases) {
        // A fresh string for each case, so a message left by the case before cannot pass for this
        // one.
        QString error;
        EXPECT_FALSE(Scenario::fromJson(json::parse(text).value(), error)) << text;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(expected))) << text << " gave " << error.toStdString();
    }
}
