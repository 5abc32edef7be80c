#include "platform/vision/WindowFrames.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tarnbolt::platform {

namespace {

// The least change of a channel's level between two neighbouring rows that
// makes an edge, the most pixels an edge may miss on its way (a letter or an
// icon on the border, a compressed picture's blocks), and how far apart two
// ends may lie and still meet.
constexpr int kStep = 24;
constexpr int kGap = 2;
constexpr int kNear = 3;

struct Segment {
    int at;   // the boundary: between row `at` and `at + 1`
    int from; // first column
    int to;   // one past the last column
    int sign; // 1 where the lower row is the lighter, -1 where the darker
};

// The straight level edges of `bgr` at least `shortest` pixels long, in the
// order of their rows: runs along a row boundary where every pixel steps
// the same way by `kStep` or more (but for gaps of `kGap`).
std::vector<Segment> levelEdges(const cv::Mat &bgr, int shortest)
{
    std::vector<Segment> found;
    for (int y = 0; y + 1 < bgr.rows; ++y) {
        const cv::Vec3b *upper = bgr.ptr<cv::Vec3b>(y);
        const cv::Vec3b *lower = bgr.ptr<cv::Vec3b>(y + 1);
        int start = -1;
        int last = -1;
        int sign = 0;
        const auto close = [&] {
            if (start >= 0 && last + 1 - start >= shortest)
                found.push_back({y, start, last + 1, sign});
            start = -1;
            sign = 0;
        };
        for (int x = 0; x < bgr.cols; ++x) {
            int step = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = int(lower[x][c]) - int(upper[x][c]);
                if (std::abs(d) > std::abs(step))
                    step = d;
            }
            const int s = step >= kStep ? 1 : step <= -kStep ? -1 : 0;
            if (s != 0 && s == sign && x - last <= kGap + 1) {
                last = x;
            } else if (s != 0) {
                close();
                start = x;
                last = x;
                sign = s;
            } else if (start >= 0 && x - last > kGap) {
                close();
            }
        }
        close();
    }
    return found;
}

// Whether the rows [from, to) of `bgr` are most of them one colour (to 8
// levels a channel).
bool evenBand(const cv::Mat &bgr, int from, int to)
{
    std::vector<int> counts(32 * 32 * 32, 0);
    const auto bin = [](const cv::Vec3b &p) { return (p[0] >> 3) * 1024 + (p[1] >> 3) * 32 + (p[2] >> 3); };
    for (int y = from; y < to; ++y) {
        const cv::Vec3b *row = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < bgr.cols; ++x)
            ++counts[bin(row[x])];
    }
    return *std::max_element(counts.begin(), counts.end()) * 2 >= (to - from) * bgr.cols;
}

} // namespace

