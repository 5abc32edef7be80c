// The vision module's measure of a program's window drawn without a word:
// a window's frame, bars and panels count, also saved as a coarse JPEG and
// small on a desktop; photographs, a flat-colour poster, a bar chart, ruled
// paper and a wallpaper of planks do not. A desktop's panel, opaque or
// translucent, on screens of any size; a photograph's border is none.

#include "platform/vision/WindowFrames.h"

#include "platform/vision/OpenCvImageClassifier.h"

#include "support/OpenCvPictures.h"
#include "support/PictureFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

using namespace tarnbolt;
using platform::WindowFrames;

namespace {

// As the classifier looks at a picture: at most its analysis side long.
cv::Mat analysed(const cv::Mat &picture)
{
    const double side = platform::OpenCvImageClassifier::kAnalysisSide;
    const int longest = std::max(picture.cols, picture.rows);
    if (longest <= side)
        return picture;
    cv::Mat small;
    cv::resize(picture, small, cv::Size(), side / longest, side / longest, cv::INTER_AREA);
    return small;
}

QImage throughJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return QImage::fromData(bytes, "JPG");
}

// The window small, with a second one, on a desktop's photograph.
QImage desktop()
{
    QImage wallpaper(test::kSkimageData + QStringLiteral("/coffee.png"));
    QImage screen = wallpaper.scaled(1280, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGB32);
    QPainter p(&screen);
    p.drawImage(120, 90, test::windowWithoutWords({560, 380}));
    p.drawImage(700, 300, test::windowWithoutWords({480, 320}));
    p.fillRect(0, 770, 1280, 30, QColor(0x20, 0x20, 0x24));
    return screen;
}

// Large flat shapes of a few colours, their edges straight and long.
QImage poster()
{
    QImage art(600, 800, QImage::Format_RGB32);
    art.fill(QColor(0xf2, 0xe6, 0xc8));
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(0, 520, 600, 280, QColor(0x1f, 0x3a, 0x5f));
    p.setBrush(QColor(0xe0, 0x5a, 0x2b));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(300, 300), 170, 170);
    p.fillRect(60, 60, 120, 120, QColor(0x2a, 0x9d, 0x8f));
    p.drawPolygon(QPolygon({QPoint(380, 700), QPoint(560, 520), QPoint(560, 700)}));
    return art;
}

// A bar chart: axes, grid lines and seven bars on white.
QImage barChart()
{
    QImage chart(800, 500, QImage::Format_RGB32);
    chart.fill(Qt::white);
    QPainter p(&chart);
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    for (int y = 60; y < 440; y += 60)
        p.drawLine(80, y, 760, y);
    const int heights[] = {120, 260, 200, 340, 90, 300, 180};
    for (int i = 0; i < 7; ++i)
        p.fillRect(110 + i * 92, 440 - heights[i], 60, heights[i], QColor(0x44, 0x72, 0xc4));
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(80, 440, 760, 440);
    p.drawLine(80, 30, 80, 440);
    return chart;
}

// Ruled paper with a margin line and a pencilled figure on it.
QImage ruledPaper()
{
    QImage paper(560, 900, QImage::Format_RGB32);
    paper.fill(QColor(0xf4, 0xf1, 0xea));
    QPainter p(&paper);
    p.setPen(QColor(0x80, 0x80, 0x88));
    for (int y = 40; y < 900; y += 32)
        p.drawLine(0, y, 560, y);
    p.setPen(QColor(0xc0, 0x50, 0x50));
    p.drawLine(60, 0, 60, 900);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 2));
    p.drawEllipse(220, 80, 120, 150);
    p.drawLine(280, 230, 280, 600);
    p.drawLine(280, 600, 200, 820);
    p.drawLine(280, 600, 360, 820);
    return paper;
}

TEST(WindowFrames, AWindowWithoutWordsCounts)
{
    const QImage drawn = test::windowWithoutWords();
    const struct {
        const char *name;
        QImage picture;
    } windows[] = {
        {"window", drawn},
        {"large window", test::windowWithoutWords({1400, 900})},
        // A manual's coarse JPEG: edges spread, flat areas speckled.
        {"coarse jpeg", throughJpeg(drawn, 40)},
        {"desktop", desktop()},
    };
    for (const auto &[name, picture] : windows) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(picture.isNull());
        const WindowFrames frames = platform::windowFrames(analysed(test::bgrOf(picture)));
        EXPECT_TRUE(frames.window());
    }
}

