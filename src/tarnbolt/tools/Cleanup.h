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
// of the expanded path, 0 when nothing matches. "~" is the given home.
QString measureCommand(const QString &pathExpression, const QString &home);
// A path expression with a leading "~" replaced by the quoted home, for the shell.
QString shellPath(const QString &pathExpression, const QString &home);
// The kilobytes a measure command printed; 0 for a failed command or text
// that is not an integer.
qint64 kilobytesFrom(int exitCode, const QString &output);

// The category's size in bytes: the sum of its paths measured one after
// another. Stops early (with what it has) when `stop` is cancelled.
QCoro::Task<qint64> measure(CommandExecutor &executor, std::shared_ptr<CleanupCategory> category, QString home,
                            platform::CancellationToken stop);

// The entries a path expression names: "~" expanded, each globbed component
// matched in its folder (hidden names too). Symbolic links are never
// followed: a link can be a match itself but is never descended into.
QStringList expand(const QString &pathExpression, const QString &home);

// Runs the clean steps, synchronously (callers run it off the main thread).
// Returns the paths that could not be moved or deleted.
QStringList runCleanSteps(const QList<CleanStep> &steps, const CleanupPlaces &places);

} // namespace Cleanup

} // namespace tarnbolt
