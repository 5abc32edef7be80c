/*
 * Classifies the pictures of one folder on a thread pool and, if asked, renames them or moves them
 * into subject folders. The work has two steps: scanAndPlan hands each result to a Mover, which
 * works out a target without moving anything, and `apply` then makes the planned moves one after
 * another, checking first that the file is still as it was scanned. The Mover carries the plan,
 * the names it has claimed and the results across both steps, and its outcome supplies the summary
 * and the undo. `rename` and `organise` do the same on the calling thread from classifications
 * already at hand.
 */
#include "tarnbolt/tools/ImageScanner.h"

#include "platform/vision/ImageClassifier.h"
#include "platform/vision/PhotoMetadata.h"
#include "util/coro/KeptTask.h"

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
#include <atomic>
#include <cmath>
#include <memory>

namespace tarnbolt {

namespace {

// Labels too broad to name a picture by; nameLabels passes over them. The folder mapping is
// separate, so "outdoor" can still send a picture to Landscapes.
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
    // mid(1) keeps the slash. A path such as "~other/x" is not expanded and stays as it is.
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is missing, yet the link still occupies
    // the name.
    return info.exists() || info.isSymLink();
}

// What a picture file was when it was read: its size and last change.
struct FileStamp {
    // -1 means that there is no stamp: stampOf returns it for anything that isn't a file, and
    // Mover::apply then makes no comparison.
    qint64 size = -1;
    qint64 modifiedMs = -1;
    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

// A path for the user: in the home folder with ~.
QString shown(const QString &path, const QString &home)
{
    if (!home.isEmpty() && path == home)
        return QStringLiteral("~");
    // The slash keeps a neighbour from matching: with the home "/home/ann", "/home/ann/Pics"
    // becomes "~/Pics" but "/home/anna" stays whole.
    if (!home.isEmpty() && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString pictures(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" picture") : QStringLiteral(" pictures"));
}

} // namespace

ImageScanner::ImageScanner(const platform::ImageClassifier *classifier)
    : m_classifier(classifier)
{
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

// A classifier given at construction is held by pointer and has to live as long as the scanner
// uses it; null falls back on the shared one.
const platform::ImageClassifier &ImageScanner::classifier() const
{
    return m_classifier ? *m_classifier : platform::ImageClassifier::shared();
}

const QHash<QString, QString> &ImageScanner::categoryMapping()
{
    // Written by folder for easy reading, then turned round once into label → folder, so "cat"
    // finds "Animals". A label listed under two folders would end up in the later one. Keys must
    // be lower case, as Mover::plan lowers the label before looking it up.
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

QCoro::Task<ImageScanner::Scan> ImageScanner::scanDirectory(QString path, platform::CancellationToken stop,
                                                          Progress progress) const
{
    // Action::list makes no Mover, so there is no plan to lose when just the scan is returned.
    QCoro::Task<Planned> running = scanAndPlan(path, Action::list, stop, progress);
    Planned planned = co_await kept(running);
    co_return std::move(planned.scan);
}

QCoro::Task<ImageScanner::Planned> ImageScanner::scanAndPlan(QString path, Action action,
                                                             platform::CancellationToken stop, Progress progress) const
{
    Planned run;
    // The expanded path is for the disk; messages show the path as it was given.
    const QString folder = expanded(path);
    const QFileInfo info(folder);
    if (!info.exists()) {
        run.scan.error = QStringLiteral("Directory not found: ") + path;
        co_return run;
    }
    if (!info.isDir()) {
        run.scan.error = QStringLiteral("Not a folder: ") + path;
        co_return run;
    }
    // On Unix, listing a folder takes the read right and reaching what is in it takes the execute
    // right.
    if (!info.isReadable() || !info.isExecutable()) {
        run.scan.error = QStringLiteral("Couldn't read the folder ") + path;
        co_return run;
    }

    QStringList files;
    // Subfolders are not entered, and hidden files are left out because QDir::Hidden isn't asked
    // for. System brings in links whose target is missing.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                             QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (imageExtensions().contains(entry.suffix().toLower()))
            files.append(entry.absoluteFilePath());
    }
    if (files.isEmpty()) {
        run.scan.error = QStringLiteral("No image files found in ") + path;
        co_return run;
    }
    // Compares case-sensitively, so "B.png" comes before "a.png". The order matters beyond
    // display: of two pictures that want the same new name, the earlier one gets it without a
    // number.
    std::stable_sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        return QString::compare(QFileInfo(a).fileName(), QFileInfo(b).fileName()) < 0;
    });
    run.scan.total = static_cast<int>(files.size());

