#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnbolt::platform {

// Reads single entries of a ZIP archive held in memory (stored or deflated
// entries; no ZIP64, no encryption). Word-processing documents are such archives.
class ZipArchive {
public:
    // An entry unpacks to at most this many bytes; a larger one is refused, so
    // that a small archive cannot fill the memory.
    static constexpr qint64 kMaxEntrySize = 256LL * 1024 * 1024;

    explicit ZipArchive(QByteArray data);

    // Whether the data look like an archive with a readable directory.
    bool isValid() const { return m_directory >= 0; }

    // The unpacked entry named `name` ("word/document.xml"); nothing when the
    // archive has no such entry or it cannot be unpacked.
    std::optional<QByteArray> entry(const QString &name) const;

private:
    QByteArray m_data;
    qint64 m_directory = -1; // offset of the central directory
    int m_entries = 0;
};

} // namespace tarnbolt::platform
