#pragma once

// The held-out and fresh picture sets of tests/data/held-out-pictures.txt
// and tests/data/fresh-pictures.txt: pictures from Debian packages the
// classifier's bars were never chosen on, pages rendered from PDF manuals
// (straight, turned and photographed), photographs given a camera's EXIF
// data, and real screenshots taken on test desktops of several sizes. Each
// line of a table says how its picture is made and what it should be filed
// under, written by hand.

#include "support/PictureSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QResource>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTransform>

#include <webp/decode.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace tarnbolt::test {

struct HeldOutLine {
    QString name;
    QString expected; // "screenshot", "document", "cat", "people", "landscape" or "leave"
    QStringList accepted;
    QStringList how;
};

// The table's lines; empty when it cannot be read.
inline QList<HeldOutLine> readHeldOutTable(const QString &path)
{
    QList<HeldOutLine> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 5)
            return {};
        HeldOutLine entry{fields[0], fields[1], {}, fields.mid(3)};
        if (fields[2] != QLatin1String("-"))
            entry.accepted = fields[2].split(QLatin1Char(','));
        lines.append(entry);
    }
    return lines;
}

namespace held_out {

inline bool runs(const QString &program, const QStringList &arguments, int timeoutMs = 120'000,
                 const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Page `page` of the PDF at `dpi`, rendered by pdftoppm.
inline QImage pdfPage(const QString &pdf, int page, int dpi)
{
    QTemporaryDir dir;
    const QString stem = dir.path() + QStringLiteral("/page");
    if (!runs(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-r"),
                                           QString::number(dpi), QStringLiteral("-f"), QString::number(page),
                                           QStringLiteral("-l"), QString::number(page), pdf, stem}))
        return {};
    return QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The picture turned by `degrees` on white, the same size.
inline QImage turned(const QImage &image, double degrees)
{
    if (degrees == 0)
        return image;
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(image.width() / 2.0, image.height() / 2.0);
    painter.rotate(degrees);
    painter.translate(-image.width() / 2.0, -image.height() / 2.0);
    painter.drawImage(0, 0, image);
    return out;
}

// How a phone's picture of a printed page was taken: what the sheet lies on,
// where its corners fall in the 1512 × 2016 picture, the light (a radial
// fall-off from `lightAt`, its colours at the centre, `middle` at 0.7 when
// given, and the edge), a shaking hand's blur in pixels and the grain.
struct PageShot {
    QColor table;
    QPolygonF corners;
    QPointF lightAt;
    double lightRadius;
    QColor centre;
    std::optional<QColor> middle;
    QColor edge;
    int shake;
    int grain;
};

// The sheet on a desk, seen a little from the side and turned, the light
// falling off towards one corner, soft and grainy, 3024 × 4032 scaled to
// 1512 × 2016.
inline const PageShot kPhonePageShot = {QColor(92, 74, 58), // a wooden desk
                                        {QPointF(150, 210), QPointF(1370, 140), QPointF(1440, 1900), QPointF(70, 1820)},
                                        QPointF(300, 300), 2200, QColor(255, 250, 240), std::nullopt,
                                        QColor(150, 145, 140), 0, 6};
// Harsher: seen further from the side on a grey table, in dimmer light that
// falls off towards every corner (a lens's vignette), blurred by a shaking
// hand, grainier.
inline const PageShot kHarshPageShot = {QColor(70, 72, 78),
                                        {QPointF(260, 300), QPointF(1290, 170), QPointF(1450, 1930), QPointF(110, 1760)},
                                        QPointF(832, 907), 1350, QColor(235, 228, 215), QColor(185, 178, 168),
                                        QColor(105, 100, 96), 4, 8};

// Close up in a dim room: the sheet fills most of the picture, seen from
// below and a little turned, the lens's vignette darkening every corner to
// near black, blurred by a shaking hand and grainy.
inline const PageShot kDarkPageShot = {QColor(30, 28, 26),
                                       {QPointF(40, 90), QPointF(1480, 20), QPointF(1500, 2000), QPointF(0, 1930)},
                                       QPointF(756, 980), 1150, QColor(245, 240, 232), QColor(150, 145, 138),
                                       QColor(25, 24, 22), 3, 10};

inline QImage photographed(const QImage &page, QRandomGenerator &random, const PageShot &shot = kPhonePageShot)
{
    const QSize size(1512, 2016);
    QImage photo(size, QImage::Format_RGB32);
    photo.fill(shot.table);
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPolygonF from = {QPointF(0, 0), QPointF(page.width(), 0), QPointF(page.width(), page.height()),
                            QPointF(0, page.height())};
    QTransform transform;
    if (QTransform::quadToQuad(from, shot.corners, transform)) {
        painter.setTransform(transform);
        painter.drawImage(0, 0, page);
        painter.resetTransform();
    }
    QRadialGradient light(shot.lightAt, shot.lightRadius);
    light.setColorAt(0, shot.centre);
    if (shot.middle)
        light.setColorAt(0.7, *shot.middle);
    light.setColorAt(1, shot.edge);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.fillRect(photo.rect(), light);
    painter.end();
    // Soft: down to half and up again.
    photo = photo.scaled(size / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (shot.shake > 0) {
        // A shaking hand: the picture blended with itself moved by 1 to
        // `shake` pixels along a slant.
        QImage shaken = photo.copy();
        QPainter blur(&shaken);
        for (int step = 1; step <= shot.shake; ++step) {
            blur.setOpacity(1.0 / (step + 1));
            blur.drawImage(QPointF(step, step * 0.6), photo);
        }
        blur.end();
        photo = shaken;
    }
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int d = int(random.bounded(2 * shot.grain + 1)) - shot.grain;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + d, 0, 255), std::clamp(qGreen(p) + d, 0, 255),
                           std::clamp(qBlue(p) + d, 0, 255));
        }
    }
    return photo;
}