TEST(WindowFrames, PicturesThatAreNoWindowDoNotCount)
{
    const QString planks = QStringLiteral("/usr/share/backgrounds/gnome/wood-l.webp");
    ASSERT_TRUE(QFile::exists(planks)) << "gnome-backgrounds is missing";
    const struct {
        const char *name;
        cv::Mat picture;
    } others[] = {
        {"astronaut", cv::imread((test::kSkimageData + QStringLiteral("/astronaut.png")).toStdString())},
        {"cat", cv::imread((test::kSkimageData + QStringLiteral("/chelsea.png")).toStdString())},
        {"motorcycle", cv::imread((test::kSkimageData + QStringLiteral("/motorcycle_left.png")).toStdString())},
        {"brick wall", cv::imread((test::kSkimageData + QStringLiteral("/brick.png")).toStdString())},
        {"poster", test::bgrOf(poster())},
        {"bar chart", test::bgrOf(barChart())},
        {"ruled paper", test::bgrOf(ruledPaper())},
        {"planks", cv::imread(planks.toStdString())},
    };
    for (const auto &[name, picture] : others) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(picture.empty());
        const WindowFrames frames = platform::windowFrames(analysed(picture));
        EXPECT_FALSE(frames.window()) << frames.windowTops << " window tops";
    }
}

// As the classifier looks for a panel: scaled with the nearest pixel.
cv::Mat sampled(const cv::Mat &picture)
{
    const double side = platform::OpenCvImageClassifier::kAnalysisSide;
    const double factor = std::min(1.0, side / std::max(picture.cols, picture.rows));
    cv::Mat small;
    cv::resize(picture, small, cv::Size(), factor, factor, cv::INTER_NEAREST);
    return small;
}

// A photograph as the wallpaper of a screen of `size`, a panel of `height`
// along its top or bottom: opaque, or black at `alpha` over the wallpaper.
QImage withPanel(QSize size, bool top, int height, int alpha)
{
    QImage screen = QImage(test::kSkimageData + QStringLiteral("/coffee.png"))
                        .scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                        .copy(QRect(QPoint(0, 0), size))
                        .convertToFormat(QImage::Format_RGB32);
    QPainter p(&screen);
    const QRect band(0, top ? 0 : size.height() - height, size.width(), height);
    p.fillRect(band, QColor(0x20, 0x20, 0x24, alpha));
    // Its buttons and clock.
    p.fillRect(band.adjusted(80, 3, -band.width() + 260, -3), QColor(0x55, 0x55, 0x60, alpha));
    p.setPen(Qt::white);
    p.drawText(band.adjusted(band.width() - 120, 0, 0, 0), Qt::AlignCenter, QStringLiteral("23:42"));
    return screen;
}

TEST(WindowFrames, ADesktopsPanelCountsAtAnyScreenSize)
{
    const struct {
        const char *name;
        QImage picture;
    } desktops[] = {
        {"opaque, bottom, 2048x1152", withPanel({2048, 1152}, false, 28, 255)},
        {"opaque, top, 3440x1440", withPanel({3440, 1440}, true, 32, 255)},
        {"translucent, bottom, 3840x1080", withPanel({3840, 1080}, false, 30, 150)},
        {"opaque, bottom, 1280x1024", withPanel({1280, 1024}, false, 26, 255)},
    };
    for (const auto &[name, picture] : desktops) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(platform::desktopPanel(sampled(test::bgrOf(picture))));
    }
    // A photograph with a border all round has a band along its top too.
    QImage bordered(1600, 1200, QImage::Format_RGB32);
    bordered.fill(Qt::white);
    QPainter(&bordered).drawImage(QRect(30, 30, 1540, 1140), QImage(test::kSkimageData + QStringLiteral("/coffee.png")));
    const struct {
        const char *name;
        cv::Mat picture;
    } others[] = {
        {"astronaut", cv::imread((test::kSkimageData + QStringLiteral("/astronaut.png")).toStdString())},
        {"motorcycle", cv::imread((test::kSkimageData + QStringLiteral("/motorcycle_left.png")).toStdString())},
        {"bordered photograph", test::bgrOf(bordered)},
        {"poster", test::bgrOf(poster())},
        {"bar chart", test::bgrOf(barChart())},
        {"ruled paper", test::bgrOf(ruledPaper())},
    };
    for (const auto &[name, picture] : others) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(picture.empty());
        EXPECT_FALSE(platform::desktopPanel(sampled(picture)));
    }
}

TEST(WindowFrames, NothingToMeasureInAnEmptyOrTinyPicture)
{
    EXPECT_FALSE(platform::windowFrames(cv::Mat()).window());
    EXPECT_FALSE(platform::windowFrames(cv::Mat(3, 3, CV_8UC3, cv::Scalar(0, 0, 0))).window());
    cv::Mat plain(400, 600, CV_8UC3, cv::Scalar(200, 180, 160));
    EXPECT_FALSE(platform::windowFrames(plain).window());
    EXPECT_FALSE(platform::desktopPanel(cv::Mat()));
    EXPECT_FALSE(platform::desktopPanel(plain));
}

} // namespace
