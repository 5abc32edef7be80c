// Picture scanning as a user's request runs it, on two labelled sets: the
// tuning set (tests/support/PictureSet.h: Debian's sample pictures and
// wallpapers, drawn screenshots and pages of several sizes, scanned-looking
// pages; the only pictures looked at while choosing the classifier's bars)
// and the held-out set (tests/data/held-out-pictures.txt: other packages'
// photographs and wallpapers, photographs with a camera's EXIF data, pages
// rendered from PDF manuals straight, turned and photographed, real
// screenshots of test desktops of several sizes). Each set is scanned by
// ImageScanner with the program's shared classifier on its pool of one
// worker per core, then renamed and organised in copies of the folder.
// Prints for each set, beside its goal:
//   - pictures scanned a second (at least 14 on 8 cores) and CPU time a
//     picture; the process's first scan against a later one (within 1.3×);
//   - pictures renamed or moved under a label that is wrong for them (0);
//   - screenshots and pages of text found (at least 90 %).
//   - plain portraits and cat photographs filed under People/ and Animals/
//     (at least half), where the set has any;
// and a line per picture. `--tuning` runs the small tuning set alone;
// `--fresh` judges the fresh set (tests/data/fresh-pictures.txt: photographs
// of animals, other manuals' pages, plain desktops with a few small windows;
// never looked at while choosing the bars) in place of the held-out set;
// `--subjects` the subject set's held-out part (tests/data/subject-pictures.txt:
// portraits and cat photographs among other animals, avatar photographs and
// drawings; never looked at while the face and cat rules were set) and
// `--subjects-tuning` its tuning part (tests/data/subject-tuning-pictures.txt),
// `--subjects-fresh` its fresh part (tests/data/subject-fresh-pictures.txt:
// another package's portraits and cats with pages and screenshots, chosen
// after the rules were set and read once); `--outside` the outside set
// (tests/data/outside-pictures.txt: pictures no other set took, portraits
// and cats, soft and dark photographs of pages, a newspaper's scan,
// handbook screenshots and desktop previews; labelled and committed before
// the page and portrait rules of its round were set, read once after);
// `--outside-pages` its second part (tests/data/outside-pages-pictures.txt:
// pages photographed close up in a dim room, harshly and as a phone does,
// and photographs of light grounds; made after the first part's read);
// `--subjects-fresh-2` the subject set's second fresh part
// (tests/data/subject-fresh-2-pictures.txt: portraits, groups, paintings,
// masks, animals and landscapes of npm packages' demos and a photo album's
// demo, the GIMP manual's windows; committed before its one read);
// `--subjects-fresh-3` its third fresh part (tests/data/subject-fresh-3-pictures.txt:
// portraits, screenshots, groups, drawings, animals and scenes of an image
// library's and a photo editor's manuals, a programming kit's backgrounds,
// phone wallpapers and npm packages' demos and tests; committed before its
// one read); `--subjects-fresh-4` its fourth fresh part
// (tests/data/subject-fresh-4-pictures.txt: widget libraries' light and dark
// windows, an installer's screens, whole desktops, a 3D engine's demo
// windows, a manual's and a guide's pages, cats, a dog, people and scenes of
// npm packages' demos and tests; committed before its one read);
// `--screen-sizes` the screen-size set (tests/data/screen-size-pictures.txt:
// whole screens of test desktops at 4:3, 16:9, 21:9 and two or three screens
// wide, and photographs cut to the same sizes); `--landscapes` the landscape
// set's held-out part (tests/data/landscape-pictures.txt: outdoor
// photographs of Plasma's wallpapers and a programming kit's backgrounds,
// some with a camera's EXIF data, beside close-ups, streets and drawn
// scenes; committed before the landscape rules and read once after) and
// `--landscapes-tuning` its tuning part (tests/data/landscape-tuning-pictures.txt);
// `--landscapes-fresh` its fresh part (tests/data/landscape-fresh-pictures.txt:
// a learning suite's photographs of monuments and the land around them,
// committed before the landscape rules were widened and read once after);
// `--landscapes-fresh-2` its second fresh part
// (tests/data/landscape-fresh-2-pictures.txt: outdoor photographs cut to a
// screen's shape without EXIF, beside monuments, close-ups, drawn and
// rendered scenes and two desktops on a photograph; committed before its
// one read); `--landscapes-fresh-3` its third fresh part
// (tests/data/landscape-fresh-3-pictures.txt: npm packages' demo photographs
// of lakes, cliffs and mountains beside birds, close-ups and a photo
// editor's windows; committed before its one read); `--landscapes-fresh-4`
// its fourth fresh part (tests/data/landscape-fresh-4-pictures.txt: an
// aerial river, a beach at sunset, postcards' coasts and peaks, a château
// over its river beside windmills, pyramids, dams, streets, people and a
// photo editor's dialogs; committed before the learned landscape score read
// it); `--landscapes-fresh-5` its fifth fresh part
// (tests/data/landscape-fresh-5-pictures.txt: photographed postcards of a
// great wall and a hill village, a cliff village above the sea, beside
// cities, monuments, paintings, birds, a beach, cars and drawn wallpapers;
// committed before the water rule read it).
// Every set prints its landscapes filed under Landscapes/ or Nature/ and
// its cats filed under Animals/ beside its wrong moves. `--make-only` makes the chosen set's pictures, says how many
// and ends: nothing is classified (a blind set's pictures can be checked
// without reading them).
//
//   build/bench/image_classify_bench [--quick] [--make-only] [--tuning | --fresh | --subjects
//       | --subjects-tuning | --subjects-fresh | --outside | --outside-pages
//       | --subjects-fresh-2 | --subjects-fresh-3 | --subjects-fresh-4 | --screen-sizes
//       | --landscapes | --landscapes-tuning | --landscapes-fresh | --landscapes-fresh-2
//       | --landscapes-fresh-3 | --landscapes-fresh-4 | --landscapes-fresh-5]
#include "BenchSupport.h"

