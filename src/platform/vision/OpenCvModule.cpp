// The image-classification module: OpenCV's cascades and image statistics
// (and Tesseract, through the text recognizer it is given) behind
// OpenCvImageClassifier::Engine.

#include "platform/vision/OpenCvImageClassifier.h"

#include "platform/ocr/TextRecognizer.h"
#include "platform/vision/HogFaces.h"
#include "platform/vision/PhotoMetadata.h"
#include "platform/vision/WindowFrames.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QRegularExpression>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarnbolt::platform {

namespace {

struct Cascades {
    cv::CascadeClassifier face;
    // A second face cascade, trained apart, that must agree on a sure face.
    cv::CascadeClassifier faceSecond;
    cv::CascadeClassifier body;
    cv::CascadeClassifier cat;
    // A second cat cascade that must agree on a cat found turned.
    cv::CascadeClassifier catSecond;
    // A cat cascade of local binary patterns: all three agreeing make a cat
    // whose fur or size fails the upright bars.
    cv::CascadeClassifier catThird;
    // Faces in local binary patterns, trained apart from both Haar face cascades.
    cv::CascadeClassifier faceLbp;
    cv::CascadeClassifier eye;
    // Eyes behind glasses, which the plain eye cascade often misses.
    cv::CascadeClassifier eyeGlasses;
    // dlib's face finder, made on its first use.
    std::unique_ptr<HogFaces> hog;
    bool loaded = false;
};

float clamp01(double value)
{
    return float(std::clamp(value, 0.0, 1.0));
}

// A WebP picture decoded straight to at most `longestSide` on its longer
// side, as 8-bit BGR; empty when it cannot be.
cv::Mat webpScaled(const QString &path, QSize stored, int longestSide)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return {};
    const double factor = double(longestSide) / std::max(stored.width(), stored.height());
    const int width = std::max(1, int(std::lround(stored.width() * factor)));
    const int height = std::max(1, int(std::lround(stored.height() * factor)));
    cv::Mat picture(height, width, CV_8UC3);
    config.options.use_scaling = 1;
    config.options.scaled_width = width;
    config.options.scaled_height = height;
    config.output.colorspace = MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.data;
    config.output.u.RGBA.stride = int(picture.step);
    config.output.u.RGBA.size = picture.step * size_t(height);
    const VP8StatusCode status =
        WebPDecode(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()), &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? picture : cv::Mat();
}

// A window captured with its shadow (a desktop's capture of one window):
// the opaque part of the 8-bit BGRA picture `bgra` is one rectangle with
// rounded top corners inside margins that are transparent or a translucent
// shadow. That rectangle as BGR, or nothing for any other picture (a
// cut-out's or an icon's opaque part is no filled rectangle, a page's
// preview has square corners, a picture opaque to its corners has no
// margins).
cv::Mat opaqueWindow(const cv::Mat &bgra)
{
    cv::Mat alpha;
    cv::extractChannel(bgra, alpha, 3);
    const int right = alpha.cols - 1;
    const int bottom = alpha.rows - 1;
    if (std::max({alpha.at<uchar>(0, 0), alpha.at<uchar>(0, right), alpha.at<uchar>(bottom, 0),
                  alpha.at<uchar>(bottom, right)})
        >= 128)
        return {};
    cv::Mat opaque;
    cv::threshold(alpha, opaque, 249, 255, cv::THRESH_BINARY);
    std::vector<cv::Point> points;
    cv::findNonZero(opaque, points);
    if (points.empty())
        return {};
    const cv::Rect window = cv::boundingRect(points);
    if (window.width < 64 || window.height < 48 || double(window.area()) < 0.25 * double(alpha.total())
        || double(points.size()) < 0.98 * double(window.area())
        || opaque.at<uchar>(window.y, window.x) != 0 || opaque.at<uchar>(window.y, window.x + window.width - 1) != 0)
        return {};
    // Its shadow: most pixels just outside the rectangle are translucent. A
    // screen's capture whose windows alone were stored opaque (the rest
    // with an alpha of 0) has no shadow round them.
    int ring = 0;
    int translucent = 0;
    const auto look = [&](int x, int y) {
        if (x < 0 || y < 0 || x > right || y > bottom)
            return;
        ++ring;
        const uchar a = alpha.at<uchar>(y, x);
        translucent += a > 0 && a < 250 ? 1 : 0;
    };
    for (int x = window.x; x < window.x + window.width; x += 4) {
        look(x, window.y - 2);
        look(x, window.y + window.height + 1);
    }
    for (int y = window.y; y < window.y + window.height; y += 4) {
        look(window.x - 2, y);
        look(window.x + window.width + 1, y);
    }
    if (translucent * 2 < ring || ring == 0)
        return {};
    cv::Mat bgr;
    cv::cvtColor(bgra(window), bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

// The picture as 8-bit BGR, with its pixel size as stored: OpenCV's own
// decoders first (they apply the EXIF orientation), Qt's for the formats
// OpenCV lacks (GIF and others). A large JPEG is decoded at a half, a quarter
// or an eighth of its size (its decoder scales for nothing) as long as it
// stays at least `neededSide` on its longer side; a large WebP picture at
// `neededSide`. A window captured with its shadow is cut from it
// (`shadowedWindow` says so).
cv::Mat load(const QString &path, int neededSide, QSize &originalSize, bool &shadowedWindow)
{
    shadowedWindow = false;
    QImageReader header(path);
    const QSize stored = header.size();
    int flags = cv::IMREAD_COLOR;
    if (header.format() == "jpeg" && stored.isValid()) {
        const int longest = std::max(stored.width(), stored.height());
        if (longest >= neededSide * 8)
            flags = cv::IMREAD_REDUCED_COLOR_8;
        else if (longest >= neededSide * 4)
            flags = cv::IMREAD_REDUCED_COLOR_4;
        else if (longest >= neededSide * 2)
            flags = cv::IMREAD_REDUCED_COLOR_2;
    }
    cv::Mat picture;
    if (header.format() == "webp" && stored.isValid()
        && std::max(stored.width(), stored.height()) > neededSide) {
        // libwebp scales while it decodes: a wallpaper of 4096 × 4096 costs
        // a small part of its full decoding.
        picture = webpScaled(path, stored, neededSide);
        if (!picture.empty())
            flags = cv::IMREAD_REDUCED_COLOR_2;
    }
    if (picture.empty() && header.format() == "png" && QImage(1, 1, header.imageFormat()).hasAlphaChannel()) {
        // A window with its shadow is judged by the window alone.
        const cv::Mat withAlpha = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_UNCHANGED);
        if (withAlpha.type() == CV_8UC4) {
            picture = opaqueWindow(withAlpha);
            if (!picture.empty()) {
                originalSize = QSize(picture.cols, picture.rows);
                shadowedWindow = true;
                return picture;
            }
            cv::cvtColor(withAlpha, picture, cv::COLOR_BGRA2BGR);
        }
    }
    if (picture.empty())
        picture = cv::imread(QFile::encodeName(path).toStdString(), flags);
    if (picture.empty()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (image.isNull())
            return {};
        image = image.convertToFormat(QImage::Format_RGB888);
        cv::Mat rgb(image.height(), image.width(), CV_8UC3, image.bits(), size_t(image.bytesPerLine()));
        cv::cvtColor(rgb, picture, cv::COLOR_RGB2BGR);
    }
    originalSize = flags == cv::IMREAD_COLOR || !stored.isValid() ? QSize(picture.cols, picture.rows) : stored;
    return picture;
}

cv::Mat scaledTo(const cv::Mat &picture, int longestSide, int interpolation = cv::INTER_AREA)
{
    const int longest = std::max(picture.cols, picture.rows);
    if (longest <= longestSide)
        return picture;
    const double factor = double(longestSide) / longest;
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(), factor, factor, interpolation);
    return scaled;
}

// Fractions of pixels of one band (rows from `top` to `bottom`, columns from
// `left` to `right`, as parts of the height and width) that pass `test` on
// their hue (0..180), saturation and value (0..255).
template <typename Test>
double fraction(const cv::Mat &hsv, double top, double bottom, Test test, double left = 0, double right = 1)
{
    const int from = int(hsv.rows * top);
    const int to = std::max(from + 1, int(hsv.rows * bottom));
    const int first = int(hsv.cols * left);
    const int last = std::max(first + 1, int(hsv.cols * right));
    qint64 passed = 0;
    qint64 all = 0;
    for (int y = from; y < std::min(to, hsv.rows); ++y) {
        const cv::Vec3b *row = hsv.ptr<cv::Vec3b>(y);
        for (int x = first; x < std::min(last, hsv.cols); ++x) {
            ++all;
            if (test(row[x][0], row[x][1], row[x][2]))
                ++passed;
        }
    }
    return all == 0 ? 0 : double(passed) / double(all);
}

// The least of the three fractions of the band's left, middle and right
// thirds: a scene's region runs across the whole picture (a sky, a sea, a
// shore), an object's colour does not.
template <typename Test>
double acrossThirds(const cv::Mat &hsv, double top, double bottom, Test test)
{
    return std::min({fraction(hsv, top, bottom, test, 0, 1.0 / 3), fraction(hsv, top, bottom, test, 1.0 / 3, 2.0 / 3),
                     fraction(hsv, top, bottom, test, 2.0 / 3, 1)});
}

// Light and colourless: paper, also a scanned page's grey.
bool isPaper(int, int s, int v)
{
    return s < 40 && v >= 180;
}
bool isSkyBlue(int h, int s, int v)
{
    return h >= 90 && h <= 130 && s >= 40 && v >= 90;
}
bool isCloud(int, int s, int v)
{
    return s < 35 && v >= 170;
}
bool isWarm(int h, int s, int v)
{
    return (h <= 22 || h >= 150) && s >= 90 && v >= 80;
}
bool isSand(int h, int s, int v)
{
    return h >= 8 && h <= 30 && s >= 25 && s <= 150 && v >= 130;
}
bool isWater(int h, int s, int v)
{
    return h >= 85 && h <= 125 && s >= 60 && v >= 40;
}
bool isGreen(int h, int s, int v)
{
    return h >= 33 && h <= 85 && s >= 60 && v >= 40;
}

