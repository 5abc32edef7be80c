#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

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
    // What a scan gives: the classifications, or the failure's text.
    struct Scan {
        QList<ImageClassification> classifications;
        std::optional<QString> error;
    };
    // What renaming or organising gives: the summary and the undo line (none
    // when nothing moved), or, for organising, the failure's text.
    struct Outcome {
        QString summary;
        std::optional<QString> undo;
        std::optional<QString> error;
    };
    struct Move {
        QString from;
        QString to;
    };

    // `classifier` is the shared one (asked for at each scan) when null. Pictures are classified on a
    // pool of about one worker per core.
    explicit ImageScanner(const platform::ImageClassifier *classifier = nullptr);

    // Classifier label -> subject folder.
    static const QHash<QString, QString> &categoryMapping();
    // The lower-case extensions of picture files.
    static const QSet<QString> &imageExtensions();

    // Classifies the pictures directly in the folder at `path` ("~" allowed),
    // in file-name order. Fails on a missing folder, a path that is no
    // readable folder, or a folder without pictures.
    QCoro::Task<Scan> scanDirectory(QString path) const;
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
