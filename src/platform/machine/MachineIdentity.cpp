/*
 * Reads an identifier from the first line of a text file, opening the file again for each request.
 */
#include "platform/machine/MachineIdentity.h"

#include "util/Shared.h"

#include <QFile>

namespace tarnbolt::platform {

MachineIdentity::MachineIdentity(QString path)
    : m_path(std::move(path))
{
}

std::optional<QString> MachineIdentity::machineId() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // readLine keeps the line break, so trimming comes before the empty test: a blank first line
    // counts as no identifier.
    const QString id = QString::fromUtf8(file.readLine()).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

MachineIdentity &MachineIdentity::shared()
{
    return Shared<MachineIdentity>::get();
}

std::unique_ptr<MachineIdentity> MachineIdentity::makeDefault()
{
    return std::make_unique<MachineIdentity>();
}

} // namespace tarnbolt::platform