// What a landscape photograph's sky and ground measure: the first row from
// the top below which three rows running are less than half sky (a sky's
// colour, blue, cloud, haze, an evening's warm or violet, and smooth), as a
// part of the height; how much of the rows above it is sky and how much of
// their lower half (where a subject standing before the sky would be); the
// texture (mean absolute Laplacian) above and below it; how much of the
// ground is smooth sky colour; and how far the classes of the ground's
// middle third (dark, green, water, earth, grey, other) are from those of
// its two outer thirds (a subject stands in the middle); and where the sky's
// colour comes back below the horizon as water, the row it comes back at,
// the shore's texture above it, the water's share of smooth sky colour and
// its texture, and how far its colour lies from the sky's.
struct Horizon {
    double row = 1;
    double sky = 0;
    double skyLow = 0;
    double skyTexture = 0;
    double skyBrightness = 0;
    double groundTexture = 0;
    double groundSky = 0;
    double middleApart = 1;
    double waterTop = 1;
    double shoreTexture = 0;
    double waterSky = 0;
    double waterTexture = 0;
    double mirror = 0;
};

bool isSkyColour(int h, int s, int v)
{
    return isSkyBlue(h, s, v) || isCloud(h, s, v) || (s < 60 && v >= 100) || ((h <= 25 || h >= 150) && v >= 100)
        || (h >= 100 && h <= 160 && v >= 50);
}

Horizon horizonOf(const cv::Mat &bgr, const cv::Mat &gray, const cv::Mat &hsv)
{
    cv::Mat blurred;
    cv::GaussianBlur(gray, blurred, cv::Size(3, 3), 0);
    cv::Mat laplacian;
    cv::Laplacian(blurred, laplacian, CV_16S, 3);
    cv::Mat edges;
    cv::convertScaleAbs(laplacian, edges);
    cv::Mat local;
    cv::blur(edges, local, cv::Size(9, 9));
    const int rows = gray.rows;
    const int cols = gray.cols;
    cv::Mat sky(gray.size(), CV_8U);
    std::vector<double> share(size_t(rows), 0);
    for (int y = 0; y < rows; ++y) {
        const cv::Vec3b *row = hsv.ptr<cv::Vec3b>(y);
        const uchar *smooth = local.ptr<uchar>(y);
        uchar *out = sky.ptr<uchar>(y);
        int count = 0;
        for (int x = 0; x < cols; ++x) {
            out[x] = smooth[x] < 14 && isSkyColour(row[x][0], row[x][1], row[x][2]) ? 1 : 0;
            count += out[x];
        }
        share[size_t(y)] = double(count) / cols;
    }
    // The first row from `from` on where three rows running are half sky
    // or more (`skyRows`) or less; the picture's height where none is.
    const auto firstRun = [&share, rows](int from, bool skyRows) {
        for (int y = from, run = 0; y < rows; ++y) {
            run = (share[size_t(y)] >= 0.5) == skyRows ? run + 1 : 0;
            if (run == 3)
                return y - 2;
        }
        return rows;
    };
    const int horizon = firstRun(0, false);
    Horizon result;
    result.row = double(horizon) / rows;
    if (horizon < 2 || horizon >= rows - rows / 10)
        return result;
    double above = 0;
    double low = 0;
    for (int y = 0; y < horizon; ++y) {
        above += share[size_t(y)];
        low += y >= horizon / 2 ? share[size_t(y)] : 0;
    }
    result.sky = above / horizon;
    result.skyLow = low / (horizon - horizon / 2);
    result.skyTexture = cv::mean(edges.rowRange(0, horizon))[0];
    result.skyBrightness = cv::mean(hsv.rowRange(0, horizon))[2];
    // The ground from a twentieth of the height below the horizon.
    const int ground = std::min(rows - 1, horizon + rows / 20);
    result.groundTexture = cv::mean(edges.rowRange(ground, rows))[0];
    result.groundSky = cv::mean(sky.rowRange(ground, rows))[0];
    double classes[3][6] = {};
    double counts[3] = {};
    for (int y = ground; y < rows; ++y) {
        const cv::Vec3b *row = hsv.ptr<cv::Vec3b>(y);
        for (int x = 0; x < cols; ++x) {
            const int h = row[x][0];
            const int s = row[x][1];
            const int v = row[x][2];
            const int kind = v < 50 ? 0 : isGreen(h, s, v) ? 1 : isWater(h, s, v) ? 2 : h >= 5 && h <= 30 && s >= 40 ? 3 : s < 40 ? 4 : 5;
            const int third = std::min(2, x * 3 / cols);
            classes[third][kind] += 1;
            counts[third] += 1;
        }
    }
    double apart = 0;
    for (int kind = 0; kind < 6; ++kind) {
        const double sides = (classes[0][kind] / counts[0] + classes[2][kind] / counts[2]) / 2;
        apart += std::abs(classes[1][kind] / counts[1] - sides);
    }
    result.middleApart = apart / 2;
    // Water below a shore: the first row below the horizon from which three
    // rows running are half sky again (a lake's or a calm sea's smooth
    // water mirrors the sky's colours), and how far the mean colour of
    // that water's sky-coloured pixels lies from the sky's (Lab).
    const int water = firstRun(horizon + 2, true);
    result.waterTop = double(water) / rows;
    if (water < rows - rows / 20) {
        result.shoreTexture = cv::mean(edges.rowRange(horizon, water))[0];
        result.waterSky = cv::mean(sky.rowRange(water, rows))[0];
        result.waterTexture = cv::mean(edges.rowRange(water, rows))[0];
        const cv::Scalar skyColour = cv::mean(bgr.rowRange(0, horizon), sky.rowRange(0, horizon));
        const cv::Scalar waterColour = cv::mean(bgr.rowRange(water, rows), sky.rowRange(water, rows));
        cv::Mat both(1, 2, CV_32FC3);
        both.at<cv::Vec3f>(0, 0) = cv::Vec3f(float(skyColour[0]), float(skyColour[1]), float(skyColour[2])) / 255.0f;
        both.at<cv::Vec3f>(0, 1) = cv::Vec3f(float(waterColour[0]), float(waterColour[1]), float(waterColour[2])) / 255.0f;
        cv::cvtColor(both, both, cv::COLOR_BGR2Lab);
        result.mirror = cv::norm(both.at<cv::Vec3f>(0, 0) - both.at<cv::Vec3f>(0, 1));
    }
    return result;
}

// A landscape: a smooth sky over the top tenth to three quarters of the
// picture (a canyon's or a valley's strip of sky above its walls), clear
// down to the horizon, over a ground at least three times as textured (and
// of at least 15) that is less than half smooth sky colour (a lake or a
// river below the horizon mirrors the sky; a ground of the sky's colour
// all over is none), its middle like its sides, under a sky not of the
// night. A ground whose middle stands apart from its sides (a village on
// its cliff, an aqueduct over its river, a wall running across the hills)
// is a landscape's too where it is richly textured all over (25 or more)
// and hardly any of it is smooth and light (under 8 %): horses, people or
// a car standing before the sky leave smooth, light patches on the grass
// or the sand around them (13 % and more on the sets measured).
//
// Or the same sky over a lake or a calm sea: a textured shore (13 or more,
// two and a half times the sky's), then from no lower than nine tenths of
// the height water that is mostly smooth sky colour (60 % or more, texture
// 15 or less) and mirrors the sky darkened or tinted but not unchanged
// (its mean colour kMirrorNear to kMirrorFar from the sky's in Lab): a
// hazy lake below its hills, a skyline over its river at dusk, a lake
// under a summer night. One surface seen on both sides of something across
// it (a wall, the water behind a bird, a wallpaper's gradient) keeps the
// sky's very colour; a lawn, a road or the sea's floor is far from it.
constexpr double kMirrorNear = 8;
constexpr double kMirrorFar = 28;
bool isLandscape(const Horizon &h)
{
    const bool skyAbove = h.row >= 0.1 && h.row <= 0.75 && h.sky >= 0.7 && h.skyLow >= 0.76 && h.skyTexture <= 8
        && h.skyBrightness >= 120;
    const bool middleLikeSides =
        h.middleApart <= 0.16 || (h.middleApart <= 0.4 && h.groundTexture >= 25 && h.groundSky < 0.08);
    const bool ground = h.groundTexture >= 15 && h.groundTexture >= 3 * h.skyTexture && h.groundSky < 0.5
        && middleLikeSides;
    const bool water = h.waterTop - h.row >= 0.015 && h.waterTop <= 0.9 && h.shoreTexture >= 13
        && h.shoreTexture >= 2.5 * h.skyTexture && h.waterSky >= 0.6 && h.waterTexture <= 15
        && h.mirror >= kMirrorNear && h.mirror <= kMirrorFar;
    return skyAbove && (ground || water);
}

// The 8 × 8 blocks whose grey levels hardly vary: the flat areas of
// rendered interfaces and pages (and of smooth gradients). `surfaces` counts
// the grey levels (in steps of 16) that at least 4 % of all blocks are
// flat at: a page has one ground, an interface several (bars, panels,
// a wallpaper).
struct Flatness {
    double share = 0;
    int surfaces = 0;
};

Flatness flatness(const cv::Mat &gray)
{
    int flat = 0;
    int blocks = 0;
    int levels[16] = {};
    for (int y = 0; y + 8 <= gray.rows; y += 8) {
        for (int x = 0; x + 8 <= gray.cols; x += 8) {
            cv::Scalar mean;
            cv::Scalar deviation;
            cv::meanStdDev(gray(cv::Rect(x, y, 8, 8)), mean, deviation);
            ++blocks;
            if (deviation[0] < 1.5) {
                ++flat;
                ++levels[std::clamp(int(mean[0]) / 16, 0, 15)];
            }
        }
    }
    Flatness result;
    if (blocks == 0)
        return result;
    result.share = double(flat) / blocks;
    for (const int level : levels)
        result.surfaces += level * 25 >= blocks ? 1 : 0;
    return result;
}

