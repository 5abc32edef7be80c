#pragma once

#include "gesturekit/GestureTemplate.h"

#include <QTransform>

#include <cmath>
#include <numbers>
#include <random>

namespace tarnbolt::gestures::testing {

// A stroke as a hand draws it on the screen: `shape` (a 100 × 100 drawing,
// y down) scaled to `size` pixels, turned by `degrees` about its centre,
// placed at `origin`, walked at an uneven pace (the pointer reports every
// few pixels, more often in slow stretches) with a pixel or two of jitter.
inline Stroke handDrawn(const Stroke &shape, double size, double degrees, QPointF origin, unsigned seed,
                        double jitter = 1.5)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(2.0, 9.0);
    std::normal_distribution<double> shake(0.0, jitter);
    QTransform place;
    place.translate(origin.x() + size / 2, origin.y() + size / 2);
    place.rotate(degrees);
    place.scale(size / 100, size / 100);
    place.translate(-50, -50);
    Stroke out;
    if (shape.isEmpty())
        return out;
    out.append(place.map(shape.first()));
    for (qsizetype i = 1; i < shape.size(); ++i) {
        const QPointF from = place.map(shape[i - 1]);
        const QPointF to = place.map(shape[i]);
        const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
        double walked = step(random);
        while (walked < length) {
            const QPointF p = from + (to - from) * (walked / length);
            out.append(QPointF(std::round(p.x() + shake(random)), std::round(p.y() + shake(random))));
            walked += step(random);
        }
        out.append(QPointF(std::round(to.x()), std::round(to.y())));
    }
    return out;
}

inline Stroke reversed(Stroke stroke)
{
    std::reverse(stroke.begin(), stroke.end());
    return stroke;
}

} // namespace tarnbolt::gestures::testing
