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

QString XdgAutostartLoginItem::execArgument(const QString &argument)
{
    // First the Exec key's own quoting: the argument goes in double quotes (it may hold
    // spaces and other reserved characters), where " ` $ and \ take a backslash, and a
    // percent sign is doubled so that it never reads as a field code like %d or %f.
    QString quoted;
    quoted.reserve(argument.size() + 8);
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    // Then the escapes every string value takes (so a literal backslash ends as four
    // and a dollar sign as \\$).
    return stringValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

QString XdgAutostartLoginItem::stringValue(const QString &text)
{
    // A backslash is doubled, and line breaks and tabs are written as \n \t \r so
    // the value stays on its line; a leading space as \s, which a reader would trim.
    QString value;
    value.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'\\')
            value += QLatin1String("\\\\");
        else if (c == u'\n')
            value += QLatin1String("\\n");
        else if (c == u'\t')
            value += QLatin1String("\\t");
        else if (c == u'\r')
            value += QLatin1String("\\r");
        else if (c == u' ' && value.isEmpty())
            value += QLatin1String("\\s");
        else
            value += c;
    }
    return value;
}

bool XdgAutostartLoginItem::registerItem()
{
    QString executable = m_executable;
    if (executable.isEmpty())
        executable = QCoreApplication::applicationFilePath();
    // TryExec: once the program is gone (the package purged), the session
    // skips the entry instead of failing to start a missing program at
    // every login.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Tarnbolt\n"
                                         "Exec=%1\n"
                                         "TryExec=%2\n"
                                         "Icon=tarnbolt\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execArgument(executable), stringValue(executable));
    return DataFile::writeBytes(entryPath(), entry.toUtf8(), DataFile::Access::Shared);
}

bool XdgAutostartLoginItem::unregisterItem()
{
    QFile entry(entryPath());
    return !entry.exists() || entry.remove();
}

} // namespace tarnbolt::platform