#include "support/HeldOutPictures.h"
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

#include <optional>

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

struct Figures {
    qsizetype count = 0;
    double perSecond = 0;
    double againPerSecond = 0;
    double cpuMs = 0;
    int wrong = 0;
    int wanted = 0;
    int found = 0;
    int subjects = 0;
    int subjectsFiled = 0;
    int landscapes = 0;
    int landscapesFiled = 0;
    int cats = 0;
    int catsFiled = 0;
    int leftAlone = 0;
};

// Scans the set's folder twice (the first scan is the process's first when
// nothing ran before), renames in one copy and organises the other, and
// prints a line per picture.
std::optional<Figures> judge(const ImageScanner &scanner, const QList<test::LabelledPicture> &set,
                             const QString &folder, const QString &work)
{
    QHash<QString, test::LabelledPicture> byName;
    for (const test::LabelledPicture &picture : set)
        byName.insert(picture.name, picture);
    const QString renamed = work + QStringLiteral("/renamed");
    const QString organised = work + QStringLiteral("/organised");
    if (!copyFolder(folder, renamed) || !copyFolder(folder, organised)) {
        std::fprintf(stderr, "could not copy the picture set\n");
        return std::nullopt;
    }
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = processCpuSeconds();
    const ImageScanner::Scan first = scan(scanner, renamed);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpuBefore;
    if (first.error || first.classifications.size() != set.size()) {
        std::fprintf(stderr, "the scan failed: %s\n", qPrintable(first.error.value_or(QStringLiteral("pictures missing"))));
        return std::nullopt;
    }
    // A second scan of the same pictures: files in the page cache, every
    // worker's text engine made.
    clock.restart();
    const ImageScanner::Scan again = scan(scanner, organised);
    const double secondsAgain = double(clock.nsecsElapsed()) / 1e9;
    // Rename in one copy and organise the other, as a request does.
    const QHash<QString, QString> renames = movesOf(scanner.rename(first.classifications).undo);
    const QHash<QString, QString> sorted = movesOf(scanner.organise(again.classifications, organised).undo);
    Figures figures;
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
            ++figures.leftAlone;
            notes.append(QStringLiteral("left alone"));
        }
        const bool filed = truth.right.contains(image.topLabel);
        if (truth.kind == QLatin1String("cat")) {
            ++figures.cats;
            figures.catsFiled += filed ? 1 : 0;
        }
        if (test::isSubjectKind(truth.kind)) {
            ++figures.subjects;
            figures.subjectsFiled += filed ? 1 : 0;
        } else if (truth.kind == QLatin1String("landscape")) {
            // Filed where its label puts it under Landscapes/ or Nature/.
            const QString into = ImageScanner::categoryMapping().value(image.topLabel);
            ++figures.landscapes;
            figures.landscapesFiled +=
                filed && (into == QLatin1String("Landscapes") || into == QLatin1String("Nature")) ? 1 : 0;
        } else if (truth.kind != QLatin1String("other")) {
            ++figures.wanted;
            if (truth.right.contains(image.topLabel))
                ++figures.found;
        }
        figures.wrong += bad ? 1 : 0;
        std::printf("%-58s %-10s %-12s %4.0f%%  %s%s\n", qPrintable(image.filename), qPrintable(truth.kind),
                    qPrintable(image.topLabel), double(image.confidence) * 100, qPrintable(notes.join(QStringLiteral(", "))),
                    bad ? "  WRONG" : "");
    }
    figures.count = set.size();
    figures.perSecond = double(figures.count) / seconds;
    figures.againPerSecond = double(figures.count) / secondsAgain;
    figures.cpuMs = 1000 * cpu / double(figures.count);
    return figures;
}

