#pragma once

#include <QString>
#include <QStringList>

namespace tarnbolt::platform {

// The user's home Trash in the freedesktop.org layout: `files/` holds the
// trashed items, `info/` one "<name>.trashinfo" per item with its original
// path and deletion date. Items are moved in with a rename, so only items on
// the same file system as the Trash can go there.
//
// Symbolic links are never followed: a link is moved or deleted as the link
// itself, and emptying deletes what lies inside the Trash folders only.
// Synchronous file work; callers run it off the main thread when it may be long.
class Trash {
public:
    // The Trash folder of the desktop's home: $XDG_DATA_HOME/Trash, else
    // ~/.local/share/Trash.
    static QString homeTrashPath();

    // A Trash at `path` (created on first use).
    explicit Trash(QString path = homeTrashPath());

    const QString &path() const { return m_path; }
    QString filesPath() const;
    QString infoPath() const;

    // Moves the file, folder or link at `absolutePath` into the Trash under a
    // free name, writing its info file first. False (and nothing moved) when
    // it does not exist, lies inside the Trash itself, or cannot be moved.
    bool moveToTrash(const QString &absolutePath) const;

    // Deletes everything in `files/` and `info/` (the folders stay). Returns
    // the paths that could not be deleted.
    QStringList empty() const;

private:
    QString m_path;
};

// Deletes the entry at `path` without following links: a link or file is
// unlinked, a folder is emptied depth first and removed. Returns the paths
// that could not be deleted.
QStringList removeWithoutFollowing(const QString &path);

} // namespace tarnbolt::platform