// The share of pixels in the 16 most frequent exact colours: rendered
// interfaces use few colours, photographs many.
double paletteShare(const cv::Mat &bgr)
{
    std::unordered_map<quint32, int> counts;
    counts.reserve(4096);
    for (int y = 0; y < bgr.rows; ++y) {
        const cv::Vec3b *row = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < bgr.cols; ++x)
            ++counts[quint32(row[x][0]) << 16 | quint32(row[x][1]) << 8 | quint32(row[x][2])];
    }
    std::vector<int> sizes;
    sizes.reserve(counts.size());
    for (const auto &entry : counts)
        sizes.push_back(entry.second);
    const size_t top = std::min<size_t>(16, sizes.size());
    std::partial_sort(sizes.begin(), sizes.begin() + qsizetype(top), sizes.end(), std::greater<int>());
    qint64 covered = 0;
    for (size_t i = 0; i < top; ++i)
        covered += sizes[i];
    const qint64 all = qint64(bgr.rows) * bgr.cols;
    return all == 0 ? 0 : double(covered) / double(all);
}

// Mean absolute Laplacian of a band of the grey picture: how textured it is.
double texture(const cv::Mat &gray, double top, double bottom)
{
    const int from = int(gray.rows * top);
    const int to = std::max(from + 1, std::min(gray.rows, int(gray.rows * bottom)));
    cv::Mat laplacian;
    cv::Laplacian(gray.rowRange(from, to), laplacian, CV_16S, 3);
    return cv::mean(cv::abs(laplacian))[0];
}

struct Words {
    int count = 0; // words of three letters or more
};

Words wordsIn(const QString &text)
{
    static const QRegularExpression token(QStringLiteral("\\S+"));
    static const QRegularExpression word(QStringLiteral("^[\\p{L}]{3,}[.,;:!?)]?$"));
    static const QRegularExpression vowel(QStringLiteral("[aeiouyAEIOUY]"));
    Words words;
    auto it = token.globalMatch(text);
    while (it.hasNext()) {
        const QString t = it.next().captured();
        if (word.match(t).hasMatch() && vowel.match(t).hasMatch())
            ++words.count;
    }
    return words;
}

std::vector<cv::Rect> detect(cv::CascadeClassifier &cascade, const cv::Mat &gray, int neighbours, int minimumSide)
{
    std::vector<cv::Rect> found;
    if (cascade.empty())
        return found;
    cascade.detectMultiScale(gray, found, 1.1, neighbours, 0, cv::Size(minimumSide, minimumSide));
    return found;
}

double largestShare(const std::vector<cv::Rect> &found, const cv::Mat &gray)
{
    double largest = 0;
    for (const cv::Rect &r : found)
        largest = std::max(largest, double(r.area()) / double(gray.rows * gray.cols));
    return largest;
}

// The share of skin-coloured pixels (in YCrCb, for every complexion) in the
// middle of `box` of the colour picture: the cascade's face must also look
// like skin where its cheeks and forehead are.
double skinShare(const cv::Mat &bgr, const cv::Rect &box)
{
    const cv::Rect middle(box.x + box.width / 5, box.y + box.height / 5, box.width * 3 / 5, box.height * 3 / 5);
    cv::Mat ycrcb;
    cv::cvtColor(bgr(middle & cv::Rect(0, 0, bgr.cols, bgr.rows)), ycrcb, cv::COLOR_BGR2YCrCb);
    qint64 skin = 0;
    for (int y = 0; y < ycrcb.rows; ++y) {
        const cv::Vec3b *row = ycrcb.ptr<cv::Vec3b>(y);
        for (int x = 0; x < ycrcb.cols; ++x)
            skin += row[x][0] > 50 && row[x][1] >= 136 && row[x][1] <= 175 && row[x][2] >= 85 && row[x][2] <= 130;
    }
    const qint64 all = qint64(ycrcb.rows) * ycrcb.cols;
    return all == 0 ? 0 : double(skin) / double(all);
}

// Whether the middle of `box` of the colour picture is mostly vivid colour
// (saturation 140 or more, not dark: at least 60 % of its pixels) or a
// quarter or more green.
bool vividOrGreen(const cv::Mat &bgr, const cv::Rect &box)
{
    const cv::Rect middle(box.x + box.width / 5, box.y + box.height / 5, box.width * 3 / 5, box.height * 3 / 5);
    cv::Mat hsv;
    cv::cvtColor(bgr(middle & cv::Rect(0, 0, bgr.cols, bgr.rows)), hsv, cv::COLOR_BGR2HSV);
    qint64 vivid = 0;
    qint64 green = 0;
    qint64 lit = 0;
    for (int y = 0; y < hsv.rows; ++y) {
        const cv::Vec3b *row = hsv.ptr<cv::Vec3b>(y);
        for (int x = 0; x < hsv.cols; ++x) {
            vivid += row[x][1] >= 140 && row[x][2] >= 80 ? 1 : 0;
            green += isGreen(row[x][0], row[x][1], row[x][2]) ? 1 : 0;
            lit += row[x][1] >= 90 && row[x][2] >= 180 ? 1 : 0;
        }
    }
    // Half of it both light and of a strong colour: fruit or petals with
    // the light shining through them (fur in sunlight is paler, and its
    // shadows dark).
    const qint64 all = qint64(hsv.rows) * hsv.cols;
    return all > 0 && (vivid * 10 >= all * 6 || green * 4 >= all || lit * 2 >= all);
}

// The share of the 4 × 4 blocks inside `box` of the grey picture whose
// levels hardly vary: a drawn or painted face is filled smooth, a
// photographed one has the grain of skin and of the camera.
double flatIn(const cv::Mat &gray, const cv::Rect &box)
{
    const cv::Rect inside = box & cv::Rect(0, 0, gray.cols, gray.rows);
    int flat = 0;
    int blocks = 0;
    for (int y = inside.y; y + 4 <= inside.y + inside.height; y += 4) {
        for (int x = inside.x; x + 4 <= inside.x + inside.width; x += 4) {
            cv::Scalar mean;
            cv::Scalar deviation;
            cv::meanStdDev(gray(cv::Rect(x, y, 4, 4)), mean, deviation);
            ++blocks;
            flat += deviation[0] < 1.0 ? 1 : 0;
        }
    }
    return blocks == 0 ? 1 : double(flat) / blocks;
}

// How many sides (none, one or both) of the upper part of the face `box`
// (scaled to 160 pixels wide, where eyes are large enough for the cascades)
// hold an eye that the eye cascade or the cascade for eyes behind glasses
// finds: a face has its eyes side by side in its upper half.
int eyeSides(Cascades &cascades, const cv::Mat &gray, const cv::Rect &box)
{
    const cv::Rect upper = cv::Rect(box.x, box.y, box.width, box.height * 3 / 5) & cv::Rect(0, 0, gray.cols, gray.rows);
    if (upper.width < 8 || upper.height < 8)
        return 0;
    cv::Mat face;
    const double factor = 160.0 / upper.width;
    cv::resize(gray(upper), face, cv::Size(), factor, factor, factor > 1 ? cv::INTER_LINEAR : cv::INTER_AREA);
    std::vector<cv::Rect> found;
    std::vector<cv::Rect> behindGlasses;
    const cv::Size smallest(18, 18);
    const cv::Size largest(face.cols / 2, face.cols / 2);
    cascades.eye.detectMultiScale(face, found, 1.1, 4, 0, smallest, largest);
    cascades.eyeGlasses.detectMultiScale(face, behindGlasses, 1.1, 3, 0, smallest, largest);
    found.insert(found.end(), behindGlasses.begin(), behindGlasses.end());
    bool left = false;
    bool right = false;
    for (const cv::Rect &eye : found) {
        const int centre = eye.x + eye.width / 2;
        if (eye.y + eye.height / 2 > face.rows * 5 / 6)
            continue;
        left = left || centre < face.cols / 2;
        right = right || centre >= face.cols / 2;
    }
    return (left ? 1 : 0) + (right ? 1 : 0);
}

// Whether `second` finds, near `box` of `gray`, a box of about its size that
// covers the same place (their overlap at least half of their union): two
// cascades trained apart agree.
bool agrees(cv::CascadeClassifier &second, const cv::Mat &gray, const cv::Rect &box)
{
    const cv::Rect around = cv::Rect(box.x - box.width / 3, box.y - box.height / 3, box.width * 5 / 3, box.height * 5 / 3)
        & cv::Rect(0, 0, gray.cols, gray.rows);
    std::vector<cv::Rect> found;
    second.detectMultiScale(gray(around), found, 1.05, 2, 0, cv::Size(box.width * 2 / 3, box.height * 2 / 3),
                            cv::Size(box.width * 3 / 2, box.height * 3 / 2));
    for (cv::Rect other : found) {
        other.x += around.x;
        other.y += around.y;
        if ((other & box).area() * 2 >= (other | box).area())
            return true;
    }
    return false;
}

