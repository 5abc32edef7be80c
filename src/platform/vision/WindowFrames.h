#pragma once

#include <opencv2/core.hpp>

namespace tarnbolt::platform {

// A program's window told by its drawn structure, without reading a word.
// A toolkit draws its edges exactly level or upright along one row or
// column of pixels for a long way, where a photograph's edges wander, blur
// over several rows or break up in texture. A window's top is the surest
// of them: a bar (a title bar, a menu bar, a toolbar) between two level
// edges a bar's height apart over the same columns, of a colour of its own
// against what lies above and below it, whose two ends go on down as
// upright edges (the window's sides, or a panel's) a few bars' heights long.
struct WindowFrames {
    // How many such window tops the picture shows.
    int windowTops = 0;

    bool window() const { return windowTops >= 1; }
};

// The frames of the 8-bit BGR picture `bgr` (a step counts in the channel
// it is largest in: a dark blue title bar over black is a step of blue).
// Cheap: a pass over the picture each way and a look at the long edges.
WindowFrames windowFrames(const cv::Mat &bgr);

// Whether the 8-bit BGR picture `bgr` shows a desktop's panel along its top
// or its bottom (a taskbar, a top bar): a band a hundredth to a tenth of its
// height ended by a level edge across three quarters of the width or more,
// of another colour than the strip beyond that edge (no line ruled across a
// page) and than the picture's sides (a photograph's border goes all
// round); most of the band in one colour, or the wallpaper shaded (a
// translucent panel: its edge steps the same way nearly all along).
// Give it a picture scaled with the nearest pixel: a smoothed one blurs the
// panel's edge over two rows.
bool desktopPanel(const cv::Mat &bgr);

} // namespace tarnbolt::platform
