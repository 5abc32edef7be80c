#include "platform/loginitem/LoginItem.h"

#include "util/Shared.h"
#include "util/datafiles/DataFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace tarnbolt::platform {

LoginItem &LoginItem::shared()
{
    return Shared<LoginItem>::get();
}

std::unique_ptr<LoginItem> LoginItem::makeDefault()
{
    return std::make_unique<XdgAutostartLoginItem>();
}

XdgAutostartLoginItem::XdgAutostartLoginItem(QString folder, QString executable)
    : m_folder(std::move(folder))
    , m_executable(std::move(executable))
{
}

QString XdgAutostartLoginItem::defaultFolder()
{
    const QString overridden = qEnvironmentVariable("TARNBOLT_AUTOSTART_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart"));
}

QString XdgAutostartLoginItem::entryPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("tarnbolt.desktop"));
}

LoginItem::Status XdgAutostartLoginItem::status() const
{
    QFile entry(entryPath());
    if (!entry.exists())
        return Status::notRegistered;
    if (!entry.open(QIODevice::ReadOnly))
        return Status::notFound;
    // An entry the user switched off in the desktop's settings stays on disk, hidden.
    const QByteArray content = entry.readAll();
    if (content.contains("\nHidden=true") || content.contains("\nX-GNOME-Autostart-enabled=false"))
        return Status::notRegistered;
    return Status::enabled;
}

bool XdgAutostartLoginItem::registerItem()
{
    QString executable = m_executable;
    if (executable.isEmpty())
        executable = QCoreApplication::applicationFilePath();
    // Exec keys quote arguments with double quotes, and escape \ " ` $ inside them.
    QString quoted = executable;
    for (const char *special : {"\\", "\"", "`", "$"})
        quoted.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Tarnbolt\n"
                                         "Exec=\"%1\"\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quoted);
    return DataFile::writeBytes(entryPath(), entry.toUtf8(), DataFile::Access::Shared);
}

bool XdgAutostartLoginItem::unregisterItem()
{
    QFile entry(entryPath());
    return !entry.exists() || entry.remove();
}

} // namespace tarnbolt::platform
