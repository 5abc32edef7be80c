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
                found.push_back({y, start, last + 1});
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

} // namespace tarnbolt::platform
