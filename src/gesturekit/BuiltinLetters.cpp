#include "gesturekit/BuiltinLetters.h"

#include <QHash>

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace tarnbolt::gestures::BuiltinLetters {

namespace {

Stroke line(std::initializer_list<QPointF> points)
{
    return Stroke(points);
}

Stroke join(std::initializer_list<Stroke> pieces)
{
    Stroke stroke;
    for (const Stroke &piece : pieces)
        stroke += piece;
    return stroke;
}

// The polyline through `points` with its corner `corner` turned round: cut
// by a quadratic curve (five points) from `radius` before the corner to
// `radius` after it, as a hand turns where it comes back on itself.
Stroke turnedRound(std::initializer_list<QPointF> points, qsizetype corner, double radius)
{
    const Stroke line(points);
    const QPointF at = line[corner], in = at - line[corner - 1], out = line[corner + 1] - at;
    const QPointF from = at - in * (radius / std::hypot(in.x(), in.y()));
    const QPointF to = at + out * (radius / std::hypot(out.x(), out.y()));
    Stroke stroke = line.first(corner);
    for (int i = 0; i <= 4; ++i) {
        const double t = i / 4.0;
        stroke.append((1 - t) * (1 - t) * from + 2 * (1 - t) * t * at + t * t * to);
    }
    return stroke + line.sliced(corner + 1);
}

QHash<QString, QList<Stroke>> makeShapes()
{
    QHash<QString, QList<Stroke>> shapes;
    // A with its bar turns round at the foot to come back up the leg: a hand
    // cannot come back from a point, and a sharp foot put the stroke's peak
    // and foot later along it than the shape's, past what the corners allow.
    shapes["A"] = {line({{0, 100}, {50, 0}, {100, 100}}),
                   turnedRound({{0, 100}, {50, 0}, {100, 100}, {75, 55}, {25, 55}}, 2, 20)};
    // B with the stem drawn up, or drawn down and back up before the bowls
    // (as D is drawn both ways).
    shapes["B"] = {join({line({{0, 100}, {0, 0}}), arc(20, 25, 55, 25, 90, -90, 25),
                         arc(20, 75, 65, 25, 90, -90, 25), line({{0, 100}})}),
                   join({line({{0, 0}, {0, 100}, {0, 0}}), arc(20, 25, 55, 25, 90, -90, 25),
                         arc(20, 75, 65, 25, 90, -90, 25), line({{0, 100}})}),
                   join({line({{0, 100}, {0, 0}}), arc(10, 22, 45, 22, 90, -90, 21),
                         arc(10, 72, 70, 28, 90, -90, 21), line({{0, 100}})})};
    // C open wide, and nearly closed (so an O left open is not sure to be a C).
    shapes["C"] = {arc(55, 50, 45, 50, 50, 310, 25), arc(55, 50, 45, 50, 310, 50, 25),
                   arc(50, 50, 45, 50, 35, 325, 25), arc(50, 50, 45, 50, 325, 35, 25)};
    // D comes broad and narrow (about half as wide as tall: with only the
    // broad one it reads as O), each with the stem drawn up, or drawn down and
    // back up before the bowl (without its own shape that one reads as O, K or H).
    shapes["D"] = {join({line({{0, 100}, {0, 0}}), arc(20, 50, 75, 50, 90, -90, 25), line({{0, 100}})}),
                   join({line({{0, 100}, {0, 0}}), arc(10, 50, 50, 50, 90, -90, 25), line({{0, 100}})}),
                   join({line({{0, 0}, {0, 100}, {0, 0}}), arc(20, 50, 75, 50, 90, -90, 25), line({{0, 100}})}),
                   join({line({{0, 0}, {0, 100}, {0, 0}}), arc(10, 50, 50, 50, 90, -90, 25), line({{0, 100}})}),
                   join({line({{0, 100}, {0, 0}}), arc(5, 50, 90, 50, 90, -90, 31), line({{0, 100}})})};
    shapes["E"] = {line({{90, 0}, {0, 0}, {0, 50}, {70, 50}, {0, 50}, {0, 100}, {90, 100}}),
                   join({arc(50, 27, 40, 25, 30, 270, 17), arc(50, 75, 45, 25, 90, 320, 17)})};
    shapes["F"] = {line({{90, 0}, {0, 0}, {0, 100}}), line({{90, 0}, {0, 0}, {0, 100}, {0, 50}, {70, 50}})};
    // The second G runs its curve to the lower right and goes up into the bar,
    // as many hands draw it; with only the first it comes close to an O.
    shapes["G"] = {join({arc(55, 50, 45, 50, 50, 360, 25), line({{60, 50}})}),
                   join({arc(55, 50, 45, 50, 50, 315, 25), line({{87, 50}, {55, 50}})})};
    shapes["H"] = {line({{0, 0}, {0, 100}, {0, 50}, {100, 50}, {100, 0}, {100, 100}}),
                   join({line({{0, 0}, {0, 100}, {0, 60}}), arc(40, 60, 40, 25, 180, 0, 13), line({{80, 100}})})};
    shapes["I"] = {line({{50, 0}, {50, 100}})};
    // J as a hook, or with a top bar: from the bar's left end across, back to
    // the middle, down and round; across and straight down from the bar's
    // right end; or across, back to the bar's left end and down from there.
    shapes["J"] = {join({line({{80, 0}, {80, 65}}), arc(45, 65, 35, 35, 0, -180, 17)}),
                   join({line({{0, 0}, {100, 0}, {60, 0}, {60, 70}}), arc(35, 70, 25, 30, 0, -180, 15)}),
                   join({line({{0, 0}, {90, 0}, {90, 68}}), arc(55, 68, 35, 32, 0, -180, 17)}),
                   join({line({{25, 0}, {100, 0}, {30, 0}, {30, 70}}), arc(15, 70, 15, 30, 0, -180, 13)})};
    shapes["K"] = {line({{0, 0}, {0, 100}, {0, 60}, {90, 0}, {15, 55}, {90, 100}}),
                   line({{90, 0}, {0, 50}, {90, 100}})};
    // L upright, and slanted forward (the top to the right) by 20°: with the
    // turn the search allows that covers slants up to 30° or so (a slant of
    // 30° as its own shape took K's arms, "<", for an L).
    shapes["L"] = {line({{0, 0}, {0, 100}, {80, 100}}), line({{36, 0}, {0, 100}, {80, 100}})};
    shapes["M"] = {line({{0, 100}, {0, 0}, {50, 60}, {100, 0}, {100, 100}})};
    shapes["N"] = {line({{0, 100}, {0, 0}, {100, 100}, {100, 0}})};
    // O started anywhere on its rim (every 30°: the ±18° turn covers the
    // rest), either way round, closed or left open by a twelfth of a turn.
    QList<Stroke> o;
    for (int step = 0; step < 12; ++step) {
        const double start = 90.0 - 30.0 * step;
        for (const double turn : {360.0, 330.0}) {
            o.append(arc(50, 50, 45, 50, start, start + turn, 37));
            o.append(arc(50, 50, 45, 50, start, start - turn, 37));
        }
    }
    shapes["O"] = o;
    // P with the stem drawn up, or drawn down and back up the same line
    // before the bowl (without its own shape that one reads as D).
    shapes["P"] = {join({line({{0, 100}, {0, 0}}), arc(20, 25, 60, 25, 90, -90, 25), line({{0, 50}})}),
                   join({line({{0, 0}, {0, 100}, {0, 0}}), arc(20, 25, 60, 25, 90, -90, 25), line({{0, 50}})})};
    shapes["Q"] = {join({arc(50, 45, 45, 45, 90, 450, 37), line({{65, 70}, {100, 100}})})};
    shapes["R"] = {join({line({{0, 100}, {0, 0}}), arc(20, 25, 60, 25, 90, -90, 25), line({{0, 50}, {85, 100}})})};
    shapes["S"] = {join({arc(50, 25, 40, 25, 20, 270, 21), arc(50, 75, 40, 25, 90, -160, 21)}),
                   join({arc(50, 25, 32, 25, 30, 270, 21), arc(50, 75, 32, 25, 90, -150, 21)})};
    shapes["T"] = {line({{0, 0}, {100, 0}, {50, 0}, {50, 100}}), line({{100, 0}, {0, 0}, {50, 0}, {50, 100}}),
                   line({{50, 0}, {0, 0}, {100, 0}, {50, 0}, {50, 100}}),
                   line({{50, 100}, {50, 0}, {0, 0}, {100, 0}}), line({{50, 100}, {50, 0}, {100, 0}, {0, 0}})};
    shapes["U"] = {join({line({{0, 0}, {0, 60}}), arc(50, 60, 50, 40, 180, 360, 19), line({{100, 0}})}),
                   join({line({{0, 0}, {0, 45}}), arc(50, 45, 50, 55, 180, 360, 21), line({{100, 0}})})};
    shapes["V"] = {line({{0, 0}, {50, 100}, {100, 0}})};
    shapes["W"] = {line({{0, 0}, {25, 100}, {50, 25}, {75, 100}, {100, 0}}),
                   line({{0, 0}, {22, 100}, {50, 45}, {78, 100}, {100, 0}})};
    shapes["X"] = {line({{0, 0}, {100, 100}, {100, 0}, {0, 100}})};
    shapes["Y"] = {line({{0, 0}, {50, 50}, {100, 0}, {50, 50}, {50, 100}}), line({{0, 0}, {50, 55}, {100, 0}, {40, 100}})};
    shapes["Z"] = {line({{0, 0}, {100, 0}, {0, 100}, {100, 100}})};
    return shapes;
}

const QHash<QString, QList<Stroke>> &table()
{
    static const QHash<QString, QList<Stroke>> shapes = makeShapes();
    return shapes;
}

} // namespace

const QStringList &alphabet()
{
    static const QStringList letters = [] {
        QStringList list;
        for (char c = 'A'; c <= 'Z'; ++c)
            list.append(QString(QChar(c)));
        return list;
    }();
    return letters;
}

QList<Stroke> shapes(const QString &letter)
{
    return table().value(letter.toUpper());
}

QList<GestureTemplate> templates(const QString &letter)
{
    const QString key = letter.toUpper();
    const QList<Stroke> strokes = shapes(key);
    QList<GestureTemplate> result;
    for (qsizetype i = 0; i < strokes.size(); ++i) {
        const QString idText = QStringLiteral("00000000-0000-0000-%1-%2")
                                   .arg(key.toUcs4().value(0), 4, 16, QLatin1Char('0'))
                                   .arg(i, 12, 16, QLatin1Char('0'));
        result.append({QUuid::fromString(idText), key, strokes[i]});
    }
    return result;
}

QList<GestureTemplate> allTemplates()
{
    QList<GestureTemplate> all;
    for (const QString &letter : alphabet())
        all += templates(letter);
    return all;
}

Stroke arc(double cx, double cy, double rx, double ry, double from, double to, int n)
{
    Stroke points;
    points.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double degrees = from + (to - from) * double(i) / double(n - 1);
        const double a = degrees * std::numbers::pi / 180;
        points.append(QPointF(cx + rx * std::cos(a), cy - ry * std::sin(a)));
    }
    return points;
}

} // namespace tarnbolt::gestures::BuiltinLetters
