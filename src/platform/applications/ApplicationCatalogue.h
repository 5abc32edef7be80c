#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// One installed application: an XDG desktop entry of type Application.
struct Application {
    QString id;             // the desktop id, "org.gnome.gedit.desktop", made from its path as the XDG rules say
    QString name;           // Name, in the user's language where the file has it
    QString icon;           // Icon: a theme icon name or an absolute file path; empty when absent
    QString exec;           // Exec, its string escapes undone (the Exec quoting still in place)
    QString tryExec;        // TryExec; empty when absent
    QString workingDirectory; // Path; empty when absent
    QString startupWMClass; // StartupWMClass, empty when absent
    QStringList mimeTypes;  // MimeType
    QString file;           // the .desktop file it was read from
    bool terminal = false;  // Terminal: runs inside a terminal emulator
    bool shown = true;      // not NoDisplay, and OnlyShowIn/NotShowIn let the current desktop show it

    bool operator==(const Application &) const = default;
};

// What became of a launch.
struct LaunchResult {
    bool started = false;
    QList<qint64> pids;  // one per process started (an entry taking one file at a time runs once per file)
    QString error;       // why nothing started; empty on success
};

// The applications installed on the desktop, found by desktop id, by a
// window's WM_CLASS or by a bundle identifier, and started without a shell.
class ApplicationCatalogue {
public:
    virtual ~ApplicationCatalogue() = default;

    // The entry with this desktop id; none for an id that is not installed,
    // whose TryExec program is missing, or that is no plain desktop id (one
    // holding "/" or "..", or not ending in ".desktop").
    virtual std::optional<Application> application(const QString &desktopId) = 0;

    // The entry of a window with this WM_CLASS (instance and class part):
    // the entry whose StartupWMClass is either part, else the one whose id
    // (without ".desktop", or its last dotted part) is either part; letter
    // case does not count.
    virtual std::optional<Application> applicationForWindow(const QString &instance, const QString &wmClass) = 0;

    // The applications a menu would list (not NoDisplay, shown on the current
    // desktop, TryExec present), by name.
    virtual QList<Application> installedApplications() = 0;

    // The desktop id of the application that opens this MIME type (a
    // "x-scheme-handler/<scheme>" for links): the user's default from the
    // mimeapps.list files, else the most preferred associated one; none when
    // nothing installed takes it.
    virtual std::optional<QString> defaultApplicationFor(const QString &mimeType) = 0;

    // Starts the application with `targets` (files as file: URLs, or other
    // URLs) put into its Exec line's field codes. No shell is involved.
    virtual LaunchResult launch(const QString &desktopId, const QList<QUrl> &targets = {}) = 0;

    // The installed application of a bundle identifier: the first installed
    // desktop id the identifier maps to; an identifier that is no bundle
    // identifier of the table but a desktop id stands for itself.
    std::optional<Application> applicationForIdentifier(const QString &identifier);

    // The application a running process belongs to: the entry of its
    // window's class (`windowClass`, as `applicationForWindow` finds it),
    // else the one a menu would list whose Exec or TryExec program is the
    // process's program file (`executable`), else the one whose program has
    // the name the process was started by (`arguments`' first, or the
    // program file's name). None when no entry answers.
    std::optional<Application> applicationForProcess(const QString &executable, const QStringList &arguments,
                                                     const QString &windowClass);

    static ApplicationCatalogue &shared();
    static std::unique_ptr<ApplicationCatalogue> makeDefault();
};

// Whether `id` is a plain desktop id: no folder parts, no "..", ends in ".desktop".
bool isPlainDesktopId(const QString &id);

// The application's icon through the icon theme (an absolute path is read
// as a file), else a generic application icon; never null.
QIcon applicationIcon(const Application &application);

// The bundle identifiers the program knows applications by, and the desktop
// ids of the packages that install their Linux counterparts. Identifiers
// with no Linux counterpart are listed with no desktop ids: they are never
// found.
struct BundleIdentifierRow {
    const char *identifier;
    QStringList desktopIds; // the most likely first
};
const QList<BundleIdentifierRow> &bundleIdentifierTable();
// The desktop ids a bundle identifier maps to; empty when the table has no such row.
QStringList desktopIdsForIdentifier(const QString &identifier);
// The identifier an application is known by: the table's bundle identifier
// whose desktop ids hold it, else the desktop id itself. Empty for an empty id.
QString identifierForDesktopId(const QString &desktopId);

// For tests: answers from `applications`, records launches.
class FakeApplicationCatalogue final : public ApplicationCatalogue {
public:
    std::optional<Application> application(const QString &desktopId) override;
    std::optional<Application> applicationForWindow(const QString &instance, const QString &wmClass) override;
    QList<Application> installedApplications() override;
    std::optional<QString> defaultApplicationFor(const QString &mimeType) override;
    LaunchResult launch(const QString &desktopId, const QList<QUrl> &targets = {}) override;

    struct Launch {
        QString desktopId;
        QList<QUrl> targets;
        bool operator==(const Launch &) const = default;
    };

    QList<Application> applications;
    QHash<QString, QString> defaults; // MIME type → desktop id
    QList<Launch> launches;           // every launch that started
    bool launchFails = false;
};

} // namespace tarnbolt::platform
