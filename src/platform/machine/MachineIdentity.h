#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// The identifier of this machine: the systemd machine ID, a text that stays
// the same across reboots and across installs of the program. It is read
// from a file, /etc/machine-id unless the instance was made with another
// path (tests point it at a file of their own).
class MachineIdentity {
public:
    static inline constexpr const char *kMachineIdFile = "/etc/machine-id";

    explicit MachineIdentity(QString path = QString::fromLatin1(kMachineIdFile));
    virtual ~MachineIdentity() = default;

    // The first line of the file without the white space around it; nothing
    // when the file is missing or unreadable or that line is empty. Read anew
    // at every call; safe on any thread.
    virtual std::optional<QString> machineId() const;

    const QString &path() const { return m_path; }

    static MachineIdentity &shared();
    static std::unique_ptr<MachineIdentity> makeDefault();

private:
    QString m_path;
};

} // namespace tarnbolt::platform