    // Every picture is one task on the scanner's own pool of about one worker
    // per core, taken in order; a task that starts after the stop returns at
    // once. The results are taken here in file order, each as soon as it
    // and those before it are ready, and awaited without a thread that waits.
    // The workers read the stop through a flag of their own (the token is
    // the caller's thread's).
    classifier(); // made here, on the caller's thread
    // The jobs hold a bare pointer and run on the scanner's pool, so the scanner must outlive this
    // coroutine.
    const ImageScanner *self = this;
    // Starting from the present state covers a stop that came before the connection below was
    // made.
    const auto stopped = std::make_shared<std::atomic<bool>>(stop.isCancelled());
    // The context of the connection: when it goes with this frame, the connection goes too.
    QObject watch;
    if (platform::CancellationState *state = stop.state())
        QObject::connect(state, &platform::CancellationState::cancelled, &watch, [stopped] { stopped->store(true); });
    QList<QFuture<std::optional<ImageClassification>>> pending;
    pending.reserve(files.size());
    for (const QString &file : std::as_const(files)) {
        pending.append(QtConcurrent::run(&m_pool, [self, file, stopped]() -> std::optional<ImageClassification> {
            if (stopped->load())
                return std::nullopt;
            return self->classifyImage(file);
        }));
    }
    std::optional<Mover> mover;
    if (action != Action::list)
        mover.emplace(action, path);
    qsizetype next = 0;
    for (; next < pending.size(); ++next) {
        co_await qCoro(QFuture<void>(pending[next])).waitForFinished();
        // Looked at again after the wait, since the stop may have come during it. The picture just
        // waited for is then dropped, even if it was classified.
        if (stop.isCancelled())
            break;
        const std::optional<ImageClassification> one = pending[next].result();
        // A picture that couldn't be classified counts as handled but enters neither the
        // classifications nor the plan.
        if (one) {
            run.scan.classifications.append(*one);
            if (mover)
                mover->plan(*one);
        }
        run.scan.handled = static_cast<int>(next + 1);
        if (progress)
            progress(run.scan.handled, run.scan.total);
    }
    // With five pictures and a stop seen at the third, `handled` stays 2 and the scan counts as
    // stopped. A stop that comes after the last picture was handled changes nothing, and the plan
    // is kept.
    run.scan.stopped = stop.isCancelled() && run.scan.handled < run.scan.total;
    // The pictures still being classified are waited for, so that nothing
    // of this step runs on after it has ended.
    for (qsizetype i = next; i < pending.size(); ++i)
        co_await qCoro(QFuture<void>(pending[i])).waitForFinished();
    // A stopped scan returns what it classified but no plan, so scanAndApply moves nothing on half
    // the information.
    if (!run.scan.stopped)
        run.plan = std::move(mover);
    co_return run;
}

QCoro::Task<ImageScanner::Applied> ImageScanner::apply(Mover plan, platform::CancellationToken stop,
                                                      Progress progress) const
{
    Applied applied;
    applied.total = static_cast<int>(plan.planned().size());
    Mover *mover = &plan; // lives in this frame while each move is awaited
    for (qsizetype i = 0; i < plan.planned().size(); ++i) {
        // The stop takes effect between moves; a move that has begun is finished and recorded.
        if (stop.isCancelled())
            break;
        // The next move starts only when this one is done, so the Mover, which has no lock, is
        // used by one thread at a time.
        QFuture<bool> moving = QtConcurrent::run(&m_pool, [mover, i] { return mover->apply(i); });
        co_await qCoro(QFuture<void>(moving)).waitForFinished();
        applied.handled = static_cast<int>(i + 1);
        // False means the Mover has met an error that ends the run. Moves made before it stay
        // made.
        if (!moving.result())
            break;
        if (progress)
            progress(applied.handled, applied.total);
    }
    applied.stopped = stop.isCancelled() && applied.handled < applied.total;
    // Taken after an early end as well, so that the moves already made can be reported and undone.
    applied.outcome = plan.outcome();
    co_return applied;
}

