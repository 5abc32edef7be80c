#include "gesturekit/Recognizer.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnbolt::gestures {

namespace {

double distance(const QPointF &a, const QPointF &b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return std::sqrt(dx * dx + dy * dy);
}

Stroke scaleUniformly(const Stroke &points)
{
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const QPointF &point : points) {
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    const double size = std::max(maxX - minX, maxY - minY);
    const double factor = size > 1 ? Recognizer::squareSide / size : Recognizer::squareSide;
    Stroke scaled;
    scaled.reserve(points.size());
    for (const QPointF &point : points)
        scaled.append(point * factor);
    return scaled;
}

QPointF centroid(const Stroke &points)
{
    QPointF sum;
    for (const QPointF &point : points)
        sum += point;
    return points.isEmpty() ? sum : sum / double(points.size());
}

bool usable(const Stroke &points)
{
    return points.size() >= 2 && Recognizer::pathLength(points) > 0;
}

} // namespace

double Recognizer::pathLength(const Stroke &points)
{
    double length = 0;
    for (qsizetype i = 1; i < points.size(); ++i)
        length += distance(points[i - 1], points[i]);
    return length;
}

Stroke Recognizer::resample(const Stroke &points, int count)
{
    if (points.isEmpty())
        return {};
    const double interval = pathLength(points) / double(count - 1);
    double walked = 0;
    Stroke output{points.first()};
    Stroke work = points;
    for (qsizetype i = 1; i < work.size(); ++i) {
        const double d = distance(work[i - 1], work[i]);
        if (d > 0 && walked + d >= interval) {
            const QPointF q = work[i - 1] + ((interval - walked) / d) * (work[i] - work[i - 1]);
            output.append(q);
            work.insert(i, q);
            walked = 0;
        } else {
            walked += d;
        }
    }
    while (output.size() < count)
        output.append(points.last());
    return output.mid(0, count);
}

std::array<Stroke, 4> Recognizer::trimmings(const Stroke &points)
{
    const Stroke r = resample(points, trimmedPoints);
    const auto k = qsizetype(double(r.size()) * trimmedFraction);
    const qsizetype kept = std::max<qsizetype>(r.size() - k, 0);
    return {r, r.mid(k), r.mid(0, kept), r.mid(k, std::max<qsizetype>(kept - k, 0))};
}

Stroke Recognizer::normalise(const Stroke &points)
{
    Stroke scaled = scaleUniformly(resample(points, comparedPoints));
    const QPointF centre = centroid(scaled);
    for (QPointF &point : scaled)
        point -= centre;
    return scaled;
}

double Recognizer::distanceAtAngle(const Stroke &a, const Stroke &b, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const qsizetype n = std::min(a.size(), b.size());
    const QPointF *pa = a.constData();
    const QPointF *pb = b.constData();
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double dx = pa[i].x() * c - pa[i].y() * s - pb[i].x();
        const double dy = pa[i].x() * s + pa[i].y() * c - pb[i].y();
        sum += std::sqrt(dx * dx + dy * dy);
    }
    return sum / double(a.size());
}

double Recognizer::bestDistance(const Stroke &a, const Stroke &b)
{
    // Golden-section search of the rotation; the unrotated distance competes too.
    double low = -angleRange;
    double high = angleRange;
    double x1 = phi * low + (1 - phi) * high;
    double f1 = distanceAtAngle(a, b, x1);
    double x2 = (1 - phi) * low + phi * high;
    double f2 = distanceAtAngle(a, b, x2);
    while (std::abs(high - low) > anglePrecision) {
        if (f1 < f2) {
            high = x2;
            x2 = x1;
            f2 = f1;
            x1 = phi * low + (1 - phi) * high;
            f1 = distanceAtAngle(a, b, x1);
        } else {
            low = x1;
            x1 = x2;
            f1 = f2;
            x2 = (1 - phi) * low + phi * high;
            f2 = distanceAtAngle(a, b, x2);
        }
    }
    return std::min({f1, f2, distanceAtAngle(a, b, 0)});
}

Recognizer::Recognizer(const QList<GestureTemplate> &templates)
{
    for (const GestureTemplate &gestureTemplate : templates) {
        for (const double width : widths) {
            Stroke stretched = gestureTemplate.points;
            for (QPointF &point : stretched)
                point.setX(point.x() * width);
            if (!usable(stretched))
                continue;
            m_prepared.emplace_back(gestureTemplate.letter, normalise(stretched));
        }
    }
}

std::optional<Recognition> Recognizer::recognize(const Stroke &points) const
{
    if (m_prepared.empty() || pathLength(points) < minPathLength)
        return std::nullopt;
    std::vector<Stroke> variants;
    for (const Stroke &trimmed : trimmings(points)) {
        if (usable(trimmed))
            variants.push_back(normalise(trimmed));
    }
    if (variants.empty())
        return std::nullopt;

    // One best score per letter, in the order the letters were first met.
    QList<QString> order;
    QHash<QString, double> best;
    for (const Stroke &variant : variants) {
        for (const auto &[letter, prepared] : m_prepared) {
            const double score = 1 - bestDistance(variant, prepared) / halfDiagonal;
            auto entry = best.find(letter);
            if (entry == best.end()) {
                best.insert(letter, score);
                order.append(letter);
            } else if (score > *entry) {
                *entry = score;
            }
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&best](const QString &a, const QString &b) { return best.value(a) > best.value(b); });
    Recognition recognition;
    recognition.letter = order.first();
    recognition.score = best.value(order.first());
    recognition.margin = order.size() > 1 ? recognition.score - best.value(order.at(1)) : 1.0;
    recognition.isConfident = recognition.score >= minScore && recognition.margin >= minMargin;
    return recognition;
}

QSet<QString> Recognizer::letters() const
{
    QSet<QString> letters;
    for (const auto &entry : m_prepared)
        letters.insert(entry.first);
    return letters;
}

} // namespace tarnbolt::gestures
