#pragma once

// Every letter A to Z in every form the user guide draws (docs/gestures.md),
// each form written here as key points in a unit box (y down) and drawn by
// the hand of PacedStrokes.h: key points a little off, 50–450 px, slanted and
// turned up to ±12°, the box sliding while drawing, fast along straight runs
// and slow into corners, a few reports lost, whole pixels. The forms are
// written apart from the recogniser's built-in shapes: only the way a letter
// is drawn is shared, not its proportions.
// Beside them, scribbles that are no letter: zig-zags, short random
// polylines and spirals.
// The tuning seeds chose the new built-in shapes and the scribble rules; the
// measuring and fresh seeds were never used for that. Everything follows
// from the seed.

#include "support/PacedStrokes.h"

#include <functional>

namespace tarnbolt::gestures::testing::forms {

using paced::add;
using paced::Key;
using paced::Random;
using paced::rim;
using paced::Shape;
using paced::sharp;
using paced::uniform;

struct Form {
    QString letter;
    QString name; // as the user guide names it, e.g. "stem down and back up, bowl"
    std::function<Shape(Random &)> keys;
};

inline Shape plain(std::vector<Key> keys, double minAspect = 0.6, double maxAspect = 1.3)
{
    return {std::move(keys), minAspect, maxAspect};
}

// A letter drawn as one straight line is at least 70 px long (a shorter
// stroke is too small to be read at all).
inline Shape line(std::vector<Key> keys)
{
    Shape s = plain(std::move(keys));
    s.minSize = 70;
    return s;
}

// A bowl from the stem at `top` round to the stem at `bottom`, ending short
// of the stem or across it.
inline std::vector<Key> bowl(Random &random, double top, double bottom, double reach)
{
    return paced::bowl(random, top, bottom, reach);
}

inline std::vector<Key> stem(bool downAndUp)
{
    return downAndUp ? sharp({{0, 0}, {0, 1}, {0, 0.02}}) : sharp({{0, 1}, {0, 0}});
}

inline const std::vector<Form> &all()
{
    static const std::vector<Form> forms = [] {
        std::vector<Form> f;
        f.push_back({"A", "peak", [](Random &) { return plain(sharp({{0, 1}, {0.5, 0}, {1, 1}})); }});
        f.push_back({"A", "peak and bar", [](Random &) {
                         return plain(sharp({{0, 1}, {0.5, 0}, {1, 1}, {0.78, 0.58}, {0.22, 0.56}}));
                     }});
        for (const bool downAndUp : {false, true}) {
            f.push_back({"B", downAndUp ? "stem down and back up, two bowls" : "stem up, two bowls", [downAndUp](Random &r) {
                             const double middle = uniform(r, 0.4, 0.55);
                             std::vector<Key> k = stem(downAndUp);
                             add(k, bowl(r, 0, middle, uniform(r, 0.55, 0.8)));
                             k.back().sharp = true;
                             add(k, bowl(r, middle, 1, uniform(r, 0.7, 0.95)));
                             return plain(k);
                         }});
        }
        f.push_back({"C", "from the top", [](Random &r) {
                         const double gap = uniform(r, 35, 70);
                         return plain(rim(0.5, 0.5, 0.5, 0.5, gap, 360 - gap));
                     }});
        f.push_back({"C", "from the bottom", [](Random &r) {
                         const double gap = uniform(r, 35, 70);
                         return plain(rim(0.5, 0.5, 0.5, 0.5, 360 - gap, gap));
                     }});
        for (const bool downAndUp : {false, true}) {
            for (const bool narrow : {false, true}) {
                f.push_back({"D",
                             QString(downAndUp ? "stem down and back up, bowl" : "stem up, bowl") + (narrow ? ", narrow" : ""),
                             [downAndUp, narrow](Random &r) {
                                 std::vector<Key> k = stem(downAndUp);
                                 add(k, bowl(r, 0, 1, 0.95));
                                 return narrow ? plain(k, 0.45, 0.75) : plain(k, 0.75, 1.3);
                             }});
            }
        }
        f.push_back({"E", "print", [](Random &) {
                         return plain(sharp({{0.95, 0}, {0, 0}, {0, 0.5}, {0.7, 0.5}, {0, 0.5}, {0, 1}, {0.95, 1}}));
                     }});
        f.push_back({"E", "round", [](Random &) {
                         std::vector<Key> k = rim(0.5, 0.27, 0.42, 0.27, 35, 270);
                         add(k, rim(0.5, 0.74, 0.47, 0.26, 90, 325));
                         return plain(k);
                     }});
        f.push_back({"F", "bar, stem", [](Random &) { return plain(sharp({{0.9, 0}, {0, 0}, {0, 1}})); }});
        f.push_back({"F", "bar, stem, middle bar", [](Random &r) {
                         return plain(sharp({{0.9, 0}, {0, 0}, {0, 1}, {0, uniform(r, 0.45, 0.55)}, {0.7, 0.5}}));
                     }});
        f.push_back({"G", "c and bar", [](Random &r) {
                         std::vector<Key> k = rim(0.5, 0.5, 0.5, 0.5, uniform(r, 40, 60), 360);
                         k.back().sharp = true;
                         add(k, sharp({{0.55, 0.5}}));
                         return plain(k);
                     }});
        f.push_back({"H", "print", [](Random &) {
                         return plain(sharp({{0, 0}, {0, 1}, {0, 0.5}, {1, 0.5}, {1, 0}, {1, 1}}));
                     }});
        f.push_back({"H", "round", [](Random &) {
                         std::vector<Key> k = sharp({{0, 0}, {0, 1}, {0, 0.6}});
                         add(k, rim(0.4, 0.6, 0.4, 0.3, 180, 0));
                         k.back().sharp = true;
                         add(k, sharp({{0.8, 1}}));
                         return plain(k);
                     }});
        f.push_back({"I", "down", [](Random &) { return line(sharp({{0.5, 0}, {0.5, 1}})); }});
        f.push_back({"J", "hook", [](Random &) {
                         std::vector<Key> k = sharp({{0.8, 0}});
                         add(k, rim(0.45, 0.65, 0.35, 0.35, 0, -180));
                         return plain(k);
                     }});
        f.push_back({"J", "top bar", [](Random &r) {
                         const double middle = uniform(r, 0.45, 0.65);
                         std::vector<Key> k = sharp({{0, 0}, {1, 0}, {middle, 0}});
                         add(k, rim(middle - 0.3, 0.68, 0.3, 0.32, 0, -180));
                         return plain(k);
                     }});
        f.push_back({"K", "stem and arms", [](Random &) {
                         return plain(sharp({{0, 0}, {0, 1}, {0, 0.6}, {0.9, 0}, {0.15, 0.55}, {0.9, 1}}));
                     }});
        f.push_back({"K", "arms", [](Random &) { return plain(sharp({{0.9, 0}, {0, 0.5}, {0.9, 1}})); }});
        f.push_back({"L", "down, right", [](Random &) { return plain(sharp({{0, 0}, {0, 1}, {0.9, 1}})); }});
        f.push_back({"L", "slanted", [](Random &) {
                         Shape s = plain(sharp({{0, 0}, {0, 1}, {0.9, 1}}));
                         s.minSlant = 0;
                         s.maxSlant = 30;
                         return s;
                     }});
        f.push_back({"M", "up and down", [](Random &r) {
                         return plain(sharp({{0, 1}, {0.05, 0}, {0.5, uniform(r, 0.5, 0.8)}, {0.95, 0}, {1, 1}}));
                     }});
        f.push_back({"N", "up, across, up", [](Random &) { return plain(sharp({{0, 1}, {0, 0}, {1, 1}, {1, 0}})); }});
        f.push_back({"O", "round, anywhere, either way", [](Random &r) {
                         const double start = uniform(r, 0, 360);
                         const double turn = 360 * (1 + paced::closure(r)) * (uniform(r, 0, 1) < 0.5 ? 1 : -1);
                         return plain(rim(0.5, 0.5, 0.5, 0.5, start, start + turn), 0.7, 1.3);
                     }});
        for (const bool downAndUp : {false, true}) {
            f.push_back({"P", downAndUp ? "stem down and back up, bowl" : "stem up, bowl", [downAndUp](Random &r) {
                             std::vector<Key> k = stem(downAndUp);
                             add(k, bowl(r, 0, uniform(r, 0.42, 0.6), 0.9));
                             return plain(k, 0.45, 0.9);
                         }});
        }
        f.push_back({"Q", "o and tail", [](Random &) {
                         std::vector<Key> k = rim(0.5, 0.45, 0.48, 0.45, 90, 450);
                         k.back().sharp = true;
                         add(k, sharp({{0.62, 0.7}, {1, 1}}));
                         return plain(k);
                     }});
        f.push_back({"R", "stem up, bowl, leg", [](Random &r) {
                         std::vector<Key> k = sharp({{0, 1}, {0, 0}});
                         add(k, bowl(r, 0, 0.5, 0.85));
                         k.back().sharp = true;
                         add(k, sharp({{0.95, 1}}));
                         return plain(k);
                     }});
        f.push_back({"S", "from the top", [](Random &) {
                         std::vector<Key> k = rim(0.5, 0.26, 0.42, 0.26, 30, 270);
                         add(k, rim(0.5, 0.74, 0.45, 0.26, 90, -150));
                         return plain(k, 0.5, 1.1);
                     }});
        f.push_back({"T", "bar left to right, stem", [](Random &) {
                         return plain(sharp({{0, 0}, {1, 0}, {0.5, 0}, {0.5, 1}}));
                     }});
        f.push_back({"T", "bar right to left, stem", [](Random &) {
                         return plain(sharp({{1, 0}, {0, 0}, {0.5, 0}, {0.5, 1}}));
                     }});
        f.push_back({"T", "from the middle of the bar", [](Random &) {
                         return plain(sharp({{0.5, 0}, {0, 0}, {1, 0}, {0.5, 0}, {0.5, 1}}));
                     }});
        f.push_back({"T", "stem up, bar", [](Random &r) {
                         return uniform(r, 0, 1) < 0.5 ? plain(sharp({{0.5, 1}, {0.5, 0}, {0, 0}, {1, 0}}))
                                                       : plain(sharp({{0.5, 1}, {0.5, 0}, {1, 0}, {0, 0}}));
                     }});
        f.push_back({"U", "down, round, up", [](Random &) {
                         std::vector<Key> k = sharp({{0, 0}});
                         add(k, rim(0.5, 0.6, 0.5, 0.4, 180, 360));
                         add(k, sharp({{1, 0}}));
                         return plain(k);
                     }});
        f.push_back({"V", "down, up", [](Random &) { return plain(sharp({{0, 0}, {0.5, 1}, {1, 0}})); }});
        f.push_back({"W", "down, up, down, up", [](Random &r) {
                         return plain(sharp({{0, 0}, {0.22, 1}, {0.5, uniform(r, 0.25, 0.5)}, {0.78, 1}, {1, 0}}));
                     }});
        f.push_back({"X", "across, up, across", [](Random &) { return plain(sharp({{0, 0}, {1, 1}, {1, 0}, {0, 1}})); }});
        f.push_back({"Y", "arms, back, stem", [](Random &) {
                         return plain(sharp({{0, 0}, {0.5, 0.5}, {1, 0}, {0.5, 0.5}, {0.5, 1}}));
                     }});
        f.push_back({"Y", "arm, long arm", [](Random &) { return plain(sharp({{0, 0}, {0.5, 0.55}, {1, 0}, {0.4, 1}})); }});
        f.push_back({"Z", "across, back, across", [](Random &) { return plain(sharp({{0, 0}, {1, 0}, {0, 1}, {1, 1}})); }});
        return f;
    }();
    return forms;
}

struct FormStroke {
    const Form *form;
    Stroke points;
};

// `perForm` strokes of every form from `seed`.
inline std::vector<FormStroke> strokes(int perForm, unsigned seed)
{
    std::vector<FormStroke> out;
    std::mt19937 seeds(seed);
    for (const Form &form : all()) {
        for (int i = 0; i < perForm; ++i) {
            Random random(seeds());
            out.push_back({&form, paced::drawShape(form.keys(random), random)});
        }
    }
    return out;
}

// Scribbles: strokes that are no letter, by kind.
enum class Scribble { zigZag, polyline, spiral };

inline QString scribbleName(Scribble kind)
{
    switch (kind) {
    case Scribble::zigZag:
        return QStringLiteral("zig-zag");
    case Scribble::polyline:
        return QStringLiteral("random polyline");
    case Scribble::spiral:
        return QStringLiteral("spiral");
    }
    return {};
}

// A zig-zag of 5–9 strokes across or down, even or uneven; a polyline through
// 4–7 random points; a spiral of 1.5–3 turns, inwards or outwards, either
// way round. All drawn by the same hand as the letters.
inline Stroke scribble(Scribble kind, unsigned seed)
{
    Random r(seed);
    std::vector<Key> k;
    switch (kind) {
    case Scribble::zigZag: {
        const int strokes = 5 + int(uniform(r, 0, 5));
        const bool across = uniform(r, 0, 1) < 0.6;
        for (int i = 0; i <= strokes; ++i) {
            const double along = double(i) / strokes + uniform(r, -0.03, 0.03);
            const double side = (i % 2 ? 1.0 : 0.0) + uniform(r, -0.15, 0.15);
            k.push_back({across ? QPointF(along, side) : QPointF(side, along), true});
        }
        break;
    }
    case Scribble::polyline: {
        const int points = 4 + int(uniform(r, 0, 4));
        for (int i = 0; i < points; ++i)
            k.push_back({QPointF(uniform(r, 0, 1), uniform(r, 0, 1)), true});
        break;
    }
    case Scribble::spiral: {
        const double turns = uniform(r, 1.5, 3);
        const bool inwards = uniform(r, 0, 1) < 0.5;
        const double direction = uniform(r, 0, 1) < 0.5 ? 1 : -1;
        const double start = uniform(r, 0, 360);
        const int steps = int(turns * 24);
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            const double radius = 0.5 * (inwards ? 1 - 0.85 * t : 0.15 + 0.85 * t);
            const double a = (start + direction * 360 * turns * t) * std::numbers::pi / 180;
            k.push_back({QPointF(0.5 + radius * std::cos(a), 0.5 - radius * std::sin(a))});
        }
        break;
    }
    }
    return paced::drawShape(plain(k, 0.6, 1.6), r);
}

// The seeds: tuning sets chose shapes and rules; measuring sets never did.
// The fresh seeds were chosen after the last shape and rule were, and were
// run once, to measure them. The earlier fresh seeds were the fresh set of
// the rules before the corner's opening; their figures were seen, so they are
// one more measuring set now.
inline constexpr unsigned kTuningSeeds[] = {5101, 5102, 5103, 5104, 5105, 5106, 5107, 5108};
inline constexpr unsigned kMeasuringSeeds[] = {77001, 77002, 77003, 77004, 77005, 77006, 77007, 77008};
inline constexpr unsigned kEarlierFreshSeeds[] = {93101, 93102, 93103, 93104, 93105, 93106, 93107, 93108};
inline constexpr unsigned kFreshSeeds[] = {96201, 96202, 96203, 96204, 96205, 96206, 96207, 96208};

} // namespace tarnbolt::gestures::testing::forms
