#pragma once

// A second generator of hand-drawn letters, written apart from the
// recogniser's built-in shapes and from HandStrokes.h, and never used to tune
// anything: only to measure. Each letter is a list of key points in a unit
// box (y down) joined by Catmull-Rom curves, sharp where the list says so.
// A hand then draws it unevenly:
//   - every key point a little off, the box 50–450 px, 0.6–1.3 as wide as
//     tall (a D or P narrower), slanted up to ±12° and turned up to ±12°;
//   - loops (O, and the bowls of B, D, P, R) left open by up to a tenth of a
//     turn or run past their start by up to a fifth, an O started anywhere on
//     its rim, either way round;
//   - the pointer fast along straight runs and slow into corners and at the
//     ends, reported every 4–14 ms, a few reports lost, whole pixels;
//   - the box sliding while drawing (straight and swaying, up to 8 %), and a
//     0.7 px tremor.
// Everything follows from the seed.

#include "gesturekit/GestureTemplate.h"
#include "support/HandStrokes.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace tarnbolt::gestures::testing::paced {

struct Key {
    QPointF at;
    bool sharp = false; // the line turns here without rounding
};

struct PacedStroke {
    QString letter;
    Stroke points;
};

using Random = std::mt19937;

inline double uniform(Random &random, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random);
}

// Points on the ellipse around (cx, cy) from `from` to `to` degrees (0° is the
// right, 90° the top, growing counter-clockwise), about one each 15°.
inline std::vector<Key> rim(double cx, double cy, double rx, double ry, double from, double to)
{
    std::vector<Key> keys;
    const int steps = std::max(2, int(std::ceil(std::abs(to - from) / 15)));
    for (int i = 0; i <= steps; ++i) {
        const double a = (from + (to - from) * i / steps) * std::numbers::pi / 180;
        keys.push_back({QPointF(cx + rx * std::cos(a), cy - ry * std::sin(a))});
    }
    return keys;
}

inline void add(std::vector<Key> &keys, std::vector<Key> more)
{
    keys.insert(keys.end(), more.begin(), more.end());
}

inline std::vector<Key> sharp(std::initializer_list<QPointF> points)
{
    std::vector<Key> keys;
    for (const QPointF &p : points)
        keys.push_back({p, true});
    return keys;
}

// How much of a loop is drawn past its start (+) or left open (−), as a
// fraction of a whole turn.
inline double closure(Random &random)
{
    return uniform(random, -0.1, 0.2);
}

// A bowl from the stem's top or middle round to the stem at `bottom`,
// ending short of the stem or across it.
inline std::vector<Key> bowl(Random &random, double top, double bottom, double reach)
{
    const double cy = (top + bottom) / 2, ry = (bottom - top) / 2;
    std::vector<Key> keys = rim(0.05, cy, reach, ry, 90, -90);
    keys.back().at.rx() += uniform(random, -0.12, 0.08); // short of the stem, or across it
    return keys;
}

// The key points of one way of drawing `letter`, and the width range of the box.
struct Shape {
    std::vector<Key> keys;
    double minAspect = 0.6;
    double maxAspect = 1.3;
    double minSize = 50; // px, the box's larger side
    double minSlant = -12; // degrees, + leaning forward
    double maxSlant = 12;
};

