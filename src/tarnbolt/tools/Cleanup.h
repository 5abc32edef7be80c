#pragma once

#include "util/time/Cancellation.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarnbolt {

class CommandExecutor;

// One thing a clean does to a category.
struct CleanStep {
    enum class Kind {
        moveToTrash, // every entry matching `patterns` goes to the Trash
        emptyTrash,  // the Trash's files and their info are deleted
    };
    Kind kind = Kind::moveToTrash;
    QStringList patterns; // path expressions: "~/" first, globs allowed

    bool operator==(const CleanStep &) const = default;
};

// One kind of clutter of the clean-up scan: where it lies, how it is
// cleaned, and what the scan found. Observable: each change of the size,
// the selection or the scanning flag is announced by `changed`.
class CleanupCategory final : public QObject {
    Q_OBJECT
public:
    CleanupCategory(QString name, QString icon, QColor iconColor, QStringList paths, QList<CleanStep> cleanSteps,
                    bool isDangerous, QObject *parent = nullptr);

    const QUuid id;            // new for every object
    const QString name;        // the shown name
    const QString icon;        // system symbol name
    const QColor iconColor;    // the icon's tint
    const QStringList paths;   // the measured path expressions
    const QList<CleanStep> cleanSteps;
    // A risky category is unselected once scanned and cleaned after all others.
    const bool isDangerous;

    bool hasCleanSteps() const { return !cleanSteps.isEmpty(); }

    qint64 sizeBytes() const { return m_sizeBytes; }
    void setSizeBytes(qint64 bytes);
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected);
    bool isScanning() const { return m_isScanning; }
    void setIsScanning(bool scanning);

Q_SIGNALS:
    void changed();

private:
    qint64 m_sizeBytes = 0;
    bool m_isSelected = true;
    bool m_isScanning = false;
};

using CleanupCategoryList = QList<std::shared_ptr<CleanupCategory>>;

// The folders the clean-up works in: the home that "~" stands for, the home
// Trash and the downloads folder.
struct CleanupPlaces {
    QString home;
    QString trash;
    QString downloads;

    // The desktop's own places; TARNBOLT_CLEANUP_HOME, when set, stands in
    // for the home (its Trash in ~/.local/share/Trash, downloads in ~/Downloads).
    static CleanupPlaces current();
    static inline const char *kHomeEnv = "TARNBOLT_CLEANUP_HOME";
    // The places of a home folder that is not the desktop's.
    static CleanupPlaces ofHome(const QString &home);
};

namespace Cleanup {

// The seven built-in categories, new objects every call: sizes 0, all
// selected, nothing scanning. Downloads has no clean steps.
CleanupCategoryList makeDefaultCategories(const CleanupPlaces &places);

// The shell line that measures one path expression in kilobytes: du's total
// of the expanded path, 0 when nothing matches. "~" is the given home. The
// `excluded` absolute paths (another category's) are left out of the total.
QString measureCommand(const QString &pathExpression, const QString &home, const QStringList &excluded = {});
// A path expression with a leading "~" replaced by the quoted home, for the shell.
QString shellPath(const QString &pathExpression, const QString &home);
// The kilobytes a measure command printed; 0 for a failed command or text
// that is not an integer.
qint64 kilobytesFrom(int exitCode, const QString &output);

// The category's size in bytes: the sum of its paths measured one after
// another, less the `excluded` paths. Stops early (with what it has) when
// `stop` is cancelled.
QCoro::Task<qint64> measure(CommandExecutor &executor, std::shared_ptr<CleanupCategory> category, QString home,
                            platform::CancellationToken stop, QStringList excluded = {});

// Each file belongs to one category only: the most specific one. For every
// category (given by its measured path expressions, in list order) the
// entries of the others that it must leave alone: those lying inside one of
// its own measured entries (the caches of "~/.cache" that the logs, shader,
// developer and browser categories measure), and an entry it measures as
// well as an earlier category does. The entries are absolute paths as they
// are on disk now. File-system work: callers run it off the main thread.
QList<QStringList> ownedByOthers(const QList<QStringList> &pathsOfEach, const QString &home);
QList<QStringList> pathsOf(const CleanupCategoryList &categories);

// The disk space an entry takes, as du counts it: the allocated blocks of
// the entry and everything below it, links never followed, a file with
// several names counted once. 0 for an entry that does not exist.
qint64 diskUsage(const QString &path);

// The entries a path expression names: "~" expanded, each globbed component
// matched in its folder (hidden names too). Symbolic links are never
// followed: a link can be a match itself but is never descended into.
QStringList expand(const QString &pathExpression, const QString &home);

// What one category's clean did.
struct CleanOutcome {
    QStringList failed;    // the paths that could not be moved or deleted
    qint64 movedBytes = 0; // the disk space of what went into the Trash
};

// The disk space the Trash's items and their info files take.
qint64 trashHeld(const CleanupPlaces &places);

// Runs the clean steps, synchronously (callers run it off the main thread).
// An entry in `leave` (another category's), or inside one, stays where it
// is; a folder holding one is cleaned around it, its other entries moved.
CleanOutcome runCleanSteps(const QList<CleanStep> &steps, const CleanupPlaces &places, const QStringList &leave = {});

} // namespace Cleanup

} // namespace tarnbolt
