#pragma once

// Letters as people draw them, written apart from the recogniser's built-in
// shapes: each letter is described here by its own curves (Bézier pieces in a
// unit box, y down) and by every way a hand starts and runs it. A stroke is
// then made as a hand makes it: the curves wobble a little, the box is
// 60–400 px with the width 0.8–1.2 of the height (or the narrower range a way
// allows, such as a D only half as wide as tall), turned within ±15°, drifting
// slowly, shaken by 0.8 px, and reported at an uneven pace in whole pixels.
// Everything follows from the seed.

#include "gesturekit/GestureTemplate.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace tarnbolt::gestures::testing {

struct HandWay {
    QString name;                 // e.g. "stem up, bowl down"
    std::vector<QPointF> control; // cubic pieces: p0 c1 c2 p1 c1 c2 p2 …
    double minAspect = 0.8;       // width ÷ height
    double maxAspect = 1.2;
};

struct HandLetter {
    QString letter;
    std::vector<HandWay> ways;
};

struct HandStroke {
    QString letter;
    QString way;
    Stroke points;
};

namespace hand {

// Builds the control list of a way piece by piece.
class Path {
public:
    explicit Path(QPointF start) { m_control.push_back(start); }
    Path &line(QPointF to)
    {
        const QPointF from = m_control.back();
        m_control.push_back(from + (to - from) / 3);
        m_control.push_back(from + (to - from) * 2 / 3);
        m_control.push_back(to);
        return *this;
    }
    Path &curve(QPointF c1, QPointF c2, QPointF to)
    {
        m_control.insert(m_control.end(), {c1, c2, to});
        return *this;
    }
    // A quarter of an ellipse as a cubic, from the current point to `to`,
    // bulging towards `corner`.
    Path &quarter(QPointF corner, QPointF to)
    {
        constexpr double k = 0.5523;
        const QPointF from = m_control.back();
        return curve(from + (corner - from) * k, to + (corner - to) * k, to);
    }
    std::vector<QPointF> done() const { return m_control; }

private:
    std::vector<QPointF> m_control;
};

inline QPointF bezier(const QPointF &a, const QPointF &b, const QPointF &c, const QPointF &d, double t)
{
    const double u = 1 - t;
    return a * (u * u * u) + b * (3 * u * u * t) + c * (3 * u * t * t) + d * (t * t * t);
}

// A closed loop through the four side midpoints of the unit box starting at
// side `start` (0 top, 1 left, 2 bottom, 3 right), counter-clockwise as seen
// when `ccw`, ending a little past the start so the loop closes.
inline std::vector<QPointF> loop(int start, bool ccw, double left = 0, double right = 1)
{
    const double mx = (left + right) / 2;
    const QPointF sides[4] = {{mx, 0}, {left, 0.5}, {mx, 1}, {right, 0.5}};
    const QPointF corners[4] = {{left, 0}, {left, 1}, {right, 1}, {right, 0}}; // between side i and i+1 (ccw)
    Path path(sides[start]);
    for (int step = 0; step < 4; ++step) {
        const int from = ccw ? (start + step) % 4 : (start - step + 8) % 4;
        const int to = ccw ? (from + 1) % 4 : (from + 3) % 4;
        const QPointF corner = ccw ? corners[from] : corners[to];
        path.quarter(corner, sides[to]);
    }
    return path.done();
}

inline std::vector<HandLetter> letters()
{
    std::vector<HandLetter> all;
    // A: a peak, with or without the bar added at the end.
    all.push_back({"A",
                   {{"peak", Path({0.02, 1}).curve({0.2, 0.6}, {0.4, 0.15}, {0.5, 0}).curve({0.6, 0.15}, {0.8, 0.6}, {0.98, 1}).done()},
                    {"peak and bar", Path({0.02, 1}).line({0.5, 0}).line({0.98, 1}).line({0.8, 0.6}).line({0.22, 0.58}).done()}}});
    // B: the stem up from the foot, two bowls down to it.
    all.push_back({"B",
                   {{"stem up, bowls", Path({0, 1}).line({0, 0}).quarter({0.8, 0}, {0.8, 0.24}).quarter({0.8, 0.48}, {0.05, 0.48})
                                           .quarter({1, 0.48}, {1, 0.74}).quarter({1, 1}, {0, 1}).done()}}});
    // C: from the upper right, round the left, to the lower right.
    all.push_back({"C",
                   {{"from the top", Path({0.95, 0.15}).curve({0.75, -0.05}, {0.2, -0.05}, {0.05, 0.35})
                                         .curve({-0.05, 0.7}, {0.3, 1.05}, {0.95, 0.85}).done()},
                    {"from the bottom", Path({0.95, 0.85}).curve({0.3, 1.05}, {-0.05, 0.7}, {0.05, 0.35})
                                            .curve({0.2, -0.05}, {0.75, -0.05}, {0.95, 0.15}).done()}}});
    // D: the stem up, then the bowl down; or the stem down, back up and the
    // bowl; drawn broad or narrow (half as wide as tall is common).
    {
        HandLetter d{"D", {}};
        for (const auto &[name, minAspect, maxAspect] :
             {std::tuple{"", 0.8, 1.2}, std::tuple{" narrow", 0.48, 0.73}}) {
            d.ways.push_back({QString("stem up, bowl") + name,
                              Path({0, 1}).line({0, 0}).curve({0.75, 0}, {1, 0.2}, {1, 0.5}).curve({1, 0.8}, {0.75, 1}, {0, 1}).done(),
                              minAspect, maxAspect});
            d.ways.push_back({QString("stem down and up, bowl") + name,
                              Path({0, 0}).line({0, 1}).line({0, 0.02}).curve({0.75, 0}, {1, 0.2}, {1, 0.5})
                                  .curve({1, 0.8}, {0.75, 1}, {0.02, 1}).done(),
                              minAspect, maxAspect});
        }
        all.push_back(d);
    }
    // E: the round hand's two arcs, or the print E in one line.
    all.push_back({"E",
                   {{"print", Path({0.95, 0}).line({0, 0}).line({0, 0.5}).line({0.7, 0.5}).line({0, 0.5}).line({0, 1}).line({0.95, 1}).done()},
                    {"round", Path({0.85, 0.12}).curve({0.6, -0.05}, {0.1, 0}, {0.15, 0.25}).curve({0.2, 0.45}, {0.5, 0.5}, {0.6, 0.5})
                                  .curve({0.1, 0.5}, {0, 0.7}, {0.1, 0.88}).curve({0.25, 1.05}, {0.7, 1}, {0.95, 0.85}).done()}}});
    // G: a C that turns in to the middle.
    all.push_back({"G",
                   {{"c and bar", Path({0.95, 0.15}).curve({0.75, -0.05}, {0.1, -0.05}, {0.02, 0.45})
                                      .curve({0, 0.9}, {0.4, 1.05}, {0.95, 0.85}).line({0.95, 0.52}).line({0.55, 0.52}).done()}}});
    // L: down and right.
    all.push_back({"L", {{"down, right", Path({0, 0}).line({0.02, 1}).line({0.9, 0.98}).done()}}});
    // M: up, down to the middle, up, down.
    all.push_back({"M", {{"four strokes", Path({0, 1}).line({0.04, 0}).line({0.5, 0.65}).line({0.96, 0}).line({1, 1}).done()}}});
    // N: up, diagonal down, up.
    all.push_back({"N", {{"three strokes", Path({0, 1}).line({0.02, 0}).line({0.98, 1}).line({1, 0}).done()}}});
    // O: from any side, either way round.
    {
        HandLetter o{"O", {}};
        for (int start = 0; start < 4; ++start) {
            for (const bool ccw : {true, false})
                o.ways.push_back({QString("side %1 %2").arg(start).arg(ccw ? "ccw" : "cw"), loop(start, ccw)});
        }
        all.push_back(o);
    }
    // P: the stem up and the upper bowl back to it.
    all.push_back({"P", {{"stem up, bowl", Path({0, 1}).line({0, 0}).quarter({0.9, 0}, {0.9, 0.26}).quarter({0.9, 0.52}, {0, 0.52}).done()}}});
    // R: a P with its leg.
    all.push_back({"R", {{"stem up, bowl, leg", Path({0, 1}).line({0, 0}).quarter({0.85, 0}, {0.85, 0.25}).quarter({0.85, 0.5}, {0.05, 0.5})
                                                    .line({0.95, 1}).done()}}});
    // S: from the upper right.
    all.push_back({"S", {{"from the top", Path({0.9, 0.12}).curve({0.7, -0.05}, {0.05, -0.05}, {0.1, 0.25})
                                              .curve({0.15, 0.45}, {0.9, 0.45}, {0.92, 0.72}).curve({0.95, 1.05}, {0.2, 1.05}, {0.05, 0.85}).done()}}});
    // V, W, Z: straight strokes, left to right.
    all.push_back({"V", {{"down, up", Path({0, 0}).line({0.5, 1}).line({1, 0}).done()}}});
    all.push_back({"W", {{"four strokes", Path({0, 0}).line({0.22, 1}).line({0.5, 0.3}).line({0.78, 1}).line({1, 0}).done()}}});
    all.push_back({"Z", {{"three strokes", Path({0, 0}).line({1, 0}).line({0, 1}).line({1, 1}).done()}}});
    return all;
}

} // namespace hand

