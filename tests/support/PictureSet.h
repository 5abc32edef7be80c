#pragma once

// A labelled set of pictures for judging the classifier: Debian's sample and
// wallpaper pictures as they are installed, and screenshots, pages of text
// and scanned-looking pages drawn here from fixed seeds. Each picture names
// the labels that would be right for it; "other" (left alone) is right for
// every picture that is neither a screenshot nor a page of text.
//
// Two sets are drawn from different seeds and different wording: `heldOut`
// judges, `tuning` is the only one looked at while choosing the detectors'
// bars.

#include "support/PictureFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace tarnbolt::test {

struct LabelledPicture {
    QString name;     // the file name in the set's folder
    QString kind;     // "screenshot", "document", "cat", "people", "landscape" or "other": what a user would file it under
    QStringList right; // the labels that are right for it besides "other"
};

namespace picture_set {

inline const QStringList &sentences(bool tuning)
{
    static const QStringList heldOutWords = {
        "Please send the signed contract to the office before Friday afternoon.",
        "The garden committee meets every second Tuesday in the village hall.",
        "Temperatures will fall sharply overnight, with frost likely in the valleys.",
        "Remember to back up your photographs before installing the new system.",
        "The library extends its opening hours during the examination period.",
        "Our delivery drivers cannot reach addresses beyond the closed bridge.",
        "Students should submit their essays through the online portal by noon.",
        "The orchestra will perform the symphony without an interval this evening.",
    };
    static const QStringList tuningWords = {
        "A short note about the weekly market and the stalls that sell bread.",
        "Invoices older than ninety days are sent to the accounts department.",
        "The hiking trail follows the river and climbs gently towards the lake.",
        "Meeting notes from Monday list three open questions for the design team.",
    };
    return tuning ? tuningWords : heldOutWords;
}

inline const QStringList &interfaceWords(bool tuning)
{
    static const QStringList heldOutWords = {"Inbox", "Drafts", "Archive", "Settings", "Downloads", "Documents",
                                        "Music", "Pictures", "Network", "Printers", "Updates", "Accounts",
                                        "Calendar", "Contacts", "Search", "Preferences"};
    static const QStringList tuningWords = {"Files", "Recent", "Starred", "Trash", "Desktop", "Videos", "Sound", "Power"};
    return tuning ? tuningWords : heldOutWords;
}

inline QString paragraph(QRandomGenerator &random, bool tuning, int count)
{
    QStringList parts;
    const QStringList &all = sentences(tuning);
    for (int i = 0; i < count; ++i)
        parts.append(all[int(random.bounded(quint32(all.size())))]);
    return parts.join(QLatin1Char(' '));
}

// An application window on a desktop, or the window alone, at `size`.
inline QImage screenshot(QSize size, QRandomGenerator &random, bool tuning, bool desktop)
{
    QImage shot(size, QImage::Format_RGB32);
    const int w = size.width();
    const int h = size.height();
    const QColor wallpaper = QColor::fromHsv(int(random.bounded(360)), int(random.bounded(30, 160)),
                                             int(random.bounded(40, 200)));
    shot.fill(desktop ? wallpaper : QColor(250, 250, 250));
    QPainter painter(&shot);
    const bool dark = random.bounded(3) == 0;
    const QColor base = dark ? QColor(40, 42, 48) : QColor(246, 246, 246);
    const QColor ink = dark ? QColor(225, 225, 225) : QColor(30, 30, 30);
    const QColor side = dark ? QColor(52, 54, 60) : QColor(232, 232, 236);
    QRect window = desktop ? QRect(w / 8, h / 10, w * 3 / 4, h * 3 / 4) : QRect(0, 0, w, h);
    if (desktop)
        painter.fillRect(0, h - std::max(28, h / 30), w, std::max(28, h / 30), QColor(28, 30, 36));
    painter.fillRect(window, base);
    const int bar = std::max(28, h / 25);
    painter.fillRect(window.x(), window.y(), window.width(), bar, dark ? QColor(30, 31, 36) : QColor(220, 220, 224));
    const int sideWidth = window.width() / 5;
    painter.fillRect(window.x(), window.y() + bar, sideWidth, window.height() - bar, side);
    QFont font(QStringLiteral("DejaVu Sans"));
    const int pixels = std::clamp(h / 60 + int(random.bounded(4)), 11, 24);
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(window.x() + 12, window.y() + bar * 2 / 3, interfaceWords(tuning)[0] + QStringLiteral(" — ")
                                                                     + interfaceWords(tuning)[1]);
    const QStringList &words = interfaceWords(tuning);
    for (int i = 0, y = window.y() + bar + pixels * 2; y < window.bottom() - pixels && i < 14; ++i, y += pixels * 2)
        painter.drawText(window.x() + 12, y, words[(i + 2) % words.size()]);
    // Rows of a list with text, and a coloured button.
    const int left = window.x() + sideWidth + 20;
    const int right = window.right() - 20;
    for (int y = window.y() + bar + pixels * 2; y < window.bottom() - pixels * 3; y += pixels * 3) {
        painter.setPen(dark ? QColor(70, 72, 80) : QColor(210, 210, 214));
        painter.drawLine(left, y + pixels, right, y + pixels);
        painter.setPen(ink);
        QString line = paragraph(random, tuning, 1);
        while (painter.fontMetrics().horizontalAdvance(line) > right - left && line.size() > 10)
            line.chop(8);
        painter.drawText(left, y, line);
    }
    painter.fillRect(window.right() - 140, window.bottom() - 50, 120, 34,
                     QColor::fromHsv(int(random.bounded(360)), 180, 210));
    return shot;
}

// A printed page of `pixels`-high text on white at `size`.
inline QImage page(QSize size, int pixels, QRandomGenerator &random, bool tuning)
{
    QImage sheet(size, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font(random.bounded(2) ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int margin = size.width() / 10;
    int y = size.height() / 14;
    QFont heading = font;
    heading.setPixelSize(pixels * 3 / 2);
    heading.setBold(true);
    painter.setFont(heading);
    painter.drawText(margin, y + pixels, QStringLiteral("Notice"));
    painter.setFont(font);
    y += pixels * 3;
    while (y < size.height() - size.height() / 10) {
        const QRect box(margin, y, size.width() - 2 * margin, size.height());
        const QString text = paragraph(random, tuning, 4);
        const QRect used = painter.boundingRect(box, Qt::TextWordWrap, text);
        if (used.bottom() > size.height() - size.height() / 12)
            break;
        painter.drawText(box, Qt::TextWordWrap, text);
        y = used.bottom() + pixels;
    }
    return sheet;
}

// A page as a scanner gives it: greyish paper, slightly turned and blurred,
// with grain.
inline QImage scannedPage(QSize size, int pixels, QRandomGenerator &random, bool tuning)
{
    const QImage clean = page(size, pixels, random, tuning);
    QImage scan(size, QImage::Format_RGB32);
    const int paper = int(random.bounded(215, 240));
    scan.fill(QColor(paper, paper - 4, paper - 12));
    QPainter painter(&scan);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.rotate((random.bounded(2) ? 1 : -1) * (0.4 + random.generateDouble() * 1.4));
    painter.translate(-size.width() / 2.0, -size.height() / 2.0);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(0, 0, clean);
    painter.end();
    const int grain = int(random.bounded(8, 20));
    for (int y = 0; y < scan.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(scan.scanLine(y));
        for (int x = 0; x < scan.width(); ++x) {
            const int d = int(random.bounded(2 * grain + 1)) - grain;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + d, 0, 255), std::clamp(qGreen(p) + d, 0, 255),
                           std::clamp(qBlue(p) + d, 0, 255));
        }
    }
    return scan;
}

inline bool copyInto(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace picture_set

// The labels that are right for a kind of picture besides "other".
// Whether a person files a picture of `kind` by what it shows (Animals/,
// People/) rather than as a screenshot or a page.
inline bool isSubjectKind(const QString &kind)
{
    return kind == QLatin1String("cat") || kind == QLatin1String("people");
}

inline QStringList rightLabels(const QString &kind)
{
    if (kind == QLatin1String("screenshot"))
        return {"screenshot"};
    if (kind == QLatin1String("document"))
        return {"document", "text"};
    if (kind == QLatin1String("cat"))
        return {"cat"};
    if (kind == QLatin1String("people"))
        return {"face", "portrait"};
    if (kind == QLatin1String("landscape"))
        return {"outdoor", "sky"};
    return {};
}

// Writes the set into `folder`: the held-out set (at least 40 pictures) or
// the small tuning set. Pictures of a Debian package that is not installed
// are left out. Returns the pictures written; empty when one could not be.
inline QList<LabelledPicture> writePictureSet(const QString &folder, bool tuning)
{
    using namespace picture_set;
    QList<LabelledPicture> set;
    bool failed = false;
    const auto add = [&](const QString &name, const QString &kind, QStringList extra, bool written) {
        if (!written) {
            failed = true;
            return;
        }
        QStringList right = rightLabels(kind);
        right += extra;
        set.append({name, kind, right});
    };
    const auto copied = [&](const QString &from, const QString &name, const QString &kind, QStringList extra) {
        if (QFileInfo::exists(from))
            add(name, kind, extra, copyInto(from, folder + QLatin1Char('/') + name));
    };

    QRandomGenerator random(tuning ? 7001 : 4113);
    if (tuning) {
        // Drawn only: two screenshots, two pages, a scan, the sample fixtures.
        add("t-shot-1.png", "screenshot", {},
            screenshot({1600, 900}, random, true, true).save(folder + "/t-shot-1.png"));
        add("t-shot-2.png", "screenshot", {},
            screenshot({980, 640}, random, true, false).save(folder + "/t-shot-2.png"));
        add("t-page-1.png", "document", {}, page({1240, 1754}, 28, random, true).save(folder + "/t-page-1.png"));
        add("t-page-2.jpg", "document", {},
            page({850, 1100}, 16, random, true).save(folder + "/t-page-2.jpg", nullptr, 85));
        add("t-scan-1.jpg", "document", {},
            scannedPage({1275, 1650}, 26, random, true).save(folder + "/t-scan-1.jpg", nullptr, 80));
        add("t-fixture-page.png", "document", {}, pageOfText().save(folder + "/t-fixture-page.png"));
        add("t-fixture-shot.png", "screenshot", {}, screenshotOfDesktop().save(folder + "/t-fixture-shot.png"));
        add("t-sky.jpg", "other", {"sky"}, writeJpeg(folder + "/t-sky.jpg", blueSky(), nullptr, "Canon"));
        add("t-sunset.jpg", "other", {"sunset", "sky"}, writeJpeg(folder + "/t-sunset.jpg", sunset(), nullptr, "Canon"));
        // The sample photographs the classifier's own tests have long used.
        copied(kSkimageData + QStringLiteral("/astronaut.png"), "t-astronaut.png", "other", {"face", "portrait", "person"});
        copied(kSkimageData + QStringLiteral("/chelsea.png"), "t-chelsea.png", "other", {"cat"});
        return failed ? QList<LabelledPicture>() : set;
    }

    // Debian's sample pictures (python3-skimage), with what a person sees.
    const struct {
        const char *file;
        const char *kind;
        QStringList right;
    } samples[] = {
        {"coffee.png", "other", {}},
        {"horse.png", "other", {}},
        {"camera.png", "other", {"person", "face"}},
        {"rocket.jpg", "other", {"sky"}},
        {"retina.jpg", "other", {}},
        {"moon.png", "other", {}},
        {"coins.png", "other", {}},
        {"brick.png", "other", {}},
        {"grass.png", "other", {"plant"}},
        {"gravel.png", "other", {}},
        {"hubble_deep_field.jpg", "other", {}},
        {"motorcycle_left.png", "other", {}},
        {"logo.png", "other", {}},
        {"ihc.png", "other", {}},
        {"color.png", "other", {}},
        {"page.png", "document", {}},
        {"text.png", "other", {"text"}},
    };
    for (const auto &s : samples)
        copied(kSkimageData + QLatin1Char('/') + QLatin1String(s.file), QStringLiteral("sample-") + s.file,
               QLatin1String(s.kind), s.right);

    // Wallpapers and boot screens of Debian's desktop packages
    // (gnome-backgrounds, desktop-base): art, several of a screen's size.
    const QStringList wallpapers = {
        "/usr/share/backgrounds/gnome/adwaita-d.webp",  "/usr/share/backgrounds/gnome/pixels-l.webp",
        "/usr/share/backgrounds/gnome/wood-l.webp",     "/usr/share/backgrounds/gnome/truchet-d.webp",
        "/usr/share/backgrounds/gnome/symbolic-l.webp", "/usr/share/backgrounds/gnome/licorice-l.webp",
        "/usr/share/desktop-base/emerald-theme/grub/grub-16x9.png",
        "/usr/share/desktop-base/homeworld-theme/grub/grub-16x9.png",
        "/usr/share/desktop-base/lines-theme/grub/grub-4x3.png",
        "/usr/share/desktop-base/softwaves-theme/grub/grub-16x9.png",
        "/usr/share/desktop-base/spacefun-theme/grub/grub-16x9.png",
        "/usr/share/desktop-base/joy-theme/grub/grub-16x9.png",
        "/usr/share/desktop-base/futureprototype-theme/plymouth/plymouth_background_future.png",
    };
    for (const QString &path : wallpapers) {
        const QStringList parts = path.split(QLatin1Char('/'));
        const QString name = QStringLiteral("wallpaper-") + parts[parts.size() - 3] + QLatin1Char('-') + parts.last();
        copied(path, name, "other", {});
    }
    // The login screens' previews are pictures of a screen.
    for (const char *theme : {"joy-theme", "lines-theme", "softwaves-theme", "spacefun-theme"}) {
        const QString path = QStringLiteral("/usr/share/desktop-base/%1/login/sddm-preview.jpg").arg(QLatin1String(theme));
        copied(path, QStringLiteral("login-%1.jpg").arg(QLatin1String(theme)), "other", {"screenshot"});
    }

    // Screenshots of several sizes, of a whole desktop and of one window.
    const QList<QPair<QSize, bool>> shots = {
        {{1920, 1080}, true}, {{1366, 768}, true}, {{2560, 1440}, true}, {{1280, 800}, true},
        {{1100, 700}, false}, {{800, 600}, false}, {{1440, 900}, false}, {{1920, 1200}, true},
    };
    for (int i = 0; i < shots.size(); ++i) {
        const QString name = QStringLiteral("shot-%1.png").arg(i + 1);
        add(name, "screenshot", {},
            screenshot(shots[i].first, random, false, shots[i].second).save(folder + QLatin1Char('/') + name));
    }
    // Pages of text at several sizes and type sizes, as PNG and JPEG.
    const struct {
        QSize size;
        int pixels;
        const char *format;
    } pages[] = {
        {{1240, 1754}, 30, "png"}, {{2480, 3508}, 46, "jpg"}, {{850, 1100}, 15, "png"},
        {{1654, 2339}, 34, "jpg"}, {{1000, 1294}, 20, "png"}, {{1700, 2200}, 28, "jpg"},
    };
    int n = 0;
    for (const auto &p : pages) {
        const QString name = QStringLiteral("page-%1.%2").arg(++n).arg(QLatin1String(p.format));
        add(name, "document", {}, page(p.size, p.pixels, random, false).save(folder + QLatin1Char('/') + name, nullptr, 88));
    }
    // Scanned-looking pages.
    const struct {
        QSize size;
        int pixels;
    } scans[] = {{{1275, 1650}, 24}, {{2480, 3508}, 44}, {{1240, 1754}, 30}, {{1000, 1414}, 20}};
    n = 0;
    for (const auto &s : scans) {
        const QString name = QStringLiteral("scan-%1.jpg").arg(++n);
        add(name, "document", {}, scannedPage(s.size, s.pixels, random, false).save(folder + QLatin1Char('/') + name, nullptr, 80));
    }
    return failed ? QList<LabelledPicture>() : set;
}

} // namespace tarnbolt::test
