#pragma once

// The vocabulary in which the program and its agent service talk: the JSON
// value of tool arguments, the tool calls, steps and responses the service
// sends, the tool results the program sends back, the step lines and
// confirmations the model keeps for the views, and the two error families
// with their fixed texts for the user.

#include "util/json/Json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace tarnbolt {

// ---------------------------------------------------------------------------
// Errors

// An error that carries one text for the user and nothing else; callers show
// `description()` as the failure's text. `what()` is the same text in UTF-8.
class DescribedError : public std::exception {
public:
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

protected:
    explicit DescribedError(QString description);

private:
    QString m_description;
    QByteArray m_what;
};

// The agent conversation's own failures.
class AgentError final : public DescribedError {
public:
    enum class Kind {
        sessionExpired, // "That conversation expired. Please ask again."
        offline,        // "You're offline. Connect to the internet and try again."
        unreachable,    // "Tarnbolt couldn't reach its server. Check your connection and try again."
    };

    explicit AgentError(Kind kind);
    static AgentError sessionExpired() { return AgentError(Kind::sessionExpired); }
    static AgentError offline() { return AgentError(Kind::offline); }
    static AgentError unreachable() { return AgentError(Kind::unreachable); }

    Kind kind() const noexcept { return m_kind; }

    friend bool operator==(const AgentError &a, const AgentError &b) noexcept { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

size_t qHash(const AgentError &error, size_t seed = 0) noexcept;

// The application-wide error of every backend call.
class TarnboltError final : public DescribedError {
public:
    enum class Kind {
        api,           // the message itself, unchanged
        invalidURL,    // "The AI endpoint is invalid."
        badResponse,   // "The AI service returned an invalid response."
        emptyResponse, // "The AI returned no text."
        unauthorized,  // "Tarnbolt needs to reconnect. Please try again."
    };

    // `details` is the server's longer text behind the message (the model
    // server's own answer, an HTML page at times): never part of the
    // description, shown only under the result's Details.
    static TarnboltError api(const QString &message, const QString &details = {});
    static TarnboltError invalidURL() { return TarnboltError(Kind::invalidURL); }
    static TarnboltError badResponse() { return TarnboltError(Kind::badResponse); }
    static TarnboltError emptyResponse() { return TarnboltError(Kind::emptyResponse); }
    static TarnboltError unauthorized() { return TarnboltError(Kind::unauthorized); }

    Kind kind() const noexcept { return m_kind; }
    // The payload of `api`; empty for the other cases.
    const QString &message() const noexcept { return m_message; }
    // The longer text behind an `api` failure; empty when there is none.
    const QString &details() const noexcept { return m_details; }

    // Equal by what the user reads: the details do not count.
    friend bool operator==(const TarnboltError &a, const TarnboltError &b) noexcept
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message;
    }

private:
    explicit TarnboltError(Kind kind, QString message = {});

    Kind m_kind;
    QString m_message;
    QString m_details;
};

// A wire value that did not have the shape its type asks for (the JSON text
// is malformed, a required key is missing, a value has the wrong type). The
// user sees the decoder's usual text; the path and detail are for the log.
class DecodingError final : public DescribedError {
public:
    enum class Kind {
        dataCorrupted, // not JSON, or a value that cannot be read (a number too large)
        keyNotFound,   // a required key is absent
        valueNotFound, // a required value is null
        typeMismatch,  // a value of another JSON type than expected
    };

    DecodingError(Kind kind, QString codingPath, QString detail);

    Kind kind() const noexcept { return m_kind; }
    // Where in the document it failed, such as "step.calls[0].id"; empty at the top.
    const QString &codingPath() const noexcept { return m_codingPath; }
    const QString &detail() const noexcept { return m_detail; }
    // Kind, path and detail in one line for diagnostics.
    QString debugDescription() const;

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_detail;
};

// The backend's error body {"error": {"message": text, "details": text}},
// read by every call that reports the server's own failure message. The
// message is the short line the user reads; the optional details the longer
// text behind it (the model server's raw answer), for Details only.
struct APIErrorEnvelope {
    struct APIError {
        QString message;
        QString details; // empty when absent or not a string
    };
    APIError error;

    // Nothing when the body is not JSON or lacks either member.
    static std::optional<APIErrorEnvelope> decode(QByteArrayView body);
    static std::optional<APIErrorEnvelope> decode(const Json &value);

    // The failure a refused call reports: the envelope's message and
    // details; without an envelope, `fallback` with the body itself (its
    // first kMostRawDetails bytes, an HTML page of a proxy at times) as
    // the details.
    static TarnboltError failure(QByteArrayView body, const QString &fallback);
    static constexpr qsizetype kMostRawDetails = 16 * 1024;
};

// ---------------------------------------------------------------------------
// JSON value of tool arguments

// An arbitrary JSON value, decoded only. Decoding never fails on the value
// itself: what no case accepts (a number beyond the range of a double)
// becomes null. A JSON boolean never reads as a number, nor a number as a
// boolean.
class JSONValue {
public:
    // The six cases, in this order. (`bool` is a keyword, hence `boolean`.)
    enum class Kind { string, number, boolean, object, array, null };

    using Object = std::map<QString, JSONValue>;
    using Array = std::vector<JSONValue>;

    JSONValue() = default; // null
    JSONValue(std::nullptr_t) {}
    explicit JSONValue(QString text)
        : m_value(std::move(text))
    {
    }
    explicit JSONValue(const char *text)
        : m_value(QString::fromUtf8(text))
    {
    }
    explicit JSONValue(double number)
        : m_value(number)
    {
    }
    explicit JSONValue(int number)
        : m_value(static_cast<double>(number))
    {
    }
    explicit JSONValue(bool flag)
        : m_value(flag)
    {
    }
    explicit JSONValue(Object members)
        : m_value(std::move(members))
    {
    }
    explicit JSONValue(Array elements)
        : m_value(std::move(elements))
    {
    }

