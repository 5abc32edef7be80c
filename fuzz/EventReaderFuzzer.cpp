// Feeds one body to the server-sent-events reader twice, whole and cut into
// pieces, and checks that both readings agree: the same text calls in the same
// order and the same end. Any crash, sanitizer report or disagreement is a
// finding.
//
// Input: one byte that picks the cutting and the limits, then the body.

#include "tarnbolt/backend/AgentReaders.h"

#include <QHashFunctions>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#include <vector>

using namespace tarnbolt;
using AgentAPI::EventReader;

namespace {

struct Reading {
    std::vector<size_t> texts; // hash of each text handed over
    std::optional<AgentAPI::Response> response;
    QString error;

    bool operator==(const Reading &) const = default;
};

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError &e) {
        return QString::fromLatin1(typeid(e).name()) + QLatin1Char(' ') + e.description();
    } catch (...) {
        return QStringLiteral("?");
    }
}

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

Reading read(QByteArrayView body, unsigned seed, EventReader::Limits limits)
{
    Reading reading;
    QString previous;
    EventReader reader(
        [&](const QString &text) {
            // The text only ever grows by what came before.
            check(text.startsWith(previous), "text grows");
            check(text.size() <= limits.maximumTextLength, "text stays within its limit");
            previous = text;
            reading.texts.push_back(qHash(text));
        },
        limits);

    // seed 0: whole; otherwise pieces of 1 to 16 bytes from a small generator.
    qsizetype at = 0;
    unsigned state = seed;
    while (at < body.size()) {
        qsizetype length = body.size() - at;
        if (seed != 0) {
            state = state * 1103515245u + 12345u;
            length = std::min<qsizetype>(length, (state >> 16) % 16 + 1);
        }
        const bool wantsMore = reader.feed(body.sliced(at, length));
        check(wantsMore == !reader.isFinished(), "feed answers whether it wants more");
        at += length;
    }
    reader.finish();
    check(reader.isFinished(), "finished after the end");
    check(reader.response().has_value() != static_cast<bool>(reader.error()), "a response or an error");
    check(reader.text() == previous, "the text so far is the last text handed over");
    reading.response = reader.response();
    if (reader.error())
        reading.error = describe(reader.error());
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned control = data[0];
    const QByteArrayView body(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));

    // Half the inputs read with tiny limits, so the limits' paths get explored.
    EventReader::Limits limits;
    if (control & 0x80)
        limits = EventReader::Limits{24 + (control & 0x1F), 8 + (control & 0x0F)};

    const Reading whole = read(body, 0, limits);
    const Reading pieces = read(body, control | 1u, limits);
    check(whole == pieces, "the cutting does not matter");
    return 0;
}
