#include "util/format/ByteCount.h"

#include <array>

namespace tarnbolt::platform {

namespace {

using Wide = unsigned __int128;

// Groups the digits of a whole number in threes: 1023 -> "1,023".
QString grouped(quint64 value)
{
    QString digits = QString::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

} // namespace

QString formatByteCount(qint64 bytes, ByteCountStyle style)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    // The size of a negative count; -2^63 has one too (as an unsigned number).
    const quint64 count = bytes < 0 ? quint64(0) - quint64(bytes) : quint64(bytes);
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();

    const quint64 base = style == ByteCountStyle::file ? 1000 : 1024;
    if (count < base)
        return sign + (count == 1 ? QStringLiteral("1 byte") : grouped(count) + QStringLiteral(" bytes"));

    static constexpr std::array<const char *, 6> kUnits = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr std::array<int, 6> kDecimals = {0, 1, 2, 2, 2, 2};

    // The largest unit the count reaches: unit u stands for base^(u+1) bytes.
    std::size_t unit = 0;
    Wide divisor = base;
    while (unit + 1 < kUnits.size() && Wide(count) >= divisor * base) {
        divisor *= base;
        ++unit;
    }

    // Rounds count / divisor to the unit's decimals, in integers so that no
    // binary fraction tips a half the wrong way. Moves up one unit when the
    // rounded value reaches a whole next unit.
    Wide scaled = 0;
    Wide scale = 1;
    for (;;) {
        scale = 1;
        for (int i = 0; i < kDecimals[unit]; ++i)
            scale *= 10;
        scaled = (Wide(count) * scale * 2 + divisor) / (divisor * 2);
        if (scaled >= Wide(base) * scale && unit + 1 < kUnits.size()) {
            divisor *= base;
            ++unit;
            continue;
        }
        break;
    }

    const quint64 whole = quint64(scaled / scale);
    quint64 fraction = quint64(scaled % scale);
    int decimals = kDecimals[unit];
    while (decimals > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --decimals;
    }
    QString text = grouped(whole);
    if (decimals > 0)
        text += QLatin1Char('.') + QString::number(fraction).rightJustified(decimals, QLatin1Char('0'));
    return sign + text + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

} // namespace tarnbolt::platform
