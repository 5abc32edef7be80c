/*
 * Works out the addresses, folders and commands the program uses, reading the environment anew at
 * each call. A variable that holds more than blanks wins; otherwise the stored setting (for the
 * base URL alone), a standard folder or a built-in constant is used. The file paths are built on
 * the folder functions, so overriding a folder moves the files in it too.
 */
#include "util/paths/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace tarnbolt::platform::AppPaths {

namespace {

QString fromEnvironment(const char *name)
{
    // An unset variable and one of blanks alone both come out empty, which the callers take as not
    // overridden.
    return qEnvironmentVariable(name).trimmed();
}

// QStandardPaths appends the application name only once QCoreApplication
// knows it; the folder name is fixed here so that it never depends on that.
QString standardFolder(QStandardPaths::StandardLocation location)
{
    return QDir(QStandardPaths::writableLocation(location)).filePath(QStringLiteral("Tarnbolt"));
}

} // namespace

QUrl baseUrl(const QString &stored)
{
    const QString overridden = fromEnvironment("TARNBOLT_BASE_URL");
    if (!overridden.isEmpty())
        return QUrl(overridden);
    if (!stored.trimmed().isEmpty())
        return QUrl(stored.trimmed());
    return QUrl(QString::fromLatin1(kDefaultBaseUrl));
}

QString dataDir()
{
    const QString overridden = fromEnvironment("TARNBOLT_DATA_DIR");
    return overridden.isEmpty() ? standardFolder(QStandardPaths::GenericDataLocation) : overridden;
}

QString dataFile(const QString &name)
{
    // `filePath` only joins the two: no file or folder is created, and an absolute `name` comes
    // back unchanged.
    return QDir(dataDir()).filePath(name);
}

QString configDir()
{
    const QString overridden = fromEnvironment("TARNBOLT_CONFIG_DIR");
    return overridden.isEmpty() ? standardFolder(QStandardPaths::GenericConfigLocation) : overridden;
}

QString settingsFile()
{
    return QDir(configDir()).filePath(QStringLiteral("settings.json"));
}

QString shell()
{
    const QString overridden = fromEnvironment("TARNBOLT_SHELL");
    return overridden.isEmpty() ? QString::fromLatin1(kDefaultShell) : overridden;
}

QUrl jokesUrl()
{
    const QString overridden = fromEnvironment("TARNBOLT_JOKES_URL");
    return QUrl(overridden.isEmpty() ? QString::fromLatin1(kDefaultJokesUrl) : overridden);
}

QString speechCommand()
{
    const QString overridden = fromEnvironment("TARNBOLT_SPEECH_COMMAND");
    return overridden.isEmpty() ? QString::fromLatin1(kDefaultSpeechCommand) : overridden;
}

} // namespace tarnbolt::platform::AppPaths
