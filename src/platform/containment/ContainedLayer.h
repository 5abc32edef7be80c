#pragma once

#include "platform/containment/Containment.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

// What a contained run wrote, read from its upper layers, and applying it to
// the real files with an exact undo.
//
// Reading an upper layer (the kernel's overlay and fuse-overlayfs write the
// same kinds of entries):
//  - a whiteout (a character device 0/0, or a ".wh.<name>" file) deletes
//    the real entry of that name;
//  - a folder marked opaque (the xattr user.overlay.opaque, trusted.overlay.
//    opaque or user.fuseoverlayfs.opaque, or a ".wh..wh..opq" file in it)
//    replaces the real folder with what it holds;
//  - a folder that is a real folder too merges: only its entries count;
//  - any other entry is new where no real entry has its name, and otherwise
//    overwrites the real one; a file whose bytes, mode and kind are the
//    real file's is only touched (a copy-up for its times or an open for
//    writing that wrote nothing). The overlay copies a file up whole even
//    when the command changed a byte of it.
// A real entry deleted and a new one of the same kind, size, mode and
// modification time (a folder: the same names, sizes and times inside) read
// as one move: without redirect_dir (which an unprivileged overlay may not
// use) the overlay copies a renamed folder up whole, and applying it as a
// rename gives the user back the very files.
//
// A file with other names (hard links) is overwritten through its own inode,
// so that every name sees the new bytes; its old bytes are copied aside.
// Extended attributes count as content: a change to them alone is applied.
//
// Applying keeps aside every real entry it deletes or replaces in the undo
// store (the data folder's "undo/<set>"), moved there by a rename (copied
// byte for byte, mode and times kept, where it lies on another file system),
// and writes a record of what it did; `restoreUndoSet(set)` puts every kept
// entry back, removes what applying added and moves moved entries back, in
// reverse order. A real entry whose status changed after the run began (the
// user or another program changed it meanwhile) is a conflict: it is not
// touched, and what the command wrote for it is dropped.
//
// Synchronous file work; callers run it off the main thread. Links are never
// followed. Never throws.
namespace tarnbolt::platform::ContainedLayer {

struct Entry {
    enum class Kind {
        created,  // a new file, link or folder (a folder with everything in it)
        changed,  // overwrites a real entry (or replaces it with another kind)
        replaced, // a real folder replaced whole by an opaque one
        deleted,  // a real entry deleted
        moved,    // a real entry moved to a new name (`from` → `path`)
        touched,  // a real file's times changed, its bytes and mode not
    };
    Kind kind = Kind::created;
    QString path;  // the real path it applies to
    QString upper; // the entry in the upper layer; empty for deleted and moved
    QString from;  // moved: the real path it came from
    bool folder = false;
    qint64 files = 1; // the files it holds or held: a folder's count, else 1
    bool conflict = false; // the real entry changed after the run began
    bool crossesPlaces = false; // moved: out of the place it was in (the home into /tmp, say)
    bool becomesFile = false;   // changed: a real folder replaced by a file or link

    // Whether it changes or deletes something that exists. A move to a new
    // name in the same place loses nothing (applying it keeps the way back)
    // and does not count; one into another place (a scratch place) does.
    bool touchesExisting() const
    {
        if (kind == Kind::moved)
            return crossesPlaces;
        return kind != Kind::created && kind != Kind::touched;
    }
};

struct Reading {
    QList<Entry> entries;
    bool changesExisting() const;
    bool empty() const { return entries.isEmpty(); }
};

Reading read(const ContainedRun &run);

// The card's effects: one line per kind ("Deletes 3 files in ~/victim",
// "Overwrites ~/victim/a", "Moves ~/a to ~/b", "Creates 2 files in ~/out"),
// then the first `maxPaths` paths that change or delete something, each
// marked ("Deletes ~/victim/a"), then "and N more", then the conflicts.
// Paths in the home folder are written with ~.
QStringList describe(const Reading &reading, const QString &home, int maxPaths = 10);

struct Applied {
    QString undoSet;     // the undo store's set: give it to `restoreUndoSet`; empty when nothing was kept or done
    QStringList conflicts; // real paths left alone because they changed meanwhile
    QStringList failures;  // what could not be applied, with the reason
};

// Applies the reading to the real files (the conflicts left alone), then
// discards the run's scratch. What a run allowed outside left running goes
// on from then on with the real files (what it writes lands there, after
// the undo set was sealed: an undo leaves it as it is).
Applied apply(const ContainedRun &run, const Reading &reading);

// Deletes the run's scratch folder (its upper and work folders), and ends
// what a run allowed outside left running.
void discard(const ContainedRun &run);

// The undo store: "undo" in the data folder.
QString undoStoreRoot();
// Puts back what applying the set changed, byte for byte, then deletes the
// set. Returns the paths that could not be restored (empty: all of it).
// An entry whose path changed after the set was sealed (the user's own work
// since) is left as it is and listed in `conflicts`; what was kept of it
// stays in the store, and so does the set.
QStringList restoreUndoSet(const QString &undoSet, QStringList *conflicts = nullptr);
// Keeps copies of real entries before a command runs plain (where it cannot
// run contained): each existing path is copied whole into a new set (until
// `maxBytes` in all; the rest go to `notKept`), each missing one is recorded
// as absent, so that restoring removes what the command made there. Returns
// the set, empty when no path was given. Seal it once the command ended.
QString keepCopies(const QStringList &paths, qint64 maxBytes, QStringList *notKept = nullptr);
// The state a real path is in now: a digest of its entries' kinds, inodes,
// sizes and times (a folder's whole tree), which any change to it changes;
// empty when the path does not exist.
QString stateOf(const QString &path);
// A real path as the user is shown it: under `home` with a leading ~.
QString shownPath(const QString &path, const QString &home);
// Records the state each path of the set is in now; restoring leaves alone
// whatever changed after it. `apply` seals its set itself.
void sealUndoSet(const QString &undoSet);
// Deletes the set without putting anything back: its undo is another's.
void forgetUndoSet(const QString &undoSet);
// Deletes the sets last written more than `maxAge` ago: an undo lives only
// as long as the session that made it, so an old set's files are kept for
// nothing (a week gives room to fetch one by hand). Returns how many went.
int pruneUndoStore(std::chrono::seconds maxAge);

} // namespace tarnbolt::platform::ContainedLayer