QCoro::Task<ImageScanner::Run> ImageScanner::scanAndApply(QString path, Action action, platform::CancellationToken stop,
                                                          Progress progress) const
{
    QCoro::Task<Planned> planning = scanAndPlan(path, action, stop, progress);
    Planned planned = co_await kept(planning);
    Run run;
    run.scan = std::move(planned.scan);
    // There is no plan after an error, a stop or Action::list; the outcome then stays as
    // constructed.
    if (planned.plan) {
        // Called without `progress`, so the caller's numbers count pictures classified and don't
        // start again for the moves.
        QCoro::Task<Applied> applying = apply(std::move(*planned.plan), stop);
        Applied applied = co_await kept(applying);
        run.outcome = std::move(applied.outcome);
    }
    co_return run;
}

std::optional<ImageClassification> ImageScanner::classifyImage(const QString &path) const
{
    // Taken before the classifier reads the file: a change made while it reads then shows as a
    // mismatch in Mover::apply, instead of being taken for the state that was classified.
    const FileStamp read = stampOf(path);
    const std::optional<QList<platform::ImageObservation>> observations = classifier().classify(path);
    // No list means the picture failed; an empty list is a valid answer and gives "other" with
    // confidence 0 below.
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
    // The first precise observation counts as the top one, so this relies on the order in which
    // the classifier delivers them.
    classification.topLabel = precise.isEmpty() ? QStringLiteral("other") : precise.first().first;
    classification.confidence = precise.isEmpty() ? 0 : precise.first().second;
    classification.nameLabels = nameLabels(precise);
    classification.size = read.size;
    classification.modifiedMs = read.modifiedMs;
    return classification;
}

// Picks up to two labels for a file name. From outdoor 0.9, dog 0.8, golden_retriever 0.798, grass
// 0.5 and ball 0.4, "outdoor" is vague, "golden_retriever" replaces "dog" in a near tie, "grass"
// comes second and "ball" finds no room: "golden-retriever" and "grass".
QStringList ImageScanner::nameLabels(const QList<QPair<QString, float>> &pairs)
{
    const auto name = [](const QString &identifier) {
        QString text = identifier;
        return text.replace(QLatin1Char('_'), QLatin1Char('-'));
    };
    QList<QPair<QString, float>> picked;
    for (const auto &[identifier, confidence] : pairs) {
        // Written as a negation so that a confidence that is not a number is passed over too.
        if (!(confidence >= 0.3f) || vagueLabels().contains(identifier))
            continue;
        // In a near tie the later label wins.
        if (!picked.isEmpty() && std::fabs(picked.last().second - confidence) < 0.005f) {
            picked.last() = {name(identifier), confidence};
            continue;
        }
        // The loop runs on with two labels picked, because a later one may still replace the
        // second in a near tie.
        if (picked.size() < 2)
            picked.append({name(identifier), confidence});
    }
    QStringList names;
    for (const auto &entry : picked)
        names.append(entry.first);
    if (!names.isEmpty())
        return names;
    // Nothing reached 0.3: a single weaker label will do, so a lone "cat" at 0.2 names the
    // picture. If this finds none either, the empty list makes Mover::plan count the picture as
    // unclear.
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
        // The C locale keeps the parsing independent of the user's language. A date of zeros,
        // "0000:00:00 00:00:00", is not valid and falls through to the file's birth time.
        const QDateTime taken = QLocale::c().toDateTime(*metadata.dateTimeOriginal, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        if (taken.isValid())
            return taken;
    }
    // Invalid where the file system keeps no birth time; the new name then gets no date.
    const QDateTime born = QFileInfo(path).birthTime();
    if (born.isValid())
        return born;
    return std::nullopt;
}

