#pragma once

// A fourth hand, written apart from the built-in shapes and from the hands of
// HandStrokes.h, PacedStrokes.h and LetterForms.h: every form the user guide
// draws (docs/gestures.md), with J's stem hanging from the left end, the
// middle or the right end of its top bar, each form written here anew as key
// points in a unit box (y down). The hand:
//   - rounds its corners (a radius of up to 14 % of the letter's height,
//     different at every corner), puts every key point a little off, and
//     does not retrace a stem exactly;
//   - slants the letter by −8° to +30° (a shear: the top moves right) and
//     turns it by up to ±6°, 40–380 px high, 0.55–1.35 as wide as tall (a
//     form may narrow that);
//   - wanders: the letter's box slides and sways while it is drawn, by up to
//     6 % of its height;
//   - draws at an uneven speed: slow into corners and at both ends, faster
//     and slower along the runs, now and then resting a moment at a corner;
//   - leaves a small hook at either end now and then;
//   - is sampled either as a tablet (a report every 4–6 ms, sub-pixel, a
//     fine tremor) or as a mouse (every 8 or 16 ms, whole pixels, a coarser
//     tremor, a few reports lost, repeated reports where it rests).
// Beside the letters, scribbles by the same hand: zig-zags, random polylines,
// spirals, curls and random smooth curves.
// The seeds were split before anything was tuned on this hand: the tuning
// seeds set the rules, the held-out seeds only measure them. Everything
// follows from the seed.

#include "gesturekit/GestureTemplate.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace tarnbolt::gestures::testing::roundhand {

using Random = std::mt19937;

inline double uniform(Random &random, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random);
}

inline double gauss(Random &random, double sigma)
{
    return sigma > 0 ? std::normal_distribution<double>(0, sigma)(random) : 0;
}

struct Key {
    QPointF at;
    bool corner = false; // the pen turns here (rounded by the hand)
};
using Keys = std::vector<Key>;

inline constexpr double degree = std::numbers::pi / 180;

// Points on the ellipse around (cx, cy) from `from` to `to` degrees (0° the
// right, 90° the top, growing counter-clockwise as seen), one each 6°.
inline Keys arc(double cx, double cy, double rx, double ry, double from, double to)
{
    Keys keys;
    const int steps = std::max(2, int(std::ceil(std::abs(to - from) / 6)));
    for (int i = 0; i <= steps; ++i) {
        const double a = (from + (to - from) * i / steps) * degree;
        keys.push_back({QPointF(cx + rx * std::cos(a), cy - ry * std::sin(a))});
    }
    return keys;
}

inline Keys corners(std::initializer_list<QPointF> points)
{
    Keys keys;
    for (const QPointF &p : points)
        keys.push_back({p, true});
    return keys;
}

inline Keys operator+(Keys a, const Keys &b)
{
    if (!a.empty() && !b.empty())
        a.back().corner = a.back().corner || b.front().corner;
    a.insert(a.end(), b.begin() + (!a.empty() && !b.empty() && a.back().at == b.front().at ? 1 : 0), b.end());
    return a;
}

// A corner where the pen turns from the end of `a` into `b`.
inline Keys turn(Keys a, const Keys &b)
{
    if (!a.empty())
        a.back().corner = true;
    return a + b;
}

struct Shape {
    Keys keys;
    double minAspect = 0.55; // width ÷ height
    double maxAspect = 1.35;
    double minHeight = 40; // px
};

struct Form {
    QString letter;
    QString name; // as the user guide names it
    std::function<Shape(Random &)> shape;
};

// A bowl from the stem at `top` round to the stem at `bottom`, reaching
// `reach` to the right and ending a little short of the stem or across it.
inline Keys bowl(Random &r, double top, double bottom, double reach)
{
    Keys k = arc(0, (top + bottom) / 2, reach, (bottom - top) / 2, 90, -90);
    k.back().at.rx() += uniform(r, -0.1, 0.08);
    return k;
}

inline Keys stem(bool downAndUp, Random &r)
{
    // A stem drawn down and back up runs a little beside itself.
    const double aside = uniform(r, -0.05, 0.05);
    return downAndUp ? corners({{0, 0}, {0, 1}, {aside, 0.03}}) : corners({{0, 1}, {0, 0}});
}

