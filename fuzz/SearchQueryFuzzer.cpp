// Parses one file-search query, and a name pattern from the same text, then
// matches the pattern against a name. The input is the query, a line feed and
// the name. Nothing may crash, recurse without bound or run away.

#include "FuzzSupport.h"

#include "platform/spotlight/SpotlightQuery.h"

#include <QTimeZone>

using namespace tarnbolt::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input = tarnbolt::fuzz::bytes(data, size);
    const qsizetype split = input.indexOf('\n');
    const QByteArrayView query = split < 0 ? input : input.first(split);
    const QByteArrayView name = split < 0 ? QByteArrayView() : input.sliced(split + 1);

    static const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    const SpotlightQuery parsed(QString::fromUtf8(query), now);
    parsed.isValid();
    parsed.isPlain();

    const QString pattern = QString::fromUtf8(query.first(std::min<qsizetype>(query.size(), 256)));
    const unsigned flags = size > 0 ? data[0] : 0;
    const NamePattern names(pattern, flags & 1, flags & 2, flags & 4);
    names.matches(name.first(std::min<qsizetype>(name.size(), 1024)));
    return 0;
}