inline Shape shape(const QString &letter, Random &random)
{
    const int way = int(uniform(random, 0, 4));
    Shape s;
    auto &k = s.keys;
    if (letter == "A") {
        k = sharp({{0, 1}, {0.5, 0}, {1, 1}});
        if (way % 2)
            add(k, sharp({{0.78, 0.58}, {0.22, 0.56}}));
    } else if (letter == "B") {
        const double middle = uniform(random, 0.4, 0.55);
        k = way % 2 ? sharp({{0, 1}, {0, 0}}) : sharp({{0, 0}, {0, 1}, {0, 0.02}});
        add(k, bowl(random, 0, middle, uniform(random, 0.55, 0.8)));
        k.back().sharp = true;
        add(k, bowl(random, middle, 1, uniform(random, 0.7, 0.95)));
    } else if (letter == "C") {
        const double gap = uniform(random, 35, 70);
        k = way % 2 ? rim(0.5, 0.5, 0.5, 0.5, gap, 360 - gap) : rim(0.5, 0.5, 0.5, 0.5, 360 - gap, gap);
    } else if (letter == "D") {
        if (way % 2)
            s.minAspect = 0.45, s.maxAspect = 0.75;
        k = way < 2 ? sharp({{0, 1}, {0, 0}}) : sharp({{0, 0}, {0, 1}, {0, 0.02}});
        add(k, bowl(random, 0, 1, 0.95));
    } else if (letter == "E") {
        if (way % 2) {
            k = sharp({{0.95, 0}, {0, 0}, {0, 0.5}, {0.7, 0.5}, {0, 0.5}, {0, 1}, {0.95, 1}});
        } else {
            k = rim(0.5, 0.27, 0.42, 0.27, 35, 270);
            add(k, rim(0.5, 0.74, 0.47, 0.26, 90, 325));
        }
    } else if (letter == "G") {
        k = rim(0.5, 0.5, 0.5, 0.5, uniform(random, 40, 60), 360);
        k.back().sharp = true;
        add(k, sharp({{0.55, 0.5}}));
    } else if (letter == "L") {
        k = sharp({{0, 0}, {0, 1}, {0.9, 1}});
    } else if (letter == "M") {
        k = sharp({{0, 1}, {0.05, 0}, {0.5, uniform(random, 0.5, 0.8)}, {0.95, 0}, {1, 1}});
    } else if (letter == "N") {
        k = sharp({{0, 1}, {0, 0}, {1, 1}, {1, 0}});
    } else if (letter == "O") {
        const double start = uniform(random, 0, 360);
        const double turn = 360 * (1 + closure(random));
        k = way % 2 ? rim(0.5, 0.5, 0.5, 0.5, start, start + turn) : rim(0.5, 0.5, 0.5, 0.5, start, start - turn);
    } else if (letter == "P") {
        s.minAspect = 0.5, s.maxAspect = 0.9;
        k = sharp({{0, 1}, {0, 0}});
        add(k, bowl(random, 0, uniform(random, 0.42, 0.6), 0.9));
    } else if (letter == "R") {
        k = sharp({{0, 1}, {0, 0}});
        add(k, bowl(random, 0, 0.5, 0.85));
        k.back().sharp = true;
        add(k, sharp({{0.95, 1}}));
    } else if (letter == "S") {
        k = rim(0.5, 0.26, 0.42, 0.26, 30, 270);
        add(k, rim(0.5, 0.74, 0.45, 0.26, 90, -150));
    } else if (letter == "V") {
        k = sharp({{0, 0}, {0.5, 1}, {1, 0}});
    } else if (letter == "W") {
        k = sharp({{0, 0}, {0.22, 1}, {0.5, uniform(random, 0.25, 0.5)}, {0.78, 1}, {1, 0}});
    } else if (letter == "Z") {
        k = sharp({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    }
    return s;
}

inline const QStringList &letters()
{
    static const QStringList all{"A", "B", "C", "D", "E", "G", "L", "M", "N", "O", "P", "R", "S", "V", "W", "Z"};
    return all;
}

// The key points joined: Catmull-Rom through the round ones, straight into
// and out of the sharp ones. Answers the dense path and, per point, how near
// it is to a corner or an end (0 there, 1 well away), for the pace.
inline std::pair<std::vector<QPointF>, std::vector<double>> trace(const std::vector<Key> &keys)
{
    std::vector<QPointF> path;
    std::vector<bool> corner;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        const QPointF p1 = keys[i].at, p2 = keys[i + 1].at;
        const QPointF p0 = i == 0 || keys[i].sharp ? p1 : keys[i - 1].at;
        const QPointF p3 = i + 2 >= keys.size() || keys[i + 1].sharp ? p2 : keys[i + 2].at;
        for (int step = 0; step < 12; ++step) {
            const double t = step / 12.0, t2 = t * t, t3 = t2 * t;
            path.push_back(0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2
                                  + (-p0 + 3 * p1 - 3 * p2 + p3) * t3));
            corner.push_back(step == 0 && (i == 0 || keys[i].sharp));
        }
    }
    path.push_back(keys.back().at);
    corner.push_back(true);
    // Distance along the path to the nearest corner, in box units, made 0–1.
    std::vector<double> ease(path.size(), 1);
    std::vector<double> along(path.size(), 0);
    for (std::size_t i = 1; i < path.size(); ++i)
        along[i] = along[i - 1] + std::hypot(path[i].x() - path[i - 1].x(), path[i].y() - path[i - 1].y());
    for (std::size_t i = 0; i < path.size(); ++i) {
        double nearest = 1e9;
        for (std::size_t j = 0; j < path.size(); ++j) {
            if (corner[j])
                nearest = std::min(nearest, std::abs(along[i] - along[j]));
        }
        ease[i] = std::min(1.0, nearest / 0.25);
    }
    return {path, ease};
}

