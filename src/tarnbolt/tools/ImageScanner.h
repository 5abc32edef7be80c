#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "tarnbolt/tools/UndoRecord.h"

#include "util/time/Cancellation.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt {

namespace platform {
class ImageClassifier;
}

// What the classifier made of one picture.
struct ImageClassification {
    QString path;     // the file's absolute path
    QString filename; // its last path component
    QString topLabel; // the first precise label, or "other"
    float confidence = 0;
    QStringList nameLabels; // 0 to 2 labels that may name the file
    // The file as it was read for the classification (-1: not known): a
    // picture that differs from it when its move comes is left alone.
    qint64 size = -1;
    qint64 modifiedMs = -1; // last modification, ms since the epoch

    bool operator==(const ImageClassification &) const = default;
};

// Classifies the pictures of one folder on the device, and renames them by
// what they show or sorts them into subject folders: first a plan that moves
// nothing (for the user's OK), then the plan carried out, with the way back
// of every file.
class ImageScanner {
public:
    // What a scan gives: the classifications, or the failure's text. A
    // stopped scan holds the pictures handled before the stop.
    struct Scan {
        QList<ImageClassification> classifications;
        std::optional<QString> error;
        bool stopped = false; // the stop came before every picture was handled
        int handled = 0;      // pictures classified before the end
        int total = 0;        // pictures in the folder
    };
    struct Move {
        QString from;
        QString to;
    };
    // What renaming or organising gives: the summary and the undo (a shell
    // line, and the moves and folders `restoreOf` takes back; none when
    // nothing moved), or, for organising, the failure's text (with the undo
    // of what moved before it).
    struct Outcome {
        QString summary;
        std::optional<QString> undo;
        std::optional<QString> error;
        QStringList movedNames;   // "old → new" of each file moved, in order
        QStringList skippedNames; // "name: why" of each picture left alone because it changed since the scan
        QList<Move> moves;         // what moved, in order
        QStringList createdFolders; // the subject folders organising made
    };
    // One picture's planned move: where it goes, and the file as it was read.
    struct PlannedMove {
        QString from;
        QString to;
        QString subject; // organising: the subject folder's name
        qint64 size = -1;
        qint64 modifiedMs = -1;
    };
    // What a picture step does with each picture once it is classified.
    enum class Action { list, rename, organise };
    // What a picture step's arguments ask for: a step that asks for both
    // only renames.
    static Action actionFor(bool organize, bool rename)
    {
        return rename ? Action::rename : organize ? Action::organise : Action::list;
    }
    // Told after each picture: how many are handled of how many. On the
    // caller's thread.
    using Progress = std::function<void(int handled, int total)>;

    // `classifier` is the shared one (asked for at each scan) when null. Pictures are classified on a
    // pool of about one worker per core.
    explicit ImageScanner(const platform::ImageClassifier *classifier = nullptr);

    // Classifier label -> subject folder.
    static const QHash<QString, QString> &categoryMapping();
    // The lower-case extensions of picture files.
    static const QSet<QString> &imageExtensions();

    // Classifies the pictures directly in the folder at `path` ("~" allowed),
    // in file-name order. Fails on a missing folder, a path that is no
    // readable folder, or a folder without pictures. `stop` is checked
    // between pictures: once it is cancelled no further picture is taken,
    // the pictures already being classified are waited for (at most one
    // picture's time), and the scan ends as stopped.
    QCoro::Task<Scan> scanDirectory(QString path, platform::CancellationToken stop = {},
                                    Progress progress = {}) const;
    class Mover;
    // Classifies the folder's pictures as `scanDirectory` does and plans
    // the renames or moves of `action` without changing anything: the plan
    // is shown to the user and carried out by `apply` only after the OK.
    // `plan` is none for `list`, and when the scan fails or is stopped.
    struct Planned;
    QCoro::Task<Planned> scanAndPlan(QString path, Action action, platform::CancellationToken stop = {},
                                     Progress progress = {}) const;
    // Carries out a plan, one picture at a time in its order, each off the
    // caller's thread. `stop` is checked between pictures: after it nothing
    // more moves, and the outcome holds the undo of what did. A picture
    // changed or gone since the scan, or whose new name has been taken
    // meanwhile, is left alone and listed; nothing is ever overwritten.
    // `progress` is told after each picture.
    struct Applied;
    QCoro::Task<Applied> apply(Mover plan, platform::CancellationToken stop = {}, Progress progress = {}) const;
    // `scanAndPlan` then `apply` without asking anyone: for measurements and
    // tests of the classifier. `outcome` is left empty for `list` and when
    // the scan fails or is stopped.
    struct Run;
    QCoro::Task<Run> scanAndApply(QString path, Action action, platform::CancellationToken stop = {},
                                  Progress progress = {}) const;
    // One picture, synchronously; none when it cannot be read.
    std::optional<ImageClassification> classifyImage(const QString &path) const;