// `gray` turned by `degrees` (counter-clockwise) about its centre onto a
// canvas that holds all of it.
cv::Mat turnedWhole(const cv::Mat &gray, double degrees)
{
    const cv::Point2f centre(gray.cols / 2.0f, gray.rows / 2.0f);
    cv::Mat turn = cv::getRotationMatrix2D(centre, degrees, 1.0);
    const double c = std::abs(std::cos(degrees * CV_PI / 180));
    const double s = std::abs(std::sin(degrees * CV_PI / 180));
    const int width = int(gray.rows * s + gray.cols * c);
    const int height = int(gray.rows * c + gray.cols * s);
    turn.at<double>(0, 2) += width / 2.0 - centre.x;
    turn.at<double>(1, 2) += height / 2.0 - centre.y;
    cv::Mat turned;
    cv::warpAffine(gray, turned, turn, cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return turned;
}

// The mean absolute Laplacian inside `box`: how fine its texture is (fur
// against the smooth plastic of a toy or a painted surface).
double textureIn(const cv::Mat &gray, const cv::Rect &box)
{
    cv::Mat laplacian;
    cv::Laplacian(gray(box & cv::Rect(0, 0, gray.cols, gray.rows)), laplacian, CV_16S, 3);
    return cv::mean(cv::abs(laplacian))[0];
}

// The angle (within ±6 degrees, in steps of a quarter) that lines the dark
// ink of the grey picture up best with its rows: the row sums of ink vary
// most when the lines of text lie along the rows.
double skewOf(const cv::Mat &gray)
{
    cv::Mat ink;
    cv::threshold(gray, ink, 0, 1, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    const cv::Point2f centre(ink.cols / 2.0f, ink.rows / 2.0f);
    double bestAngle = 0;
    double bestSpread = -1;
    // From level outwards, so that of equal spreads the smaller turn wins.
    for (int turn = 0; turn <= 48; ++turn) {
        const double angle = (turn % 2 == 1 ? -0.25 : 0.25) * ((turn + 1) / 2);
        cv::Mat turned;
        cv::warpAffine(ink, turned, cv::getRotationMatrix2D(centre, angle, 1.0), ink.size(), cv::INTER_NEAREST,
                       cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::Mat rows;
        cv::reduce(turned, rows, 1, cv::REDUCE_SUM, CV_64F);
        double spread = 0;
        for (int y = 1; y < rows.rows; ++y) {
            const double step = rows.at<double>(y) - rows.at<double>(y - 1);
            spread += step * step;
        }
        if (spread > bestSpread * 1.001) {
            bestSpread = spread;
            bestAngle = angle;
        }
    }
    return bestAngle;
}

// The mean grey level of the picture's four corners (an eighth of each
// side) over that of its middle: a lens's vignette darkens the corners.
double cornersOverMiddle(const cv::Mat &gray)
{
    const int w = gray.cols / 8;
    const int h = gray.rows / 8;
    const auto level = [&gray](int x, int y, int width, int height) {
        return cv::mean(gray(cv::Rect(x, y, width, height)))[0];
    };
    const double corners = (level(0, 0, w, h) + level(gray.cols - w, 0, w, h) + level(0, gray.rows - h, w, h)
                            + level(gray.cols - w, gray.rows - h, w, h))
        / 4;
    return corners / std::max(1.0, level(gray.cols * 3 / 8, gray.rows * 3 / 8, gray.cols / 4, gray.rows / 4));
}

// The paper's level around each pixel of the grey picture: the lightest
// level within `side` pixels, smoothed over as many.
cv::Mat paperAround(const cv::Mat &gray, int side)
{
    cv::Mat ground;
    cv::dilate(gray, ground, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side)));
    cv::blur(ground, ground, cv::Size(side, side));
    return ground;
}

// The dark marks of the grey picture against its local ground: each pixel
// against the lightest level near it (the paper there), so that light
// falling off towards the corners or a lens's vignette does not hide them.
cv::Mat inkAgainstGround(const cv::Mat &gray)
{
    const cv::Mat ground = paperAround(gray, std::max(9, std::min(gray.cols, gray.rows) / 30) | 1);
    cv::Mat ink(gray.size(), CV_8U);
    for (int y = 0; y < gray.rows; ++y) {
        const uchar *level = gray.ptr<uchar>(y);
        const uchar *paper = ground.ptr<uchar>(y);
        uchar *out = ink.ptr<uchar>(y);
        for (int x = 0; x < gray.cols; ++x)
            out[x] = paper[x] >= 60 && level[x] * 100 < paper[x] * 85 ? 1 : 0;
    }
    return ink;
}

// How strongly the ink's sums change from one row to the next against from
// one column to the next: lines of text along the rows make the rows'
// sums jump (line, gap, line), their letters hardly the columns'.
double rowsOverColumns(const cv::Mat &ink)
{
    const auto spread = [](const cv::Mat &sums) {
        double total = 0;
        for (int i = 1; i < int(sums.total()); ++i) {
            const double step = sums.at<double>(i) - sums.at<double>(i - 1);
            total += step * step;
        }
        return total / std::max<size_t>(1, sums.total());
    };
    cv::Mat rows;
    cv::Mat columns;
    cv::reduce(ink, rows, 1, cv::REDUCE_SUM, CV_64F);
    cv::reduce(ink, columns, 0, cv::REDUCE_SUM, CV_64F);
    // Per pixel of the line: a row is `cols` long, a column `rows`.
    const double along = spread(rows) / (double(ink.cols) * ink.cols);
    const double across = spread(columns) / (double(ink.rows) * ink.rows);
    return along / std::max(across, 1e-9);
}

// The longest run of lines of text along the rows of the ink picture: bands
// of ink one above the other at an even pitch, each broken into several
// words across much of the width (a blind's or a fence's slats run whole,
// a window's bars or a building's floors come in few), with clear rows
// between them. Read without words: a soft or far page's lines are there
// even where its letters cannot be read.
int textLines(const cv::Mat &ink)
{
    std::vector<double> profile(size_t(ink.rows), 0);
    // The middle of the rows: a dark frame or a table's edge lies along the sides.
    const cv::Mat middle = ink.colRange(ink.cols / 10, ink.cols - ink.cols / 10);
    for (int y = 0; y < ink.rows; ++y)
        profile[size_t(y)] = cv::countNonZero(middle.row(y)) / double(middle.cols);
    std::vector<double> sorted = profile;
    std::nth_element(sorted.begin(), sorted.begin() + qsizetype(sorted.size() * 9 / 10), sorted.end());
    const double top = sorted[sorted.size() * 9 / 10];
    if (top < 0.03)
        return 0;
    const double bar = top * 0.4;
    struct Band {
        int from;
        int to;
    };
    std::vector<Band> bands;
    for (int y = 0; y < ink.rows;) {
        if (profile[size_t(y)] <= bar) {
            ++y;
            continue;
        }
        const int from = y;
        while (y < ink.rows && profile[size_t(y)] > bar)
            ++y;
        bands.push_back({from, y});
    }
    // A band is a line of words: ink in a quarter to nearly all of the
    // columns, in at least four pieces separated by gaps.
    const auto wordy = [&middle](const Band &band) {
        cv::Mat columns;
        cv::reduce(middle.rowRange(band.from, band.to), columns, 0, cv::REDUCE_MAX);
        const uchar *c = columns.ptr<uchar>(0);
        int covered = 0;
        int pieces = 0;
        int gap = 3;
        for (int x = 0; x < columns.cols; ++x) {
            if (c[x]) {
                ++covered;
                pieces += gap >= 3 ? 1 : 0;
                gap = 0;
            } else {
                ++gap;
            }
        }
        const double share = covered / double(columns.cols);
        return share >= 0.25 && share <= 0.97 && pieces >= 4;
    };
    int best = 0;
    int run = 0;
    int pitch = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
        const int height = bands[i].to - bands[i].from;
        if (!wordy(bands[i]) || height > ink.rows / 10) {
            run = 0;
            continue;
        }
        if (run > 0) {
            const int step = (bands[i].from + bands[i].to - bands[i - 1].from - bands[i - 1].to) / 2;
            const bool even = run == 1 ? step >= 4 && step <= ink.rows / 8 : std::abs(step - pitch) * 10 <= pitch * 3;
            if (even && height * 10 <= step * 9) {
                if (run == 1)
                    pitch = step;
                ++run;
                best = std::max(best, run);
                continue;
            }
        }
        run = 1;
    }
    return best;
}

// The first row of the `rows` high band of `picture` with the most strong
// steps between neighbouring pixels along its rows: where the text is.
int busiestBand(const cv::Mat &picture, int rows)
{
    cv::Mat gray;
    cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
    std::vector<int> steps(size_t(gray.rows), 0);
    for (int y = 0; y < gray.rows; ++y) {
        const uchar *row = gray.ptr<uchar>(y);
        int count = 0;
        for (int x = 1; x < gray.cols; ++x)
            count += std::abs(int(row[x]) - int(row[x - 1])) > 48 ? 1 : 0;
        steps[size_t(y)] = count;
    }
    qint64 window = 0;
    for (int y = 0; y < rows; ++y)
        window += steps[size_t(y)];
    qint64 best = window;
    int top = 0;
    for (int y = rows; y < gray.rows; ++y) {
        window += steps[size_t(y)] - steps[size_t(y - rows)];
        if (window > best) {
            best = window;
            top = y - rows + 1;
        }
    }
    return top;
}

// Whether a line or an edge runs the whole width of the 8-bit BGR picture
// `bgr`, from its first column to its last, in its top sixth: the lower edge
// of a window's header bar. A page's rules stop at its margins. A row
// counts where nearly every column steps at least 8 grey levels the same
// way from the row above (a JPEG's noise spares a few).
bool edgeAcrossTop(const cv::Mat &bgr)
{
    const cv::Mat top = bgr.rowRange(0, std::max(2, bgr.rows / 6));
    cv::Mat gray;
    cv::cvtColor(top, gray, cv::COLOR_BGR2GRAY);
    const int edge = std::max(1, gray.cols / 50);
    for (int y = 1; y < gray.rows; ++y) {
        const uchar *above = gray.ptr<uchar>(y - 1);
        const uchar *row = gray.ptr<uchar>(y);
        int darker = 0, lighter = 0, darkerEnds = 0, lighterEnds = 0;
        for (int x = 0; x < gray.cols; ++x) {
            const int step = int(row[x]) - int(above[x]);
            const bool end = x < edge || x >= gray.cols - edge;
            if (step <= -8) {
                ++darker;
                darkerEnds += end ? 1 : 0;
            } else if (step >= 8) {
                ++lighter;
                lighterEnds += end ? 1 : 0;
            }
        }
        const int most = gray.cols * 97 / 100;
        if ((darker >= most && darkerEnds == 2 * edge) || (lighter >= most && lighterEnds == 2 * edge))
            return true;
    }
    return false;
}

