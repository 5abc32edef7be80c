#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "util/time/Cancellation.h"

#include <qcoro/qcorotask.h>

#include <functional>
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

    bool operator==(const ImageClassification &) const = default;
};

// Classifies the pictures of one folder on the device, and renames them by
// what they show or sorts them into subject folders, with a shell line that
// puts every file back.
class ImageScanner {
public:
    // What a scan gives: the classifications, or the failure's text. A
    // stopped scan holds the pictures handled before the stop.
    struct Scan {
        QList<ImageClassification> classifications;
        std::optional<QString> error;
        bool stopped = false; // the stop came before every picture was handled
        int handled = 0;      // pictures classified (and renamed or moved) before the end
        int total = 0;        // pictures in the folder
    };
    // What renaming or organising gives: the summary and the undo line (none
    // when nothing moved), or, for organising, the failure's text (with the
    // undo of what moved before it).
    struct Outcome {
        QString summary;
        std::optional<QString> undo;
        std::optional<QString> error;
        QStringList movedNames; // "old → new" of each file moved, in order
    };
    struct Move {
        QString from;
        QString to;
    };
    // What a picture step does with each picture once it is classified.
    enum class Action { list, rename, organise };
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
    // Classifies the folder's pictures as `scanDirectory` does and renames
    // or organises each one as soon as it and those before it are classified,
    // in file-name order, so that a stop leaves every picture either handled
    // or untouched: after the stop nothing more is renamed or moved, and the
    // outcome holds the undo of what was. `outcome` is left empty for `list`
    // and when the scan fails.
    struct Run {
        Scan scan;
        Outcome outcome;
    };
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

    // Renames or organises pictures one at a time, in the order they are
    // given (rename in file-name order for stable names); what `rename` and
    // `organise` do for a whole list.
    class Mover {
    public:
        Mover(Action action, QString inDirectory);
        // Handles one picture; false when a failure ends the step (the
        // outcome says which).
        bool take(const ImageClassification &image);
        Outcome outcome() const;

    private:
        Action m_action;
        QString m_folder;    // the organised folder, "~" expanded
        QString m_given;     // as the request named it
        QSet<QString> m_used; // lower-case names given by this rename
        QList<Move> m_moves;
        QStringList m_created;
        QList<QPair<QString, int>> m_counts; // subject folder -> pictures, in order of first use
        int m_unclear = 0;
        int m_failed = 0;
        std::optional<QString> m_error;
    };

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
