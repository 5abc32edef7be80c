#pragma once

#include <QDir>
#include <QProcessEnvironment>
#include <QString>

namespace tarnbolt::test {

// The environment of the program started for real by a test: its settings,
// data, instance socket and lock, and login item under `home`, and the
// backend at `baseUrl` (by default an address where nothing answers).
inline QProcessEnvironment programEnvironment(const QString &home,
                                              const QString &baseUrl = QStringLiteral("http://127.0.0.1:9"))
{
    const QDir folder(home);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNBOLT_CONFIG_DIR"), folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("TARNBOLT_DATA_DIR"), folder.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    environment.insert(QStringLiteral("TARNBOLT_AUTOSTART_DIR"), folder.filePath(QStringLiteral("autostart")));
    environment.insert(QStringLiteral("TARNBOLT_BASE_URL"), baseUrl);
    return environment;
}

} // namespace tarnbolt::test
