#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// Free space on the volume that holds the user's home folder.
class DiskSpace {
public:
    // `folder`: any folder on the volume; the home folder unless given.
    explicit DiskSpace(QString folder = QString());
    virtual ~DiskSpace() = default;

    // Bytes this user can still write (the blocks free to unprivileged
    // users); nothing when the volume cannot be asked. Read anew each call.
    virtual std::optional<qint64> available() const;

    const QString &folder() const { return m_folder; }

    static DiskSpace &shared();
    static std::unique_ptr<DiskSpace> makeDefault();

private:
    QString m_folder;
};

// For tests: answers a set value.
class FakeDiskSpace final : public DiskSpace {
public:
    explicit FakeDiskSpace(std::optional<qint64> bytes)
        : bytes(bytes)
    {
    }
    std::optional<qint64> available() const override { return bytes; }

    std::optional<qint64> bytes;
};

} // namespace tarnbolt::platform
