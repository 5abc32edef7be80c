// The wire types: JSON values, tool calls, steps and responses as the service
// sends them, tool results as the program sends them, and the errors.

#include "tarnbolt/backend/Agent.h"

#include "WirePrinters.h"

#include <gtest/gtest.h>

#include <QSet>

#include <unordered_set>

namespace tarnbolt {
namespace {

using AgentAPI::Response;
using AgentAPI::Step;
using AgentAPI::ToolCall;
using AgentAPI::ToolResult;

// Builds an object value for the expectation tables. An empty list, obj({}), gives an object with
// no members, whereas a bare {} in those tables is a default JSONValue, which is null; the two
// must not be swapped.
JSONValue obj(std::initializer_list<JSONValue::Object::value_type> members)
{
    return JSONValue(JSONValue::Object(members));
}

// Builds an array value in the same way. A bare {} inside the list is a null element, so arr({{},
// JSONValue(2)}) stands for [null,2], while arr({}) is an empty array.
JSONValue arr(std::initializer_list<JSONValue> elements)
{
    return JSONValue(JSONValue::Array(elements));
}

// Gives text made of exactly depth arrays, each the only element of the one around it: nested(3)
// is [[[]]]. The innermost array is empty, and a depth of 0 gives empty text, which is not JSON.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// ---------------------------------------------------------------------------
// JSONValue

TEST(JSONValueTest, DecodesEveryCaseWithStrictBooleansAndNumbers)
{
    struct Case {
        const char *json;
        JSONValue expected;
    };
    // The numeric edges differ by direction: 1e400 is too large and turns null, while 1e-400 is
    // too small and becomes 0. The replacement has to respect structure, so "1e400 n" inside a
    // string stays as written and the elements around an oversized number keep their positions.
    // 18446744073709551615 has more digits than a double can hold and is expected as the nearest
    // double.
    const Case cases[] = {
        {R"({"a":[1,"x",true,null]})", obj({{"a", arr({JSONValue(1), JSONValue("x"), JSONValue(true), {}})}})},
        {"true", JSONValue(true)},
        {"false", JSONValue(false)},
        {"1", JSONValue(1)},
        {"0", JSONValue(0)},
        {"-2.5e1", JSONValue(-25.0)},
        {"18446744073709551615", JSONValue(18446744073709551615.0)},
        {"123456789012345678901234567890", JSONValue(1.2345678901234568e29)},
        {R"("text")", JSONValue("text")},
        {"null", JSONValue()},
        {"[]", arr({})},
        {"{}", obj({})},
        // A number beyond a double's range becomes null, in place.
        {"1e400", JSONValue()},
        {R"({"far":-1e400,"near":1e300,"list":[1e999,2]})",
         obj({{"far", {}}, {"near", JSONValue(1e300)}, {"list", arr({{}, JSONValue(2)})}})},
        {"1e-400", JSONValue(0)},
        {R"([null,"1e400 n",1E+999,null,-0.5e-999,true,-1e400])",
         arr({{}, JSONValue("1e400 n"), {}, {}, JSONValue(-0.0), JSONValue(true), {}})},
        {R"({"k":{"deeper":[{"x":"y"}]}})", obj({{"k", obj({{"deeper", arr({obj({{"x", JSONValue("y")}})})}})}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const JSONValue value = JSONValue::decode(QByteArrayView(c.json));
        EXPECT_EQ(value, c.expected);
        // The kind is compared as well, so telling 1 from true, or null from an empty array, does
        // not rest on operator== alone.
        EXPECT_EQ(value.kind(), c.expected.kind());
    }

    // Strictness, spelled out: neither reading borrows from the other.
    EXPECT_FALSE(JSONValue::decode(QByteArrayView("true")).number());
    // Both 1 and 0 are tried, since they are the two numbers a lenient reader would take for
    // booleans.
    EXPECT_FALSE(JSONValue::decode(QByteArrayView("1")).boolean());
    EXPECT_FALSE(JSONValue::decode(QByteArrayView("0")).boolean());
}

// Checks two sides of one limit: text that breaks JSON's grammar or nests one level too deep has
// to throw dataCorrupted, and text nested exactly to maximumJSONDepth has to decode without losing
// a level.
TEST(JSONValueTest, TextThatIsNoJSONFailsButDeepNestingNeverCrashes)
{
    // The texts with an exponent make sure that turning oversized numbers into null does not hide
    // a syntax error: 01e999 has a leading zero, [1e400 is never closed and [1e400]x has text
    // after its end. The byte FF can't occur in valid UTF-8. The nesting of 200000 shows that
    // depth is refused by a thrown error rather than by exhausting the stack.
    for (const QByteArray &text : {QByteArray("{"), QByteArray("nope"), QByteArray(""), QByteArray("\"a\xFF\""),
                                   QByteArray("01e999"), QByteArray("[1e400"), QByteArray("[1e400]x"),
                                   nested(AgentAPI::maximumJSONDepth + 1), nested(200000)}) {
        // The label is cut to 40 bytes because the deepest text is 400000 bytes long.
        SCOPED_TRACE(text.left(40).toStdString());
        try {
            JSONValue::decode(QByteArrayView(text));
            // Reached only when decode returns. Without this line a text that wrongly decoded
            // would pass unnoticed, since the other check sits in the catch block.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError &error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        }
    }

    // The deepest nesting allowed decodes whole; brackets inside strings do not count.
    JSONValue value = JSONValue::decode(QByteArrayView(nested(AgentAPI::maximumJSONDepth)));
    int depth = 0;
    // Walks down through the first elements. Each level is counted before the test for emptiness,
    // so the innermost empty array counts too: [[]] gives 1, then 2, then stops. A level that is
    // not an array also ends the loop, because array() then gives null. The pointers lead into
    // value, which therefore has to stay alive and unchanged here.
    for (const JSONValue *level = &value; const JSONValue::Array *elements = level->array();) {
        ++depth;
        if (elements->empty())
            break;
        level = &elements->front();
    }
    EXPECT_EQ(depth, AgentAPI::maximumJSONDepth);
    EXPECT_EQ(JSONValue::decode(QByteArrayView("[\"" + QByteArray(1000, '[') + "\"]")).strings().size(), 1);
}

// Both accessors keep the matching elements in their order and skip the rest without failing. They
// look only at the top level, so in the second case the 3 inside [3] and the 4 inside the object
// are left out, and true is not counted as a number.
TEST(JSONValueTest, StringsAndNumbersPickTheirElements)
{
    struct Case {
        const char *json;
        QStringList strings;
        // Separates two outcomes that strings() merges: an array without numbers gives an empty
        // list, a value that is no array gives nullopt. For strings() both are an empty list.
        std::optional<QList<double>> numbers;
    };
    const Case cases[] = {
        {R"(["a", 1, "b"])", {"a", "b"}, QList<double>{1}},
        {R"([1.5, "x", 2, [3], {"n": 4}, true, null])", {"x"}, QList<double>{1.5, 2}},
        {R"([true, null])", {}, QList<double>{}},
        {"[]", {}, QList<double>{}},
        {R"("a")", {}, std::nullopt},
        {"3", {}, std::nullopt},
        {R"({"a": [1]})", {}, std::nullopt},
        {"null", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const JSONValue value = JSONValue::decode(QByteArrayView(c.json));
        EXPECT_EQ(value.strings(), c.strings);
        EXPECT_EQ(value.numbers(), c.numbers);
    }
}

// ---------------------------------------------------------------------------
// Tool calls, steps, responses

TEST(AgentWireTest, ResponsesDecodeWithOptionalsAbsentOrPresent)
{
    struct Case {
        const char *json;
        Response expected;
    };
    // The expected values are filled by position: a step takes type, calls, name, args, and a call
    // takes id, name, args, toolset. Reordering fields of the same type would still compile but
    // would change what these rows mean. The first row also carries a key that no type has, which
    // decoding has to ignore.
    const Case cases[] = {
        {R"({"sessionId":"s1","step":{"type":"tools","calls":[
              {"id":"c1","name":"list_folder","args":{"path":"~"}},
              {"id":"c2","name":"click","args":[1,2],"toolset":"computer"}]},
            "followUp":false,"unknown":{"ignored":true}})",
         Response{"s1",
                  Step{"tools",
                       QList<ToolCall>{{"c1", "list_folder", obj({{"path", JSONValue("~")}}), std::nullopt},
                                       {"c2", "click", arr({JSONValue(1), JSONValue(2)}), "computer"}},
                       std::nullopt, std::nullopt},
                  false}},
        // "tools" without calls, and no followUp.
        {R"({"sessionId":"s2","step":{"type":"tools"}})", Response{"s2", Step{"tools", {}, {}, {}}, std::nullopt}},
        {R"({"sessionId":"s3","step":{"type":"final","name":"summary","args":{"summary":"Done"}},"followUp":true})",
         Response{"s3", Step{"final", std::nullopt, "summary", obj({{"summary", JSONValue("Done")}})}, true}},
        // An optional that is null counts as absent.
        {R"({"sessionId":"s4","step":{"type":"final","calls":null,"name":null,"args":null},"followUp":null})",
         Response{"s4", Step{"final", {}, {}, {}}, std::nullopt}},
        // A tool call's required args may be the null value itself.
        {R"({"sessionId":"s5","step":{"type":"tools","calls":[{"id":"1","name":"n","args":null,"toolset":null}]}})",
         Response{"s5", Step{"tools", QList<ToolCall>{{"1", "n", JSONValue(), std::nullopt}}, {}, {}}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Response::decode(QByteArrayView(c.json)), c.expected);
    }
}

// Pins down which error each defect gives: an absent required key is keyNotFound, a null in its
// place is valueNotFound, a value of another type is typeMismatch, and text that does not parse is
// dataCorrupted. One bad call is enough to refuse the response, even when the call before it is
// complete.
TEST(AgentWireTest, MissingOrMistypedFieldsFailTheWholeDecode)
{
    using K = DecodingError::Kind;
    struct Case {
        const char *json;
        K kind;
        // Where decoding stopped: keys joined by dots, with array positions counted from 0, so
        // step.calls[1].args is the second call's missing args. A missing key is itself the last
        // part of the path. The path is empty when the fault lies in the top-level value or in the
        // text as a whole.
        const char *path;
    };
    // The followUp of 1e400 is a special case. As a plain JSONValue that number decodes to null,
    // and a null followUp counts as absent, yet here it has to be refused as a mistyped value.
    const Case cases[] = {
        {R"({"step":{"type":"tools"}})", K::keyNotFound, "sessionId"},
        {R"({"sessionId":"s"})", K::keyNotFound, "step"},
        {R"({"sessionId":"s","step":{}})", K::keyNotFound, "step.type"},
        {R"({"sessionId":"s","step":{"type":"tools","calls":[{"id":"1","name":"n","args":{}},{"id":"2","name":"n"}]}})",
         K::keyNotFound, "step.calls[1].args"},
        {R"({"sessionId":null,"step":{"type":"x"}})", K::valueNotFound, "sessionId"},
        {R"({"sessionId":"s","step":null})", K::valueNotFound, "step"},
        {R"({"sessionId":7,"step":{"type":"x"}})", K::typeMismatch, "sessionId"},
        {R"({"sessionId":"s","step":{"type":"x"},"followUp":1})", K::typeMismatch, "followUp"},
        {R"({"sessionId":"s","step":{"type":"x"},"followUp":"true"})", K::typeMismatch, "followUp"},
        {R"({"sessionId":"s","step":{"type":"x"},"followUp":1e400})", K::typeMismatch, "followUp"},
        {R"({"sessionId":"s","step":{"type":"tools","calls":{}}})", K::typeMismatch, "step.calls"},
        {R"({"sessionId":"s","step":{"type":"tools","calls":[{"id":"1","name":"n","args":{},"toolset":5}]}})",
         K::typeMismatch, "step.calls[0].toolset"},
        {R"({"sessionId":"s","step":{"type":"x","name":false}})", K::typeMismatch, "step.name"},
        {"[]", K::typeMismatch, ""},
        {"not json", K::dataCorrupted, ""},
        {R"({"sessionId":"s","step":{"type":"x"})", K::dataCorrupted, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            Response::decode(QByteArrayView(c.json));
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError &error) {
            EXPECT_EQ(error.kind(), c.kind) << error.debugDescription().toStdString();
            // Comparing the path as well as the kind catches an error of the right sort raised for
            // the wrong field.
            EXPECT_EQ(error.codingPath(), QString::fromLatin1(c.path));
        }
    }
}

// Compares the written bytes, so the key order id, output, image, isError is part of what is
// tested. Only an optional without a value is left out: isError set to false and an empty output
// are both written.
TEST(AgentWireTest, ToolResultsWriteOnlyPresentKeysInOrder)
{
    struct Case {
        ToolResult result;
        const char *json;
    };
    // In the last row, quotes, newlines and tabs are escaped while letters outside ASCII go out as
    // plain UTF-8. Its literal is split before the e because a hex escape takes in every hex digit
    // that follows, and \x9Fe would be read as one escape.
    const Case cases[] = {
        {{"c1", "3 files", std::nullopt, std::nullopt}, R"({"id":"c1","output":"3 files"})"},
        {{"c1", "ok", std::nullopt, false}, R"({"id":"c1","output":"ok","isError":false})"},
        {{"c1", "", "aGk=", std::nullopt}, R"({"id":"c1","output":"","image":"aGk="})"},
        {{"c1", "Not executed: an earlier computer action in this turn failed.", "aGk=", true},
         R"({"id":"c1","output":"Not executed: an earlier computer action in this turn failed.","image":"aGk=","isError":true})"},
        {{"c\"2", QString::fromUtf8("Grüße\n\ttab"), std::nullopt, std::nullopt},
         "{\"id\":\"c\\\"2\",\"output\":\"Gr\xC3\xBC\xC3\x9F" "e\\n\\ttab\"}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json::dump(c.result.encode()), QByteArray(c.json));
    }
}

// The two members needed are error, as an object, and a string message inside it. Anything else
// gives no envelope, including text that is not JSON, and no exception reaches the caller. Details
// are optional, and details that are not a string are dropped without spoiling the message.
TEST(AgentWireTest, ErrorEnvelopeNeedsBothMembers)
{
    struct Case {
        const char *body;
        // No value means that no envelope is expected. An empty message is still a message, so the
        // row with "" expects an envelope; a null QString compares equal to an empty one.
        std::optional<QString> message;
        QString details; // only read with a message
    };
    const Case cases[] = {
        {R"({"error":{"message":"Quota exceeded"}})", QStringLiteral("Quota exceeded"), {}},
        {R"({"error":{"message":"","code":429},"extra":1})", QString(), {}},
        {R"({"error":{"message":"The model server answered with an error (502).","details":"<html>Bad gateway</html>"}})",
         QStringLiteral("The model server answered with an error (502)."), QStringLiteral("<html>Bad gateway</html>")},
        {R"({"error":{"message":"m","details":{"code":7}}})", QStringLiteral("m"), {}},
        {R"({"error":{"details":"raw only"}})", std::nullopt, {}},
        {R"({"error":"boom"})", std::nullopt, {}},
        {R"({"error":{}})", std::nullopt, {}},
        {R"({"error":{"message":5}})", std::nullopt, {}},
        {R"({"message":"m"})", std::nullopt, {}},
        {"[]", std::nullopt, {}},
        {"<html>Bad gateway</html>", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const std::optional<APIErrorEnvelope> envelope = APIErrorEnvelope::decode(QByteArrayView(c.body));
        // This has to be an ASSERT: if an envelope turned up where none is expected, the block
        // below would dereference an empty c.message. A mismatch ends the whole test, so later
        // rows are not run.
        ASSERT_EQ(envelope.has_value(), c.message.has_value());
        if (envelope) {
            EXPECT_EQ(envelope->error.message, *c.message);
            EXPECT_EQ(envelope->error.details, c.details);
        }
    }
}

// A refused call's failure: the user reads the envelope's message (or the
// caller's fallback), the rest is only its details.
TEST(AgentWireTest, ARefusalsRawTextIsOnlyItsDetails)
{
    const QString fallback = QStringLiteral("Request failed with status 502.");
    struct Case {
        QByteArray body;
        QString description;
        QString details;
    };
    const QByteArray page = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    // Without an envelope the description is the fallback and the body moves to the details, with
    // the newlines around the page trimmed. An empty body leaves the details empty. The last row
    // is 100 characters over kMostRawDetails and must be cut to exactly that length.
    const Case cases[] = {
        {R"({"error":{"message":"The model server answered with an error (502).","details":"upstream said no"}})",
         QStringLiteral("The model server answered with an error (502)."), QStringLiteral("upstream said no")},
        {R"({"error":{"message":"Quota exceeded"}})", QStringLiteral("Quota exceeded"), {}},
        {"\n" + page + "\n", fallback, QString::fromUtf8(page)},
        {"", fallback, {}},
        {QByteArray(APIErrorEnvelope::kMostRawDetails + 100, 'x'), fallback,
         QString(APIErrorEnvelope::kMostRawDetails, u'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.left(80).toStdString());
        const TarnboltError error = APIErrorEnvelope::failure(QByteArrayView(c.body), fallback);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_EQ(error.details(), c.details);
        // Guards the split between the two texts: markup from a gateway's page may appear in the
        // details but not in the line shown to the user.
        EXPECT_FALSE(error.description().contains(u'<'));
    }
}

// ---------------------------------------------------------------------------
// Errors

TEST(AgentErrorsTest, EveryCaseDescribesItselfWithItsFixedText)
{
    // The pair stores every error as a plain DescribedError, so whatever a derived class adds is
    // cut off in the copy. The text must therefore live in the base itself and not come from an
    // override.
    const std::pair<DescribedError, const char *> cases[] = {
        {AgentError::sessionExpired(), "That conversation expired. Please ask again."},
        {AgentError::offline(), "You're offline. Connect to the internet and try again."},
        {AgentError::unreachable(), "Tarnbolt couldn't reach its server. Check your connection and try again."},
        {TarnboltError::invalidURL(), "The AI endpoint is invalid."},
        {TarnboltError::badResponse(), "The AI service returned an invalid response."},
        {TarnboltError::emptyResponse(), "The AI returned no text."},
        {TarnboltError::unauthorized(), "Tarnbolt needs to reconnect. Please try again."},
        // The api case is its message, whatever the message is.
        {TarnboltError::api(""), ""},
        {TarnboltError::api("Quota exceeded"), "Quota exceeded"},
        {TarnboltError::api("The AI endpoint is invalid."), "The AI endpoint is invalid."},
        {TarnboltError::api(QString::fromUtf8("Zu viele Anfragen – später")), "Zu viele Anfragen – später"},
    };
    for (const auto &[error, text] : cases) {
        EXPECT_EQ(error.description(), QString::fromUtf8(text));
        // what() has to carry the same text in UTF-8, which the row with the dash and the umlaut
        // puts to the test. EXPECT_STREQ compares the characters; a plain EXPECT_EQ would compare
        // the pointers.
        EXPECT_STREQ(error.what(), text);
    }
}

TEST(AgentErrorsTest, AgentErrorsCompareAndHashByCase)
{
    // The named factory and the constructor taking a Kind have to give equal errors.
    EXPECT_EQ(AgentError::offline(), AgentError(AgentError::Kind::offline));
    EXPECT_NE(AgentError::offline(), AgentError::unreachable());

    // Four insertions with offline twice leave three entries. That needs the hash to agree with
    // equality, since two equal errors with different hashes could both be kept.
    const std::unordered_set<AgentError> seen = {AgentError::offline(), AgentError::offline(),
                                                 AgentError::unreachable(), AgentError::sessionExpired()};
    EXPECT_EQ(seen.size(), 3u);
    // The same rule is checked again for QSet, which finds its hash through qHash rather than
    // std::hash.
    const QSet<AgentError> qtSeen = {AgentError::offline(), AgentError::offline()};
    EXPECT_EQ(qtSeen.size(), 1);

    // Thrown through a coroutine or a plain call, the caller needs only the base to show it.
    try {
        throw TarnboltError::unauthorized();
    } catch (const DescribedError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Tarnbolt needs to reconnect. Please try again."));
    }
}

// ---------------------------------------------------------------------------
// Step lines and confirmations

TEST(AgentStateTest, StepLinesAndConfirmationsAreEqualOnlyInAllFourFields)
{
    AgentStepLine line(QStringLiteral("Listing Downloads"), QStringLiteral("folder"));
    // A copy takes over the id along with the text, symbol and state, which is why it compares
    // equal at first.
    AgentStepLine sameLine = line;
    EXPECT_EQ(line, sameLine);
    sameLine.state = AgentStepLine::State::done;
    EXPECT_NE(line, sameLine);
    // Changing the state leaves the id alone, so a line can still be recognised as the same one
    // after it has moved on to done.
    EXPECT_EQ(line.id(), sameLine.id());
    // Made separately, two lines are two lines.
    EXPECT_NE(line, AgentStepLine(line.text, line.symbol, line.state));

    // Confirmations follow the same rule with description, command, undoable and an identity of
    // their own.
    PendingConfirmation confirmation(QStringLiteral("Delete 3 files"), QStringLiteral("rm a b c"), true);
    PendingConfirmation same = confirmation;
    EXPECT_EQ(confirmation, same);
    same.undoable = false;
    EXPECT_NE(confirmation, same);
    // All three arguments match here, so only the separate construction can make the two differ.
    EXPECT_NE(confirmation, PendingConfirmation(confirmation.description(), confirmation.command(), true));
}

} // namespace
} // namespace tarnbolt
