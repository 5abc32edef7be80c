/*
 * Pulls the capture time text and a made-by-a-camera flag out of a picture's EXIF block; a file
 * libexif cannot load gives the default, empty result.
 */
#include "platform/vision/PhotoMetadata.h"

#include <QFile>

#include <libexif/exif-data.h>

namespace tarnbolt::platform {

namespace {

// A tag that is absent and one holding only blanks both come back as nothing, so a blank make does
// not count as a camera.
std::optional<QString> tagText(ExifData *data, ExifIfd ifd, ExifTag tag)
{
    ExifEntry *entry = exif_content_get_entry(data->ifd[ifd], tag);
    if (!entry)
        return std::nullopt;
    char buffer[256] = {};
    exif_entry_get_value(entry, buffer, sizeof buffer);
    const QString text = QString::fromUtf8(buffer).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

PhotoMetadata PhotoMetadata::read(const QString &path)
{
    PhotoMetadata metadata;
    ExifData *data = exif_data_new_from_file(QFile::encodeName(path).constData());
    if (!data)
        return metadata;
    metadata.dateTimeOriginal = tagText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    metadata.fromCamera = tagText(data, EXIF_IFD_0, EXIF_TAG_MAKE).has_value()
        || tagText(data, EXIF_IFD_0, EXIF_TAG_MODEL).has_value();
    exif_data_unref(data);
    return metadata;
}

} // namespace tarnbolt::platform