    // Decodes any parsed JSON value; never fails.
    static JSONValue decode(const Json &value);
    // Parses and decodes a JSON text; fails (DecodingError) only when the text
    // is not JSON or nests too deep (see AgentAPI::parseJSON).
    static JSONValue decode(QByteArrayView text);

    Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }

    // The payload of the case, or nothing (a null pointer) for another case.
    const QString *string() const noexcept { return std::get_if<QString>(&m_value); }
    std::optional<double> number() const noexcept;
    std::optional<bool> boolean() const noexcept;
    const Object *object() const noexcept { return std::get_if<Object>(&m_value); }
    const Array *array() const noexcept { return std::get_if<Array>(&m_value); }
    // On an object, the member under `key`; otherwise, or when absent, null.
    const JSONValue *find(const QString &key) const;

    // On an array, its string elements in order, skipping the others; on any
    // other case, an empty list.
    QStringList strings() const;
    // On an array, its number elements in order, skipping the others (an
    // array without numbers gives an empty list); on any other case, nothing,
    // so callers can tell a value that is no array from an array of no numbers.
    std::optional<QList<double>> numbers() const;

    friend bool operator==(const JSONValue &a, const JSONValue &b) { return a.m_value == b.m_value; }

private:
    // Alternatives in the order of `Kind`.
    std::variant<QString, double, bool, Object, Array, std::nullptr_t> m_value = nullptr;
};

// ---------------------------------------------------------------------------
// Agent protocol

namespace AgentAPI {

// Tool calls come with the value "computer" here when they belong to the
// screen-control tool set.
inline constexpr char computerToolset[] = "computer";
// The step type whose `calls` are to run now; every other type is final.
inline constexpr char toolsStepType[] = "tools";
// What the user reads when the server failed without a message of its own.
inline constexpr char fallbackErrorMessage[] = "Tarnbolt couldn't finish that. Please try again.";

// Parses a JSON text the way every wire decoder here does: nothing when it is
// not JSON (text that is not valid UTF-8 is not JSON either) or nests arrays
// and objects deeper than `maximumJSONDepth` (see json::parse). A number
// beyond the range of a double does not fail the text: it reads as an
// infinite number, which the decoders take for what it is (null in a
// JSONValue, a wrong type for a typed field).
inline constexpr int maximumJSONDepth = json::maximumDepth;
std::optional<Json> parseJSON(QByteArrayView text);

// One tool call the service asks the program to run. Decoded only.
struct ToolCall {
    QString id;
    QString name;
    JSONValue args;
    std::optional<QString> toolset;

    static ToolCall decode(const Json &value); // throws DecodingError
    friend bool operator==(const ToolCall &, const ToolCall &) = default;
};

// One step of the agent. Decoded only.
struct Step {
    QString type;
    std::optional<QList<ToolCall>> calls;
    std::optional<QString> name;
    std::optional<JSONValue> args;

    static Step decode(const Json &value); // throws DecodingError
    friend bool operator==(const Step &, const Step &) = default;
};

// One answer of the service to a start, send or reply request. Decoded only;
// keys not listed are ignored.
struct Response {
    QString sessionId;
    Step step;
    std::optional<bool> followUp;

    static Response decode(const Json &value);     // throws DecodingError
    static Response decode(QByteArrayView json);   // throws DecodingError
    friend bool operator==(const Response &, const Response &) = default;
};

// The program's answer to one tool call. Encoded only: `id` and `output`
// always, `image` and `isError` only when present (an absent optional is
// left out, never written as null), in this order.
struct ToolResult {
    QString id;
    QString output;
    std::optional<QString> image; // base64 text of an image the tool produced
    std::optional<bool> isError;

    Json encode() const;
    friend bool operator==(const ToolResult &, const ToolResult &) = default;
};

} // namespace AgentAPI

// ---------------------------------------------------------------------------
// What the model keeps for the views

// One visible line of the agent's progress.
class AgentStepLine {
public:
    enum class State { running, done, failed, declined };

    AgentStepLine(QString text, QString symbol, State state = State::running);

    // Fixed when the line is created; the line's identity in lists.
    const QUuid &id() const noexcept { return m_id; }

    QString text;
    QString symbol; // the name of the symbol image shown before the text
    State state;
    quint64 request = 0; // the request that made the line (the model's `RequestId`)

    friend bool operator==(const AgentStepLine &, const AgentStepLine &) = default;

private:
    QUuid m_id;
};

// A step that waits for the user's permission before it runs.
class PendingConfirmation {
public:
    PendingConfirmation(QString description, QString command, bool undoable);

    const QUuid &id() const noexcept { return m_id; }
    const QString &description() const noexcept { return m_description; }
    const QString &command() const noexcept { return m_command; }

    bool undoable; // whether the step can be undone afterwards
    // What allowing it changes, for a command that already ran contained
    // ("Deletes 3 files in ~/victim", then the paths); empty otherwise.
    QStringList effects;
    // Applying it keeps every file it replaces or deletes: Undo puts them back.
    bool keepsUndo = false;
    // A plain question of the program's own (the description), answered Yes
    // or No; no command runs on it.
    bool isQuestion = false;

    friend bool operator==(const PendingConfirmation &, const PendingConfirmation &) = default;

private:
    QUuid m_id;
    QString m_description;
    QString m_command;
};

} // namespace tarnbolt

template <>
struct std::hash<tarnbolt::AgentError> {
    size_t operator()(const tarnbolt::AgentError &error) const noexcept { return tarnbolt::qHash(error); }
};