constexpr int kAnalysisSide = OpenCvImageClassifier::kAnalysisSide;
constexpr int kDetectionSide = OpenCvImageClassifier::kDetectionSide;
constexpr int kTextSide = OpenCvImageClassifier::kTextSide;
constexpr int kTextBand = OpenCvImageClassifier::kTextBand;
// The longer side at which a cat lying on its side is looked for.
constexpr int kTurnedCatSide = 280;
// The even lines of words that make a page where none can be read.
constexpr int kUnreadLines = 7;
// How much of each third of a band across the picture's lower half a beach's
// sea fills at least (a boardwalk's sea 0.76; the sky between windmills on a
// sandy hill 0.28).
constexpr double kSeaAcross = 0.5;
// The shorter side below which a picture is enlarged for the cascades.
constexpr int kSmallestDetection = 200;
// The shorter side at which dlib's face finder looks: a portrait's face, a
// sixth of it or more, is then at least the finder's smallest face.
constexpr int kHogShortSide = 6 * HogFaces::kSmallestFace;
// The longest side it looks at (a wide picture's faces are smaller).
constexpr int kHogLongSide = 800;
// The finder's score that makes a sure face with a photograph's skin, and the
// lower one that does where the cascade of local binary patterns agrees.
constexpr double kHogSure = 0.5;
constexpr double kHogSecond = 0.0;

// Cascade sets are loaded once per worker and reused.
class OpenCvEngine final : public OpenCvImageClassifier::Engine {
public:
    OpenCvEngine(QString cascadeFolder, std::function<const TextRecognizer &()> text)
        : m_text(std::move(text))
        , m_cascadeFolder(std::move(cascadeFolder))
    {
        // Pictures are classified one per worker; OpenCV's own threads would
        // only compete with them.
        cv::setNumThreads(1);
    }

    std::optional<QList<ImageObservation>> classify(const QString &path) const override;
    bool isAvailable() const override;

private:
    std::unique_ptr<Cascades> takeCascades() const;
    void giveBack(std::unique_ptr<Cascades> cascades) const;
    QList<ImageObservation> observe(const cv::Mat &picture, QSize originalSize, const QString &path,
                                    bool shadowedWindow = false) const;

    std::function<const TextRecognizer &()> m_text;
    QString m_cascadeFolder;
    mutable QMutex m_mutex;
    mutable std::vector<std::unique_ptr<Cascades>> m_idle;
};

bool OpenCvEngine::isAvailable() const
{
    std::unique_ptr<Cascades> cascades = takeCascades();
    const bool loaded = cascades->loaded;
    giveBack(std::move(cascades));
    return loaded;
}

std::unique_ptr<Cascades> OpenCvEngine::takeCascades() const
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_idle.empty()) {
            std::unique_ptr<Cascades> cascades = std::move(m_idle.back());
            m_idle.pop_back();
            return cascades;
        }
    }
    auto cascades = std::make_unique<Cascades>();
    const auto file = [this](const char *name) { return (m_cascadeFolder + QLatin1Char('/') + QLatin1String(name)).toStdString(); };
    const bool face = cascades->face.load(file("haarcascade_frontalface_default.xml"))
        && cascades->faceSecond.load(file("haarcascade_frontalface_alt2.xml"));
    const bool body = cascades->body.load(file("haarcascade_fullbody.xml"));
    const bool cat = cascades->cat.load(file("haarcascade_frontalcatface_extended.xml"))
        && cascades->catSecond.load(file("haarcascade_frontalcatface.xml"));
    const bool eye = cascades->eye.load(file("haarcascade_eye.xml"))
        && cascades->eyeGlasses.load(file("haarcascade_eye_tree_eyeglasses.xml"));
    cascades->loaded = face && body && cat && eye;
    // The cascades of local binary patterns lie beside the Haar ones; without
    // them the rules that need three cascades to agree are off.
    const auto lbp = [this](const char *name) {
        return (m_cascadeFolder + QStringLiteral("/../lbpcascades/") + QLatin1String(name)).toStdString();
    };
    cascades->catThird.load(lbp("lbpcascade_frontalcatface.xml"));
    cascades->faceLbp.load(lbp("lbpcascade_frontalface_improved.xml"));
    return cascades;
}

void OpenCvEngine::giveBack(std::unique_ptr<Cascades> cascades) const
{
    QMutexLocker lock(&m_mutex);
    m_idle.push_back(std::move(cascades));
}