QString ImageScanner::quoted(const QString &path)
{
    QString text = path;
    // Inside single quotes a shell has no escape, so the quote is closed, an escaped one added and
    // the quote opened again: it's becomes 'it'\''s'.
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString ImageScanner::undoText(const QList<Move> &moves, const QStringList &createdFolders)
{
    QStringList lines;
    // Last move first, so that each line meets the folder as its move left it. mv -n never
    // replaces a file that has taken the old name meanwhile.
    for (auto it = moves.crbegin(); it != moves.crend(); ++it)
        lines.append(QStringLiteral("mv -n ") + quoted(it->to) + QLatin1Char(' ') + quoted(it->from));
    for (const QString &folder : createdFolders)
        lines.append(QStringLiteral("rmdir ") + quoted(folder) + QStringLiteral(" 2>/dev/null"));
    // The steps are joined by ";" so that one failure doesn't hold up the others, and the closing
    // `true` makes the whole line succeed even if an rmdir found its folder in use.
    lines.append(QStringLiteral("true"));
    return lines.join(QStringLiteral(" ; "));
}

// Does in-process what undoText writes as a shell line. One picture that can't go back doesn't
// stop the rest, and a second call after a partial failure takes up just what is left.
std::optional<QString> ImageScanner::putBack(const QList<Move> &moves, const QStringList &createdFolders)
{
    QStringList left;
    for (auto it = moves.crbegin(); it != moves.crend(); ++it) {
        // Put back already by an earlier try.
        if (!entryExists(it->to) && entryExists(it->from))
            continue;
        // QFile::rename never replaces an existing file.
        if (!entryExists(it->to) || entryExists(it->from) || !QFile::rename(it->to, it->from))
            left.append(QFileInfo(it->from).fileName());
    }
    for (const QString &folder : createdFolders)
        QDir().rmdir(folder); // only when empty
    if (left.isEmpty())
        return std::nullopt;
    // Gathered from the last move to the first; turned round so that the message names them in the
    // order they were moved.
    std::reverse(left.begin(), left.end());
    return QStringLiteral("Couldn't put back ") + left.join(QStringLiteral(", "))
        + QStringLiteral(": the name is taken or the picture is gone");
}

std::shared_ptr<KeptAsideRestore> ImageScanner::restoreOf(const Outcome &outcome, Action action)
{
    return restoreOf(outcome, QString::number(outcome.moves.size())
                                  + (outcome.moves.size() == 1 ? QStringLiteral(" picture ") : QStringLiteral(" pictures "))
                                  + (action == Action::rename ? QStringLiteral("renamed") : QStringLiteral("moved into folders")));
}

std::shared_ptr<KeptAsideRestore> ImageScanner::restoreOf(const Outcome &outcome, const QString &description)
{
    // Callers get null when nothing was moved and have to allow for it.
    if (outcome.moves.isEmpty())
        return nullptr;
    // Copies, so that the undo doesn't depend on how long `outcome` lives.
    const QList<Move> moves = outcome.moves;
    const QStringList created = outcome.createdFolders;
    return keptAsideRestore(description, [moves, created] { return putBack(moves, created); });
}

ImageScanner::Outcome ImageScanner::rename(const QList<ImageClassification> &classifications) const
{
    // Sorted like a scan, so that numbers added to equal names don't depend on the order the
    // caller passes.
    QList<ImageClassification> ordered = classifications;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return QString::compare(a.filename, b.filename) < 0; });
    Mover mover(Action::rename, QString());
    for (const ImageClassification &image : std::as_const(ordered))
        mover.plan(image);
    // The result can be ignored here: apply returns false only after a folder couldn't be created,
    // and renaming creates none.
    for (qsizetype i = 0; i < mover.planned().size(); ++i)
        mover.apply(i);
    return mover.outcome();
}

ImageScanner::Outcome ImageScanner::organise(const QList<ImageClassification> &classifications,
                                             const QString &inDirectory) const
{
    Mover mover(Action::organise, inDirectory);
    for (const ImageClassification &image : classifications)
        mover.plan(image);
    // All targets are planned before the first move, and the first folder that can't be created
    // ends the run.
    for (qsizetype i = 0; i < mover.planned().size(); ++i) {
        if (!mover.apply(i))
            break;
    }
    return mover.outcome();
}

