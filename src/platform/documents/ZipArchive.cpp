/*
 * Finds the central directory of a ZIP archive once, on construction, and then looks up and
 * unpacks single entries from the bytes it holds. The constructor scans backwards for the end
 * record and stores the directory's offset and entry count; entry() walks the directory from
 * there, follows the match to its local header, and copies the data or inflates them with zlib.
 * Offsets and lengths come from the archive itself, so Reader::has must confirm a range before it
 * is read.
 */
#include "platform/documents/ZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace tarnbolt::platform {

namespace {

// Signatures as little-endian numbers: 0x04034b50 stands in the file as the bytes 50 4B 03 04.
constexpr quint32 kEndOfDirectory = 0x06054b50;
constexpr quint32 kDirectoryEntry = 0x02014b50;
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr qint64 kEndRecordSize = 22;
constexpr qint64 kDirectoryEntrySize = 46;
constexpr qint64 kLocalHeaderSize = 30;

// Little-endian fields, read only where the data reach.
struct Reader {
    const QByteArray &data;
    // Compares by subtraction, so a large offset plus length cannot overflow: with 100 bytes,
    // offset 90 and length 20, 20 <= 10 fails.
    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= data.size() && length <= data.size() - offset;
    }
    // Does no check of its own; the caller must know that the bytes exist.
    quint32 u16(qint64 offset) const
    {
        const auto *p = reinterpret_cast<const uchar *>(data.constData()) + offset;
        return quint32(p[0]) | quint32(p[1]) << 8;
    }
    quint32 u32(qint64 offset) const { return u16(offset) | u16(offset + 2) << 16; }
};

std::optional<QByteArray> inflateRaw(const char *input, qint64 inputSize, qint64 expectedSize)
{
    if (expectedSize > ZipArchive::kMaxEntrySize || inputSize > std::numeric_limits<uInt>::max())
        return std::nullopt;
    z_stream stream{};
    // Negative window bits select raw deflate data, as ZIP entries carry no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    QByteArray output;
    // At least one byte, so that inflate has somewhere to write even for an empty entry.
    output.resize(qsizetype(std::max<qint64>(expectedSize, 1)));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input));
    stream.avail_in = uInt(inputSize);
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    int status = Z_OK;
    while (status == Z_OK) {
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_OK && stream.avail_out == 0) {
            // The directory understated the size; grow, but never past the cap.
            const qint64 done = qint64(stream.total_out);
            const qint64 grown = std::min<qint64>(done * 2, ZipArchive::kMaxEntrySize);
            // At the cap nothing can be added, and the entry is refused.
            if (grown <= done) {
                status = Z_MEM_ERROR;
                break;
            }
            output.resize(qsizetype(grown));
            // resize may have moved the buffer, so the pointer is taken anew.
            stream.next_out = reinterpret_cast<Bytef *>(output.data()) + done;
            stream.avail_out = uInt(grown - done);
        } else if (status == Z_OK && stream.avail_in == 0) {
            status = Z_DATA_ERROR; // the stream ends before its end mark
        }
    }
    const qint64 produced = qint64(stream.total_out);
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    output.resize(qsizetype(produced));
    return output;
}

} // namespace

ZipArchive::ZipArchive(QByteArray data)
    : m_data(std::move(data))
{
    const Reader in{m_data};
    // The end record sits in the last 22 bytes plus a comment of up to 64 KiB.
    const qint64 lowest = std::max<qint64>(0, m_data.size() - kEndRecordSize - 0xffff);
    // Data shorter than 22 bytes never enter the loop and leave the archive invalid. Starting 22
    // bytes before the end keeps the fixed fields read below within the data.
    for (qint64 at = m_data.size() - kEndRecordSize; at >= lowest; --at) {
        if (in.u32(at) != kEndOfDirectory)
            continue;
        const qint64 offset = in.u32(at + 16);
        const int entries = int(in.u16(at + 10));
        const bool directoryFound = in.has(offset, 4) && in.u32(offset) == kDirectoryEntry;
        if (entries > 0 && !directoryFound)
            continue; // four bytes of some entry's data that look like an end record
        m_directory = offset;
        m_entries = entries;
        return;
    }
}

std::optional<QByteArray> ZipArchive::entry(const QString &name) const
{
    if (!isValid())
        return std::nullopt;
    const Reader in{m_data};
    const QByteArray wanted = name.toUtf8();
    qint64 at = m_directory;
    for (int i = 0; i < m_entries; ++i) {
        if (!in.has(at, kDirectoryEntrySize) || in.u32(at) != kDirectoryEntry)
            return std::nullopt;
        const quint32 method = in.u16(at + 10);
        const quint32 flags = in.u16(at + 8);
        const qint64 packedSize = in.u32(at + 20);
        const qint64 size = in.u32(at + 24);
        const qint64 nameLength = in.u16(at + 28);
        const qint64 extraLength = in.u16(at + 30);
        const qint64 commentLength = in.u16(at + 32);
        const qint64 localOffset = in.u32(at + 42);
        if (!in.has(at + kDirectoryEntrySize, nameLength))
            return std::nullopt;
        const QByteArray entryName = m_data.mid(qsizetype(at + kDirectoryEntrySize), qsizetype(nameLength));
        // Advanced before the name is compared, so a mismatch goes on with the next record; the
        // check at the top of the loop catches lengths that lead past the end.
        at += kDirectoryEntrySize + nameLength + extraLength + commentLength;
        if (entryName != wanted)
            continue;

        if (flags & 0x1) // encrypted
            return std::nullopt;
        if (!in.has(localOffset, kLocalHeaderSize) || in.u32(localOffset) != kLocalHeader)
            return std::nullopt;
        // The name and extra field are measured from the local header, since its extra field may
        // differ in length from the directory's. The sizes come from the directory because a local
        // header may leave them zero.
        const qint64 dataOffset =
            localOffset + kLocalHeaderSize + in.u16(localOffset + 26) + in.u16(localOffset + 28);
        if (!in.has(dataOffset, packedSize))
            return std::nullopt;
        const char *packed = m_data.constData() + dataOffset;
        if (method == 0) {
            if (packedSize > kMaxEntrySize)
                return std::nullopt;
            return QByteArray(packed, qsizetype(packedSize));
        }
        if (method == 8)
            return inflateRaw(packed, packedSize, size);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tarnbolt::platform