// One stroke of the key points `s` by the hand `random` stands for.
inline Stroke drawShape(Shape s, Random &random)
{
    for (Key &key : s.keys)
        key.at += QPointF(uniform(random, -0.04, 0.04), uniform(random, -0.04, 0.04));
    const auto [path, ease] = trace(s.keys);

    const double aspect = uniform(random, s.minAspect, s.maxAspect);
    const double size = uniform(random, s.minSize, 450);
    const double height = aspect > 1 ? size / aspect : size;
    const double width = height * aspect;
    const double slant = std::tan(uniform(random, s.minSlant, s.maxSlant) * std::numbers::pi / 180);
    const double angle = uniform(random, -12, 12) * std::numbers::pi / 180;
    const double c = std::cos(angle), sn = std::sin(angle);
    const QPointF origin(uniform(random, 100, 1800), uniform(random, 100, 1000));
    const QPointF slide(uniform(random, -0.08, 0.08) * size, uniform(random, -0.08, 0.08) * size);
    const QPointF sway(uniform(random, -0.03, 0.03) * size, uniform(random, -0.03, 0.03) * size);
    std::normal_distribution<double> tremor(0.0, 0.7);

    std::vector<QPointF> screen;
    std::vector<double> along{0};
    for (std::size_t i = 0; i < path.size(); ++i) {
        const double x = (path[i].x() - 0.5) * width - (path[i].y() - 0.5) * height * slant;
        const double y = (path[i].y() - 0.5) * height;
        screen.push_back(origin + QPointF(x * c - y * sn, x * sn + y * c));
        if (i > 0)
            along.push_back(along.back() + std::hypot(screen[i].x() - screen[i - 1].x(), screen[i].y() - screen[i - 1].y()));
    }
    const double total = along.back();
    // Speed in px per ms: a hand's top speed along straight runs, a fifth of
    // it into corners and at the ends.
    const double top = uniform(random, 0.5, 2.5);
    Stroke out;
    double walked = 0;
    std::size_t segment = 1;
    while (true) {
        const auto [p, t] = pointAlong(screen, along, walked, segment);
        const double progress = total > 0 ? walked / total : 1;
        const QPointF moved = slide * progress + sway * std::sin(progress * 2 * std::numbers::pi);
        const bool lost = walked > 0 && walked < total && uniform(random, 0, 1) < 0.05;
        if (!lost)
            out.append(QPointF(std::round(p.x() + moved.x() + tremor(random)), std::round(p.y() + moved.y() + tremor(random))));
        if (walked >= total)
            break;
        const double e = ease[segment - 1] + (ease[segment] - ease[segment - 1]) * t;
        const double speed = top * (0.2 + 0.8 * e);
        walked = std::min(total, walked + speed * uniform(random, 4, 14));
    }
    return out;
}

// One stroke of `letter` from `seed`.
inline Stroke draw(const QString &letter, unsigned seed)
{
    Random random(seed);
    return drawShape(shape(letter, random), random);
}

// `perLetter` strokes of every letter from `seed`.
inline std::vector<PacedStroke> strokes(int perLetter, unsigned seed)
{
    std::vector<PacedStroke> all;
    std::mt19937 seeds(seed);
    for (const QString &letter : letters()) {
        for (int i = 0; i < perLetter; ++i)
            all.push_back({letter, draw(letter, unsigned(seeds()))});
    }
    return all;
}

// Only `letter`'s strokes of strokes(perLetter, seed), the very same ones.
inline std::vector<Stroke> strokesOf(const QString &letter, int perLetter, unsigned seed)
{
    std::vector<Stroke> some;
    std::mt19937 seeds(seed);
    for (const QString &each : letters()) {
        for (int i = 0; i < perLetter; ++i) {
            const auto drawn = unsigned(seeds());
            if (each == letter)
                some.push_back(draw(letter, drawn));
        }
    }
    return some;
}

// The seeds of the measured sets, never used for tuning.
inline constexpr unsigned kSeeds[] = {101, 202, 303, 404, 505, 606, 707, 808};

// The seeds of the tuning sets: the recogniser's weights and extra shapes
// were chosen on these (and never on kSeeds).
inline constexpr unsigned kTuningSeeds[] = {1011, 1022, 1033, 1044, 1055, 1066, 1077, 1088,
                                            1099, 1110, 1121, 1132, 1143, 1154, 1165, 1176};

} // namespace tarnbolt::gestures::testing::paced