void report(const char *name, const Figures &f, double load, const char *key)
{
    const int cores = QThread::idealThreadCount();
    std::printf("\n%s set: %lld pictures (%d screenshots and pages), %d left alone, on %d workers\n", name,
                qlonglong(f.count), f.wanted, f.leftAlone, cores);
    std::printf("  scan through ImageScanner: %.1f pictures a second first, %.1f again; the first scan took %.2f× "
                "the later one's time (load average %.1f before)  (goals: at least 14 a second; within 1.3×)\n",
                f.perSecond, f.againPerSecond, f.againPerSecond / f.perSecond, load);
    std::printf("  CPU time of the scan: %.0f ms a picture, %.1f pictures a second if the %d cores were free\n",
                f.cpuMs, 1000.0 * cores / std::max(f.cpuMs, 1e-9), cores);
    std::printf("  renamed or moved under a wrong label: %d  (goal: 0)\n", f.wrong);
    std::printf("  screenshots and pages of text found: %d of %d, %.0f %%  (goal: at least 90 %%)\n", f.found,
                f.wanted, f.wanted == 0 ? 0.0 : 100.0 * f.found / f.wanted);
    // Beside the wrong moves, on every set: what of its landscapes and cats
    // went where a person files them.
    std::printf("  landscapes filed under Landscapes/ or Nature/: %d of %d  (goal: at least half)\n",
                f.landscapesFiled, f.landscapes);
    std::printf("  cat photographs filed under Animals/: %d of %d\n", f.catsFiled, f.cats);
    if (f.landscapes > 0)
        std::printf("FIGURE image_scan%s_landscapes_filed_percent %.0f\n", key, 100.0 * f.landscapesFiled / f.landscapes);
    if (f.cats > 0)
        std::printf("FIGURE image_scan%s_cats_filed_percent %.0f\n", key, 100.0 * f.catsFiled / f.cats);
    if (f.subjects > 0) {
        std::printf("  plain portraits and cat photographs filed under People/ and Animals/: %d of %d, %.0f %%  "
                    "(goal: at least half)\n",
                    f.subjectsFiled, f.subjects, 100.0 * f.subjectsFiled / f.subjects);
        std::printf("FIGURE image_scan%s_subjects_filed_percent %.0f\n", key, 100.0 * f.subjectsFiled / f.subjects);
    }
    std::printf("FIGURE image_scan%s_per_second %.1f\n", key, f.perSecond);
    std::printf("FIGURE image_scan%s_first_to_later %.2f\n", key, f.againPerSecond / f.perSecond);
    std::printf("FIGURE image_scan%s_cpu_ms_per_picture %.0f\n", key, f.cpuMs);
    std::printf("FIGURE image_scan%s_wrong_label %d\n", key, f.wrong);
    std::printf("FIGURE image_scan%s_text_found_percent %.0f\n", key, f.wanted == 0 ? 0.0 : 100.0 * f.found / f.wanted);
}

// Quick: a few pictures of each kind, so that CI runs every step.
constexpr int kFewOfEachKind = 3;

