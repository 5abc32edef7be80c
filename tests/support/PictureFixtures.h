#pragma once

// Pictures for the classification tests: drawn here, or taken from the
// sample images of a Debian package (python3-skimage).

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QString>
#include <QStringList>

#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace tarnbolt::test {

inline const QString kSkimageData = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data");

// A JPEG of `image`, with an EXIF block holding the capture time
// ("2023:07:14 18:30:05") and, when `camera` is given, the camera's make.
inline bool writeJpeg(const QString &path, const QImage &image, const char *taken = nullptr,
                      const char *camera = nullptr)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", 90))
        return false;
    if (taken || camera) {
        ExifData *data = exif_data_new();
        exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
        const auto text = [data](ExifIfd ifd, ExifTag tag, const char *value) {
            ExifEntry *entry = exif_entry_new();
            exif_content_add_entry(data->ifd[ifd], entry);
            entry->tag = tag;
            entry->format = EXIF_FORMAT_ASCII;
            entry->components = std::strlen(value) + 1;
            entry->size = unsigned(entry->components);
            entry->data = static_cast<unsigned char *>(std::calloc(entry->size, 1));
            std::memcpy(entry->data, value, entry->size);
            exif_entry_unref(entry);
        };
        if (taken)
            text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, taken);
        if (camera)
            text(EXIF_IFD_0, EXIF_TAG_MAKE, camera);
        unsigned char *block = nullptr;
        unsigned int size = 0;
        exif_data_save_data(data, &block, &size);
        exif_data_unref(data);
        QByteArray segment("\xFF\xE1", 2);
        segment.append(char((size + 2) >> 8));
        segment.append(char((size + 2) & 0xFF));
        segment.append(reinterpret_cast<const char *>(block), qsizetype(size));
        std::free(block);
        jpeg.insert(2, segment);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size();
}

// A printed page: paragraphs of black text on white.
inline QImage pageOfText()
{
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QString paragraph = QStringLiteral(
        "The quarterly report shows that sales grew in every region during the spring. "
        "Our team opened two new offices and hired twelve people to support the customers "
        "who joined this year. The board thanks everyone for their careful work and looks "
        "forward to the plans for the autumn season, which include a new product line.");
    int y = 120;
    for (int i = 0; i < 5; ++i) {
        const QRect box(110, y, 1020, 300);
        painter.drawText(box, Qt::TextWordWrap, paragraph);
        y += 320;
    }
    return page;
}

// A desktop screenshot: a flat wallpaper, a window with a title bar,
// buttons and a few lines of interface text, at 1920 × 1080.
inline QImage screenshotOfDesktop()
{
    QImage shot(1920, 1080, QImage::Format_RGB32);
    shot.fill(QColor(0x2e, 0x34, 0x40));
    QPainter painter(&shot);
    painter.fillRect(0, 1040, 1920, 40, QColor(0x1d, 0x21, 0x28));
    painter.fillRect(300, 150, 1200, 760, QColor(0xf5, 0xf5, 0xf5));
    painter.fillRect(300, 150, 1200, 44, QColor(0xdd, 0xdd, 0xdd));
    painter.fillRect(300, 194, 260, 716, QColor(0xe8, 0xe8, 0xe8));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.drawText(320, 180, QStringLiteral("Settings"));
    const QStringList items = {"General", "Appearance", "Network", "Sound", "Privacy"};
    for (int i = 0; i < items.size(); ++i)
        painter.drawText(330, 240 + i * 40, items[i]);
    painter.fillRect(1300, 840, 160, 40, QColor(0x35, 0x84, 0xe4));
    return shot;
}

// A program's window as a toolkit draws it, without any text: a coloured
// title bar with its three buttons, a toolbar of icons, a side panel of
// rows, a canvas with a scroll bar and a status bar, in a grey frame.
inline QImage windowWithoutWords(QSize size = {720, 480})
{
    QImage shot(size, QImage::Format_RGB32);
    const int w = size.width();
    const int h = size.height();
    shot.fill(QColor(0xd6, 0xd3, 0xce));
    QPainter p(&shot);
    p.fillRect(3, 3, w - 6, 24, QColor(0x30, 0x50, 0x90));
    for (int i = 0; i < 3; ++i)
        p.fillRect(w - 26 - i * 22, 7, 16, 16, QColor(0xd6, 0xd3, 0xce));
    for (int i = 0; i < 10; ++i)
        p.fillRect(10 + i * 30, 34, 22, 22, QColor::fromHsv(i * 36, 160, 200));
    p.fillRect(3, 62, w - 6, 1, QColor(0x9a, 0x97, 0x92));
    p.fillRect(8, 70, w / 4, h - 100, Qt::white);
    for (int i = 0; i < 8; ++i)
        p.fillRect(12, 76 + i * 24, w / 4 - 8, 16, i == 2 ? QColor(0x4a, 0x90, 0xd9) : QColor(0xee, 0xee, 0xee));
    p.fillRect(w / 4 + 16, 70, w * 3 / 4 - 40, h - 100, QColor(0xf8, 0xf8, 0xf8));
    p.fillRect(w - 22, 70, 14, h - 100, QColor(0xbb, 0xb8, 0xb3));
    p.fillRect(w - 21, 90, 12, 60, QColor(0x80, 0x7d, 0x78));
    p.setPen(QPen(QColor(0xc0, 0x30, 0x30), 3));
    p.drawEllipse(w / 2, h / 3, w / 5, h / 4);
    p.fillRect(3, h - 24, w - 6, 1, QColor(0x9a, 0x97, 0x92));
    return shot;
}

// A clear sky: deep blue at the top fading to pale blue at the horizon,
// over dark fields.
inline QImage blueSky()
{
    QImage sky(1200, 800, QImage::Format_RGB32);
    QPainter painter(&sky);
    QLinearGradient gradient(0, 0, 0, 800);
    gradient.setColorAt(0, QColor(40, 110, 210));
    gradient.setColorAt(1, QColor(150, 200, 240));
    painter.fillRect(sky.rect(), gradient);
    painter.fillRect(0, 600, 1200, 200, QColor(60, 80, 40));
    return sky;
}

// A sunset: an orange and red sky with a low sun over dark ground.
inline QImage sunset()
{
    QImage picture(1200, 800, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 560);
    sky.setColorAt(0, QColor(200, 60, 70));
    sky.setColorAt(0.6, QColor(245, 120, 40));
    sky.setColorAt(1, QColor(255, 170, 60));
    painter.fillRect(0, 0, 1200, 560, sky);
    QRadialGradient sun(600, 520, 90);
    sun.setColorAt(0, QColor(255, 230, 150));
    sun.setColorAt(1, QColor(255, 170, 60));
    painter.setBrush(sun);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(600, 520), 90, 90);
    painter.fillRect(0, 560, 1200, 240, QColor(40, 25, 30));
    return picture;
}

// Every file under `folder`, as paths relative to it, sorted.
inline QStringList filesUnder(const QString &folder)
{
    QStringList found;
    const QDir root(folder);
    const std::function<void(const QString &)> walk = [&](const QString &path) {
        for (const QFileInfo &entry : QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (entry.isDir())
                walk(entry.absoluteFilePath());
            else
                found.append(root.relativeFilePath(entry.absoluteFilePath()));
        }
    };
    walk(folder);
    found.sort();
    return found;
}

} // namespace tarnbolt::test