// The picture at `path` inside the Qt resource file `rcc`, as stored.
inline QByteArray resourceFile(const QString &rcc, const QString &path)
{
    if (!QResource::registerResource(rcc))
        return {};
    QFile file(path);
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QResource::unregisterResource(rcc);
    return data;
}

// A picture's bytes as an image: WebP through libwebp (Qt reads it only with
// a plugin Debian packages apart), the rest through Qt.
inline QImage decoded(const QByteArray &data)
{
    int width = 0;
    int height = 0;
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    if (WebPGetInfo(bytes, size_t(data.size()), &width, &height)) {
        uint8_t *rgba = WebPDecodeRGBA(bytes, size_t(data.size()), &width, &height);
        if (!rgba)
            return {};
        const QImage image = QImage(rgba, width, height, QImage::Format_RGBA8888).convertToFormat(QImage::Format_RGB32);
        WebPFree(rgba);
        return image;
    }
    return QImage::fromData(data);
}

// `source` scaled to cover `size` ("1024x768") and cut to it around its
// middle; null when either cannot be read.
inline QImage coveringCut(const QImage &source, const QString &size)
{
    const QStringList sides = size.split(QLatin1Char('x'));
    if (sides.size() != 2 || source.isNull())
        return {};
    const QSize to(sides[0].toInt(), sides[1].toInt());
    const QImage covering = source.scaled(to, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return covering.copy((covering.width() - to.width()) / 2, (covering.height() - to.height()) / 2, to.width(),
                         to.height());
}

// Writes a camera's make, model and capture time into the JPEG with exiftool.
inline bool giveCameraExif(const QString &jpeg, const QString &make, const QString &model)
{
    return runs(QStringLiteral("exiftool"),
                {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Make=") + make,
                 QStringLiteral("-Model=") + QString(model).replace(QLatin1Char('_'), QLatin1Char(' ')),
                 QStringLiteral("-DateTimeOriginal=2024:05:11 10:12:13"), jpeg});
}

} // namespace held_out

