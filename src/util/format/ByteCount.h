#pragma once

#include <QString>
#include <QtGlobal>

namespace tarnbolt::platform {

// How a byte count is scaled: file sizes and disk space in decimal units
// (1 KB = 1000 bytes), memory in binary units (1 KB = 1024 bytes). Both
// write the units as "KB", "MB", "GB", ...
enum class ByteCountStyle {
    file,
    memory,
};

// A byte count as people read it, in the wording every surface of the
// program uses:
//   - 0 is "Zero KB";
//   - below one kilobyte the exact count: "1 byte", "512 bytes", "1,023 bytes";
//   - otherwise the largest unit (KB, MB, GB, TB, PB, EB) that the count
//     reaches, with 0 decimals for KB, 1 for MB and 2 for GB and above,
//     rounded half away from zero, trailing zeros dropped: "8 GB",
//     "12.3 MB", "1.25 GB", "977 KB";
//   - a value that rounds up to a whole next unit is written in that unit
//     ("1 MB" for 999,999 bytes, not "1,000 KB");
//   - whole parts of four digits get a comma ("1,000 KB" in memory style);
//   - a negative count is its size with a leading "-".
// The decimal mark is always "." whatever the locale, like the rest of the
// program's English texts.
QString formatByteCount(qint64 bytes, ByteCountStyle style);

} // namespace tarnbolt::platform