inline const std::vector<Form> &forms()
{
    static const std::vector<Form> all = [] {
        std::vector<Form> f;
        const auto add = [&f](const char *letter, const char *name, std::function<Shape(Random &)> shape) {
            f.push_back({QString::fromLatin1(letter), QString::fromUtf8(name), std::move(shape)});
        };
        add("A", "peak", [](Random &r) { return Shape{corners({{0, 1}, {uniform(r, 0.42, 0.58), 0}, {1, 1}})}; });
        add("A", "peak and bar", [](Random &r) {
            const double bar = uniform(r, 0.5, 0.65);
            return Shape{corners({{0, 1}, {0.5, 0}, {1, 1}, {1 - bar / 2 - 0.05, bar}, {bar / 2 + 0.02, bar}})};
        });
        for (const int way : {0, 1, 2}) {
            const char *names[] = {"stem up, two bowls", "stem down and back up, two bowls", "stem up, small top bowl"};
            add("B", names[way], [way](Random &r) {
                const double middle = way == 2 ? uniform(r, 0.35, 0.45) : uniform(r, 0.42, 0.55);
                Keys k = stem(way == 1, r);
                k = turn(k, bowl(r, 0, middle, way == 2 ? uniform(r, 0.4, 0.6) : uniform(r, 0.55, 0.8)));
                k = turn(k, bowl(r, middle, 1, uniform(r, 0.7, 1.0)));
                return Shape{k, 0.45, 1.1};
            });
        }
        for (const bool closed : {false, true}) {
            for (const bool fromTop : {true, false}) {
                const QString name = QString(closed ? "nearly closed" : "open wide") + (fromTop ? ", from the top" : ", from the bottom");
                f.push_back({"C", name, [closed, fromTop](Random &r) {
                                 const double gap = closed ? uniform(r, 28, 42) : uniform(r, 42, 70);
                                 return Shape{fromTop ? arc(0.5, 0.5, 0.5, 0.5, gap, 360 - gap)
                                                      : arc(0.5, 0.5, 0.5, 0.5, 360 - gap, gap),
                                              0.6, 1.2};
                             }});
            }
        }
        for (const bool downAndUp : {false, true}) {
            for (const bool narrow : {false, true}) {
                const QString name = QString(downAndUp ? "stem down and back up, bowl" : "stem up, bowl") + (narrow ? ", narrow" : "");
                f.push_back({"D", name, [downAndUp, narrow](Random &r) {
                                 Keys k = turn(stem(downAndUp, r), bowl(r, 0, 1, 1));
                                 return narrow ? Shape{k, 0.42, 0.7} : Shape{k, 0.7, 1.25};
                             }});
            }
        }
        add("D", "stem up, half-round bowl", [](Random &r) {
            Keys k = corners({{0, 1}, {0, 0}});
            k = turn(k, corners({{uniform(r, 0.2, 0.4), 0}}) + arc(uniform(r, 0.2, 0.4), 0.5, 0.6, 0.5, 90, -90));
            k.back().at.rx() = uniform(r, -0.05, 0.1);
            return Shape{k, 0.6, 1.2};
        });
        add("E", "print", [](Random &r) {
            const double bar = uniform(r, 0.55, 0.8);
            return Shape{corners({{1, 0}, {0, 0}, {0, 0.5}, {bar, 0.5}, {0.04, 0.5}, {0, 1}, {1, 1}}), 0.5, 1.1};
        });
        add("E", "round", [](Random &r) {
            const double middle = uniform(r, 0.42, 0.52);
            Keys k = arc(0.5, middle / 2, uniform(r, 0.36, 0.46), middle / 2, uniform(r, 20, 50), 270);
            k = k + arc(0.5, (1 + middle) / 2, 0.5, (1 - middle) / 2, 90, uniform(r, 300, 335));
            return Shape{k, 0.5, 1.1};
        });
        add("F", "bar, stem", [](Random &) { return Shape{corners({{1, 0}, {0, 0}, {0, 1}}), 0.45, 1.0}; });
        add("F", "bar, stem, middle bar", [](Random &r) {
            const double middle = uniform(r, 0.42, 0.58);
            return Shape{corners({{1, 0}, {0, 0}, {0, 1}, {0.03, middle}, {uniform(r, 0.6, 0.85), middle}}), 0.45, 1.0};
        });
        add("G", "c and bar", [](Random &r) {
            Keys k = arc(0.5, 0.5, 0.5, 0.5, uniform(r, 35, 60), uniform(r, 345, 365));
            return Shape{turn(k, corners({{uniform(r, 0.45, 0.65), 0.5 + uniform(r, -0.05, 0.05)}})), 0.7, 1.2};
        });
        add("G", "curve up into the bar", [](Random &r) {
            Keys k = arc(0.5, 0.5, 0.5, 0.5, uniform(r, 35, 60), uniform(r, 300, 325));
            return Shape{turn(k, corners({{0.97, 0.5}, {uniform(r, 0.45, 0.65), 0.5}})), 0.7, 1.2};
        });
        add("H", "print", [](Random &) { return Shape{corners({{0, 0}, {0, 1}, {0.02, 0.5}, {1, 0.5}, {1, 0}, {1, 1}})}; });
        add("H", "round", [](Random &r) {
            const double shoulder = uniform(r, 0.5, 0.65);
            Keys k = corners({{0, 0}, {0, 1}, {0.02, shoulder}});
            k = k + arc(0.4, shoulder, 0.4, uniform(r, 0.2, 0.3), 180, 0);
            return Shape{turn(k, corners({{0.8, 1}})), 0.5, 1.0};
        });
        add("I", "down", [](Random &) {
            Shape s{corners({{0.5, 0}, {0.5, 1}})};
            s.minHeight = 70;
            return s;
        });
        add("J", "hook", [](Random &r) {
            return Shape{Keys{{QPointF(0.8, 0)}} + arc(0.45, uniform(r, 0.6, 0.7), 0.35, 0.32, 0, -180), 0.45, 1.0};
        });
        // The stem hangs from anywhere along the top bar: its left end, its
        // middle (the bar drawn across and back) or its right end.
        for (const int at : {0, 1, 2}) {
            const char *names[] = {"top bar, stem from its left end", "top bar", "top bar, stem from its right end"};
            add("J", names[at], [at](Random &r) {
                const double x = at == 0 ? uniform(r, 0.0, 0.12) : at == 1 ? uniform(r, 0.35, 0.65) : uniform(r, 0.88, 1.0);
                Keys k = at == 2 ? corners({{0, 0}, {x, 0}}) : corners({{0, 0}, {1, 0}, {x, 0.02}});
                const double hook = uniform(r, 0.22, 0.35);
                k = turn(k, Keys{{QPointF(x, 0.65)}} + arc(x - hook, 0.68, hook, 0.32, 0, -180));
                return Shape{k, 0.55, 1.2};
            });
        }
        add("K", "stem and arms", [](Random &r) {
            const double joint = uniform(r, 0.5, 0.65);
            return Shape{corners({{0, 0}, {0, 1}, {0.02, joint}, {0.9, 0}, {0.1, joint - 0.03}, {0.95, 1}}), 0.55, 1.1};
        });
        add("K", "arms", [](Random &r) { return Shape{corners({{0.9, 0}, {0, uniform(r, 0.45, 0.55)}, {0.9, 1}}), 0.5, 1.0}; });
        add("L", "down, right", [](Random &) { return Shape{corners({{0, 0}, {0, 1}, {0.85, 1}}), 0.45, 1.0}; });
        add("L", "slanted 20°", [](Random &) { return Shape{corners({{0.36, 0}, {0, 1}, {0.85, 1}}), 0.6, 1.1}; });
        add("M", "up and down", [](Random &r) {
            return Shape{corners({{0, 1}, {uniform(r, 0, 0.1), 0}, {0.5, uniform(r, 0.45, 0.85)}, {uniform(r, 0.9, 1), 0}, {1, 1}}), 0.7, 1.35};
        });
        add("N", "up, across, up", [](Random &) { return Shape{corners({{0, 1}, {0, 0}, {1, 1}, {1, 0}}), 0.6, 1.2}; });
        add("O", "round, started anywhere, either way", [](Random &r) {
            const double start = uniform(r, 0, 360);
            const double turn = 360 * (1 + uniform(r, -0.08, 0.15)) * (uniform(r, 0, 1) < 0.5 ? 1 : -1);
            return Shape{arc(0.5, 0.5, 0.5, 0.5, start, start + turn), 0.65, 1.3};
        });
        for (const bool downAndUp : {false, true}) {
            add("P", downAndUp ? "stem down and back up, bowl" : "stem up, bowl", [downAndUp](Random &r) {
                return Shape{turn(stem(downAndUp, r), bowl(r, 0, uniform(r, 0.4, 0.6), uniform(r, 0.7, 1.0))), 0.45, 0.9};
            });
        }
        add("Q", "o and tail", [](Random &r) {
            Keys k = arc(0.5, 0.45, 0.5, 0.45, 90, 450 + uniform(r, -15, 10));
            return Shape{turn(k, corners({{0.65, 0.7}, {1, 1}})), 0.7, 1.2};
        });
        add("R", "stem up, bowl, leg", [](Random &r) {
            Keys k = turn(corners({{0, 1}, {0, 0}}), bowl(r, 0, uniform(r, 0.42, 0.55), uniform(r, 0.65, 0.95)));
            return Shape{turn(k, corners({{uniform(r, 0.8, 1), 1}})), 0.5, 1.0};
        });
        for (const bool narrow : {false, true}) {
            add("S", narrow ? "from the top, narrow" : "from the top", [narrow](Random &r) {
                const double middle = uniform(r, 0.45, 0.55);
                Keys k = arc(0.5, middle / 2, 0.42, middle / 2, uniform(r, 15, 40), 270);
                k = k + arc(0.5, (1 + middle) / 2, 0.46, (1 - middle) / 2, 90, uniform(r, -165, -140));
                return narrow ? Shape{k, 0.4, 0.65} : Shape{k, 0.6, 1.0};
            });
        }
        add("T", "bar left to right, stem", [](Random &) { return Shape{corners({{0, 0}, {1, 0}, {0.5, 0.02}, {0.5, 1}}), 0.6, 1.2}; });
        add("T", "bar right to left, stem", [](Random &) { return Shape{corners({{1, 0}, {0, 0}, {0.5, 0.02}, {0.5, 1}}), 0.6, 1.2}; });
        add("T", "from the middle of the bar", [](Random &) {
            return Shape{corners({{0.5, 0}, {0, 0}, {1, 0.01}, {0.5, 0.02}, {0.5, 1}}), 0.6, 1.2};
        });
        add("T", "stem up, bar left to right", [](Random &) { return Shape{corners({{0.5, 1}, {0.5, 0}, {0, 0.02}, {1, 0}}), 0.6, 1.2}; });
        add("T", "stem up, bar right to left", [](Random &) { return Shape{corners({{0.5, 1}, {0.5, 0}, {1, 0.02}, {0, 0}}), 0.6, 1.2}; });
        add("U", "down, round, up", [](Random &) {
            return Shape{Keys{{QPointF(0, 0)}} + arc(0.5, 0.6, 0.5, 0.4, 180, 360) + Keys{{QPointF(1, 0)}}, 0.6, 1.2};
        });
        add("U", "down, round from half way, up", [](Random &) {
            return Shape{Keys{{QPointF(0, 0)}} + arc(0.5, 0.45, 0.5, 0.55, 180, 360) + Keys{{QPointF(1, 0)}}, 0.6, 1.2};
        });
        add("V", "down, up", [](Random &r) { return Shape{corners({{0, 0}, {uniform(r, 0.42, 0.58), 1}, {1, 0}}), 0.55, 1.2}; });
        add("W", "down, up, down, up", [](Random &r) {
            return Shape{corners({{0, 0}, {0.24, 1}, {0.5, uniform(r, 0.2, 0.4)}, {0.76, 1}, {1, 0}}), 0.8, 1.4};
        });
        add("W", "down, up, down, up, shallow middle", [](Random &r) {
            return Shape{corners({{0, 0}, {0.22, 1}, {0.5, uniform(r, 0.4, 0.6)}, {0.78, 1}, {1, 0}}), 0.8, 1.4};
        });
        add("X", "across, up, across", [](Random &) { return Shape{corners({{0, 0}, {1, 1}, {1, 0}, {0, 1}}), 0.6, 1.2}; });
        add("Y", "arms, back, stem", [](Random &r) {
            const double joint = uniform(r, 0.42, 0.55);
            return Shape{corners({{0, 0}, {0.5, joint}, {1, 0}, {0.5, joint + 0.02}, {0.5, 1}}), 0.6, 1.2};
        });
        add("Y", "arm, long arm", [](Random &) { return Shape{corners({{0, 0}, {0.5, 0.5}, {1, 0}, {0.35, 1}}), 0.6, 1.2}; });
        add("Z", "across, back, across", [](Random &) { return Shape{corners({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 0.6, 1.2}; });
        return f;
    }();
    return all;
}

// The hand itself: the shape as the pen moves, then sampled.
inline Stroke draw(Shape shape, Random &r)
{
    Keys &keys = shape.keys;
    // Each key point a little off (the points of a curve together).
    const QPointF off(gauss(r, 0.02), gauss(r, 0.02));
    for (Key &key : keys)
        key.at += (key.corner ? QPointF(gauss(r, 0.025), gauss(r, 0.025)) : off);
    const double height = std::exp(uniform(r, std::log(std::max(40.0, shape.minHeight)), std::log(380.0)));
    const double aspect = uniform(r, shape.minAspect, shape.maxAspect);
    const double slant = std::tan(uniform(r, -8, 30) * degree);
    const double tilt = uniform(r, -6, 6) * degree;
    // The pen's path in px, about the box's centre.
    std::vector<QPointF> path;
    std::vector<bool> sharp;
    for (const Key &key : keys) {
        const double x = (key.at.x() - 0.5) * aspect * height, y = (key.at.y() - 0.5) * height;
        const double sx = x - y * slant;
        path.push_back(QPointF(sx * std::cos(tilt) - y * std::sin(tilt), sx * std::sin(tilt) + y * std::cos(tilt)));
        sharp.push_back(key.corner);
    }
    // Rounded corners: each corner cut by a quadratic curve through it,
    // starting and ending up to `radius` before and after it.
    const double baseRadius = uniform(r, 0, 0.14) * height;
    std::vector<QPointF> rounded{path.front()};
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        if (!sharp[i]) {
            rounded.push_back(path[i]);
            continue;
        }
        const QPointF in = path[i] - path[i - 1], out = path[i + 1] - path[i];
        const double lin = std::hypot(in.x(), in.y()), lout = std::hypot(out.x(), out.y());
        const double radius = std::min({baseRadius * uniform(r, 0.4, 1.4), 0.45 * lin, 0.45 * lout});
        if (radius < 0.5 || lin <= 0 || lout <= 0) {
            rounded.push_back(path[i]);
            continue;
        }
        const QPointF a = path[i] - in * (radius / lin), b = path[i] + out * (radius / lout);
        for (int j = 0; j <= 8; ++j) {
            const double t = j / 8.0;
            rounded.push_back((1 - t) * (1 - t) * a + 2 * (1 - t) * t * path[i] + t * t * b);
        }
    }
    rounded.push_back(path.back());
    // A small hook at either end now and then.
    for (const bool atStart : {true, false}) {
        if (uniform(r, 0, 1) >= 0.2)
            continue;
        const double a = uniform(r, 0, 2 * std::numbers::pi), length = uniform(r, 0.02, 0.06) * height;
        const QPointF end = atStart ? rounded.front() : rounded.back();
        const QPointF hook = end + QPointF(std::cos(a), std::sin(a)) * length;
        if (atStart)
            rounded.insert(rounded.begin(), hook);
        else
            rounded.push_back(hook);
    }
    // Walk the path in steps of half a pixel, noting how far along each is.
    std::vector<QPointF> dense{rounded.front()};
    for (std::size_t i = 1; i < rounded.size(); ++i) {
        const QPointF d = rounded[i] - rounded[i - 1];
        const int n = std::max(1, int(std::ceil(std::hypot(d.x(), d.y()) / 0.5)));
        for (int j = 1; j <= n; ++j)
            dense.push_back(rounded[i - 1] + d * (double(j) / n));
    }
    std::vector<double> along(dense.size(), 0);
    for (std::size_t i = 1; i < dense.size(); ++i)
        along[i] = along[i - 1] + std::hypot(dense[i].x() - dense[i - 1].x(), dense[i].y() - dense[i - 1].y());
    const double total = std::max(along.back(), 1.0);
    // How sharply the path bends at each dense point (over ±3 px): the pen
    // slows into bends.
    std::vector<double> bend(dense.size(), 0);
    for (std::size_t i = 6; i + 6 < dense.size(); ++i) {
        const QPointF a = dense[i] - dense[i - 6], b = dense[i + 6] - dense[i];
        bend[i] = std::abs(std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y()));
    }
    // Speed in px per ms: the pace of the runs, its swell, the slowing.
    const double pace = total / uniform(r, 250, 1400);
    const double swell = uniform(r, 0.15, 0.5), swellTurns = uniform(r, 0.7, 3), swellPhase = uniform(r, 0, 6.3);
    // The wander: a slide and a sway of the whole box as the pen goes.
    const QPointF slide(gauss(r, 0.025) * height, gauss(r, 0.025) * height);
    const double swayX = uniform(r, 0, 0.03) * height, swayY = uniform(r, 0, 0.03) * height;
    const double swayTurnsX = uniform(r, 0.5, 2), swayTurnsY = uniform(r, 0.5, 2);
    const double swayPhaseX = uniform(r, 0, 6.3), swayPhaseY = uniform(r, 0, 6.3);
    const bool tablet = uniform(r, 0, 1) < 0.4;
    const double interval = tablet ? uniform(r, 4, 6) : (uniform(r, 0, 1) < 0.6 ? 8 : 16);
    const double tremor = tablet ? uniform(r, 0.1, 0.4) : uniform(r, 0.3, 1.2);
    const double lost = tablet ? 0 : uniform(r, 0, 0.06);
    const double restChance = uniform(r, 0, 0.4);
    const QPointF origin(uniform(r, 300, 1600), uniform(r, 250, 800));
    Stroke out;
    const auto report = [&](std::size_t i) {
        const double s = along[i] / total;
        QPointF p = dense[i] + slide * s
                    + QPointF(swayX * std::sin(2 * std::numbers::pi * swayTurnsX * s + swayPhaseX),
                              swayY * std::sin(2 * std::numbers::pi * swayTurnsY * s + swayPhaseY))
                    + QPointF(gauss(r, tremor), gauss(r, tremor)) + origin;
        if (tablet)
            p = QPointF(std::round(p.x() * 100) / 100, std::round(p.y() * 100) / 100);
        else
            p = QPointF(std::round(p.x()), std::round(p.y()));
        out.append(p);
    };
    report(0);
    double clock = 0; // ms since the last report
    for (std::size_t i = 1; i < dense.size(); ++i) {
        const double s = along[i] / total;
        const double ends = std::min(1.0, 0.25 + 4 * std::min(s, 1 - s));
        const double slowing = 1 / (1 + 3 * bend[i]);
        const double speed = pace * ends * slowing * (1 + swell * std::sin(2 * std::numbers::pi * swellTurns * s + swellPhase));
        clock += (along[i] - along[i - 1]) / std::max(speed, 0.01);
        while (clock >= interval) {
            clock -= interval;
            if (uniform(r, 0, 1) >= lost)
                report(i);
        }
        // A moment's rest at a sharp bend: the pointer reports the same place.
        if (bend[i] > 1.2 && (i + 1 == dense.size() || bend[i + 1] <= bend[i]) && uniform(r, 0, 1) < restChance) {
            const int rests = int(uniform(r, 1, 6));
            for (int j = 0; j < rests; ++j)
                out.append(out.last());
        }
    }
    report(dense.size() - 1);
    return out;
}

