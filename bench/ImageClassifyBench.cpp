// Picture scanning as a user's request runs it: a folder of the labelled
// mixed set (tests/support/PictureSet.h: Debian's sample pictures and
// wallpapers, drawn screenshots and pages of several sizes, scanned-looking
// pages) scanned by ImageScanner with the program's shared classifier on
// its pool of one worker per core, then renamed and organised in copies of
// the folder. Prints, each beside its goal:
//   - pictures scanned a second (at least 14 on 8 cores);
//   - pictures renamed or moved under a label that is wrong for them (0);
//   - screenshots and pages of text found (at least 90 %).
// and a line per picture. The held-out set is judged; `--tuning` runs the
// small tuning set instead (the only one looked at while choosing bars).
//
//   build/bench/image_classify_bench [--quick] [--tuning]

#include "BenchSupport.h"

#include "support/PictureSet.h"
#include "tarnbolt/tools/ImageScanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace tarnbolt;

QCoro::Task<> scanInto(const ImageScanner &scanner, QString path, ImageScanner::Scan &out, bool &finished)
{
    out = co_await scanner.scanDirectory(path);
    finished = true;
}

ImageScanner::Scan scan(const ImageScanner &scanner, const QString &folder)
{
    ImageScanner::Scan result;
    bool done = false;
    QCoro::Task<> running = scanInto(scanner, folder, result, done);
    bench::waitUntil([&] { return done; }, 900'000);
    if (!done)
        result.error = QStringLiteral("the scan did not end");
    return result;
}

bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files)) {
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The (from, to) pairs of an undo line's moves.
QHash<QString, QString> movesOf(const std::optional<QString> &undo)
{
    QHash<QString, QString> moves;
    if (!undo)
        return moves;
    static const QRegularExpression move(QStringLiteral("mv -n '([^']*)' '([^']*)'"));
    for (auto it = move.globalMatch(*undo); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        moves.insert(QFileInfo(m.captured(2)).fileName(), m.captured(1));
    }
    return moves;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bool quick = bench::quickRun();
    bool tuning = false;
    for (int i = 1; i < argc; ++i) {
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
        tuning = tuning || std::strcmp(argv[i], "--tuning") == 0;
    }

    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/set");
    QDir().mkpath(folder);
    QList<test::LabelledPicture> set = test::writePictureSet(folder, tuning);
    if (set.isEmpty()) {
        std::fprintf(stderr, "could not write the picture set\n");
        return 1;
    }
    if (quick) {
        // A few of each kind, so that CI runs every step.
        QList<test::LabelledPicture> few;
        QHash<QString, int> perKind;
        for (const test::LabelledPicture &picture : std::as_const(set)) {
            if (++perKind[picture.kind] <= 3)
                few.append(picture);
            else
                QFile::remove(folder + QLatin1Char('/') + picture.name);
        }
        set = few;
    }
    QHash<QString, test::LabelledPicture> byName;
    for (const test::LabelledPicture &picture : std::as_const(set))
        byName.insert(picture.name, picture);

    // The program loads the classifier's module and its text model once,
    // long before a scan; one picture does that here.
    const ImageScanner scanner;
    scanner.classifyImage(folder + QLatin1Char('/') + set.first().name);

    const QString renamed = dir.path() + QStringLiteral("/renamed");
    const QString organised = dir.path() + QStringLiteral("/organised");
    if (!copyFolder(folder, renamed) || !copyFolder(folder, organised)) {
        std::fprintf(stderr, "could not copy the picture set\n");
        return 1;
    }

    double load[1] = {0};
    getloadavg(load, 1);
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = processCpuSeconds();
    const ImageScanner::Scan first = scan(scanner, renamed);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpuBefore;
    if (first.error || first.classifications.size() != set.size()) {
        std::fprintf(stderr, "the scan failed: %s\n", qPrintable(first.error.value_or(QStringLiteral("pictures missing"))));
        return 1;
    }
    // A second scan of the same folder: files in the page cache, every
    // worker's text engine made.
    clock.restart();
    const ImageScanner::Scan again = scan(scanner, organised);
    const double secondsAgain = double(clock.nsecsElapsed()) / 1e9;

    // Rename in one copy and organise the other, as a request does.
    const QHash<QString, QString> renames = movesOf(scanner.rename(first.classifications).undo);
    const QHash<QString, QString> sorted = movesOf(scanner.organise(again.classifications, organised).undo);

    int wrong = 0;
    int wanted = 0;
    int found = 0;
    int leftAlone = 0;
    std::printf("%-58s %-10s %-12s %5s  %s\n", "picture", "kind", "top label", "conf", "renamed / moved");
    for (const ImageClassification &image : first.classifications) {
        const test::LabelledPicture &truth = byName[image.filename];
        QStringList notes;
        bool bad = false;
        if (renames.contains(image.filename)) {
            const QString to = QFileInfo(renames[image.filename]).fileName();
            notes.append(to);
            for (const QString &label : image.nameLabels)
                bad = bad || !truth.right.contains(QString(label).replace(QLatin1Char('-'), QLatin1Char('_')));
        }
        if (sorted.contains(image.filename)) {
            const QString subject = QFileInfo(QFileInfo(sorted[image.filename]).absolutePath()).fileName();
            notes.append(subject + QLatin1Char('/'));
            bool fits = false;
            for (const QString &label : truth.right)
                fits = fits || ImageScanner::categoryMapping().value(label, QStringLiteral("Other")) == subject;
            bad = bad || !fits;
        }
        if (notes.isEmpty()) {
            ++leftAlone;
            notes.append(QStringLiteral("left alone"));
        }
        if (truth.kind != QLatin1String("other")) {
            ++wanted;
            if (truth.right.contains(image.topLabel))
                ++found;
        }
        wrong += bad ? 1 : 0;
        std::printf("%-58s %-10s %-12s %4.0f%%  %s%s\n", qPrintable(image.filename), qPrintable(truth.kind),
                    qPrintable(image.topLabel), double(image.confidence) * 100, qPrintable(notes.join(QStringLiteral(", "))),
                    bad ? "  WRONG" : "");
    }

    const qsizetype count = set.size();
    std::printf("\n%s set: %lld pictures (%d screenshots and pages), %d left alone, on %d workers\n",
                tuning ? "tuning" : "held-out", qlonglong(count), wanted, leftAlone, QThread::idealThreadCount());
    const int cores = QThread::idealThreadCount();
    std::printf("  scan through ImageScanner: %.1f pictures a second (%.2f s, load average %.1f before); again: %.1f a "
                "second  (goal: at least 14)\n",
                double(count) / seconds, seconds, load[0], double(count) / secondsAgain);
    std::printf("  CPU time of the scan: %.0f ms a picture, %.1f pictures a second if the %d cores were free\n",
                1000 * cpu / double(count), double(count) * cores / std::max(cpu, 1e-9), cores);
    std::printf("  renamed or moved under a wrong label: %d  (goal: 0)\n", wrong);
    std::printf("  screenshots and pages of text found: %d of %d, %.0f %%  (goal: at least 90 %%)\n", found, wanted,
                wanted == 0 ? 0.0 : 100.0 * found / wanted);
    std::printf("FIGURE image_scan_per_second %.1f\n", double(count) / seconds);
    std::printf("FIGURE image_scan_cpu_ms_per_picture %.0f\n", 1000 * cpu / double(count));
    std::printf("FIGURE image_scan_wrong_label %d\n", wrong);
    std::printf("FIGURE image_scan_text_found_percent %.0f\n", wanted == 0 ? 0.0 : 100.0 * found / wanted);
    return 0;
}