// Keeps the first few pictures of each kind.
void keepFew(QList<test::LabelledPicture> &set, const QString &folder)
{
    QList<test::LabelledPicture> few;
    QHash<QString, int> perKind;
    for (const test::LabelledPicture &picture : std::as_const(set)) {
        if (++perKind[picture.kind] <= kFewOfEachKind)
            few.append(picture);
        else
            QFile::remove(folder + QLatin1Char('/') + picture.name);
    }
    set = few;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bool quick = bench::quickRun();
    bool tuning = false;
    // The set judged beside the tuning set: its name, its table, its figures' key.
    const char *checkName = "held-out";
    QString table = QStringLiteral(TARNBOLT_HELD_OUT_TABLE);
    const char *key = "";
    const struct {
        const char *flag;
        const char *name;
        const char *table;
        const char *key;
    } others[] = {
        {"--fresh", "fresh", TARNBOLT_FRESH_TABLE, "_fresh"},
        {"--subjects", "subjects held-out", TARNBOLT_SUBJECT_TABLE, "_subjects"},
        {"--subjects-tuning", "subjects tuning", TARNBOLT_SUBJECT_TUNING_TABLE, "_subjects_tuning"},
        {"--subjects-fresh", "subjects fresh", TARNBOLT_SUBJECT_FRESH_TABLE, "_subjects_fresh"},
        {"--outside", "outside", TARNBOLT_OUTSIDE_TABLE, "_outside"},
        {"--outside-pages", "outside pages", TARNBOLT_OUTSIDE_PAGES_TABLE, "_outside_pages"},
        {"--subjects-fresh-2", "subjects fresh 2", TARNBOLT_SUBJECT_FRESH_2_TABLE, "_subjects_fresh_2"},
        {"--subjects-fresh-3", "subjects fresh 3", TARNBOLT_SUBJECT_FRESH_3_TABLE, "_subjects_fresh_3"},
        {"--subjects-fresh-4", "subjects fresh 4", TARNBOLT_SUBJECT_FRESH_4_TABLE, "_subjects_fresh_4"},
        {"--screen-sizes", "screen sizes", TARNBOLT_SCREEN_SIZE_TABLE, "_screen_sizes"},
        {"--landscapes", "landscapes held-out", TARNBOLT_LANDSCAPE_TABLE, "_landscapes"},
        {"--landscapes-tuning", "landscapes tuning", TARNBOLT_LANDSCAPE_TUNING_TABLE, "_landscapes_tuning"},
        {"--landscapes-fresh", "landscapes fresh", TARNBOLT_LANDSCAPE_FRESH_TABLE, "_landscapes_fresh"},
        {"--landscapes-fresh-2", "landscapes fresh 2", TARNBOLT_LANDSCAPE_FRESH_2_TABLE, "_landscapes_fresh_2"},
        {"--landscapes-fresh-3", "landscapes fresh 3", TARNBOLT_LANDSCAPE_FRESH_3_TABLE, "_landscapes_fresh_3"},
        {"--landscapes-fresh-4", "landscapes fresh 4", TARNBOLT_LANDSCAPE_FRESH_4_TABLE, "_landscapes_fresh_4"},
        {"--landscapes-fresh-5", "landscapes fresh 5", TARNBOLT_LANDSCAPE_FRESH_5_TABLE, "_landscapes_fresh_5"},
    };
    bool makeOnly = false;
    for (int i = 1; i < argc; ++i) {
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
        tuning = tuning || std::strcmp(argv[i], "--tuning") == 0;
        makeOnly = makeOnly || std::strcmp(argv[i], "--make-only") == 0;
        for (const auto &other : others) {
            if (std::strcmp(argv[i], other.flag) == 0) {
                checkName = other.name;
                table = QString::fromUtf8(other.table);
                key = other.key;
            }
        }
    }
    QTemporaryDir dir;
    const QString heldOutFolder = dir.path() + QStringLiteral("/held-out");
    const QString tuningFolder = dir.path() + QStringLiteral("/tuning");
    QDir().mkpath(heldOutFolder);
    QDir().mkpath(tuningFolder);
    // The held-out set is made first, so that its scan is the process's first.
    QList<test::LabelledPicture> heldOut;
    if (!tuning) {
        QString failure;
        // Quick: only the few pictures of each kind that are scanned are made.
        heldOut = test::writeHeldOutSet(heldOutFolder, table, QStringLiteral(TARNBOLT_WITH_DESKTOP), QStringLiteral(TARNBOLT_SCREEN_CAPTURE),
                                        &failure, quick && !makeOnly ? std::optional<int>(kFewOfEachKind) : std::nullopt);
        if (heldOut.isEmpty())
            std::fprintf(stderr, "the %s set could not be made (%s); only the tuning set is judged\n", checkName,
                         qPrintable(failure));
    }
    if (makeOnly) {
        // Every line of the table made, nothing classified.
        const qsizetype lines = test::readHeldOutTable(table).size();
        std::printf("the %s set: %lld of %lld pictures made, none classified\n", checkName, qlonglong(heldOut.size()),
                    qlonglong(lines));
        return !tuning && heldOut.size() == lines && lines > 0 ? 0 : 1;
    }
    QList<test::LabelledPicture> own = test::writePictureSet(tuningFolder, tuning);
    if (own.isEmpty()) {
        std::fprintf(stderr, "could not write the picture set\n");
        return 1;
    }
    if (quick)
        keepFew(own, tuningFolder);

    const ImageScanner scanner;
    double load[1] = {0};
    std::optional<Figures> heldOutFigures;
    if (!heldOut.isEmpty()) {
        getloadavg(load, 1);
        std::printf("The %s set (%s)\n", checkName,
                    std::strcmp(key, "_landscapes_tuning") == 0 ? "looked at while the landscape rule was set"
                                                                 : "never used to choose the bars");
        heldOutFigures = judge(scanner, heldOut, heldOutFolder, dir.path() + QStringLiteral("/h"));
        if (!heldOutFigures)
            return 1;
    }
    double ownLoad[1] = {0};
    getloadavg(ownLoad, 1);
    std::printf("\nThe %s set\n", tuning ? "small tuning" : "tuning");
    const std::optional<Figures> ownFigures = judge(scanner, own, tuningFolder, dir.path() + QStringLiteral("/t"));
    if (!ownFigures)
        return 1;
    if (heldOutFigures)
        report(checkName, *heldOutFigures, load[0], key);
    report(tuning ? "small tuning" : "tuning", *ownFigures, ownLoad[0], "_tuning");
    return 0;
}
