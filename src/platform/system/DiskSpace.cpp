/*
 * Asks the volume that holds a folder for its free bytes, and answers nothing when the volume is
 * invalid or not ready.
 */
#include "platform/system/DiskSpace.h"

#include "util/Shared.h"

#include <QDir>
#include <QStorageInfo>

namespace tarnbolt::platform {

DiskSpace::DiskSpace(QString folder)
    : m_folder(folder.isEmpty() ? QDir::homePath() : std::move(folder))
{
}

std::optional<qint64> DiskSpace::available() const
{
    const QStorageInfo volume(m_folder);
    if (!volume.isValid() || !volume.isReady())
        return std::nullopt;
    // QStorageInfo answers -1 when it has no figure, which must not pass as a byte count.
    const qint64 bytes = volume.bytesAvailable();
    if (bytes < 0)
        return std::nullopt;
    return bytes;
}

DiskSpace &DiskSpace::shared()
{
    return Shared<DiskSpace>::get();
}

std::unique_ptr<DiskSpace> DiskSpace::makeDefault()
{
    return std::make_unique<DiskSpace>();
}

} // namespace tarnbolt::platform