    // The labels that may name a file, from precise (label, confidence)
    // pairs in order: up to two of at least 0.3, else one of at least 0.1,
    // never a vague one.
    static QStringList nameLabels(const QList<QPair<QString, float>> &pairs);
    // The photo's capture time from its EXIF data, else the file's birth time.
    static std::optional<QDateTime> photoDate(const QString &path);

    // Renames every picture after its labels and date; one without name
    // labels (the classifier was not sure) keeps its name.
    Outcome rename(const QList<ImageClassification> &classifications) const;
    // Moves every picture into the subject folder of its top label; one whose
    // top label is "other" (the classifier was not sure) stays where it is
    // and is counted as unclear.
    Outcome organise(const QList<ImageClassification> &classifications, const QString &inDirectory) const;

    // Plans the renames or moves of pictures (in the order they are given:
    // rename in file-name order for stable names), then carries them out one
    // at a time; what `rename` and `organise` do for a whole list. A plan
    // takes every name that exists when it is made as taken.
    class Mover {
    public:
        Mover(Action action, QString inDirectory);
        // Plans one picture; nothing changes on disk.
        void plan(const ImageClassification &image);
        const QList<PlannedMove> &planned() const { return m_planned; }
        bool isEmpty() const { return m_planned.isEmpty(); }
        Action action() const { return m_action; }
        // What carrying out the plan does, for the user's OK: a line per
        // subject folder ("Moves 12 pictures to ~/Pictures/People") or the
        // renames' count ("Renames 3 pictures in ~/Pictures"), the pictures
        // left as they are, then the first `maxPaths` pictures ("Moves
        // IMG_1.jpg to People/", "Renames IMG_1.jpg to cat-2024-05-01.jpg")
        // and "and N more". Paths in `home` are written with ~.
        QStringList effects(const QString &home, int maxPaths = 10) const;
        // What the plan says before anything moved when it is empty
        // ("Nothing to move: 2 unclear, left as they were").
        QString nothingToDo() const;
        // Carries out the planned move at `index`; false when a failure ends
        // the step (the outcome says which).
        bool apply(qsizetype index);
        Outcome outcome() const;

    private:
        Action m_action;
        QString m_folder;    // the organised folder, "~" expanded
        QString m_given;     // as the request named it
        QSet<QString> m_used; // lower-case names given by this plan
        QList<PlannedMove> m_planned;
        QList<Move> m_moves;
        QStringList m_created;
        QList<QPair<QString, int>> m_counts; // subject folder -> pictures moved, in order of first use
        QStringList m_skipped;               // "name: why"
        int m_unclear = 0;
        int m_failed = 0;
        std::optional<QString> m_error;
    };
    struct Planned {
        Scan scan;
        std::optional<Mover> plan;
    };
    struct Applied {
        Outcome outcome;
        bool stopped = false; // the stop came before every planned picture was handled
        int handled = 0;      // planned pictures handled before the end
        int total = 0;        // planned pictures
    };
    struct Run {
        Scan scan;
        Outcome outcome;
    };

    // The undo of what an outcome moved, for the request's undo record: puts
    // every picture back under its old name, the latest first, and removes
    // the subject folders it made once they are empty. A picture whose old
    // name has been taken meanwhile, or that is gone, stays as it is and the
    // restore's failure names it; nothing is ever overwritten. None when
    // nothing moved.
    static std::shared_ptr<KeptAsideRestore> restoreOf(const Outcome &outcome, const QString &description);
    // The same, described by what moved ("3 pictures moved into folders").
    static std::shared_ptr<KeptAsideRestore> restoreOf(const Outcome &outcome, Action action);
    // The same, done at once on the caller's thread: the failure's text, or none.
    static std::optional<QString> putBack(const QList<Move> &moves, const QStringList &createdFolders);

    // The path in single quotes for the shell.
    static QString quoted(const QString &path);
    // The undo line of moves, the newest first so that a file moved onto a
    // name another file left goes back before that one returns; then the
    // removal of `createdFolders` (when empty) and "true".
    static QString undoText(const QList<Move> &moves, const QStringList &createdFolders = {});

private:
    const platform::ImageClassifier &classifier() const;

    const platform::ImageClassifier *m_classifier;
    mutable QThreadPool m_pool;
};

} // namespace tarnbolt
