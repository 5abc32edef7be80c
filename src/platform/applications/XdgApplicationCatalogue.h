#pragma once

#include "platform/applications/ApplicationCatalogue.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarnbolt::platform {

// Where the XDG rules look for desktop entries and default applications.
struct XdgFolders {
    // The data folders, the most important first ($XDG_DATA_HOME, then
    // $XDG_DATA_DIRS); desktop entries live in their "applications" folders.
    QStringList dataFolders;
    // The configuration folders, the most important first ($XDG_CONFIG_HOME,
    // then $XDG_CONFIG_DIRS), for the users' mimeapps.list.
    QStringList configFolders;
    // $XDG_CURRENT_DESKTOP's names ("GNOME", "XFCE").
    QStringList currentDesktops;
    // LC_ALL, else LC_MESSAGES, else LANG ("de_DE.UTF-8").
    QString locale;

    // What the environment says now, with the XDG defaults where it is silent.
    static XdgFolders fromEnvironment();
};

// The catalogue of the XDG desktop entries under the data folders, with the
// defaults of the mimeapps.list files (the Association between MIME types
// and applications rules). Reads the folders on first use and again when a
// look-up misses and the last reading is older than a few seconds.
class XdgApplicationCatalogue final : public ApplicationCatalogue {
public:
    explicit XdgApplicationCatalogue(XdgFolders folders = XdgFolders::fromEnvironment());
    // Only the given "applications" folders, most important first, no mimeapps.list files.
    explicit XdgApplicationCatalogue(const QStringList &applicationFolders, const QString &locale = {});

    std::optional<Application> application(const QString &desktopId) override;
    std::optional<Application> applicationForWindow(const QString &instance, const QString &wmClass) override;
    QList<Application> installedApplications() override;
    std::optional<QString> defaultApplicationFor(const QString &mimeType) override;
    LaunchResult launch(const QString &desktopId, const QList<QUrl> &targets = {}) override;

    // Reads the folders again now.
    void reload();

private:
    // One mimeapps.list: its three groups, MIME type → desktop ids in order.
    struct MimeAppsFile {
        QHash<QString, QStringList> defaults, added, removed;
    };
    static std::optional<MimeAppsFile> readMimeApps(const QString &path);

    void loadIfStale();
    bool isRunnable(const Application &application) const;
    std::optional<Application> matchWindow(const QString &instance, const QString &wmClass) const;
    const Application *installed(const QString &desktopId) const;

    QStringList m_applicationFolders;
    QStringList m_mimeAppsFolders;
    XdgFolders m_folders;
    QList<Application> m_entries;       // in order of precedence
    QHash<QString, qsizetype> m_byId;    // desktop id → index into m_entries
    QList<MimeAppsFile> m_mimeApps;      // most important first
    QDateTime m_loaded;
};

} // namespace tarnbolt::platform