// Writes the held-out set of the table at `tablePath` into `folder`.
// Screenshots are taken by `captureProgram` (tests/support/ScreenCapture.cpp)
// on test desktops started by `withDesktop` (tests/harness/with-desktop.sh),
// four at a time; with `perKind`, only the table's first `perKind` pictures
// of each kind are made. Returns the pictures written, each with the labels
// that are right for it; empty when one could not be made (`failure` says
// which).
inline QList<LabelledPicture> writeHeldOutSet(const QString &folder, const QString &tablePath,
                                              const QString &withDesktop, const QString &captureProgram,
                                              QString *failure = nullptr, std::optional<int> perKind = std::nullopt)
{
    using namespace held_out;
    const QList<HeldOutLine> table = readHeldOutTable(tablePath);
    QList<LabelledPicture> set;
    const auto fail = [failure](const QString &why) {
        if (failure)
            *failure = why;
        return QList<LabelledPicture>();
    };
    if (table.isEmpty())
        return fail(QStringLiteral("the table ") + tablePath + QStringLiteral(" could not be read"));
    QRandomGenerator random(5101);
    struct Capture {
        QString name;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Capture> captures;
    const auto finishCaptures = [&captures](qsizetype keep) {
        bool fine = true;
        while (qsizetype(captures.size()) > keep) {
            Capture &capture = captures.front();
            fine = capture.process->waitForFinished(180'000) && capture.process->exitStatus() == QProcess::NormalExit
                && capture.process->exitCode() == 0 && fine;
            captures.erase(captures.begin());
        }
        return fine;
    };
    QHash<QString, int> ofKind;
    for (const HeldOutLine &line : table) {
        const QString out = folder + QLatin1Char('/') + line.name;
        const QString kind = line.expected == QLatin1String("leave") ? QStringLiteral("other") : line.expected;
        if (perKind && ++ofKind[kind] > *perKind)
            continue;
        const QString &how = line.how[0];
        bool made = false;
        if (how == QLatin1String("copy") && line.how.size() == 2) {
            made = picture_set::copyInto(line.how[1], out);
        } else if (how == QLatin1String("decode") && line.how.size() == 2) {
            // A picture the scanner does not take (a PGM, a PPM) as Qt reads
            // it, saved in the format its name says.
            const QImage picture(line.how[1]);
            made = !picture.isNull() && picture.save(out);
        } else if (how == QLatin1String("camera") && line.how.size() == 4) {
            QImageReader reader(line.how[1]);
            reader.setAutoTransform(true);
            made = reader.read().save(out, "JPG", 92) && giveCameraExif(out, line.how[2], line.how[3]);
        } else if (how == QLatin1String("pdf") && line.how.size() == 5) {
            const QImage page = pdfPage(line.how[1], line.how[2].toInt(), line.how[3].toInt());
            made = !page.isNull() && turned(page, line.how[4].toDouble()).save(out, nullptr, 90);
        } else if ((how == QLatin1String("photographed") || how == QLatin1String("photographed-harsh")
                    || how == QLatin1String("photographed-dark"))
                   && line.how.size() == 4) {
            const QImage page = pdfPage(line.how[1], line.how[2].toInt(), 150);
            const PageShot &shot = how == QLatin1String("photographed")   ? kPhonePageShot
                : how == QLatin1String("photographed-harsh")             ? kHarshPageShot
                                                                          : kDarkPageShot;
            const QImage photo = page.isNull() ? QImage() : photographed(page, random, shot);
            made = !photo.isNull() && photo.save(out, "JPG", 88)
                && giveCameraExif(out, line.how[3], QStringLiteral("phone"));
        } else if (how == QLatin1String("scaled") && line.how.size() == 3) {
            // Scaled to cover the size and cut to it around its middle; a
            // JPEG is saved without the source's EXIF.
            const QImage cut = coveringCut(QImage(line.how[1]), line.how[2]);
            made = !cut.isNull() && cut.save(out, nullptr, 90);
        } else if (how == QLatin1String("resource-scaled") && line.how.size() == 4) {
            // A resource's picture, scaled and cut the same way.
            const QImage cut = coveringCut(decoded(resourceFile(line.how[1], line.how[2])), line.how[3]);
            made = !cut.isNull() && cut.save(out, nullptr, 90);
        } else if (how == QLatin1String("resource") && line.how.size() == 3) {
            const QByteArray data = resourceFile(line.how[1], line.how[2]);
            QFile file(out);
            made = !data.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
        } else if (how == QLatin1String("resource-camera") && line.how.size() == 5) {
            const QImage picture = decoded(resourceFile(line.how[1], line.how[2]));
            made = !picture.isNull() && picture.save(out, "JPG", 92) && giveCameraExif(out, line.how[3], line.how[4]);
        } else if ((how == QLatin1String("screen") || how == QLatin1String("window")) && line.how.size() == 3) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TARNBOLT_TEST_SCREEN"), line.how[1]);
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            // (A test run again with only its failed cases names them there,
            // for the test program; the capture program takes no filter.)
            environment.remove(QStringLiteral("TARNBOLT_TEST_RERUN_FILTER"));
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(environment);
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(withDesktop, {captureProgram, out, line.how[2], how});
            captures.push_back({line.name, std::move(process)});
            made = finishCaptures(3);
        } else {
            return fail(QStringLiteral("the table's line for ") + line.name + QStringLiteral(" is not understood"));
        }
        if (!made)
            return fail(QStringLiteral("could not make ") + line.name);
        QStringList right = rightLabels(kind);
        right += line.accepted;
        set.append({line.name, kind, right});
    }
    if (!finishCaptures(0))
        return fail(QStringLiteral("a screenshot could not be taken"));
    for (const LabelledPicture &picture : std::as_const(set)) {
        if (!QFileInfo::exists(folder + QLatin1Char('/') + picture.name))
            return fail(QStringLiteral("could not make ") + picture.name);
    }
    return set;
}

} // namespace tarnbolt::test