std::optional<QList<ImageObservation>> OpenCvEngine::classify(const QString &path) const
{
    QSize originalSize;
    cv::Mat picture;
    bool shadowedWindow = false;
    try {
        picture = load(path, kTextSide, originalSize, shadowedWindow);
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
    if (picture.empty() || picture.cols < 8 || picture.rows < 8)
        return std::nullopt;
    try {
        return observe(picture, originalSize, path, shadowedWindow);
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
}

QList<ImageObservation> OpenCvEngine::observe(const cv::Mat &picture, QSize originalSize, const QString &path,
                                              bool shadowedWindow) const
{
    QList<ImageObservation> seen;
    const auto add = [&seen](const char *label, double confidence, double bar) {
        if (confidence > 0.05)
            seen.append({QString::fromLatin1(label), clamp01(confidence), confidence >= bar});
    };

    const cv::Mat small = scaledTo(picture, kAnalysisSide);
    // Nearest-neighbour keeps the exact colours of rendered pictures.
    const cv::Mat exact = scaledTo(picture, kAnalysisSide, cv::INTER_NEAREST);
    cv::Mat gray;
    cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
    cv::Mat hsv;
    cv::cvtColor(small, hsv, cv::COLOR_BGR2HSV);

    const Flatness flat = flatness(gray);
    const double palette = paletteShare(exact);
    const double brightness = cv::mean(gray)[0] / 255.0;
    const double paper = fraction(hsv, 0, 1, isPaper);
    const double ink = fraction(hsv, 0, 1, [](int, int, int v) { return v < 110; });
    const PhotoMetadata metadata = PhotoMetadata::read(path);
    // The picture's windows' frames, measured once when first needed.
    std::optional<WindowFrames> drawnOnce;
    const auto drawn = [&drawnOnce, &small]() -> const WindowFrames & {
        if (!drawnOnce)
            drawnOnce = windowFrames(small);
        return *drawnOnce;
    };
    // A whole screen's capture: a screen's shape (one screen, or two or
    // three side by side) where something drawn shows a desktop: flat areas
    // with most pixels in a few exact colours (a drawing's flat areas have
    // shading between them), a panel along its top or bottom, or a window's
    // frame. A photograph is as often 4:3 or 16:9, and a camera took none.
    const bool screenSized = !metadata.fromCamera && OpenCvImageClassifier::hasScreenShape(originalSize)
        && ((flat.share > 0.3 && palette > 0.6) || desktopPanel(exact) || drawn().window());
    const bool portrait = picture.rows * 100 >= picture.cols * 115;
    // A page's margins are paper on every side; a window's capture has its
    // title bar along the top, and a terminal's or an editor's text runs to
    // its edges.
    const bool clearMargins = std::min({fraction(hsv, 0, 0.03, isPaper), fraction(hsv, 0, 1, isPaper, 0, 0.03),
                                        fraction(hsv, 0, 1, isPaper, 0.97, 1)})
        >= 0.97;
    const bool titleBar = acrossThirds(hsv, 0, 0.025, [](int, int s, int v) { return s >= 40 && v >= 60; }) >= 0.9;

    // How rendered the picture looks: a screen's size, flat areas, few
    // colours; a camera's picture of a screen is a photograph.
    double rendered = 0;
    if (!metadata.fromCamera) {
        rendered += screenSized ? 0.35 : 0;
        rendered += flat.share > 0.5 ? 0.3 : flat.share > 0.3 ? 0.15 : 0;
        rendered += palette > 0.6 ? 0.2 : palette > 0.4 ? 0.1 : 0;
    }

    // Text is read only where the statistics make a page (light paper with
    // some ink; a phone's picture of a page too, on paper the light falls
    // off across) or a screenshot likely: reading is the costly part, and
    // photographs are most pictures.
    const auto isShadedPaper = [](int, int s, int v) { return s < 45 && v >= 140; };
    const double shadedPaper = fraction(hsv, 0, 1, isShadedPaper);
    // The ink against its paper, made once when first needed.
    cv::Mat groundInk;
    const auto inkOnPaper = [&groundInk, &gray]() -> const cv::Mat & {
        if (groundInk.empty())
            groundInk = inkAgainstGround(gray);
        return groundInk;
    };
    // A close-up of a page under a lens's vignette: paper fills the middle
    // of the picture while its corners fall dark.
    const bool vignettedPage = !screenSized && ink <= 0.6 && (metadata.fromCamera || (flat.share < 0.3 && palette <= 0.4))
        && fraction(hsv, 0.2, 0.8, isShadedPaper, 0.2, 0.8) >= 0.7 && cornersOverMiddle(gray) < 0.6;
    // A phone's picture of a page counts the dim table around the sheet as
    // ink too.
    const bool pageLikely = ((metadata.fromCamera ? shadedPaper >= 0.45 && ink <= 0.45 : paper >= 0.45 && ink <= 0.35)
                             || vignettedPage)
        && ink >= 0.003;
    // A picture of a screen's size is read even on a photograph as the
    // wallpaper: a plain desktop with a few small windows is mostly wallpaper.
    // Half the picture in its 16 most frequent colours is a rendered one
    // even where a photograph or fine lines inside it leave few flat areas
    // (a program's window with a picture open in it).
    const bool renderedLikely = !metadata.fromCamera && (screenSized || (flat.share > 0.3 && palette > 0.4));
    const bool screenLikely = renderedLikely || (!metadata.fromCamera && palette >= 0.5);
    int words = 0;
    if (pageLikely || screenLikely) {
        const TextRecognizer &reader = m_text();
        // A picture of a screen's size with few flat areas is a photograph
        // as the wallpaper, with or without a few small windows on it: it is
        // read once, the larger way below.
        const bool wallpaperLike = screenSized && screenLikely && flat.share < 0.3;
        cv::Mat forText = picture;
        bool sideways = false;
        bool pageBand = false;
        if (wallpaperLike) {
            // Read below, at twice the size.
        } else if (screenLikely && (screenSized || !portrait)) {
            // A screen's words are small: they are read at the picture's own
            // scale, in the `kTextSide` wide window of the busiest band where
            // they are densest.
            if (forText.rows > kTextBand) {
                const int top = busiestBand(forText, kTextBand);
                forText = forText.rowRange(top, top + kTextBand);
            }
            if (forText.cols > kTextSide) {
                cv::Mat turned;
                cv::transpose(forText, turned);
                const int left = busiestBand(turned, kTextSide);
                forText = forText.colRange(left, left + kTextSide);
            }
        } else {
            // A band across the page where the text is, at most `kTextSide`
            // wide, is enough to tell a page of text from a few words, and
            // keeps the reading short. A page turned a few degrees (or seen
            // a little from the side) is turned level first.
            if (picture.cols > kTextSide || picture.rows > 2 * kTextSide) {
                const double factor = std::min(double(kTextSide) / picture.cols, 2.0 * kTextSide / picture.rows);
                cv::resize(picture, forText, cv::Size(), factor, factor, cv::INTER_AREA);
            }
            // A page lying on its side (a scanned newspaper often does): its
            // lines run down the picture, so its ink's sums jump from column
            // to column and lines of words stand side by side.
            if (rowsOverColumns(inkOnPaper()) < 0.5) {
                cv::Mat turned;
                cv::transpose(inkOnPaper(), turned);
                sideways = textLines(turned) >= 3;
            }
            const double skew = skewOf(gray);
            if (skew != 0) {
                cv::Mat level;
                const cv::Point2f centre(forText.cols / 2.0f, forText.rows / 2.0f);
                cv::warpAffine(forText, level, cv::getRotationMatrix2D(centre, skew, 1.0), forText.size(),
                               cv::INTER_LINEAR, cv::BORDER_REPLICATE);
                forText = level;
            }
            if (forText.rows > kTextBand) {
                const int top = busiestBand(forText, kTextBand);
                forText = forText.rowRange(top, top + kTextBand);
            }
            // A phone's picture of a page is soft and its letters small: its
            // band is read at twice its size.
            if (metadata.fromCamera)
                cv::resize(cv::Mat(forText), forText, cv::Size(), 2, 2, cv::INTER_CUBIC);
            pageBand = true;
        }
        const auto read = [&reader, screenSized](const cv::Mat &bgr) {
            cv::Mat rgb;
            cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
            // Light letters on a dark ground (a dark theme's window) are
            // read as dark letters on a light one. A whole screen's band is
            // read as it is: its windows' words were found without it.
            if (!screenSized) {
                const cv::Scalar ground = cv::mean(rgb);
                if (ground[0] + ground[1] + ground[2] < 3 * 90)
                    cv::bitwise_not(rgb, rgb);
            }
            const QImage image(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
            return wordsIn(reader.recognize(image.copy())).count;
        };
        words = wallpaperLike ? 0 : read(forText);
        if (words < 20 && pageBand && (metadata.fromCamera || vignettedPage)) {
            // A camera's page under uneven light or a lens's vignette: its
            // band is read again with each pixel against the paper around
            // it, so that no letter fades into a dark corner.
            cv::Mat band;
            cv::cvtColor(forText, band, cv::COLOR_BGR2GRAY);
            cv::Mat even;
            cv::divide(band, paperAround(band, std::max(15, band.rows / 8) | 1), even, 255.0);
            cv::cvtColor(even, even, cv::COLOR_GRAY2BGR);
            words = std::max(words, read(even));
        }
        for (const cv::RotateFlags turn : {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_COUNTERCLOCKWISE}) {
            if (!sideways || words >= 20)
                break;
            // Read turned upright, either way, in the busiest band of as many
            // pixels as a level page's band (a small scan's whole page).
            cv::Mat upright;
            cv::rotate(scaledTo(picture, kTextSide), upright, turn);
            const int rows = kTextSide * kTextBand / upright.cols;
            if (upright.rows > rows) {
                const int top = busiestBand(upright, rows);
                upright = upright.rowRange(top, top + rows);
            }
            if (metadata.fromCamera)
                cv::resize(cv::Mat(upright), upright, cv::Size(), 2, 2, cv::INTER_CUBIC);
            words = std::max(words, read(upright));
        }
        if (words < 4 && screenSized && screenLikely) {
            // A few small windows on a large desktop: their words are a
            // bitmap font's, too small to read as they are. The busiest
            // quarter of the band is read again at twice its size.
            cv::Mat part = picture;
            if (part.rows > kTextBand / 2) {
                const int top = busiestBand(part, kTextBand / 2);
                part = part.rowRange(top, top + kTextBand / 2);
            }
            if (part.cols > kTextSide / 2) {
                cv::Mat turned;
                cv::transpose(part, turned);
                const int left = busiestBand(turned, kTextSide / 2);
                part = part.colRange(left, left + kTextSide / 2);
            }
            cv::Mat larger;
            cv::resize(part, larger, cv::Size(), 2, 2, cv::INTER_CUBIC);
            words = std::max(words, read(larger));
        }
    }

    // A page: many words on one light ground, shaped like a sheet or at
    // least not like a screen. A screenshot: words on a rendered picture of
    // several flat surfaces (bars, panels, a wallpaper) or of a screen's
    // size. Flat areas and few colours alone are art or a silhouette as
    // often as a screen, so neither label is given without words.
    const bool lightGround = (metadata.fromCamera ? shadedPaper >= 0.5 && brightness > 0.45
                                                  : paper >= 0.5 && brightness > 0.55)
        || vignettedPage;
    // A camera's picture of a page lies on a desk under uneven light: its
    // margins are the desk's and its paper has many grey levels.
    // A sparse page (a title page, the end of a table of contents) has few
    // words, but only a rendered sheet has a sheet's shape, one light ground
    // and clear margins all round.
    const double sheetShape = double(picture.rows) / double(picture.cols);
    const bool renderedSheet = !metadata.fromCamera && flat.surfaces <= 1 && clearMargins && paper >= 0.9
        && sheetShape >= 1.25 && sheetShape <= 1.5;
    // A scan or a photograph of a page without a camera's EXIF data: many
    // grey levels and colours, hardly a flat area (a screen's text is
    // rendered on flat ground in few colours).
    // A window showing photographs (a gallery's grid of thumbnails) is a
    // fifth or more in colour between flat panels (a fifth of it flat); a
    // scan has hardly a flat area and a page's colour lies in its few
    // pictures.
    const bool picturesInPanels = !metadata.fromCamera && flat.share >= 0.2
        && fraction(hsv, 0, 1, [](int, int s, int v) { return s >= 40 && v >= 40; }) >= 0.2;
    const bool scanned = !metadata.fromCamera && !screenSized && flat.share < 0.3 && palette <= 0.4 && !picturesInPanels;
    // A soft page (out of focus, shaken) has no word to read, but its lines
    // are there: many even lines of words on the light paper of a
    // photograph or a scan.
    const bool linesUnread = lightGround && words < 20 && !screenLikely && (metadata.fromCamera || scanned)
        && textLines(inkOnPaper()) >= kUnreadLines;
    // A window whose header bar's lower edge runs the whole width (a
    // shortcuts window: two columns of words on its light ground, clear of
    // its sides) is no rendered page.
    const auto renderedPage = [&] { return flat.surfaces <= 1 && clearMargins && !edgeAcrossTop(picture); };
    const bool page = lightGround && (portrait || !screenSized)
        && ((words >= 20 && (metadata.fromCamera || scanned || renderedPage()))
            || (words >= 5 && renderedSheet) || linesUnread);
    // Words on a rendered picture of flat areas and few colours that is no
    // page: light letters on a dark ground are a dark theme's window (paper
    // is light), and a picture that fits on the smallest screen in common
    // use (1024 × 768) whose widgets run to its edges (no margins) is a
    // dialog, however tall (a preferences dialog's column of settings).
    const bool darkTheme = renderedLikely && brightness < 0.3 && paper < 0.05;
    const bool dialog =
        renderedLikely && !clearMargins && originalSize.width() <= 1024 && originalSize.height() <= 768;
    // A window's drawn frame: a bar across its top whose ends go on down as
    // its sides, which no photograph, drawing or chart has. Measured only
    // where the words alone do not make a sure screenshot. A rendered
    // picture cut from a window's shadow is framed by it.
    const auto framedWindow = [&] {
        return !metadata.fromCamera && ((shadowedWindow && renderedLikely) || drawn().window());
    };
    // How sure a window's frame alone makes a screenshot.
    const double framedScreenshot = 0.6 + 0.1 * rendered;
    bool sure = false;
    if (page) {
        add("document", 0.6 + std::min(0.35, words / 150.0), 0.5);
        add("text", 0.45 + std::min(0.3, words / 150.0), 0.4);
        sure = true;
    } else if (words >= 4 && screenLikely
               && (flat.surfaces >= 2 || screenSized || titleBar || (words >= 8 && (!portrait || darkTheme || dialog)))) {
        // A few words on a coarse JPEG of a dialog: its frame makes it sure.
        double screenshot = 0.3 + 0.4 * rendered + std::min(0.25, words / 60.0);
        if (screenshot < 0.5 && framedWindow())
            screenshot = framedScreenshot;
        add("screenshot", screenshot, 0.5);
        sure = screenshot >= 0.5;
    } else if (framedWindow()) {
        // No words read (too small, in a bitmap font, on a coarse JPEG, or
        // a window that shows a picture, a game or a plot): the frame alone.
        add("screenshot", framedScreenshot, 0.5);
        sure = true;
    } else if (words >= 8 && (renderedLikely || pageLikely || !screenLikely) && !picturesInPanels) {
        // Words read only for a picture of few colours are a screenshot's
        // or nothing (a web page's column of photographs is no document).
        add("text", 0.3 + std::min(0.5, words / 80.0), 0.4);
    }

    // Faces, people and cats, except on a sure page or screenshot.
    bool anySubject = false;
    if (!sure) {
        // A small picture (a thumbnail) is enlarged to `kSmallestDetection`
        // on its shorter side (its longer side at most `kDetectionSide`): a
        // face a few dozen pixels high is smaller than the cascades look for.
        cv::Mat colour = scaledTo(picture, kDetectionSide);
        const double enlarge = std::min(double(kSmallestDetection) / std::min(colour.cols, colour.rows),
                                        double(kDetectionSide) / std::max(colour.cols, colour.rows));
        if (std::min(colour.cols, colour.rows) < kSmallestDetection * 3 / 5 && enlarge > 1.5)
            cv::resize(cv::Mat(colour), colour, cv::Size(), enlarge, enlarge, cv::INTER_CUBIC);
        cv::Mat detection;
        cv::cvtColor(colour, detection, cv::COLOR_BGR2GRAY);
        const int shortSide = std::min(detection.rows, detection.cols);
        std::unique_ptr<Cascades> cascades = takeCascades();
        // The cascades also fire on coins, tiles, patterns, paintings and
        // animals: a face is sure only where the face cascade and a second
        // face cascade trained apart agree on it, an eye lies in its upper
        // half, and it is in a photograph (few flat areas): in colour with
        // skin-coloured pixels in its middle, or in black and white. A cat's
        // face is sure only where its cascade, a size and the fine texture of
        // fur agree, or where all three cat cascades agree on a face of a
        // cat's size (never on a sure face); a cat lying on its side
        // (its face turned about 60°) where both Haar cat cascades agree on
        // the turned picture too. Whole people are only ever a guess.
        const bool colourful = fraction(hsv, 0, 1, [](int, int s, int v) { return s >= 40 && v >= 40; }) >= 0.05;
        // A black-and-white or faded photograph: hardly any colour at all.
        const bool monochrome = cv::mean(hsv)[1] < 20;
        const bool colourPhoto = colourful && flat.share < 0.3;
        const bool photo = (colourful || monochrome) && flat.share < 0.3;
        std::vector<cv::Rect> faces = detect(cascades->face, detection, 6, std::max(24, shortSide / 8));
        // A face cropped close (at the brow and the chin) fills its picture,
        // and the cascade looks only at windows that lie inside it: a colour
        // photograph whose middle is mostly skin is looked at again on a
        // margin of its own edge's pixels, for a face of at least half its
        // shorter side.
        int margin = 0;
        if (faces.empty() && colourPhoto && skinShare(colour, cv::Rect(0, 0, colour.cols, colour.rows)) >= 0.5) {
            const int wider = shortSide / 4;
            cv::Mat widerGray;
            cv::copyMakeBorder(detection, widerGray, wider, wider, wider, wider, cv::BORDER_REPLICATE);
            faces = detect(cascades->face, widerGray, 6, shortSide / 2);
            if (!faces.empty()) {
                cv::Mat widerColour;
                cv::copyMakeBorder(colour, widerColour, wider, wider, wider, wider, cv::BORDER_REPLICATE);
                detection = widerGray;
                colour = widerColour;
                margin = wider;
            }
        }
        const std::vector<cv::Rect> cats = detect(cascades->cat, detection, 3, std::max(24, shortSide / 12));
        std::vector<cv::Rect> bodies;
        if (faces.empty())
            bodies = detect(cascades->body, detection, 5, std::max(24, shortSide / 5));
        std::vector<cv::Rect> sureFaces;
        for (const cv::Rect &face : faces) {
            // A portrait's bright shirt or dark ground may be flat where the
            // face itself has a photograph's grain; before a plain backdrop (a
            // studio's, a blue screen) a webcam's softer face stands where it
            // is nearly all skin.
            const double faceFlat = flatIn(detection, face);
            if (!photo && !(colourful && flat.share < 0.5 && faceFlat < 0.05)
                && !(colourful && flat.share < 0.6 && faceFlat < 0.15 && skinShare(colour, face) >= 0.8))
                continue;
            const double skin = monochrome ? 0 : skinShare(colour, face);
            if ((!monochrome && skin < 0.4) || !agrees(cascades->faceSecond, detection, face))
                continue;
            // Eyes smiling, half shut or soft are often missed: a face of a
            // portrait's size in colour, skin-coloured and with a photograph's
            // grain, that a third face cascade (of local binary patterns)
            // agrees on, stands without them.
            const double share = double(face.area()) / double(detection.rows * detection.cols);
            if (eyeSides(*cascades, detection, face) >= 1
                || (!monochrome && skin >= 0.5 && share >= 0.04 && faceFlat < 0.05 && !cascades->faceLbp.empty()
                    && agrees(cascades->faceLbp, detection, face)))
                sureFaces.push_back(face);
        }
        // Where the cascades found no sure face, dlib's face finder looks:
        // it reads the head's outline, not its eyes, and so finds the faces
        // they miss (a hand at the mouth, closed eyes, dark glasses, a
        // laugh). It looks at the picture scaled so that a portrait's face,
        // a sixth of the shorter side or more, is at least its smallest
        // face (a thumbnail is enlarged, most pictures made smaller). Its
        // face is sure where it scores `kHogSure` (or `kHogSecond` where the
        // cascade of local binary patterns agrees on its box) in a
        // photograph as above: skin-coloured, or in black and white.
        bool hogSubject = false;
        if (sureFaces.empty() && (photo || (colourful && flat.share < 0.6))) {
            if (!cascades->hog)
                cascades->hog = std::make_unique<HogFaces>();
            const double factor = std::min(double(kHogShortSide) / std::min(picture.cols, picture.rows),
                                           double(kHogLongSide) / std::max(picture.cols, picture.rows));
            cv::Mat hogColour;
            cv::resize(picture, hogColour, cv::Size(), factor, factor, factor > 1 ? cv::INTER_LINEAR : cv::INTER_AREA);
            cv::Mat hogGray;
            cv::cvtColor(hogColour, hogGray, cv::COLOR_BGR2GRAY);
            // From the finder's picture to the cascades' (which may have a
            // margin of its own edge's pixels).
            const double toDetection = double(colour.cols - 2 * margin) / hogColour.cols;
            for (const HogFaces::Face &found : cascades->hog->find(hogGray, kHogSecond)) {
                hogSubject = true;
                const double faceFlat = flatIn(hogGray, found.box);
                const double skin = monochrome ? 0 : skinShare(hogColour, found.box);
                // Before a plain backdrop the finder's box takes in more of the
                // head's soft edge than the cascade's.
                if (!photo && !(colourful && flat.share < 0.5 && faceFlat < 0.05)
                    && !(colourful && flat.share < 0.6 && faceFlat < 0.2 && skin >= 0.8))
                    continue;
                if (!monochrome && skin < 0.4)
                    continue;
                if (found.score < kHogSure && !(!cascades->faceLbp.empty() && agrees(cascades->faceLbp, hogGray, found.box)))
                    continue;
                sureFaces.push_back(cv::Rect(int(std::lround(found.box.x * toDetection)) + margin,
                                             int(std::lround(found.box.y * toDetection)) + margin,
                                             int(std::lround(found.box.width * toDetection)),
                                             int(std::lround(found.box.height * toDetection))));
            }
        }
        std::vector<cv::Rect> sureCats;
        if (colourPhoto) {
            for (const cv::Rect &cat : cats) {
                const double share = double(cat.area()) / double(detection.rows * detection.cols);
                const double fur = textureIn(detection, cat);
                // A "cat" on a sure face is a person's face or hat.
                if (std::any_of(sureFaces.begin(), sureFaces.end(),
                                [&cat](const cv::Rect &face) { return (face & cat).area() > 0; }))
                    continue;
                // Fur is black, white, grey, brown or ginger, never green and
                // seldom vivid all over: a "face" that is mostly strong colour
                // or a quarter green is fruit or leaves in a heap.
                if (!monochrome && vividOrGreen(colour, cat))
                    continue;
                // A cat's face takes a few hundredths to a seventh of a
                // picture of a cat; a larger "face" is a pattern the cascade
                // found in a close-up of something else.
                if ((share >= 0.03 && share <= 0.15 && fur >= 6 && fur <= 40)
                    || (share >= 0.03 && share <= 0.25 && !cascades->catThird.empty()
                        && agrees(cascades->catSecond, detection, cat) && agrees(cascades->catThird, detection, cat)))
                    sureCats.push_back(cat);
            }
        }
        // A cat lying on its side: its face is looked for in the picture
        // turned 60° either way, smaller (a lying cat's face is large in its
        // picture) and in coarser steps than the upright look, so that the
        // two turns cost a fraction of it.
        bool turnedCat = false;
        // A lying cat's picture is often soft around it (its flat areas are
        // then a blurred ground, not a rendered picture's): many colours
        // make it a photograph.
        // Greenery over a fifth of the picture is a garden's or a wood's,
        // where a squirrel or a bird sits as often as a cat lies.
        if (colourful && flat.share < 0.5 && palette < 0.3 && sureFaces.empty() && sureCats.empty()
            && fraction(hsv, 0, 1, isGreen) < 0.2) {
            cv::Mat reduced;
            const double factor = kTurnedCatSide / double(std::max(detection.cols, detection.rows));
            cv::resize(detection, reduced, cv::Size(), factor, factor, cv::INTER_AREA);
            // A face smaller than a fifth of the shorter side would take
            // less than the cat's share of a picture anyway.
            const int smallest = std::min(reduced.cols, reduced.rows) / 5;
            for (const double degrees : {60.0, -60.0}) {
                const cv::Mat turned = turnedWhole(reduced, degrees);
                std::vector<cv::Rect> found;
                cascades->cat.detectMultiScale(turned, found, 1.2, 3, 0, cv::Size(smallest, smallest));
                for (const cv::Rect &cat : found) {
                    const double share = double(cat.area()) / double(reduced.rows * reduced.cols);
                    if (share >= 0.03 && share <= 0.15 && textureIn(turned, cat) >= 6
                        && agrees(cascades->catSecond, turned, cat)) {
                        // Its colours as upright: fruit slices are no fur.
                        cv::Mat reducedColour;
                        cv::resize(colour, reducedColour, reduced.size(), 0, 0, cv::INTER_AREA);
                        turnedCat = turnedCat || !vividOrGreen(turnedWhole(reducedColour, degrees), cat);
                    }
                }
                if (turnedCat)
                    break;
            }
        }
        giveBack(std::move(cascades));

        if (!faces.empty() || !sureFaces.empty()) {
            const std::vector<cv::Rect> &shown = sureFaces.empty() ? faces : sureFaces;
            const double share = largestShare(shown, detection);
            const double confidence = 0.6 + std::min(0.35, share * 3);
            add(share > 0.12 && shown.size() == 1 ? "portrait" : "face", confidence, sureFaces.empty() ? 1.01 : 0.5);
        }
        // A window's capture (a coloured title bar across its top over
        // flat panels, few colours) shows no cat, whatever its pictures'
        // patterns make of one.
        const bool window = !metadata.fromCamera && titleBar && flat.surfaces >= 2 && palette >= 0.4;
        if (!window && turnedCat) {
            add("cat", 0.7, 0.5);
        } else if (!window && !cats.empty()) {
            const std::vector<cv::Rect> &shown = sureCats.empty() ? cats : sureCats;
            add("cat", 0.65 + std::min(0.3, largestShare(shown, detection) * 3), sureCats.empty() ? 1.01 : 0.5);
        }
        if (!bodies.empty())
            add("person", 0.4 + std::min(0.3, largestShare(bodies, detection) * 2), 1.01);
        anySubject = !faces.empty() || hogSubject || !cats.empty() || turnedCat || !bodies.empty();
    }

    // Scenes from colour and texture, band by band.
    const double skyTop = fraction(hsv, 0, 0.35, isSkyBlue);
    const double cloudTop = fraction(hsv, 0, 0.35, isCloud);
    // A sky is above something: a picture blue to its bottom is a wallpaper
    // or a close-up.
    const double skyLow = fraction(hsv, 0.66, 1, isSkyBlue);
    const double skyAcross = acrossThirds(hsv, 0, 0.25, [](int h, int s, int v) { return isSkyBlue(h, s, v) || isCloud(h, s, v); });
    const double warmTop = fraction(hsv, 0, 0.5, isWarm);
    const double warmAcross = acrossThirds(hsv, 0, 0.35, isWarm);
    // A warm disc on black (an eye's retina, a lamp) is no evening sky.
    const double darkTop = fraction(hsv, 0, 0.35, [](int, int, int v) { return v < 40; });
    const double sandLow = fraction(hsv, 0.66, 1, isSand);
    const double sandAcross = acrossThirds(hsv, 0.75, 1, isSand);
    const double waterLow = fraction(hsv, 0.5, 1, isWater);
    const double waterAcross = acrossThirds(hsv, 0.6, 1, isWater);
    const double green = fraction(hsv, 0, 1, isGreen);
    // Leaves are yellow-green to green (a circuit board's coating is a
    // cooler blue-green), and their texture is a leaf's, not the dense sharp
    // edges of parts and printed lines.
    const double leafHue = [&hsv] {
        cv::Mat mask;
        cv::inRange(hsv, cv::Scalar(33, 60, 40), cv::Scalar(85, 255, 255), mask);
        return cv::mean(hsv, mask)[0];
    }();
    const double greenAcross = std::min(acrossThirds(hsv, 0, 0.5, isGreen), acrossThirds(hsv, 0.5, 1, isGreen));
    const double topTexture = texture(gray, 0, 0.35);
    const double lowTexture = texture(gray, 0.5, 1);
    const double topBrightness = cv::mean(gray.rowRange(0, std::max(1, gray.rows / 3)))[0];
    const double lowBrightness = cv::mean(gray.rowRange(gray.rows * 2 / 3, gray.rows))[0];

    // Blue gradients and warm fields are wallpapers, art and close-ups as
    // often as skies: a scene is sure only where a photograph (a camera in
    // the EXIF data, or a picture of many colours without large flat areas
    // that is not of a screen's shape: a wallpaper's) and the scene's colour in the region
    // where the scene puts it (a sky across the top, a sea or a shore across
    // the bottom under a sky, a sunset's warm sky across the top over darker
    // ground, greenery across the whole picture) agree.
    //
    // A scene is what the picture is of only where nothing stands in it: an
    // animal or a person on grass, under a sky or on sand is no picture of
    // grass, a sky or a beach. So a scene is never sure where a cascade
    // found a face, a cat or a body, even one too doubtful to name; greenery
    // must fill all but two of the picture's 6 × 6 cells (a sheep, a piglet
    // or a cow in a meadow leaves more of them bare); a sky must be most of
    // the picture (horses under a sky stand in its lower half) and about as
    // light as the ground below it or lighter (a pool's water over pale paving
    // is no sky); and a beach
    // needs the sea beside its sand (sand-coloured ground under a sky is a
    // savanna or a field as often).
    const bool photographic = metadata.fromCamera
        || (flat.share < 0.5 && palette < 0.3 && !OpenCvImageClassifier::hasScreenShape(originalSize));
    const auto scene = [&](const char *label, double confidence, bool where) {
        add(label, confidence, photographic && where && !anySubject ? 0.5 : 1.01);
    };
    // Read only for a picture that may be a sky or greenery.
    const auto skyAll = [&hsv] {
        return fraction(hsv, 0, 1, [](int h, int s, int v) { return isSkyBlue(h, s, v) || isCloud(h, s, v); });
    };
    const auto bareCells = [&hsv] {
        int bare = 0;
        for (int row = 0; row < 6; ++row) {
            for (int column = 0; column < 6; ++column)
                bare += fraction(hsv, row / 6.0, (row + 1) / 6.0, isGreen, column / 6.0, (column + 1) / 6.0) < 0.35 ? 1 : 0;
        }
        return bare;
    };
    // A landscape photograph: a sky down to a horizon over textured ground
    // with nothing standing before it, in a picture that is neither a sure
    // page nor a screenshot. It makes its sky sure however little of the
    // picture the sky takes. A sky over a textured ground below a horizon is
    // a photograph's build, which a wallpaper's gradient or a drawing's flat
    // fields have not: so here a picture of a screen's shape without EXIF
    // data (a wallpaper folder's or a phone gallery's photograph as often as
    // a screenshot) is a photograph too, unless something drawn shows it to
    // be a whole screen's capture (`screenSized`: a desktop's panel, a
    // window's frame, flat areas in few exact colours) or words read make it
    // a sure screenshot. A desktop on a photograph shows its panel.
    const bool landscape = (photographic || (flat.share < 0.5 && palette < 0.3 && !screenSized)) && !anySubject
        && !sure && isLandscape(horizonOf(small, gray, hsv));
    if (skyTop >= 0.3 && skyTop + cloudTop >= 0.5 && topTexture < 12) {
        const double confidence = 0.35 + 0.55 * std::min(1.0, skyTop + cloudTop * 0.5);
        if (landscape)
            add("sky", confidence, 0.5);
        else
            scene("sky", confidence,
                  skyAcross >= 0.5 && skyLow < 0.5 && topBrightness >= lowBrightness * 0.9 && skyAll() >= 0.6);
    } else if (landscape) {
        add("sky", 0.6, 0.5);
    }
    // A sunset's sky is smooth (an orange cat's fur is not).
    if (warmTop >= 0.3 && darkTop < 0.15 && topTexture < 12 && topBrightness >= lowBrightness * 0.9)
        scene("sunset", 0.35 + 0.6 * std::min(1.0, warmTop), warmAcross >= 0.5 && lowBrightness <= topBrightness * 0.75);
    // The sea runs across the picture below its sky: the most of its least
    // third a band of a tenth of the height holds of water's colour, from
    // halfway down. A blue sky seen between windmills, masts or towers
    // standing on sand reaches down as far but not across.
    const auto seaAcross = [&hsv] {
        double most = 0;
        for (int band = 0; band < 9; ++band)
            most = std::max(most, acrossThirds(hsv, 0.5 + band * 0.05, 0.6 + band * 0.05, isWater));
        return most;
    };
    if (sandLow >= 0.3 && (skyTop >= 0.2 || waterLow >= 0.15))
        scene("beach", 0.35 + 0.5 * std::min(1.0, sandLow),
              sandAcross >= 0.4 && skyAcross >= 0.4 && waterLow >= 0.1 && seaAcross() >= kSeaAcross);
    else if (waterLow >= 0.45 && lowTexture >= 3 && flat.share < 0.3)
        scene("ocean", 0.3 + 0.5 * std::min(1.0, waterLow),
              waterAcross >= 0.5 && skyAcross >= 0.4 && topTexture < 12 && topBrightness > lowBrightness);
    // A wood seen from its floor: a canopy of leaves across the top third at
    // least as green as the bottom (an animal photographed on grass is seen
    // from above, with the grass greener below it), leaves on through the
    // middle band, half the cells green and detail everywhere (trunks,
    // leaves, a path or water below), of a leaf's hue and texture as above.
    // A meadow's grass with a sheep in it has its greenery below; a
    // hedgehog's body leaves the middle band bare.
    const auto wood = [&] {
        const double canopy = acrossThirds(hsv, 0, 1 / 3.0, isGreen);
        return leafHue <= 58 && lowTexture <= 150 && canopy >= 0.3 && canopy >= acrossThirds(hsv, 2 / 3.0, 1, isGreen)
            && acrossThirds(hsv, 1 / 3.0, 2 / 3.0, isGreen) >= 0.05 && topTexture >= 40 && lowTexture >= 40
            && flat.share < 0.1 && bareCells() <= 18;
    };
    if (green >= 0.35 && lowTexture >= 6 && flat.share < 0.3)
        scene("plant", 0.3 + 0.6 * std::min(1.0, green),
              (greenAcross >= 0.2 && leafHue <= 58 && lowTexture <= 150 && bareCells() <= 2) || wood());

    std::stable_sort(seen.begin(), seen.end(),
                     [](const ImageObservation &a, const ImageObservation &b) { return a.confidence > b.confidence; });
    return seen;
}

} // namespace

} // namespace tarnbolt::platform

extern "C" Q_DECL_EXPORT tarnbolt::platform::OpenCvImageClassifier::Engine *
tarnbolt_vision_engine(const QString &cascadeFolder, std::function<const tarnbolt::platform::TextRecognizer &()> text)
{
    return new tarnbolt::platform::OpenCvEngine(cascadeFolder, std::move(text));
}