// m_folder is the cleaned path for the disk, m_given the caller's wording for messages. m_folder
// reads the argument that m_given then moves from, so it must stay declared before m_given.
// Renaming passes an empty folder, because there each picture stays in its own.
ImageScanner::Mover::Mover(Action action, QString inDirectory)
    : m_action(action)
    , m_folder(QDir::cleanPath(expanded(inDirectory)))
    , m_given(std::move(inDirectory))
{
}

void ImageScanner::Mover::plan(const ImageClassification &image)
{
    const QFileInfo file(image.path);
    PlannedMove move;
    move.from = file.absoluteFilePath();
    // The stamp from the scan is preferred, as it belongs to the content that was classified. A
    // classification without one is stamped now, which at least catches changes between planning
    // and applying.
    if (image.size >= 0) {
        move.size = image.size;
        move.modifiedMs = image.modifiedMs;
    } else {
        const FileStamp now = stampOf(move.from);
        move.size = now.size;
        move.modifiedMs = now.modifiedMs;
    }
    if (m_action == Action::rename) {
        if (image.nameLabels.isEmpty()) {
            ++m_unclear;
            return;
        }
        // Labels "dog" and "grass" with a photo taken on 14 July 2023 give "dog-grass-2023-07-14",
        // to which the old extension is added in its old case.
        QString base = image.nameLabels.join(QLatin1Char('-'));
        if (const std::optional<QDateTime> date = photoDate(image.path))
            base += QLatin1Char('-') + QLocale::c().toString(date->date(), QStringLiteral("yyyy-MM-dd"));
        const QString ext = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
        const QString folder = file.absolutePath();
        QString candidate = folder + QLatin1Char('/') + base + ext;
        // With "dog.jpg" and "x.jpg" both labelled just "dog" and undated, the first keeps its
        // name, and the second finds it taken and becomes "dog-2.jpg".
        for (int n = 2;; ++n) {
            // The picture's own present name counts as free, or a picture already named rightly
            // would get a number for nothing.
            const bool free = !entryExists(candidate) || QFileInfo(candidate).absoluteFilePath() == move.from;
            // Names claimed by earlier plans aren't on the disk yet, so they are checked here.
            // They are compared in lower case because some file systems take "Dog.jpg" and
            // "dog.jpg" for the same file.
            if (free && !m_used.contains(candidate.toLower()))
                break;
            candidate = folder + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(n) + ext;
        }
        // Claimed even when the picture keeps its name and no move follows, so that no later
        // picture is given it.
        m_used.insert(candidate.toLower());
        if (candidate == move.from)
            return;
        move.to = candidate;
        m_planned.append(move);
        return;
    }
    if (m_action != Action::organise)
        return;

    // A picture the classifier is not sure of stays where it is.
    if (image.topLabel.compare(QStringLiteral("other"), Qt::CaseInsensitive) == 0) {
        ++m_unclear;
        return;
    }
    // A definite label that the mapping lacks goes to the folder "Other", unlike the label
    // "other", which left the picture in place above.
    move.subject = categoryMapping().value(image.topLabel.toLower(), QStringLiteral("Other"));
    const QString subjectFolder = m_folder + QLatin1Char('/') + move.subject;
    QString target = subjectFolder + QLatin1Char('/') + image.filename;
    // Adds six characters of a fresh UUID until the name is free: "IMG_1.jpg" becomes something
    // like "IMG_1_3FA9C2.jpg". completeBaseName keeps inner dots, so "a.b.jpg" still starts with
    // "a.b".
    while (entryExists(target) || m_used.contains(target.toLower())) {
        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(6);
        target = subjectFolder + QLatin1Char('/') + file.completeBaseName() + QLatin1Char('_') + tag
            + QLatin1Char('.') + file.suffix();
    }
    m_used.insert(target.toLower());
    move.to = target;
    m_planned.append(move);
}

