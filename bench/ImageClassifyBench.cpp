// Classification throughput: a folder of 200 one-megapixel pictures (drawn
// once by the run and saved as JPEG and PNG: skies, green landscapes,
// textured scenes and interface screenshots with text, 50 of each) scanned
// by ImageScanner with the device's classifier, on its pool of one worker
// per core. Prints the pictures per second and the labels found.
// Goal: at least 10 pictures a second on 8 cores.
//
//   build/bench/image_classify_bench [--quick]   (--quick: 16 pictures)

#include "BenchSupport.h"

#include "platform/vision/OpenCvImageClassifier.h"
#include "tarnbolt/tools/ImageScanner.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstring>

namespace {

using namespace tarnbolt;

void noise(QImage &image, QRandomGenerator &random, int amount)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int d = int(random.bounded(2 * amount + 1)) - amount;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + d, 0, 255), std::clamp(qGreen(p) + d, 0, 255),
                           std::clamp(qBlue(p) + d, 0, 255));
        }
    }
}

QImage picture(int kind, QRandomGenerator &random)
{
    if (kind == 3) {
        // An interface screenshot: flat areas and lines of text.
        QImage shot(1280, 800, QImage::Format_RGB32);
        shot.fill(QColor(245, 245, 247));
        QPainter painter(&shot);
        painter.fillRect(0, 0, 1280, 40, QColor(220, 220, 226));
        painter.fillRect(0, 40, 240, 760, QColor(232, 232, 236));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        painter.setFont(font);
        painter.setPen(QColor(30, 30, 30));
        for (int line = 0; line < 18; ++line)
            painter.drawText(280, 90 + line * 36,
                             QStringLiteral("Item %1: the report for the northern region is ready to review").arg(line));
        return shot;
    }
    QImage image(1152, 864, QImage::Format_RGB32);
    QPainter painter(&image);
    const int hue = int(random.bounded(360));
    if (kind == 0) {
        QLinearGradient sky(0, 0, 0, 864);
        sky.setColorAt(0, QColor::fromHsv(210 + hue % 20, 200, 210));
        sky.setColorAt(1, QColor::fromHsv(200, 80, 240));
        painter.fillRect(image.rect(), sky);
    } else if (kind == 1) {
        painter.fillRect(0, 0, 1152, 360, QColor::fromHsv(205, 120, 230));
        painter.fillRect(0, 360, 1152, 504, QColor::fromHsv(90 + hue % 30, 170, 120));
    } else {
        painter.fillRect(image.rect(), QColor::fromHsv(hue, 90, 140));
        for (int i = 0; i < 40; ++i) {
            painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 150, int(random.bounded(60, 250))));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPoint(int(random.bounded(1152)), int(random.bounded(864))), int(random.bounded(20, 200)),
                                int(random.bounded(20, 200)));
        }
    }
    painter.end();
    noise(image, random, kind == 0 ? 3 : 14);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool quick = bench::quickRun() || (argc > 1 && std::strcmp(argv[1], "--quick") == 0);
    const int count = quick ? 16 : 200;

    QTemporaryDir dir;
    QRandomGenerator random(20261213);
    for (int i = 0; i < count; ++i) {
        const int kind = i % 4;
        const QString name = QStringLiteral("%1/picture_%2.%3").arg(dir.path()).arg(i, 3, 10, QLatin1Char('0'))
                                 .arg(kind == 3 ? QStringLiteral("png") : QStringLiteral("jpg"));
        if (!picture(kind, random).save(name, nullptr, 90)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(name));
            return 1;
        }
    }

    const platform::OpenCvImageClassifier classifier;
    if (!classifier.isAvailable()) {
        std::fprintf(stderr, "the Haar cascades of opencv-data are missing\n");
        return 1;
    }
    const ImageScanner scanner(&classifier);
    // A first picture loads the text model and the cascades once, as the
    // running program has done long before a scan.
    scanner.classifyImage(dir.path() + QStringLiteral("/picture_003.png"));

    ImageScanner::Scan scan;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    auto running = [](const ImageScanner &s, QString path, ImageScanner::Scan &out, bool &finished) -> QCoro::Task<> {
        out = co_await s.scanDirectory(path);
        finished = true;
    }(scanner, dir.path(), scan, done);
    bench::waitUntil([&] { return done; }, 600'000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!done || scan.error || scan.classifications.size() != count) {
        std::fprintf(stderr, "the scan failed: %s\n", qPrintable(scan.error.value_or(QStringLiteral("incomplete"))));
        return 1;
    }

    QMap<QString, int> labels;
    for (const ImageClassification &image : std::as_const(scan.classifications))
        ++labels[image.topLabel];
    std::printf("%d pictures of about 1 megapixel in %.2f s on %d workers\n", count, seconds,
                QThread::idealThreadCount());
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        std::printf("  %s: %d\n", qPrintable(it.key()), it.value());
    std::printf("FIGURE image_classification_per_second %.1f\n", count / seconds);
    return 0;
}