WindowFrames windowFrames(const cv::Mat &bgr)
{
    WindowFrames frames;
    if (bgr.empty() || bgr.type() != CV_8UC3 || bgr.rows < 16 || bgr.cols < 16)
        return frames;
    cv::Mat turned;
    cv::transpose(bgr, turned);
    // A window is at least a sixth of the picture wide; its sides are found
    // from an eighth of the picture's height on.
    const int widest = std::max(16, bgr.cols / 6);
    const std::vector<Segment> level = levelEdges(bgr, widest);
    const std::vector<Segment> upright = levelEdges(turned, std::max(12, bgr.rows / 8));
    // A bar is a fiftieth to a seventh of the picture's height.
    const int barLowest = std::max(3, bgr.rows / 50);
    const int barHighest = std::max(barLowest + 1, bgr.rows / 7);
    const auto mean = [&bgr](int from, int to, const Segment &columns) {
        return cv::mean(bgr(cv::Range(from, to), cv::Range(columns.from, columns.to)));
    };
    for (size_t i = 0; i < level.size(); ++i) {
        const Segment &top = level[i];
        for (size_t j = i + 1; j < level.size() && level[j].at - top.at <= barHighest; ++j) {
            const Segment &bottom = level[j];
            const int height = bottom.at - top.at;
            // The two edges start together; they end together, or a
            // seventh of the bar apart at the most where a title bar's
            // buttons cut one of them short.
            const int endsApart = std::abs(bottom.to - top.to);
            if (height < barLowest || bottom.at + 5 > bgr.rows || std::abs(bottom.from - top.from) > kNear
                || (endsApart > kNear && endsApart * 7 > top.to - top.from))
                continue;
            // The bar is of a colour of its own: the ground below its lower
            // edge (past a one-pixel line there) is another, and so is the
            // ground above it unless the bar starts the picture (a chart's
            // band between two grid lines is the chart's ground).
            const cv::Scalar bar = mean(top.at + 1, bottom.at + 1, top);
            const auto apartFrom = [&bar](const cv::Scalar &other) {
                return std::max({std::abs(bar[0] - other[0]), std::abs(bar[1] - other[1]), std::abs(bar[2] - other[2])});
            };
            if (apartFrom(mean(bottom.at + 3, bottom.at + 5, top)) < kStep / 2
                || (top.at >= 4 && apartFrom(mean(top.at - 3, top.at, top)) < kStep / 2))
                continue;
            const auto side = [&](int x) {
                return std::any_of(upright.begin(), upright.end(), [&](const Segment &down) {
                    return std::abs(down.at - x) <= kNear && down.from <= top.at + kNear && down.to >= bottom.at + 3 * height;
                });
            };
            if (side(top.from) && (side(top.to - 1) || side(bottom.to - 1))) {
                ++frames.windowTops;
                break;
            }
        }
    }
    return frames;
}

bool desktopPanel(const cv::Mat &bgr)
{
    if (bgr.empty() || bgr.type() != CV_8UC3 || bgr.rows < 16 || bgr.cols < 16)
        return false;
    const std::vector<Segment> level = levelEdges(bgr, std::max(16, bgr.cols / 20));
    bool panel = false;
    // The panel's inner edge: edges a twentieth of the width long or more
    // along one row boundary cover three quarters of it (a wallpaper as dark
    // as the panel steps less than an edge's step in places).
    const int thinnest = std::max(2, bgr.rows / 100);
    const int thickest = std::max(thinnest + 1, bgr.rows / 10);
    for (size_t i = 0; i < level.size() && !panel;) {
        const int at = level[i].at;
        int lighter = 0;
        int darker = 0;
        for (; i < level.size() && level[i].at == at; ++i)
            (level[i].sign > 0 ? lighter : darker) += level[i].to - level[i].from;
        if ((lighter + darker) * 4 < bgr.cols * 3)
            continue;
        const int above = at + 1;
        const bool top = above >= thinnest && above <= thickest;
        const bool bottom = bgr.rows - above >= thinnest && bgr.rows - above <= thickest;
        if (!top && !bottom)
            continue;
        const int from = top ? 0 : above;
        const int to = top ? above : bgr.rows;
        // The band is no line drawn across the picture (ruled paper): the
        // strip beyond its edge, as high as the band, is another colour; nor
        // a photograph's border, whose colour runs on down its sides.
        const int height = to - from;
        const cv::Scalar band = cv::mean(bgr.rowRange(from, to));
        const cv::Scalar beyond = cv::mean(top ? bgr.rowRange(to, std::min(bgr.rows, to + height))
                                               : bgr.rowRange(std::max(0, from - height), from));
        const cv::Mat rest = top ? bgr.rowRange(to, bgr.rows) : bgr.rowRange(0, from);
        const auto apart = [&band](const cv::Scalar &other) {
            return std::max({std::abs(band[0] - other[0]), std::abs(band[1] - other[1]), std::abs(band[2] - other[2])});
        };
        if (apart(beyond) < kStep / 2 || apart(cv::mean(rest.col(0))) < kStep / 2
            || apart(cv::mean(rest.col(bgr.cols - 1))) < kStep / 2)
            continue;
        // A translucent panel is the wallpaper shaded: not one colour, but
        // its edge steps the same way nearly all along.
        panel = std::max(lighter, darker) * 4 >= bgr.cols * 3 || evenBand(bgr, from, to);
    }
    return panel;
}

} // namespace tarnbolt::platform