// Describes the plan before anything is moved: totals per folder, then the pictures left alone,
// then up to `maxPaths` single moves and a count of the rest.
QStringList ImageScanner::Mover::effects(const QString &home, int maxPaths) const
{
    QStringList lines;
    if (m_action == Action::rename) {
        QStringList folders;
        for (const PlannedMove &move : m_planned) {
            const QString folder = QFileInfo(move.from).absolutePath();
            if (!folders.contains(folder))
                folders.append(folder);
        }
        for (const QString &folder : std::as_const(folders)) {
            const int count = static_cast<int>(std::count_if(m_planned.cbegin(), m_planned.cend(), [&](const auto &m) {
                return QFileInfo(m.from).absolutePath() == folder;
            }));
            lines.append(QStringLiteral("Renames ") + pictures(count) + QStringLiteral(" in ") + shown(folder, home));
        }
    } else {
        QList<QPair<QString, int>> counts;
        for (const PlannedMove &move : m_planned) {
            auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == move.subject; });
            if (it == counts.end())
                counts.append({move.subject, 1});
            else
                ++it->second;
        }
        // Largest folder first; being stable, the sort keeps folders with equal counts in the
        // order they were first planned.
        std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        for (const auto &[subject, count] : counts)
            lines.append(QStringLiteral("Moves ") + pictures(count) + QStringLiteral(" to ")
                         + shown(m_folder + QLatin1Char('/') + subject, home));
    }
    if (m_unclear > 0)
        lines.append(QStringLiteral("Leaves ") + QString::number(m_unclear)
                     + (m_unclear == 1 ? QStringLiteral(" unclear picture as it is") : QStringLiteral(" unclear pictures as they are")));
    qsizetype listed = 0;
    for (const PlannedMove &move : m_planned) {
        if (listed == maxPaths)
            break;
        const QString name = QFileInfo(move.from).fileName();
        if (m_action == Action::rename)
            lines.append(QStringLiteral("Renames ") + name + QStringLiteral(" to ") + QFileInfo(move.to).fileName());
        else
            lines.append(QStringLiteral("Moves ") + name + QStringLiteral(" to ")
                         + QDir(m_folder).relativeFilePath(move.to));
        ++listed;
    }
    // With 12 moves planned and `maxPaths` at 5 this adds "and 7 more".
    if (m_planned.size() > listed)
        lines.append(QStringLiteral("and %1 more").arg(m_planned.size() - listed));
    return lines;
}

// Pictures that already have the right name aren't mentioned, since `plan` drops them without
// counting them.
QString ImageScanner::Mover::nothingToDo() const
{
    QString text = m_action == Action::rename ? QStringLiteral("Nothing to rename") : QStringLiteral("Nothing to move");
    if (m_unclear > 0)
        text += QStringLiteral(": ") + QString::number(m_unclear) + QStringLiteral(" unclear, left as they were");
    return text;
}

// Makes one planned move. A picture that is skipped or can't be renamed is noted and gives true,
// so the caller goes on; false is kept for an error that would hit the following moves too, and
// once it is set every later call returns false at once.
bool ImageScanner::Mover::apply(qsizetype index)
{
    if (m_error)
        return false;
    if (index < 0 || index >= m_planned.size())
        return true;
    const PlannedMove &move = m_planned[index];
    const QString name = QFileInfo(move.from).fileName();
    const FileStamp now = stampOf(move.from);
    // Asked before the stamps are compared: a missing file has the empty stamp and would otherwise
    // be reported as changed.
    if (!entryExists(move.from)) {
        m_skipped.append(name + QStringLiteral(": gone since the scan"));
        return true;
    }
    // A move planned without a stamp has size -1 and is not compared. A new modification time is
    // enough to skip a picture, even at the same size.
    if (move.size >= 0 && !(now == FileStamp{move.size, move.modifiedMs})) {
        m_skipped.append(name + QStringLiteral(": changed since the scan"));
        return true;
    }
    if (m_action == Action::organise) {
        const QString subjectFolder = QFileInfo(move.to).absolutePath();
        // Created when the first move into it is due, so a subject whose pictures were all gone or
        // changed leaves no empty folder behind.
        if (!entryExists(subjectFolder)) {
            if (!QDir().mkpath(subjectFolder)) {
                m_error = QStringLiteral("Couldn't create the folder “") + move.subject + QStringLiteral("” in ") + m_given;
                return false;
            }
            // Noted only if it wasn't there before, so the undo leaves folders the user already
            // had alone.
            m_created.append(subjectFolder);
        }
    }
    // QFile::rename never replaces an existing file; the check names why.
    if (entryExists(move.to)) {
        m_skipped.append(name + QStringLiteral(": ") + QFileInfo(move.to).fileName()
                         + QStringLiteral(" was taken since the scan"));
        return true;
    }
    if (!QFile::rename(move.from, move.to)) {
        ++m_failed;
        return true;
    }
    // Recorded after the rename has succeeded: the undo and the counts below cover just what
    // really happened.
    m_moves.append({move.from, move.to});
    if (m_action == Action::organise) {
        auto it = std::find_if(m_counts.begin(), m_counts.end(), [&](const auto &c) { return c.first == move.subject; });
        if (it == m_counts.end())
            m_counts.append({move.subject, 1});
        else
            ++it->second;
    }
    return true;
}

