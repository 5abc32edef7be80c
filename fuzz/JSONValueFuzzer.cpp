// Decodes one text as every wire type. Decoding may fail only with a
// DecodingError (or no value where the decoder says so), never otherwise;
// a JSONValue fails only when the text is not JSON, and every number it holds
// is finite. Where the JSON library's own parser also reads the text, both
// read the same value.

#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/backend/AgentReaders.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tarnbolt;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

void checkFinite(const JSONValue &value)
{
    if (const std::optional<double> number = value.number())
        check(std::isfinite(*number), "numbers are finite");
    if (const JSONValue::Array *elements = value.array()) {
        for (const JSONValue &element : *elements)
            checkFinite(element);
    }
    if (const JSONValue::Object *members = value.object()) {
        for (const auto &[key, member] : *members)
            checkFinite(member);
    }
}

template <typename Decode>
void decodesOrFailsCleanly(Decode decode)
{
    try {
        decode();
    } catch (const DecodingError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<Json> parsed = AgentAPI::parseJSON(text);

    try {
        const JSONValue value = JSONValue::decode(text);
        check(parsed.has_value(), "a JSONValue decodes only from JSON");
        check(value == JSONValue::decode(*parsed), "decoding text and parsed value agree");
        checkFinite(value);
        const QStringList strings = value.strings();
        const std::optional<QList<double>> numbers = value.numbers();
        check(numbers.has_value() == (value.array() != nullptr), "numbers exist exactly for arrays");
        check(value.array() || strings.isEmpty(), "strings are empty off arrays");
    } catch (const DecodingError &) {
        check(!parsed.has_value(), "a JSONValue fails only on text that is no JSON");
    }

    if (parsed) {
        const Json library = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (!library.is_discarded())
            check(library == *parsed, "the same value as the library's parser");

        decodesOrFailsCleanly([&] { AgentAPI::Response::decode(*parsed); });
        decodesOrFailsCleanly([&] { AgentAPI::Step::decode(*parsed); });
        decodesOrFailsCleanly([&] { AgentAPI::ToolCall::decode(*parsed); });
        APIErrorEnvelope::decode(*parsed);
    }
    decodesOrFailsCleanly([&] { AgentAPI::Response::decode(text); });
    AgentAPI::TextEvent::decode(text);
    AgentAPI::ErrorEvent::decode(text);
    return 0;
}
