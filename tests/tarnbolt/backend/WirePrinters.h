/*
 * Overloads that GoogleTest calls to print a failed assertion's operands. Each sits in the
 * namespace of the type it prints, because argument-dependent lookup finds it only there. They
 * build on each other: a response prints its tool calls, these print their arguments as JSON, and
 * JSON strings end in the text overload. Strings are written without escaping, so the output is
 * for reading and not for parsing.
 */
#pragma once

// Readable failure messages for the wire types in GoogleTest assertions.

#include "tarnbolt/backend/Agent.h"

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            *out << ", ";
        PrintTo(texts[i], out);
    }
    *out << ']';
}

namespace tarnbolt {

inline void PrintTo(const JSONValue &value, std::ostream *out)
{
    // There is no default branch, so a compiler that checks enum switches can point out a kind
    // added later. Null shares the final line with whatever value matches no case.
    switch (value.kind()) {
    case JSONValue::Kind::string:
        ::PrintTo(*value.string(), out);
        return;
    case JSONValue::Kind::number:
        *out << *value.number();
        return;
    case JSONValue::Kind::boolean:
        *out << (*value.boolean() ? "true" : "false");
        return;
    case JSONValue::Kind::object: {
        *out << '{';
        bool first = true;
        // The function calls itself for each member, so nesting prints in full, as in {a: [1,
        // "x"], b: null}.
        for (const auto &[key, member] : *value.object()) {
            *out << (first ? "" : ", ") << key.toStdString() << ": ";
            PrintTo(member, out);
            first = false;
        }
        *out << '}';
        return;
    }
    case JSONValue::Kind::array: {
        *out << '[';
        bool first = true;
        for (const JSONValue &element : *value.array()) {
            *out << (first ? "" : ", ");
            PrintTo(element, out);
            first = false;
        }
        *out << ']';
        return;
    }
    case JSONValue::Kind::null:
        break;
    }
    *out << "null";
}

namespace AgentAPI {

inline void PrintTo(const ToolCall &call, std::ostream *out)
{
    *out << "ToolCall{" << call.id.toStdString() << ", " << call.name.toStdString() << ", ";
    // The overload in this namespace hides the outer ones from ordinary lookup; the qualified name
    // picks the JSON one outright.
    tarnbolt::PrintTo(call.args, out);
    *out << ", toolset=" << (call.toolset ? call.toolset->toStdString() : "-") << '}';
}

inline void PrintTo(const Response &response, std::ostream *out)
{
    *out << "Response{" << response.sessionId.toStdString() << ", step{" << response.step.type.toStdString();
    if (response.step.calls) {
        *out << ", calls=[";
        // A space follows each call, the last one included, so a filled list ends in "} ]".
        for (const ToolCall &call : *response.step.calls) {
            PrintTo(call, out);
            *out << ' ';
        }
        *out << ']';
    }
    if (response.step.name)
        *out << ", name=" << response.step.name->toStdString();
    if (response.step.args) {
        *out << ", args=";
        tarnbolt::PrintTo(*response.step.args, out);
    }
    *out << "}, followUp=" << (response.followUp ? (*response.followUp ? "true" : "false") : "-") << '}';
}

} // namespace AgentAPI
} // namespace tarnbolt
