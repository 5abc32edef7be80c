#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnbolt::platform {

// One installed desktop entry (an XDG .desktop file of type Application).
struct DesktopEntry {
    QString id;             // "org.gnome.gedit.desktop", made from its path as the XDG rules say
    QString name;           // Name, in the user's language where the file has it
    QString startupWMClass; // StartupWMClass, empty when absent
};

// The installed desktop entries of the XDG application folders, looked up
// by a window's WM_CLASS.
class DesktopEntries {
public:
    // `folders`: the "applications" folders, the most important first; by
    // default those of $XDG_DATA_HOME and $XDG_DATA_DIRS.
    explicit DesktopEntries(QStringList folders = {}, QString locale = {});

    // The entry of a window with this WM_CLASS (instance and class part):
    // the entry whose StartupWMClass is either part, else the one whose id
    // (without ".desktop", or its last dotted part) is either part; letter
    // case does not count. Reads the folders again when nothing matches and
    // the last reading is older than a few seconds.
    std::optional<DesktopEntry> find(const QString &instance, const QString &wmClass);

    // Reads one .desktop file; none when it is no visible application entry.
    static std::optional<DesktopEntry> parse(const QString &path, const QString &id, const QString &locale);

private:
    void load();
    std::optional<DesktopEntry> match(const QString &instance, const QString &wmClass) const;

    QStringList m_folders;
    QString m_locale;
    QList<DesktopEntry> m_entries;
    QDateTime m_loaded;
};

} // namespace tarnbolt::platform
