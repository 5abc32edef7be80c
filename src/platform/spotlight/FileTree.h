#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarnbolt::platform::FileTree {

// What an item of the file system is, as its own entry says (a symbolic link
// is a link, whatever it points at).
enum class Kind : std::uint8_t { directory, regular, symlink, other };

// The attributes of one item itself (a symbolic link is not followed).
struct Attributes {
    Kind kind = Kind::other;
    std::optional<qint64> size;         // byte count; none for folders
    std::optional<QDateTime> modified;  // content modification time
    std::optional<QDateTime> created;   // birth time where the file system keeps one, else `modified`
};

std::optional<Attributes> attributes(const QString &path);
std::optional<Attributes> attributes(const QByteArray &encodedPath);

// One item met by `walk`. The views point into the walker's buffers and are
// valid only during the visit.
struct Entry {
    QByteArrayView path; // the whole path, in the file system's own bytes
    QByteArrayView name; // its last component
    Kind kind;
    int depth;           // 1 for the items directly inside the root
    int folderFd = -1;   // the open folder that holds the item, for *at() calls
                         // on `name`; -1 when the walk keeps none open (deep down)
};

enum class Step {
    descend,         // go on, into this folder when it is one
    skipDescendants, // go on, but not into this folder
    stop,            // end the walk
};

struct WalkOptions {
    bool skipHidden = false;          // pass over names that begin with "."
    bool skipPackageContents = false; // visit packages (bundles) but not what they hold
};

// Visits every item below `root` depth first, a folder before what it holds.
// The root itself is not visited; a root that is a symbolic link to a folder
// is entered. Below the root no symbolic link is followed, and a folder that
// is reached a second time (through a bind mount) is not entered again, so
// the walk always ends. Folders that cannot be read are passed over.
// Answers false when the root cannot be opened as a folder.
bool walk(const QString &root, const WalkOptions &options, const std::function<Step(const Entry &)> &visit);

// The same walk on `threads` threads at once (0: one per core), the calling
// thread among them. Each item is visited once, by any of the threads, with
// `worker` (0 to threads - 1) telling which, so that a visitor can keep a
// state per thread; `visit` is called from several threads at a time. A
// folder is still visited before what it holds, and within a folder the
// files come first, then the folders, most recently changed first; beyond
// that the order is not fixed. A thread that runs out of work takes half of
// the items another thread has yet to visit in one of its folders, so a
// folder of a few large files is shared too. Memory stays bounded by the
// depth of the tree, at most a few hundred folders are held open at a time,
// and `Step::stop` from any thread ends the walk on every thread.
bool parallelWalk(const QString &root, const WalkOptions &options, int threads,
                  const std::function<Step(const Entry &, int worker)> &visit);

// The root as the walk writes it at the front of every path: absolute, with
// no trailing separator (except for "/" itself).
QByteArray encodedRoot(const QString &root);

// The names in one folder (not recursive, hidden names included, "." and ".."
// left out), or the system's description of why the folder cannot be read.
struct Listing {
    QStringList names;
    std::optional<QString> error;
};
Listing list(const QString &folder);

// A folder that the desktop shows as one file (an application bundle and the like).
bool isPackage(QByteArrayView name);

} // namespace tarnbolt::platform::FileTree