ImageScanner::Outcome ImageScanner::Mover::outcome() const
{
    Outcome outcome;
    if (!m_moves.isEmpty())
        outcome.undo = undoText(m_moves, m_created);
    for (const Move &move : m_moves) {
        // Shown relative to the old folder: "a.jpg → dog.jpg" for a rename, "a.jpg →
        // Animals/a.jpg" for a picture sorted into a subfolder.
        const QDir from = QFileInfo(move.from).absoluteDir();
        outcome.movedNames.append(QFileInfo(move.from).fileName() + QStringLiteral(" → ") + from.relativeFilePath(move.to));
    }
    outcome.skippedNames = m_skipped;
    // Filled in before the error is looked at, so that moves made ahead of a failure can still be
    // undone. With an error no summary is written.
    outcome.moves = m_moves;
    outcome.createdFolders = m_created;
    if (m_error) {
        outcome.error = m_error;
        return outcome;
    }
    QStringList notes;
    if (m_unclear > 0)
        notes.append(QString::number(m_unclear) + QStringLiteral(" unclear, left as they were"));
    // One number for the three reasons `apply` gives (gone, changed, new name taken); skippedNames
    // tells them apart.
    if (!m_skipped.isEmpty())
        notes.append(QString::number(m_skipped.size()) + QStringLiteral(" changed since the scan, left as they were"));
    const int moved = static_cast<int>(m_moves.size());
    if (m_action == Action::rename) {
        if (m_failed > 0)
            notes.append(QString::number(m_failed) + QStringLiteral(" couldn't be renamed"));
        QString summary = QStringLiteral("Renamed ") + QString::number(moved)
            + (moved == 1 ? QStringLiteral(" image") : QStringLiteral(" images"));
        if (!notes.isEmpty())
            summary += QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + QLatin1Char(')');
        // Shows the first three renames as examples; the ellipsis below stands for the others.
        for (qsizetype i = 0; i < std::min<qsizetype>(3, m_moves.size()); ++i)
            summary += QLatin1Char('\n') + QFileInfo(m_moves[i].from).fileName() + QStringLiteral(" → ")
                + QFileInfo(m_moves[i].to).fileName();
        if (m_moves.size() > 3)
            summary += QStringLiteral("\n…");
        outcome.summary = summary;
        return outcome;
    }
    QList<QPair<QString, int>> counts = m_counts;
    // Sorted on a copy, as this method is const: two pictures in Food and three in Animals read
    // "Organised 5 images: 3 → Animals, 2 → Food".
    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList parts;
    for (const auto &[subject, count] : counts)
        parts.append(QString::number(count) + QStringLiteral(" → ") + subject);
    QString summary = QStringLiteral("Organised ") + QString::number(moved) + QStringLiteral(" images: ")
        + parts.join(QStringLiteral(", "));
    if (m_failed > 0)
        notes.append(QString::number(m_failed) + QStringLiteral(" couldn't be moved"));
    if (!notes.isEmpty())
        summary += QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + QLatin1Char(')');
    outcome.summary = summary;
    return outcome;
}

} // namespace tarnbolt