struct FormStroke {
    const Form *form;
    Stroke points;
};

// `perForm` strokes of every form from `seed`.
inline std::vector<FormStroke> strokes(int perForm, unsigned seed)
{
    std::vector<FormStroke> out;
    Random seeds(seed);
    for (const Form &form : forms()) {
        for (int i = 0; i < perForm; ++i) {
            Random random(seeds());
            Shape shape = form.shape(random);
            out.push_back({&form, draw(std::move(shape), random)});
        }
    }
    return out;
}

// Scribbles by the same hand, no letter: by kind.
enum class Scribble { zigZag, polyline, spiral, curl, curve };
inline constexpr Scribble kScribbles[] = {Scribble::zigZag, Scribble::polyline, Scribble::spiral, Scribble::curl, Scribble::curve};

inline QString scribbleName(Scribble kind)
{
    switch (kind) {
    case Scribble::zigZag: return QStringLiteral("zig-zag");
    case Scribble::polyline: return QStringLiteral("random polyline");
    case Scribble::spiral: return QStringLiteral("spiral");
    case Scribble::curl: return QStringLiteral("curls");
    case Scribble::curve: return QStringLiteral("random curve");
    }
    return {};
}

inline Stroke scribble(Scribble kind, unsigned seed)
{
    Random r(seed);
    Keys k;
    switch (kind) {
    case Scribble::zigZag: {
        const int runs = 4 + int(uniform(r, 0, 7));
        const bool across = uniform(r, 0, 1) < 0.5;
        for (int i = 0; i <= runs; ++i) {
            const QPointF p(double(i) / runs + uniform(r, -0.04, 0.04), (i % 2) + uniform(r, -0.2, 0.2));
            k.push_back({across ? p : QPointF(p.y(), p.x()), true});
        }
        break;
    }
    case Scribble::polyline:
        for (int i = 0, n = 4 + int(uniform(r, 0, 5)); i < n; ++i)
            k.push_back({QPointF(uniform(r, 0, 1), uniform(r, 0, 1)), true});
        break;
    case Scribble::spiral: {
        const double turns = uniform(r, 1.4, 3.2), start = uniform(r, 0, 360), way = uniform(r, 0, 1) < 0.5 ? 1 : -1;
        const bool inwards = uniform(r, 0, 1) < 0.5;
        for (int i = 0, n = int(turns * 60); i <= n; ++i) {
            const double t = double(i) / n, radius = 0.5 * (inwards ? 1 - 0.85 * t : 0.15 + 0.85 * t);
            const double a = (start + way * 360 * turns * t) * degree;
            k.push_back({QPointF(0.5 + radius * std::cos(a), 0.5 - radius * std::sin(a))});
        }
        break;
    }
    case Scribble::curl: {
        // Loops rolling along a line, like a telephone cord.
        const int loops = 2 + int(uniform(r, 0, 4));
        const double way = uniform(r, 0, 1) < 0.5 ? 1 : -1;
        for (int i = 0, n = loops * 60; i <= n; ++i) {
            const double t = double(i) / n, a = (90 + way * 360 * loops * t) * degree;
            k.push_back({QPointF(t + 0.18 * std::cos(a), 0.5 - 0.35 * std::sin(a))});
        }
        break;
    }
    case Scribble::curve: {
        // A smooth curve through 4–7 random points.
        std::vector<QPointF> p;
        for (int i = 0, n = 4 + int(uniform(r, 0, 4)); i < n; ++i)
            p.push_back(QPointF(uniform(r, 0, 1), uniform(r, 0, 1)));
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            const QPointF p0 = p[i == 0 ? 0 : i - 1], p1 = p[i], p2 = p[i + 1], p3 = p[std::min(i + 2, p.size() - 1)];
            for (int j = 0; j < 12; ++j) {
                const double t = j / 12.0, t2 = t * t, t3 = t2 * t;
                k.push_back({0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (3 * p1 - 3 * p2 + p3 - p0) * t3)});
            }
        }
        k.push_back({p.back()});
        break;
    }
    }
    return draw(Shape{k, 0.6, 1.6}, r);
}

// Split by seed before any rule was set on this hand.
inline constexpr unsigned kTuningSeeds[] = {4101, 4102, 4103, 4104};
inline constexpr unsigned kHeldOutSeeds[] = {8801, 8802, 8803, 8804, 8805, 8806, 8807, 8808};

} // namespace tarnbolt::gestures::testing::roundhand