// Where a hand is after `walked` pixels along `points` (whose running lengths
// are `along`): in `segment` (from points[segment − 1] to points[segment]) at
// `t` of its length. `segment` starts at 1 and only moves forward.
struct AlongPath {
    QPointF point;
    double t = 0;
};
inline AlongPath pointAlong(const std::vector<QPointF> &points, const std::vector<double> &along, double walked,
                            std::size_t &segment)
{
    while (segment < along.size() - 1 && along[segment] < walked)
        ++segment;
    const double span = along[segment] - along[segment - 1];
    const double t = span > 0 ? std::clamp((walked - along[segment - 1]) / span, 0.0, 1.0) : 0;
    return {points[segment - 1] + (points[segment] - points[segment - 1]) * t, t};
}

// One stroke of `way` drawn by hand, from `seed`.
inline Stroke drawByHand(const HandWay &way, unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&random](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    std::normal_distribution<double> shake(0.0, 0.8);

    // The hand's own version of the curves: each control point a little off.
    std::vector<QPointF> control = way.control;
    for (QPointF &point : control)
        point += QPointF(uniform(-0.03, 0.03), uniform(-0.03, 0.03));

    const double aspect = uniform(way.minAspect, way.maxAspect);
    const double size = uniform(60, 400);
    const double height = aspect > 1 ? size / aspect : size;
    const double width = height * aspect;
    const double angle = uniform(-15, 15) * std::numbers::pi / 180;
    const QPointF origin(uniform(0, 1500), uniform(0, 900));
    // Drift: the box slides slowly while drawing, up to 6 % of its size.
    const QPointF drift(uniform(-0.06, 0.06) * size, uniform(-0.06, 0.06) * size);

    // Dense path in the unit box.
    std::vector<QPointF> dense;
    for (std::size_t i = 0; i + 3 < control.size(); i += 3) {
        for (int k = 0; k < 40; ++k)
            dense.push_back(hand::bezier(control[i], control[i + 1], control[i + 2], control[i + 3], k / 40.0));
    }
    dense.push_back(control.back());
    const double c = std::cos(angle), s = std::sin(angle);
    auto place = [&](QPointF unit, double progress) {
        const double x = (unit.x() - 0.5) * width, y = (unit.y() - 0.5) * height;
        return origin + QPointF(x * c - y * s, x * s + y * c) + drift * progress;
    };
    std::vector<QPointF> screen;
    std::vector<double> along{0};
    for (std::size_t i = 0; i < dense.size(); ++i) {
        screen.push_back(place(dense[i], double(i) / double(dense.size() - 1)));
        if (i > 0)
            along.push_back(along.back() + std::hypot(screen[i].x() - screen[i - 1].x(), screen[i].y() - screen[i - 1].y()));
    }

    // Uneven pace: the pointer reports every 1–12 px, slower near the ends.
    Stroke out;
    const double total = along.back();
    double walked = 0;
    std::size_t segment = 1;
    while (true) {
        const QPointF p = pointAlong(screen, along, walked, segment).point;
        out.append(QPointF(std::round(p.x() + shake(random)), std::round(p.y() + shake(random))));
        if (walked >= total)
            break;
        const double progress = walked / total;
        const double ends = std::min(progress, 1 - progress);
        walked = std::min(total, walked + uniform(1, 4) + uniform(0, 8) * std::min(1.0, ends * 6));
    }
    return out;
}

// `perLetter` strokes of every letter, the ways taken in turn, from `seed`.
inline std::vector<HandStroke> handStrokes(int perLetter, unsigned seed)
{
    std::vector<HandStroke> strokes;
    std::mt19937 seeds(seed);
    for (const HandLetter &letter : hand::letters()) {
        for (int i = 0; i < perLetter; ++i) {
            const HandWay &way = letter.ways[std::size_t(i) % letter.ways.size()];
            strokes.push_back({letter.letter, way.name, drawByHand(way, unsigned(seeds()))});
        }
    }
    return strokes;
}

} // namespace tarnbolt::gestures::testing
