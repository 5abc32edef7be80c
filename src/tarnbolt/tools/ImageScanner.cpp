#include "tarnbolt/tools/ImageScanner.h"

#include "platform/vision/ImageClassifier.h"
#include "platform/vision/PhotoMetadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QThread>
#include <QUuid>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace tarnbolt {

namespace {

const QSet<QString> &vagueLabels()
{
    static const QSet<QString> labels = {
        "structure", "outdoor", "indoor",  "land",  "material", "liquid", "water_body",
        "machine",   "consumer_electronics", "media", "adult",    "other",
    };
    return labels;
}

QString expanded(const QString &path)
{
    if (path == QStringLiteral("~"))
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

ImageScanner::ImageScanner(const platform::ImageClassifier *classifier)
    : m_classifier(classifier)
{
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

const platform::ImageClassifier &ImageScanner::classifier() const
{
    return m_classifier ? *m_classifier : platform::ImageClassifier::shared();
}

const QHash<QString, QString> &ImageScanner::categoryMapping()
{
    static const QHash<QString, QString> mapping = [] {
        const QList<QPair<QString, QStringList>> folders = {
            {"Animals", {"animal", "cat", "dog", "bird", "fish", "insect"}},
            {"People", {"person", "face", "portrait", "selfie"}},
            {"Food", {"food", "drink", "fruit", "vegetable"}},
            {"Landscapes", {"outdoor", "sky", "mountain", "beach", "ocean", "sunset"}},
            {"Nature", {"plant", "flower", "tree"}},
            {"Documents", {"document", "text"}},
            {"Screenshots", {"screenshot"}},
            {"Architecture", {"building"}},
            {"Vehicles", {"car", "vehicle"}},
            {"Art", {"art", "painting", "drawing"}},
        };
        QHash<QString, QString> table;
        for (const auto &[folder, labels] : folders) {
            for (const QString &label : labels)
                table.insert(label, folder);
        }
        return table;
    }();
    return mapping;
}

const QSet<QString> &ImageScanner::imageExtensions()
{
    static const QSet<QString> extensions = {"jpg", "jpeg", "png", "heic", "heif", "tiff", "tif", "bmp", "gif", "webp"};
    return extensions;
}

QCoro::Task<ImageScanner::Scan> ImageScanner::scanDirectory(QString path) const
{
    const QString folder = expanded(path);
    const QFileInfo info(folder);
    if (!info.exists())
        co_return Scan{{}, QStringLiteral("Directory not found: ") + path};
    if (!info.isDir())
        co_return Scan{{}, QStringLiteral("Not a folder: ") + path};
    if (!info.isReadable() || !info.isExecutable())
        co_return Scan{{}, QStringLiteral("Couldn't read the folder ") + path};

    QStringList files;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                             QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (imageExtensions().contains(entry.suffix().toLower()))
            files.append(entry.absoluteFilePath());
    }
    if (files.isEmpty())
        co_return Scan{{}, QStringLiteral("No image files found in ") + path};

    // The pictures go through the scanner's own pool of about one worker
    // per core, awaited here without a thread that waits for them; one that
    // cannot be read is left out.
    const ImageScanner *self = this;
    classifier(); // made here, on the caller's thread
    std::function<std::optional<ImageClassification>(const QString &)> classify =
        [self](const QString &file) { return self->classifyImage(file); };
    QFuture<std::optional<ImageClassification>> each = QtConcurrent::mapped(&m_pool, files, classify);
    co_await qCoro(QFuture<void>(each)).waitForFinished();
    QList<ImageClassification> classifications;
    for (const std::optional<ImageClassification> &one : each.results()) {
        if (one)
            classifications.append(*one);
    }
    co_return Scan{std::move(classifications), std::nullopt};
}

std::optional<ImageClassification> ImageScanner::classifyImage(const QString &path) const
{
    const std::optional<QList<platform::ImageObservation>> observations = classifier().classify(path);
    if (!observations)
        return std::nullopt;
    QList<QPair<QString, float>> precise;
    for (const platform::ImageObservation &observation : *observations) {
        if (observation.precise)
            precise.append({observation.identifier, observation.confidence});
    }
    ImageClassification classification;
    classification.path = QFileInfo(path).absoluteFilePath();
    classification.filename = QFileInfo(path).fileName();
    classification.topLabel = precise.isEmpty() ? QStringLiteral("other") : precise.first().first;
    classification.confidence = precise.isEmpty() ? 0 : precise.first().second;
    classification.nameLabels = nameLabels(precise);
    return classification;
}

QStringList ImageScanner::nameLabels(const QList<QPair<QString, float>> &pairs)
{
    const auto name = [](const QString &identifier) {
        QString text = identifier;
        return text.replace(QLatin1Char('_'), QLatin1Char('-'));
    };
    QList<QPair<QString, float>> picked;
    for (const auto &[identifier, confidence] : pairs) {
        if (!(confidence >= 0.3f) || vagueLabels().contains(identifier))
            continue;
        // In a near tie the later label wins.
        if (!picked.isEmpty() && std::fabs(picked.last().second - confidence) < 0.005f) {
            picked.last() = {name(identifier), confidence};
            continue;
        }
        if (picked.size() < 2)
            picked.append({name(identifier), confidence});
    }
    QStringList names;
    for (const auto &entry : picked)
        names.append(entry.first);
    if (!names.isEmpty())
        return names;
    for (const auto &[identifier, confidence] : pairs) {
        if (confidence >= 0.1f && !vagueLabels().contains(identifier))
            return {name(identifier)};
    }
    return {};
}

std::optional<QDateTime> ImageScanner::photoDate(const QString &path)
{
    const platform::PhotoMetadata metadata = platform::PhotoMetadata::read(path);
    if (metadata.dateTimeOriginal) {
        const QDateTime taken = QLocale::c().toDateTime(*metadata.dateTimeOriginal, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        if (taken.isValid())
            return taken;
    }
    const QDateTime born = QFileInfo(path).birthTime();
    if (born.isValid())
        return born;
    return std::nullopt;
}

QString ImageScanner::quoted(const QString &path)
{
    QString text = path;
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString ImageScanner::undoText(const QList<Move> &moves, const QStringList &createdFolders)
{
    QStringList lines;
    for (auto it = moves.crbegin(); it != moves.crend(); ++it)
        lines.append(QStringLiteral("mv -n ") + quoted(it->to) + QLatin1Char(' ') + quoted(it->from));
    for (const QString &folder : createdFolders)
        lines.append(QStringLiteral("rmdir ") + quoted(folder) + QStringLiteral(" 2>/dev/null"));
    lines.append(QStringLiteral("true"));
    return lines.join(QStringLiteral(" ; "));
}

ImageScanner::Outcome ImageScanner::rename(const QList<ImageClassification> &classifications) const
{
    QList<ImageClassification> ordered = classifications;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return QString::compare(a.filename, b.filename) < 0; });
    QSet<QString> used;
    QList<Move> moves;
    int unclear = 0;
    int failed = 0;
    for (const ImageClassification &image : std::as_const(ordered)) {
        if (image.nameLabels.isEmpty()) {
            ++unclear;
            continue;
        }
        QString base = image.nameLabels.join(QLatin1Char('-'));
        if (const std::optional<QDateTime> date = photoDate(image.path))
            base += QLatin1Char('-') + QLocale::c().toString(date->date(), QStringLiteral("yyyy-MM-dd"));
        const QFileInfo file(image.path);
        const QString ext = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
        const QString folder = file.absolutePath();
        QString candidate = folder + QLatin1Char('/') + base + ext;
        for (int n = 2;; ++n) {
            const bool free = !entryExists(candidate) || QFileInfo(candidate).absoluteFilePath() == file.absoluteFilePath();
            if (free && !used.contains(candidate.toLower()))
                break;
            candidate = folder + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(n) + ext;
        }
        used.insert(candidate.toLower());
        if (candidate == file.absoluteFilePath())
            continue;
        if (QFile::rename(file.absoluteFilePath(), candidate))
            moves.append({file.absoluteFilePath(), candidate});
        else
            ++failed;
    }

    QStringList notes;
    if (unclear > 0)
        notes.append(QString::number(unclear) + QStringLiteral(" unclear, left as they were"));
    if (failed > 0)
        notes.append(QString::number(failed) + QStringLiteral(" couldn't be renamed"));
    QString summary = QStringLiteral("Renamed ") + QString::number(moves.size())
        + (moves.size() == 1 ? QStringLiteral(" image") : QStringLiteral(" images"));
    if (!notes.isEmpty())
        summary += QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + QLatin1Char(')');
    for (qsizetype i = 0; i < std::min<qsizetype>(3, moves.size()); ++i)
        summary += QLatin1Char('\n') + QFileInfo(moves[i].from).fileName() + QStringLiteral(" → ")
            + QFileInfo(moves[i].to).fileName();
    if (moves.size() > 3)
        summary += QStringLiteral("\n…");
    return {summary, moves.isEmpty() ? std::nullopt : std::optional<QString>(undoText(moves)), std::nullopt};
}

ImageScanner::Outcome ImageScanner::organise(const QList<ImageClassification> &classifications,
                                             const QString &inDirectory) const
{
    const QString folder = QDir::cleanPath(expanded(inDirectory));
    QList<Move> moves;
    QStringList created;
    QList<QPair<QString, int>> counts; // in order of first use
    int failed = 0;
    int unclear = 0;
    for (const ImageClassification &image : classifications) {
        // A picture the classifier is not sure of stays where it is.
        if (image.topLabel.compare(QStringLiteral("other"), Qt::CaseInsensitive) == 0) {
            ++unclear;
            continue;
        }
        const QString subject = categoryMapping().value(image.topLabel.toLower(), QStringLiteral("Other"));
        const QString subjectFolder = folder + QLatin1Char('/') + subject;
        if (!entryExists(subjectFolder)) {
            if (!QDir().mkpath(subjectFolder))
                return {QString(), std::nullopt,
                        QStringLiteral("Couldn't create the folder “") + subject + QStringLiteral("” in ") + inDirectory};
            created.append(subjectFolder);
        }
        const QFileInfo file(image.path);
        QString target = subjectFolder + QLatin1Char('/') + image.filename;
        if (entryExists(target)) {
            const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(6);
            target = subjectFolder + QLatin1Char('/') + file.completeBaseName() + QLatin1Char('_') + tag
                + QLatin1Char('.') + file.suffix();
        }
        if (!QFile::rename(file.absoluteFilePath(), target)) {
            ++failed;
            continue;
        }
        moves.append({file.absoluteFilePath(), target});
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == subject; });
        if (it == counts.end())
            counts.append({subject, 1});
        else
            ++it->second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList parts;
    for (const auto &[subject, count] : counts)
        parts.append(QString::number(count) + QStringLiteral(" → ") + subject);
    QString summary = QStringLiteral("Organised ") + QString::number(moves.size()) + QStringLiteral(" images: ")
        + parts.join(QStringLiteral(", "));
    QStringList notes;
    if (unclear > 0)
        notes.append(QString::number(unclear) + QStringLiteral(" unclear, left as they were"));
    if (failed > 0)
        notes.append(QString::number(failed) + QStringLiteral(" couldn't be moved"));
    if (!notes.isEmpty())
        summary += QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + QLatin1Char(')');
    return {summary, moves.isEmpty() ? std::nullopt : std::optional<QString>(undoText(moves, created)), std::nullopt};
}

} // namespace tarnbolt
