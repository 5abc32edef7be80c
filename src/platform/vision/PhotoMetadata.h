#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarnbolt::platform {

// What a photo file's EXIF data says (read with libexif).
struct PhotoMetadata {
    // The capture date-time text ("2023:07:14 18:30:05"), when present.
    std::optional<QString> dateTimeOriginal;
    // Whether a camera wrote it: its make or model is present.
    bool fromCamera = false;

    static PhotoMetadata read(const QString &path);
};

} // namespace tarnbolt::platform
