#include "gesturekit/Recognizer.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnbolt::gestures {

namespace {

#if defined(__SSE2__)
// The bounds below add up a term per point two points at a time, with no
// branch per point: a term that does not count is masked out (a branch taken
// at random costs more than the arithmetic).
__m128d laneAbs(__m128d x)
{
    return _mm_andnot_pd(_mm_set1_pd(-0.0), x);
}

double laneSum(__m128d x)
{
    return _mm_cvtsd_f64(x) + _mm_cvtsd_f64(_mm_unpackhi_pd(x, x));
}
#endif

double distance(const QPointF &a, const QPointF &b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return std::sqrt(dx * dx + dy * dy);
}

// The points' bounding box (empty at the origin for no points).
QRectF box(const Stroke &points)
{
    if (points.isEmpty())
        return {};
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
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

// The larger side of the points' bounding box (0 for no points).
double boxSize(const Stroke &points)
{
    const QRectF bounds = box(points);
    return std::max(bounds.width(), bounds.height());
}

Stroke scaleUniformly(const Stroke &points)
{
    const double size = boxSize(points);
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

// Whether the corner's opening tells `letter` from the others (sideOpening,
// upOpening, downOpening).
bool opensOneWay(const QString &letter)
{
    if (letter.size() != 1)
        return false;
    const char c = letter.at(0).toLatin1();
    return c == Recognizer::sideOpening || c == Recognizer::upOpening || c == Recognizer::downOpening;
}

// The stroke sheared by `lean`: x grows by lean × y (a slant taken out).
Stroke sheared(const Stroke &points, double lean)
{
    Stroke straight = points;
    for (QPointF &point : straight)
        point.rx() += lean * point.y();
    return straight;
}

// Resampled to comparedPoints, scaled into the square and centred.
Stroke placed(const Stroke &points)
{
    Stroke scaled = scaleUniformly(Recognizer::resample(points, Recognizer::comparedPoints));
    const QPointF centre = centroid(scaled);
    for (QPointF &point : scaled)
        point -= centre;
    return scaled;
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
    Stroke output;
    output.reserve(count + 1);
    output.append(points.first());
    QPointF previous = points.first();
    for (qsizetype i = 1; i < points.size();) {
        const double d = distance(previous, points[i]);
        if (d > 0 && walked + d >= interval) {
            const QPointF q = previous + ((interval - walked) / d) * (points[i] - previous);
            output.append(q);
            previous = q;
            walked = 0;
        } else {
            walked += d;
            previous = points[i];
            ++i;
        }
    }
    while (output.size() < count)
        output.append(points.last());
    output.resize(count);
    return output;
}

std::array<Stroke, 4> Recognizer::trimmings(const Stroke &points)
{
    const Stroke r = resample(points, trimmedPoints);
    const auto k = qsizetype(double(r.size()) * trimmedFraction);
    const qsizetype kept = std::max<qsizetype>(r.size() - k, 0);
    return {r, r.mid(k), r.mid(0, kept), r.mid(k, std::max<qsizetype>(kept - k, 0))};
}

double Recognizer::slantOf(const Stroke &points, double low, double high)
{
    // Over the stroke resampled to 64 points, so the pointer's pace does not
    // weigh in.
    const Stroke r = resample(points, comparedPoints);
    double across = 0, upright = 0, all = 0;
    for (qsizetype i = 1; i < r.size(); ++i) {
        const QPointF d = r[i] - r[i - 1];
        across -= d.x() * d.y();
        upright += d.y() * d.y();
        all += d.x() * d.x() + d.y() * d.y();
    }
    const double weight = upright + 0.02 * all;
    // A stroke that mostly runs across (K's arms, "<") has no slant to speak
    // of: the straightening fades out as the share of its run that goes up
    // or down falls from 40 % to 25 %.
    const double share = all > 0 ? upright / all : 0;
    const double sure = std::clamp((share - 0.25) / 0.15, 0.0, 1.0);
    return sure * std::clamp(weight > 0 ? across / weight : 0, low, high);
}

double Recognizer::slantLoss(double strokeSlant, double shapeSlant)
{
    const double lean = strokeSlant - shapeSlant;
    return slantPenalty * (std::max(0.0, lean - maxSlant) + std::max(0.0, minSlant - lean));
}

Stroke Recognizer::normalise(const Stroke &points, double *slant)
{
    const double lean = slantOf(points);
    if (slant)
        *slant = lean;
    return placed(sheared(points, lean));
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

std::pair<double, double> Recognizer::distancesAtAngles(const Stroke &a, const Stroke &b, double angle1, double angle2)
{
#if defined(__SSE2__)
    // Each angle in its own lane, summed point by point as distanceAtAngle
    // sums it, so each distance is the same to the last bit.
    const __m128d c = _mm_set_pd(std::cos(angle2), std::cos(angle1));
    const __m128d s = _mm_set_pd(std::sin(angle2), std::sin(angle1));
    const qsizetype n = std::min(a.size(), b.size());
    const QPointF *pa = a.constData();
    const QPointF *pb = b.constData();
    __m128d sum = _mm_setzero_pd();
    for (qsizetype i = 0; i < n; ++i) {
        const __m128d ax = _mm_set1_pd(pa[i].x()), ay = _mm_set1_pd(pa[i].y());
        const __m128d dx = _mm_sub_pd(_mm_sub_pd(_mm_mul_pd(ax, c), _mm_mul_pd(ay, s)), _mm_set1_pd(pb[i].x()));
        const __m128d dy = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(ax, s), _mm_mul_pd(ay, c)), _mm_set1_pd(pb[i].y()));
        sum = _mm_add_pd(sum, _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy))));
    }
    const __m128d mean = _mm_div_pd(sum, _mm_set1_pd(double(a.size())));
    return {_mm_cvtsd_f64(mean), _mm_cvtsd_f64(_mm_unpackhi_pd(mean, mean))};
#else
    return {distanceAtAngle(a, b, angle1), distanceAtAngle(a, b, angle2)};
#endif
}

Recognizer::Fit Recognizer::bestFit(const Stroke &a, const Stroke &b)
{
    // Golden-section search of the rotation; the unrotated distance competes
    // too, worked out beside the search's first new probe.
    double low = -angleRange;
    double high = angleRange;
    double x1 = phi * low + (1 - phi) * high;
    double x2 = (1 - phi) * low + phi * high;
    auto [f1, f2] = distancesAtAngles(a, b, x1, x2);
    std::optional<double> f0;
    const auto probe = [&](double x) {
        if (f0)
            return distanceAtAngle(a, b, x);
        const auto [f, unturned] = distancesAtAngles(a, b, x, 0);
        f0 = unturned;
        return f;
    };
    while (std::abs(high - low) > anglePrecision) {
        if (f1 < f2) {
            high = x2;
            x2 = x1;
            f2 = f1;
            x1 = phi * low + (1 - phi) * high;
            f1 = probe(x1);
        } else {
            low = x1;
            x1 = x2;
            f1 = f2;
            x2 = (1 - phi) * low + phi * high;
            f2 = probe(x2);
        }
    }
    if (!f0)
        f0 = distanceAtAngle(a, b, 0);
    if (*f0 <= f1 && *f0 <= f2)
        return {*f0, 0};
    return f1 < f2 ? Fit{f1, x1} : Fit{f2, x2};
}

double Recognizer::headingDistance(const Polar &a, const Polar &b, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    double sum = 0;
    int counted = 0;
    for (std::size_t i = 0; i < std::size_t(comparedPoints); ++i) {
        if ((a.hx[i] == 0 && a.hy[i] == 0) || (b.hx[i] == 0 && b.hy[i] == 0))
            continue;
        const double dx = a.hx[i] * c - a.hy[i] * s - b.hx[i];
        const double dy = a.hx[i] * s + a.hy[i] * c - b.hy[i];
        sum += std::sqrt(dx * dx + dy * dy);
        ++counted;
    }
    return counted > 0 ? sum / counted : 0;
}

double Recognizer::headingBound(const Polar &a, const Polar &b, double limit)
{
    // Two directions d apart come no closer than d less the range, when d is
    // more than the range: a chord of 2 − 2 cos(d − range).
    static const double cosRange = std::cos(angleRange);
    static const double sinRange = std::sin(angleRange);
    // At most this many points are counted, so a sum past it is past the limit.
    const double stop = (limit + 1e-9) * (comparedPoints - headingSpan);
    double sum = 0;
    int counted = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight points between looks at the limit.
    const __m128d zero = _mm_setzero_pd();
    const __m128d cr = _mm_set1_pd(cosRange);
    const __m128d sr = _mm_set1_pd(sinRange);
    const __m128d two = _mm_set1_pd(2.0);
    for (; i + 8 <= std::size_t(comparedPoints); i += 8) {
        __m128d block = zero;
        for (std::size_t j = i; j < i + 8; j += 2) {
            const __m128d ax = _mm_loadu_pd(&a.hx[j]), ay = _mm_loadu_pd(&a.hy[j]);
            const __m128d bx = _mm_loadu_pd(&b.hx[j]), by = _mm_loadu_pd(&b.hy[j]);
            const __m128d still = _mm_or_pd(_mm_and_pd(_mm_cmpeq_pd(ax, zero), _mm_cmpeq_pd(ay, zero)),
                                            _mm_and_pd(_mm_cmpeq_pd(bx, zero), _mm_cmpeq_pd(by, zero)));
            counted += 2 - ((_mm_movemask_pd(still) & 1) + (_mm_movemask_pd(still) >> 1));
            const __m128d cosD = _mm_add_pd(_mm_mul_pd(ax, bx), _mm_mul_pd(ay, by));
            const __m128d sinD = laneAbs(_mm_sub_pd(_mm_mul_pd(ax, by), _mm_mul_pd(ay, bx)));
            const __m128d cosNearest = _mm_add_pd(_mm_mul_pd(cosD, cr), _mm_mul_pd(sinD, sr));
            const __m128d chord = _mm_sqrt_pd(_mm_max_pd(zero, _mm_sub_pd(two, _mm_mul_pd(two, cosNearest))));
            block = _mm_add_pd(block, _mm_andnot_pd(_mm_or_pd(still, _mm_cmpge_pd(cosD, cr)), chord));
        }
        sum += laneSum(block);
        if (sum >= stop)
            return limit + 1;
    }
#endif
    for (; i < std::size_t(comparedPoints); ++i) {
        if ((a.hx[i] == 0 && a.hy[i] == 0) || (b.hx[i] == 0 && b.hy[i] == 0))
            continue;
        ++counted;
        const double cosD = a.hx[i] * b.hx[i] + a.hy[i] * b.hy[i];
        if (cosD >= cosRange)
            continue;
        const double sinD = std::abs(a.hx[i] * b.hy[i] - a.hy[i] * b.hx[i]);
        sum += std::sqrt(std::max(0.0, 2 - 2 * (cosD * cosRange + sinD * sinRange)));
        if (sum >= stop)
            return limit + 1;
    }
    return counted > 0 ? sum / counted - 1e-9 : 0;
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
            double slant = 0;
            m_prepared.emplace_back(gestureTemplate.letter, normalise(stretched, &slant));
            m_slant.push_back(slant);
            qsizetype index = m_letters.indexOf(gestureTemplate.letter);
            if (index < 0) {
                index = m_letters.size();
                m_letters.append(gestureTemplate.letter);
            }
            m_letterOf.push_back(int(index));
            m_radii.push_back(radii(m_prepared.back().second));
            m_polar.push_back(polar(m_prepared.back().second));
            const Stroke &shape = m_prepared.back().second;
            m_needed.push_back(std::max(minScore, sureScore - turnRelief * turns(shape)));
            if (m_letterCorners.size() <= std::size_t(index))
                m_letterCorners.resize(std::size_t(index) + 1, 0);
            m_shapeCorners.push_back(cornerList(shape, cornerLean * slantOf(shape), Rounded::ignored));
            m_shapeShallow.push_back(shallowTurns(shape));
            m_shapeArms.push_back(arms(shape, 0));
            m_shapeBow.push_back(bow(shape, 0));
            m_sideArms.push_back(gestureTemplate.letter == QLatin1Char(sideOpening) && m_shapeCorners.back().size() == 1);
            m_letterCorners[std::size_t(index)] =
                std::max(m_letterCorners[std::size_t(index)], int(m_shapeCorners.back().size()));
            if (m_letterNarrowest.size() <= std::size_t(index))
                m_letterNarrowest.resize(std::size_t(index) + 1, std::numeric_limits<double>::infinity());
            const QRectF bounds = box(shape);
            if (bounds.height() > 0)
                m_letterNarrowest[std::size_t(index)] = std::min(m_letterNarrowest[std::size_t(index)], bounds.width() / bounds.height());
        }
    }
    // Every prepared shape has comparedPoints points (normalise resamples to
    // that many); the radii of each four side by side, point by point.
    m_radiiByFour.resize(m_radii.size() / 4);
    for (std::size_t t = 0; t + 4 <= m_radii.size(); t += 4) {
        for (std::size_t i = 0; i < std::size_t(comparedPoints); ++i) {
            for (std::size_t k = 0; k < 4; ++k)
                m_radiiByFour[t / 4][4 * i + k] = m_radii[t + k][i];
        }
    }
}

std::optional<Recognition> Recognizer::recognize(const Stroke &points, Search search) const
{
    if (m_prepared.empty() || pathLength(points) < minPathLength)
        return std::nullopt;
    // The whole stroke first, then the trimmed ones.
    std::vector<Stroke> variants;
    std::vector<bool> trimmedVariant;
    std::vector<double> variantSlant;
    const std::array<Stroke, 4> trims = trimmings(points);
    for (std::size_t i = 0; i < trims.size(); ++i) {
        if (usable(trims[i])) {
            double slant = 0;
            variants.push_back(normalise(trims[i], &slant));
            variantSlant.push_back(slant);
            trimmedVariant.push_back(i > 0);
        }
    }
    if (variants.empty())
        return std::nullopt;

    std::vector<Radii> variantRadii;
    std::vector<Polar> variantPolar;
    variantRadii.reserve(variants.size());
    variantPolar.reserve(variants.size());
    for (const Stroke &variant : variants) {
        variantRadii.push_back(radii(variant));
        variantPolar.push_back(polar(variant));
    }

    // Which way the stroke's corner opens lowers K's or L's scores.
    const std::vector<Corner> strokeCorners = cornerList(points);
    // The opening of a stroke with one corner is read off its corner as
    // found unstraightened where that finds one too (the opening's bounds
    // were set so).
    // A stroke with no sharp corner (a corner rounded off) opens where it
    // splits into two arms.
    const Arms drawn = strokeCorners.size() <= 1 ? arms(points, 0) : Arms{};
    std::optional<double> opening;
    if (strokeCorners.size() == 1) {
        const std::vector<Corner> asDrawn = cornerList(points, 0);
        opening = openingDegrees(points, asDrawn.size() == 1 ? asDrawn : strokeCorners);
    } else if (strokeCorners.empty() && drawn.stray < 1) {
        opening = openingDegrees(points, {Corner{drawn.at, drawn.degrees, drawn.point}});
    }
    // K's arms slanted by the hand: the variant straightened so the chord
    // between its ends stands upright, compared with K's arms alone.
    std::vector<bool> armsOnly(variants.size(), false);
    bool straightSideArms = false;
    const Stroke &inner = trims[3].size() >= 2 ? trims[3] : trims[0];
    if (opening && std::abs(*opening) <= upwardOver && drawn.stray < 1 && meetsHalfWay(inner, drawn.point)) {
        const std::optional<double> lean = chordLean(inner);
        if (lean && arms(points, *lean).stray <= armStray) {
            straightSideArms = true;
            variants.push_back(normalise(sheared(trims[0], *lean)));
            variantSlant.push_back(*lean);
            trimmedVariant.push_back(false);
            armsOnly.push_back(true);
            variantRadii.push_back(radii(variants.back()));
            variantPolar.push_back(polar(variants.back()));
        }
    }
    // An L's stem or a Z's bars: the variant straightened by the lean they
    // show, compared with that letter's shapes alone.
    std::vector<int> runsOnly(variants.size(), -1); // per variant, the only letter compared, or −1
    for (const char only : {stemLetter, barsLetter}) {
        const std::optional<double> lean = runsLean(inner, strokeCorners, drawn, only);
        const qsizetype index = lean ? m_letters.indexOf(QString(QLatin1Char(only))) : -1;
        if (index < 0)
            continue;
        variants.push_back(placed(sheared(trims[0], *lean)));
        variantSlant.push_back(*lean);
        trimmedVariant.push_back(false);
        armsOnly.push_back(false);
        runsOnly.push_back(int(index));
        variantRadii.push_back(radii(variants.back()));
        variantPolar.push_back(polar(variants.back()));
    }
    const double gap = endGap(points);
    // The sweep matters only past the gap (and costs a resampling).
    const double around = gap > openGap ? sweep(points) : 1;
    const double endReach = endToCentre(points);
    // A flatter arm lying level lowers K's scores.
    const double level = drawn.level;
    const double drop = middleDrop(points);
    const double run = straightRun(points);
    std::vector<double> letterLoss(std::size_t(m_letters.size()), 0);
    for (qsizetype i = 0; i < m_letters.size(); ++i)
        letterLoss[std::size_t(i)] = openingLoss(m_letters.at(i), opening) + gapLoss(m_letters.at(i), gap, around, endReach)
                                     + levelLoss(m_letters.at(i), level) + dipLoss(m_letters.at(i), drop)
                                     + roundLoss(m_letters.at(i), run);

    // Every pairing of a variant with a prepared shape, lowest bound first.
    struct Pairing {
        double bound;
        int variant;
        int shape;
    };
    std::vector<Pairing> pairings;
    pairings.reserve(variants.size() * m_prepared.size());
    // Per variant and shape, the sum of the differences of their radii.
    std::vector<double> radial(variants.size() * m_prepared.size());
    for (std::size_t v = 0; v < variants.size(); ++v) {
        const Radii &a = variantRadii[v];
        const qsizetype n = std::min<qsizetype>(variants[v].size(), comparedPoints);
        // In score lost: the distance's bound, a trimmed stroke's penalty
        // and the letter's loss for the corner's opening.
        const auto add = [&](std::size_t t, double sum) {
            radial[v * m_prepared.size() + t] = sum;
            if ((armsOnly[v] && !m_sideArms[t]) || (runsOnly[v] >= 0 && m_letterOf[t] != runsOnly[v]))
                return;
            pairings.push_back({sum / double(variants[v].size()) / halfDiagonal + (trimmedVariant[v] ? trimmedPenalty : 0)
                                    + letterLoss[std::size_t(m_letterOf[t])] + slantLoss(variantSlant[v], m_slant[t]),
                                int(v), int(t)});
        };
        std::size_t t = 0;
#if defined(__SSE2__)
        // Four shapes at once, each summed in its own lane point by point,
        // so each sum is the one the plain loop below gives to the last bit.
        if (n == comparedPoints) {
            for (; t + 4 <= m_prepared.size(); t += 4) {
                const double *b = m_radiiByFour[t / 4].data();
                __m128d low = _mm_setzero_pd();
                __m128d high = _mm_setzero_pd();
                for (std::size_t i = 0; i < std::size_t(comparedPoints); ++i) {
                    const __m128d ai = _mm_set1_pd(a[i]);
                    low = _mm_add_pd(low, laneAbs(_mm_sub_pd(ai, _mm_loadu_pd(b + 4 * i))));
                    high = _mm_add_pd(high, laneAbs(_mm_sub_pd(ai, _mm_loadu_pd(b + 4 * i + 2))));
                }
                double sums[4];
                _mm_storeu_pd(sums, low);
                _mm_storeu_pd(sums + 2, high);
                for (std::size_t k = 0; k < 4; ++k)
                    add(t + k, sums[k]);
            }
        }
#endif
        for (; t < m_prepared.size(); ++t) {
            const Radii &b = m_radii[t];
            const qsizetype m = std::min(n, m_prepared[t].second.size());
            double sum = 0;
            for (qsizetype i = 0; i < m; ++i)
                sum += std::abs(a[std::size_t(i)] - b[std::size_t(i)]);
            add(t, sum);
        }
    }
    std::sort(pairings.begin(), pairings.end(), [](const Pairing &a, const Pairing &b) { return a.bound < b.bound; });

    // One best score per letter; the best two letters' scores so far decide
    // when the rest cannot matter. Searching what is shown, a letter that
    // cannot come within clearLead of the best is not scored either: the
    // second letter and the margin are then exact only when the margin is
    // under clearLead, which is all the pad names ("X or Y?" for a close
    // second).
    constexpr double none = -std::numeric_limits<double>::infinity();
    const double lead = search == Search::shown ? clearLead : std::numeric_limits<double>::infinity();
    std::vector<double> best(std::size_t(m_letters.size()), none);
    std::vector<int> bestShape(std::size_t(m_letters.size()), -1);
    double first = none;
    double second = none;
    // Under minScore a stroke is not read at all, so a letter that cannot
    // come within clearLead of minScore changes nothing shown or done.
    const double least = search == Search::shown ? minScore - clearLead : none;
    double floor = least; // max(second, first − lead, least)
    for (const Pairing &pairing : pairings) {
        if (1 - pairing.bound < floor)
            break;
        double &entry = best[std::size_t(m_letterOf[std::size_t(pairing.shape)])];
        // Only a score above both the floor and this letter's own best
        // can change the answer; the turned bound skips the rest.
        const Stroke &variant = variants[std::size_t(pairing.variant)];
        const Stroke &shape = m_prepared[std::size_t(pairing.shape)].second;
        const double needed = std::max(floor, entry);
        if (1 - pairing.bound <= needed)
            continue;
        const Polar &variantShape = variantPolar[std::size_t(pairing.variant)];
        const Polar &preparedShape = m_polar[std::size_t(pairing.shape)];
        const double penalty = (trimmedVariant[std::size_t(pairing.variant)] ? trimmedPenalty : 0)
                               + letterLoss[std::size_t(m_letterOf[std::size_t(pairing.shape)])]
                               + slantLoss(variantSlant[std::size_t(pairing.variant)], m_slant[std::size_t(pairing.shape)]);
        if (needed > none) {
            // The distance the pairing must come under; the least heading
            // difference any turn leaves counts against what is left of it.
            const double limit = (1 - needed - penalty) * halfDiagonal;
            const double nearest = turnedBound(variantShape, preparedShape, double(variant.size()), limit,
                                               radial[std::size_t(pairing.variant) * m_prepared.size() + std::size_t(pairing.shape)]);
            if (nearest >= limit)
                continue;
            const double headingRoom = (limit - nearest) / (headingWeight * halfDiagonal);
            if (headingBound(variantShape, preparedShape, headingRoom) >= headingRoom)
                continue;
        }
        const Fit fit = bestFit(variant, shape);
        const double score = 1 - fit.distance / halfDiagonal
                             - headingWeight * headingDistance(variantShape, preparedShape, fit.angle) - penalty;
        if (score <= entry)
            continue;
        entry = score;
        bestShape[std::size_t(m_letterOf[std::size_t(pairing.shape)])] = pairing.shape;
        first = none;
        second = none;
        for (const double letterBest : best) {
            if (letterBest > first) {
                second = first;
                first = letterBest;
            } else if (letterBest > second) {
                second = letterBest;
            }
        }
        floor = std::max({second, first - lead, least});
    }
    std::vector<int> order(best.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&best](int a, int b) { return best[std::size_t(a)] > best[std::size_t(b)]; });
    Recognition recognition;
    recognition.letter = m_letters.at(order.front());
    recognition.score = best[std::size_t(order.front())];
    // No letter came within reach of minScore: score −∞, margin 0.
    recognition.margin = recognition.score == none ? 0
                         : order.size() > 1       ? std::min(recognition.score - best[std::size_t(order[1])], lead)
                                                  : 1.0;
    if (order.size() > 1)
        recognition.second = m_letters.at(order[1]);
    const int matched = bestShape[std::size_t(order.front())];
    recognition.needed = matched >= 0 ? m_needed[std::size_t(matched)] : 1;
    recognition.shape = matched;
    recognition.isConfident = recognition.score >= recognition.needed && recognition.margin >= minMargin;
    if (!recognition.isConfident && straightSideArms && matched >= 0 && m_sideArms[std::size_t(matched)]
        && drawn.level > barLevel && recognition.score >= recognition.needed - sideArmsAllowance
        && recognition.margin >= minMargin)
        recognition.isConfident = true;
    // A P's stem and bowl and a V's foot, each found at most once a stroke:
    // they pass for the score a little under the needed one and for the
    // shape's corners alike.
    std::optional<bool> closes, stands;
    const auto closesOnItsStem = [&] {
        if (!closes)
            closes = closesOnStem(points, strokeCorners);
        return *closes;
    };
    const auto standsOnItsFoot = [&] {
        if (!stands)
            stands = standsOnFoot(points, strokeCorners);
        return *stands;
    };
    // A narrow or wobbling P closing on its stem.
    if (!recognition.isConfident && recognition.letter == QLatin1Char(bowlLetter)
        && recognition.score >= recognition.needed - bowlAllowance && recognition.margin >= minMargin
        && closesOnItsStem())
        recognition.isConfident = true;
    // A J whose hook turns up as a J's, to a point or round.
    if (!recognition.isConfident && recognition.letter == QLatin1Char(hookLetter) && matched >= 0
        && recognition.score >= recognition.needed - hookAllowance && recognition.margin >= minMargin
        && hookTurnsUp(points, strokeCorners, m_shapeCorners[std::size_t(matched)], true))
        recognition.isConfident = true;
    // A wide, narrow or lopsided V standing on its foot.
    if (!recognition.isConfident && recognition.letter == QLatin1Char(footLetter)
        && recognition.score >= recognition.needed - footAllowance && recognition.margin >= minMargin
        && standsOnItsFoot())
        recognition.isConfident = true;
    if (recognition.isConfident && int(strokeCorners.size()) > m_letterCorners[std::size_t(order.front())]
        && recognition.score < recognition.needed + extraCornerLead)
        recognition.isConfident = false;
    // Whether the stroke's corners pair off with the prepared shape `t`'s:
    // as found, with shallow turns, a Y's with the whole slant taken out
    // (held within slantHigh, and not), a narrow P's or T's with the shape
    // squeezed to its width or closing on its stem, an F's in order, a J's
    // past its bar's reversal or with its hook drawn to a point, an A's late
    // and its end turning in to the bar.
    std::optional<std::vector<Corner>> shallow; // the stroke's shallow turns, once needed
    const auto pairsOff = [&](std::size_t t) {
        const std::vector<Corner> &shapeCorners = m_shapeCorners[t];
        if (cornersPairOff(strokeCorners, shapeCorners))
            return true;
        if (!shallow)
            shallow = shallowTurns(points);
        if (cornersPairOff(strokeCorners, *shallow, shapeCorners, m_shapeShallow[t]))
            return true;
        if (recognition.letter == QLatin1Char(wholeLeanLetter)) {
            const double held = slantOf(points), whole = slantOf(points, slantLow, wholeLeanHigh);
            return cornersPairOff(cornerList(points, held), shapeCorners)
                   || (whole > held && cornersPairOff(cornerList(points, whole), shapeCorners));
        }
        if (recognition.letter.size() == 1
            && std::string_view(narrowedLetters).find(recognition.letter.at(0).toLatin1()) != std::string_view::npos)
            return narrowedPairOff(points, strokeCorners, *shallow, m_prepared[t].second,
                                   m_letterNarrowest[std::size_t(order.front())])
                   || (recognition.letter == QLatin1Char(bowlLetter) && closesOnItsStem());
        if (recognition.letter == QLatin1Char(footLetter) && standsOnItsFoot())
            return true;
        if (recognition.letter == QLatin1Char(inOrderLetter))
            return inOrderPairOff(strokeCorners, *shallow, shapeCorners);
        if (recognition.letter == QLatin1Char(barLetter))
            return barPairsOff(points, strokeCorners, shapeCorners);
        if (recognition.letter == QLatin1Char(hookLetter) && hookTurnsUp(points, strokeCorners, shapeCorners))
            return true;
        return recognition.letter == QLatin1Char(earlyTurnLetter)
               && reversalPairsOff(strokeCorners, *shallow, shapeCorners, m_shapeShallow[t]);
    };
    // The score of the prepared shape `t` as the search gives it (its best
    // over the stroke's variants).
    const auto scoreWith = [&](std::size_t t) {
        double most = none;
        for (std::size_t v = 0; v < variants.size(); ++v) {
            if ((armsOnly[v] && !m_sideArms[t]) || (runsOnly[v] >= 0 && m_letterOf[t] != runsOnly[v]))
                continue;
            const Fit fit = bestFit(variants[v], m_prepared[t].second);
            const double penalty = (trimmedVariant[v] ? trimmedPenalty : 0) + letterLoss[std::size_t(m_letterOf[t])]
                                   + slantLoss(variantSlant[v], m_slant[t]);
            most = std::max(most, 1 - fit.distance / halfDiagonal
                                      - headingWeight * headingDistance(variantPolar[v], m_polar[t], fit.angle) - penalty);
        }
        return most;
    };
    // A letter drawn one of its ways may yet come nearer a shape of another
    // (otherWayLetters): its corners pair off with one of its letter's
    // other shapes that reaches its own needed score.
    const auto pairsOffOtherWay = [&] {
        const std::string_view letters(otherWayLetters);
        if (recognition.letter.size() != 1 || letters.find(recognition.letter.at(0).toLatin1()) == letters.npos)
            return false;
        if (recognition.letter == QLatin1Char(otherWayTurnBackLetter)
            && std::count_if(strokeCorners.begin(), strokeCorners.end(),
                             [](const Corner &corner) { return corner.degrees >= reversalDegrees; })
                   < otherWayTurnBacks)
            return false;
        for (std::size_t t = 0; t < m_prepared.size(); ++t) {
            if (int(t) != matched && m_letterOf[t] == order.front() && pairsOff(t) && scoreWith(t) >= m_needed[t])
                return true;
        }
        return false;
    };
    if (recognition.isConfident && recognition.needed > structureNeeded
        && recognition.score < recognition.needed + structureLead
        && !pairsOff(std::size_t(matched))
        && !(opensOneWay(recognition.letter)
             && (recognition.letter.at(0).toLatin1() == sideOpening || drawn.level <= barLevel)
             && armsPass(arms(points, slantOf(points)), strokeCorners.size(), m_shapeArms[std::size_t(matched)],
                         m_shapeCorners[std::size_t(matched)].size()))
        && !pairsOffOtherWay())
        recognition.isConfident = false;
    if (recognition.isConfident && recognition.margin < pairMargin(recognition.letter, recognition.second))
        recognition.isConfident = false;
    // K's arms with no level arm are no sure F.
    if (recognition.isConfident && recognition.letter == QLatin1Char(downOpening) && slopedArms(opening, level))
        recognition.isConfident = false;
    // A round E's middle bar turning in is no sure C.
    if (recognition.isConfident && recognition.letter == QLatin1Char(notchedLetter) && middleNotch(points) > notchDepth)
        recognition.isConfident = false;
    // A nearly closed C's arc or G's bar is no sure O (the arc is fitted only
    // for a gap a nearly closed C leaves).
    if (recognition.isConfident && recognition.letter == QLatin1Char(closedLetter)
        && (barTurnsIn(strokeCorners, endReach)
            || (gap > nearlyClosedGap && gap <= openGap && ellipseSweep(points) < closedArc)))
        recognition.isConfident = false;
    if (recognition.isConfident && scribbleLike(points, recognition))
        recognition.isConfident = false;
    return recognition;
}

double Recognizer::turns(const Stroke &points)
{
    // Over 32 points, so a shaking hand's jitter does not add up to turns.
    const Stroke r = resample(points, 32);
    double turned = 0;
    for (qsizetype i = 2; i < r.size(); ++i) {
        const QPointF a = r[i - 1] - r[i - 2];
        const QPointF b = r[i] - r[i - 1];
        if ((a.x() == 0 && a.y() == 0) || (b.x() == 0 && b.y() == 0))
            continue;
        turned += std::abs(std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y()));
    }
    return turned / (2 * std::numbers::pi);
}

int Recognizer::corners(const Stroke &points)
{
    return int(cornerList(points).size());
}

std::vector<Recognizer::Corner> Recognizer::cornerList(const Stroke &input)
{
    return input.isEmpty() ? std::vector<Corner>{} : cornerList(input, cornerLean * slantOf(input));
}

namespace {

// The stroke as its corners are looked for: sheared by `lean` (x grows by
// lean × y), points closer than cornerStep to the last one kept left out
// (where the pen slows or rests its shaking would take many of the points
// and turn every which way between them), resampled to cornerPoints.
constexpr int cornerPoints = 48;
constexpr int cornerSpan = 3;

Stroke cornerPath(const Stroke &input, double lean)
{
    const Stroke straight = sheared(input, lean);
    Stroke kept{straight.first()};
    for (qsizetype i = 1; i + 1 < straight.size(); ++i) {
        if (distance(straight[i], kept.last()) >= Recognizer::cornerStep)
            kept.append(straight[i]);
    }
    if (straight.size() > 1)
        kept.append(straight.last());
    return Recognizer::resample(kept, cornerPoints);
}

// The angle between two directions, 0 to 180 degrees.
double degreesBetween(const QPointF &a, const QPointF &b)
{
    return std::abs(std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y())) * 180 / std::numbers::pi;
}

// How many degrees the path turns at point i, from the direction cornerSpan
// points before it to the one cornerSpan points after; nothing where it
// does not move.
std::optional<double> turnAt(const Stroke &r, qsizetype i)
{
    const QPointF a = r[i] - r[i - cornerSpan];
    const QPointF b = r[i + cornerSpan] - r[i];
    if ((a.x() == 0 && a.y() == 0) || (b.x() == 0 && b.y() == 0))
        return std::nullopt;
    return degreesBetween(a, b);
}

// How many degrees the path turns at each point (as turnAt), −1 where it
// is not looked at or does not move.
using Turns = std::array<double, cornerPoints>;

// Adds the rounded corners (Recognizer::roundedFloor) of the path `r` to
// its sharp ones, in order along it.
void addRounded(const Stroke &r, const Turns &turns, double lean, std::vector<Recognizer::Corner> &corners)
{
    constexpr int span = Recognizer::roundedSpan;
    constexpr int outer = Recognizer::roundedOuter;
    bool added = false;
    for (qsizetype i = span; i + span < r.size(); ++i) {
        const auto k = std::size_t(i);
        const double degrees = turns[k];
        const double at = double(i) / (cornerPoints - 1);
        if (degrees < Recognizer::roundedFloor || degrees > Recognizer::cornerDegrees || degrees < turns[k - 1]
            || degrees < turns[k + 1] || at < Recognizer::hookFraction || at > 1 - Recognizer::hookFraction)
            continue;
        // Beside a sharp corner the turn is that corner's.
        bool nearSharp = false;
        for (qsizetype j = i - cornerSpan; j <= i + cornerSpan; ++j)
            nearSharp = nearSharp || turns[std::size_t(j)] > Recognizer::cornerDegrees;
        // Straight runs on either side (a curve turns there as much), or a
        // sharp corner where one ends.
        const auto straight = [&turns](std::size_t j) {
            return turns[j] < Recognizer::straightArm || turns[j] > Recognizer::cornerDegrees;
        };
        if (nearSharp || !straight(k - span) || !straight(k + span))
            continue;
        const QPointF before = r[i] - r[i - span], after = r[i + span] - r[i];
        if ((before.x() == 0 && before.y() == 0) || (after.x() == 0 && after.y() == 0))
            continue;
        const double wide = degreesBetween(before, after);
        const double wider = degreesBetween(r[i] - r[std::max<qsizetype>(0, i - outer)],
                                            r[std::min<qsizetype>(r.size() - 1, i + outer)] - r[i]);
        if (wide > Recognizer::cornerDegrees && degrees >= Recognizer::roundedShare * wide && wider <= Recognizer::roundedGrowth * wide) {
            corners.push_back({at, wide, QPointF(r[i].x() - lean * r[i].y(), r[i].y())});
            added = true;
        }
    }
    if (added)
        std::sort(corners.begin(), corners.end(), [](const Recognizer::Corner &a, const Recognizer::Corner &b) { return a.at < b.at; });
}

} // namespace

std::vector<Recognizer::Corner> Recognizer::cornerList(const Stroke &input, double lean, Rounded rounded, double over)
{
    constexpr int count = cornerPoints;
    if (input.isEmpty())
        return {};
    // The corners keep their place on the stroke as drawn.
    const Stroke r = cornerPath(input, lean);
    std::vector<Corner> corners;
    Turns pointTurns;
    pointTurns.fill(-1);
    bool inCorner = false;
    for (qsizetype i = cornerSpan; i + cornerSpan < r.size(); ++i) {
        const std::optional<double> turned = turnAt(r, i);
        if (!turned)
            continue;
        const double degrees = *turned;
        pointTurns[std::size_t(i)] = degrees;
        const double at = double(i) / (count - 1);
        const bool turning = degrees > over && at >= hookFraction && at <= 1 - hookFraction;
        if (turning) {
            const Corner here{at, degrees, QPointF(r[i].x() - lean * r[i].y(), r[i].y())};
            if (!inCorner)
                corners.push_back(here);
            else if (degrees > corners.back().degrees)
                corners.back() = here;
        }
        inCorner = turning;
    }
    if (rounded == Rounded::found)
        addRounded(r, pointTurns, lean, corners);
    return corners;
}

std::optional<double> Recognizer::openingDegrees(const Stroke &points, const std::vector<Corner> &corners)
{
    if (corners.size() != 1 || points.size() < 2)
        return std::nullopt;
    const QPointF corner = corners.front().point;
    QPointF sum;
    for (const QPointF &end : {points.first(), points.last()}) {
        const QPointF arm = end - corner;
        const double length = std::hypot(arm.x(), arm.y());
        if (length <= 0)
            return std::nullopt;
        sum += arm / length;
    }
    if (sum.x() == 0 && sum.y() == 0)
        return std::nullopt;
    return std::atan2(-sum.y(), sum.x()) * 180 / std::numbers::pi;
}

std::optional<double> Recognizer::chordLean(const Stroke &points)
{
    if (points.size() < 2)
        return std::nullopt;
    const bool startsHigher = points.first().y() < points.last().y();
    const QPointF top = startsHigher ? points.first() : points.last();
    const QPointF bottom = startsHigher ? points.last() : points.first();
    if (bottom.y() <= top.y())
        return std::nullopt;
    const double lean = (top.x() - bottom.x()) / (bottom.y() - top.y());
    if (lean < -chordBack || lean > chordSlant)
        return std::nullopt;
    return lean;
}

std::optional<double> Recognizer::runsLean(const Stroke &points, const std::vector<Corner> &corners, const Arms &arms,
                                           char letter)
{
    if (points.size() < 2)
        return std::nullopt;
    const QPointF start = points.first(), end = points.last();
    // A run's direction in degrees above the horizontal, to the right within
    // `within` of level, or nothing.
    const auto levelRight = [](const QPointF &run, double within) -> std::optional<double> {
        const double degrees = std::atan2(-run.y(), run.x()) * 180 / std::numbers::pi;
        return std::abs(degrees) <= within ? std::optional<double>(degrees) : std::nullopt;
    };
    double lean = 0;
    if (letter == stemLetter) {
        const QPointF corner = arms.point;
        if (corners.size() > 1 || arms.stray > leanArmsStray || corner.y() <= start.y() || !levelRight(end - corner, barLevel))
            return std::nullopt;
        lean = (start.x() - corner.x()) / (corner.y() - start.y());
    } else if (letter == barsLetter) {
        if (corners.size() != 2)
            return std::nullopt;
        const QPointF first = corners[0].point, second = corners[1].point;
        const QPointF middle = second - first;
        const std::optional<double> top = levelRight(first - start, barsDegrees), bottom = levelRight(end - second, barsDegrees);
        if (!top || !bottom || std::abs(*top - *bottom) > barsDegrees || middle.x() >= 0 || middle.y() <= 0
            || second.y() <= start.y() || end.y() <= first.y())
            return std::nullopt;
        lean = ((start.x() - second.x()) / (second.y() - start.y()) + (first.x() - end.x()) / (end.y() - first.y())) / 2;
    } else {
        return std::nullopt;
    }
    if (lean < runsLeanLow || lean > runsLeanHigh)
        return std::nullopt;
    return lean;
}

bool Recognizer::meetsHalfWay(const Stroke &points, const QPointF &corner)
{
    if (points.size() < 2)
        return false;
    const double top = std::min(points.first().y(), points.last().y());
    const double bottom = std::max(points.first().y(), points.last().y());
    if (bottom <= top)
        return false;
    const double down = (corner.y() - top) / (bottom - top);
    return down >= armsMeet && down <= 1 - armsMeet;
}

double Recognizer::endGap(const Stroke &points)
{
    if (points.size() < 2)
        return 0;
    const double size = boxSize(points);
    return size > 0 ? distance(points.first(), points.last()) / size : 0;
}

double Recognizer::barTurnIn(const Stroke &points, const Corner &corner)
{
    if (points.size() < 2)
        return 0;
    const QRectF bounds = box(points);
    if (bounds.height() <= 0)
        return 0;
    const Stroke r = resample(points, comparedPoints);
    // The point of the run nearest the corner, from a little before its place on.
    qsizetype from = std::max<qsizetype>(0, qsizetype((corner.at - 0.1) * double(r.size() - 1)));
    qsizetype at = from;
    for (qsizetype i = from; i < r.size(); ++i) {
        if (distance(r[i], corner.point) < distance(r[at], corner.point))
            at = i;
    }
    double length = 0;
    for (qsizetype i = at + 1; i < r.size(); ++i)
        length += distance(r[i], r[i - 1]);
    if (length <= 0)
        return 0;
    // Half way along what follows the corner: the run's direction.
    qsizetype half = at;
    for (double run = 0; half + 1 < r.size() && run < length / 2; ++half)
        run += distance(r[half + 1], r[half]);
    const QPointF run = r[half] - r[at];
    const double runLength = std::hypot(run.x(), run.y());
    if (runLength <= 0)
        return 0;
    const auto across = [&](const QPointF &p) {
        const QPointF d = p - r[at];
        return (run.x() * d.y() - run.y() * d.x()) / runLength;
    };
    const double start = across(r.first());
    return (start < 0 ? -1 : 1) * across(r.last()) / bounds.height();
}

double Recognizer::sweep(const Stroke &points)
{
    if (points.size() < 2)
        return 0;
    const QPointF centre = box(points).center();
    // Over the stroke resampled, so a slow stretch or a rest does not weigh in.
    const Stroke r = resample(points, comparedPoints);
    double swept = 0;
    double previous = std::atan2(r[0].y() - centre.y(), r[0].x() - centre.x());
    for (qsizetype i = 1; i < r.size(); ++i) {
        const double angle = std::atan2(r[i].y() - centre.y(), r[i].x() - centre.x());
        swept += std::remainder(angle - previous, 2 * std::numbers::pi);
        previous = angle;
    }
    return std::abs(swept) / (2 * std::numbers::pi);
}

double Recognizer::endToCentre(const Stroke &points)
{
    const QRectF bounds = box(points);
    const double size = std::max(bounds.width(), bounds.height());
    if (points.size() < 2 || size <= 0)
        return 0.5;
    const QPointF centre = bounds.center();
    return std::min(distance(points.first(), centre), distance(points.last(), centre)) / size;
}

double Recognizer::ellipseSweep(const Stroke &points)
{
    if (points.size() < 2)
        return 0;
    // About the points' mean, in units of the farthest point from it, the
    // conic a x² + b xy + c y² + d x + e y = 1 nearest the points (the
    // least squares' normal equations, solved by elimination).
    const Stroke r = resample(points, comparedPoints);
    const QPointF mean = centroid(r);
    double size = 0;
    for (const QPointF &point : r)
        size = std::max(size, distance(point, mean));
    if (size <= 0)
        return 0;
    std::array<std::array<double, 6>, 5> m{};
    for (const QPointF &point : r) {
        const double x = (point.x() - mean.x()) / size, y = (point.y() - mean.y()) / size;
        const std::array<double, 5> term{x * x, x * y, y * y, x, y};
        for (std::size_t i = 0; i < 5; ++i) {
            for (std::size_t j = 0; j < 5; ++j)
                m[i][j] += term[i] * term[j];
            m[i][5] += term[i];
        }
    }
    for (std::size_t column = 0; column < 5; ++column) {
        std::size_t pivot = column;
        for (std::size_t i = column + 1; i < 5; ++i) {
            if (std::abs(m[i][column]) > std::abs(m[pivot][column]))
                pivot = i;
        }
        if (std::abs(m[pivot][column]) < 1e-12)
            return 0;
        std::swap(m[column], m[pivot]);
        for (std::size_t i = 0; i < 5; ++i) {
            if (i == column)
                continue;
            const double factor = m[i][column] / m[column][column];
            for (std::size_t j = column; j < 6; ++j)
                m[i][j] -= factor * m[column][j];
        }
    }
    const double a = m[0][5] / m[0][0], b = m[1][5] / m[1][1], c = m[2][5] / m[2][2];
    const double d = m[3][5] / m[3][3], e = m[4][5] / m[4][4];
    const double det = 4 * a * c - b * b;
    if (det <= 0 || a <= 0)
        return 0;
    // Its centre, and the shape made round: the quadratic form
    // [a, b/2; b/2, c] = L Lᵀ, a point p seen as Lᵀ (p − centre).
    const double cx = (b * e - 2 * c * d) / det, cy = (b * d - 2 * a * e) / det;
    const double l11 = std::sqrt(a), l21 = b / 2 / l11, l22 = std::sqrt(c - l21 * l21);
    double swept = 0;
    double previous = 0;
    for (qsizetype i = 0; i < r.size(); ++i) {
        const double x = (r[i].x() - mean.x()) / size - cx, y = (r[i].y() - mean.y()) / size - cy;
        const double angle = std::atan2(l22 * y, l11 * x + l21 * y);
        if (i > 0)
            swept += std::remainder(angle - previous, 2 * std::numbers::pi);
        previous = angle;
    }
    return std::abs(swept) / (2 * std::numbers::pi);
}

double Recognizer::gapLoss(const QString &letter, double gap, double sweep, double endReach)
{
    if (letter.size() != 1 || letter.at(0).toLatin1() != closedLetter)
        return 0;
    const double inner = endReach < innerEnd ? openingPenalty : 0;
    if (gap <= openGap)
        return inner;
    return inner + gapPenalty + (sweep < closedSweep ? openingPenalty : 0);
}

bool Recognizer::barTurnsIn(const std::vector<Corner> &corners, double endReach)
{
    return endReach < barReach && std::any_of(corners.begin(), corners.end(), [](const Corner &corner) {
               return corner.at >= 1 - barShare && corner.degrees >= barTurn;
           });
}

double Recognizer::straightRun(const Stroke &points)
{
    if (points.size() < 2)
        return 0;
    const Stroke r = cornerPath(points, 0);
    int longest = 0, run = 0;
    for (qsizetype i = cornerSpan; i + cornerSpan < r.size(); ++i) {
        const std::optional<double> turned = turnAt(r, i);
        run = turned && *turned < straightDegrees ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return double(longest) / (cornerPoints - 1);
}

double Recognizer::roundLoss(const QString &letter, double run)
{
    return letter.size() == 1 && letter.at(0).toLatin1() == closedLetter && run >= straightShare ? openingPenalty : 0;
}

double Recognizer::middleDrop(const Stroke &points)
{
    const double height = box(points).height();
    if (points.size() < 2 || height <= 0)
        return 0;
    // Over the stroke resampled, so a slow stretch or a rest does not weigh in.
    const Stroke r = resample(points, comparedPoints);
    const auto top = [&r](double from, double to) {
        double y = std::numeric_limits<double>::infinity();
        for (auto i = qsizetype(std::ceil(from * (comparedPoints - 1))); i <= qsizetype(to * (comparedPoints - 1)); ++i)
            y = std::min(y, r[i].y());
        return y;
    };
    return (top(0.35, 0.65) - (top(0, 0.15) + top(0.85, 1)) / 2) / height;
}

double Recognizer::dipLoss(const QString &letter, double drop)
{
    return letter.size() == 1 && letter.at(0).toLatin1() == dippedLetter && drop < middleDip ? dipPenalty : 0;
}

double Recognizer::middleNotch(const Stroke &points)
{
    const double size = boxSize(points);
    if (points.size() < 3 || size <= 0)
        return 0;
    // Over the stroke resampled, so a slow stretch or a rest does not weigh in.
    const Stroke r = resample(points, comparedPoints);
    std::vector<QPointF> sorted(r.begin(), r.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const QPointF &a, const QPointF &b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
    const auto cross = [](const QPointF &o, const QPointF &a, const QPointF &b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    // The hull by the monotone chain: lower half, then upper.
    std::vector<QPointF> hull(2 * sorted.size());
    std::size_t k = 0;
    for (const QPointF &point : sorted) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], point) <= 0)
            --k;
        hull[k++] = point;
    }
    for (std::size_t i = sorted.size() - 1, lower = k + 1; i > 0; --i) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], sorted[i - 1]) <= 0)
            --k;
        hull[k++] = sorted[i - 1];
    }
    hull.resize(k - 1);
    double deepest = 0;
    const auto last = qsizetype((1 - notchFrom) * (comparedPoints - 1));
    for (auto i = qsizetype(std::ceil(notchFrom * (comparedPoints - 1))); i <= last; ++i) {
        double inside = std::numeric_limits<double>::infinity();
        for (std::size_t e = 0; e < hull.size(); ++e) {
            const QPointF &a = hull[e];
            const QPointF &b = hull[(e + 1) % hull.size()];
            const double edge = distance(a, b);
            if (edge > 0)
                inside = std::min(inside, std::abs(cross(a, b, r[i])) / edge);
        }
        if (std::isfinite(inside))
            deepest = std::max(deepest, inside);
    }
    return deepest / size;
}

double Recognizer::openingLoss(const QString &letter, std::optional<double> opening)
{
    if (!opening || letter.size() != 1)
        return 0;
    const char c = letter.at(0).toLatin1();
    if (c == sideOpening && *opening > upwardOver)
        return openingPenalty;
    if (c == upOpening && *opening < sidewaysUnder)
        return openingPenalty;
    if (c == downOpening && *opening > downwardUnder)
        return openingPenalty;
    return 0;
}

bool Recognizer::cornersPairOff(const std::vector<Corner> &stroke, const std::vector<Corner> &shape)
{
    if (stroke.size() != shape.size())
        return false;
    // Each stroke corner takes the nearest shape corner not yet taken.
    std::vector<bool> taken(shape.size(), false);
    for (const Corner &corner : stroke) {
        std::size_t nearest = shape.size();
        for (std::size_t j = 0; j < shape.size(); ++j) {
            if (!taken[j] && std::abs(corner.at - shape[j].at) <= structureSpread
                && (nearest == shape.size() || std::abs(corner.at - shape[j].at) < std::abs(corner.at - shape[nearest].at)))
                nearest = j;
        }
        if (nearest == shape.size() || std::abs(corner.degrees - shape[nearest].degrees) > structureDegrees)
            return false;
        taken[nearest] = true;
    }
    return true;
}

std::vector<Recognizer::Corner> Recognizer::shallowTurns(const Stroke &points)
{
    if (points.isEmpty())
        return {};
    std::vector<Corner> turns = cornerList(points, cornerLean * slantOf(points), Rounded::ignored, shallowDegrees);
    std::erase_if(turns, [](const Corner &turn) { return turn.degrees > cornerDegrees; });
    return turns;
}

bool Recognizer::cornersPairOff(const std::vector<Corner> &stroke, const std::vector<Corner> &strokeShallow,
                                const std::vector<Corner> &shape, const std::vector<Corner> &shapeShallow)
{
    // Each of the stroke's corners, then each of the shape's left, takes the
    // nearest corner or shallow turn of the other not yet taken
    // (structureSpread, structureDegrees); only a corner under shallowUnder
    // takes a shallow turn.
    std::vector<bool> shapeTaken(shape.size(), false), shapeShallowTaken(shapeShallow.size(), false);
    std::vector<bool> strokeTaken(stroke.size(), false), strokeShallowTaken(strokeShallow.size(), false);
    const auto take = [](const Corner &corner, const std::vector<Corner> &sharp, std::vector<bool> &sharpTaken,
                         const std::vector<Corner> &shallow, std::vector<bool> &shallowTaken) {
        double nearest = structureSpread;
        std::vector<bool> *list = nullptr;
        std::size_t index = 0;
        const auto consider = [&](const std::vector<Corner> &turns, std::vector<bool> &taken, bool isShallow) {
            for (std::size_t j = 0; j < turns.size(); ++j) {
                const double apart = std::abs(corner.at - turns[j].at);
                if (taken[j] || apart > nearest || std::abs(corner.degrees - turns[j].degrees) > structureDegrees
                    || (isShallow && corner.degrees >= shallowUnder))
                    continue;
                nearest = apart;
                list = &taken;
                index = j;
            }
        };
        consider(sharp, sharpTaken, false);
        consider(shallow, shallowTaken, true);
        if (!list)
            return false;
        (*list)[index] = true;
        return true;
    };
    for (std::size_t i = 0; i < stroke.size(); ++i) {
        if (!take(stroke[i], shape, shapeTaken, shapeShallow, shapeShallowTaken))
            return false;
        strokeTaken[i] = true;
    }
    for (std::size_t j = 0; j < shape.size(); ++j) {
        if (!shapeTaken[j] && !take(shape[j], stroke, strokeTaken, strokeShallow, strokeShallowTaken))
            return false;
    }
    return true;
}

bool Recognizer::reversalPairsOff(const std::vector<Corner> &stroke, const std::vector<Corner> &strokeShallow,
                                  const std::vector<Corner> &shape, const std::vector<Corner> &shapeShallow)
{
    const auto reversal = [](const Corner &corner) { return corner.degrees >= reversalDegrees; };
    const auto shapeReversal = std::find_if(shape.begin(), shape.end(), reversal);
    const auto strokeReversal = std::find_if(stroke.begin(), stroke.end(), reversal);
    if (shapeReversal == shape.end() || shapeReversal + 1 == shape.end() || strokeReversal == stroke.end())
        return false;
    const double from = strokeReversal->at;
    const double until = (shapeReversal + 1)->at + structureSpread;
    const auto between = [from, until](const Corner &corner) { return corner.at > from && corner.at <= until; };
    std::vector<Corner> shapeLeft = shape;
    shapeLeft.erase(shapeLeft.begin() + (shapeReversal - shape.begin()) + 1);
    std::vector<Corner> strokeLeft = stroke, strokeShallowLeft = strokeShallow;
    std::erase_if(strokeLeft, between);
    std::erase_if(strokeShallowLeft, between);
    return cornersPairOff(strokeLeft, strokeShallowLeft, shapeLeft, shapeShallow);
}

bool Recognizer::hookTurnsUp(const Stroke &points, const std::vector<Corner> &stroke, const std::vector<Corner> &shape,
                             bool rounded)
{
    if ((stroke.empty() && !rounded) || shape.size() > 1 || points.isEmpty())
        return false;
    const std::vector<Corner> before(stroke.begin(), stroke.end() - (stroke.empty() ? 0 : 1));
    if ((!stroke.empty() && (stroke.back().degrees >= hookCorner || stroke.back().at < hookAfter))
        || !cornersPairOff(before, shape))
        return false;
    // On the path the corners were found on: the stem from the corner
    // before it (or the start) down to the hook's corner (or, with no
    // corner, its lowest point), the tail after.
    const double slant = slantOf(points);
    const double lean = cornerLean * slant;
    const Stroke r = cornerPath(points, lean);
    const qsizetype last = r.size() - 1;
    const auto c = stroke.empty() ? qsizetype(std::max_element(r.begin(), r.end(),
                                                               [](const QPointF &p, const QPointF &q) { return p.y() < q.y(); })
                                              - r.begin())
                                  : qsizetype(std::lround(stroke.back().at * double(last)));
    if (last <= 0 || (stroke.empty() && double(c) < hookAfter * double(last)))
        return false;
    const qsizetype a = (before.empty() ? 0 : qsizetype(std::lround(before.back().at * double(last)))) + cornerSpan;
    if (c - a < 2 * cornerSpan || c + cornerSpan > last)
        return false;
    const QPointF stem = r[a + qsizetype(stemUpper * double(c - a))] - r[a];
    // The rest of the slant taken out too, the stem's upper part runs down
    // within stemTilt of upright; the tail turns back past hookTurn.
    const double across = stem.x() + (slant - lean) * stem.y();
    if (stem.y() <= 0 || std::atan2(std::abs(across), stem.y()) * 180 / std::numbers::pi > stemTilt
        || degreesBetween(stem, r[last] - r[c]) < (stroke.empty() ? roundHookTurn : hookTurn))
        return false;
    const QRectF bounds = box(r);
    if (bounds.height() <= 0)
        return false;
    const double drop = (r[c].y() - r[a].y()) / bounds.height();
    const double rise = (r[c].y() - r[last].y()) / bounds.height();
    double stemPath = 0, tailPath = 0;
    for (qsizetype i = a + 1; i <= last; ++i)
        (i <= c ? stemPath : tailPath) += distance(r[i - 1], r[i]);
    return drop >= stemDrop && rise >= hookRise.first && rise <= hookRise.second && tailPath <= hookTail * stemPath;
}

bool Recognizer::inOrderPairOff(const std::vector<Corner> &stroke, const std::vector<Corner> &strokeShallow,
                                const std::vector<Corner> &shape)
{
    if (shape.size() != 3 || shape[1].degrees < reversalDegrees)
        return false;
    std::vector<Corner> turns = stroke;
    for (const Corner &turn : strokeShallow) {
        if (std::none_of(stroke.begin(), stroke.end(),
                         [&turn](const Corner &corner) { return std::abs(corner.at - turn.at) <= structureSpread / 2; }))
            turns.push_back(turn);
    }
    if (turns.size() != shape.size())
        return false;
    std::sort(turns.begin(), turns.end(), [](const Corner &a, const Corner &b) { return a.at < b.at; });
    if (turns[1].degrees < reversalDegrees)
        return false;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        if (std::abs(turns[i].at - shape[i].at) > inOrderSpread || std::abs(turns[i].degrees - shape[i].degrees) > structureDegrees)
            return false;
    }
    return true;
}

bool Recognizer::narrowedPairOff(const Stroke &points, const std::vector<Corner> &strokeCorners,
                                 const std::vector<Corner> &strokeShallow, const Stroke &shape, double narrowest)
{
    const QRectF drawn = box(sheared(points, slantOf(points)));
    const QRectF shaped = box(shape);
    if (drawn.height() <= 0 || shaped.width() <= 0 || shaped.height() <= 0)
        return false;
    const double aspect = drawn.width() / drawn.height();
    if (aspect >= narrowest)
        return false;
    const double squeeze = aspect / (shaped.width() / shaped.height());
    Stroke narrowed = shape;
    for (QPointF &point : narrowed)
        point.setX(point.x() * squeeze);
    const std::vector<Corner> narrowedCorners = cornerList(narrowed, cornerLean * slantOf(narrowed), Rounded::ignored);
    return cornersPairOff(strokeCorners, narrowedCorners)
           || cornersPairOff(strokeCorners, strokeShallow, narrowedCorners, shallowTurns(narrowed));
}

bool Recognizer::closesOnStem(const Stroke &points, const std::vector<Corner> &corners)
{
    const Stroke straight = sheared(resample(points, cornerPoints), slantOf(points));
    const QRectF bounds = box(straight);
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return false;
    const auto down = [&bounds](const QPointF &p) { return (p.y() - bounds.top()) / bounds.height(); };
    qsizetype foot = -1;
    for (qsizetype i = 0; i < straight.size(); ++i) {
        if (down(straight[i]) >= 1 - stemEnds)
            foot = i;
    }
    if (foot < 0)
        return false;
    qsizetype top = foot;
    while (top < straight.size() && down(straight[top]) > stemEnds)
        ++top;
    if (top >= straight.size())
        return false;
    const QPointF stem = straight[top] - straight[foot];
    const double length = std::hypot(stem.x(), stem.y());
    if (length <= 0)
        return false;
    for (qsizetype i = foot; i <= top; ++i) {
        const QPointF off = straight[i] - straight[foot];
        if (std::abs(off.x() * stem.y() - off.y() * stem.x()) / length > stemStray * bounds.height())
            return false;
    }
    for (qsizetype i = top; i < straight.size(); ++i) {
        if (down(straight[i]) > bowlFloor)
            return false;
    }
    const QPointF end = straight.last();
    if (down(end) < bowlEndHigh || down(end) > bowlEndLow
        || std::abs(end.x() - straight[top].x()) > bowlEndReach * bounds.width())
        return false;
    // Before the stem's top only the foot's reversal; after it the corner
    // into the bowl, then the bowl's own bends.
    const double topAt = double(top) / double(straight.size() - 1);
    int bowlCorners = 0;
    for (const Corner &corner : corners) {
        if (corner.at < topAt) {
            if (corner.degrees < reversalDegrees)
                return false;
        } else if (bowlCorners++ > 0 && corner.degrees >= bowlBend) {
            return false;
        }
    }
    return bowlCorners <= bowlMostCorners;
}

bool Recognizer::standsOnFoot(const Stroke &points, const std::vector<Corner> &corners)
{
    if (corners.size() != 1)
        return false;
    const Arms two = arms(points, slantOf(points));
    const QRectF bounds = box(points);
    if (bounds.height() <= 0 || two.stray > footStray || two.at < footShare || two.at > 1 - footShare
        || two.degrees < footDegrees.first || two.degrees > footDegrees.second || two.level < footLevel)
        return false;
    const auto down = [&bounds](const QPointF &p) { return (p.y() - bounds.top()) / bounds.height(); };
    return down(two.point) >= 1 - footEnds && down(points.first()) <= footEnds && down(points.last()) <= footEnds;
}

bool Recognizer::barPairsOff(const Stroke &points, const std::vector<Corner> &stroke, const std::vector<Corner> &shape)
{
    if (stroke.size() != 2 || shape.size() < 2 || shape[1].degrees < reversalDegrees)
        return false;
    for (std::size_t i = 0; i < stroke.size(); ++i) {
        const double late = stroke[i].at - shape[i].at;
        if (late < -structureSpread || late > barLate || std::abs(stroke[i].degrees - shape[i].degrees) > structureDegrees)
            return false;
    }
    return barTurnIn(points, stroke[1]) >= barTurnsInto;
}

Recognizer::Arms Recognizer::arms(const Stroke &input, double lean)
{
    constexpr int count = 48;
    if (input.size() < 2)
        return {};
    const Stroke straight = sheared(input, lean);
    const Stroke r = resample(straight, count);
    const int first = int(std::lround(hookFraction * (count - 1)));
    const int last = count - 1 - first;
    // The farthest point from the line between points `from` and `to`, and
    // how far it lies off it.
    const auto farthest = [&r](int from, int to) {
        const QPointF chord = r[to] - r[from];
        const double length = std::hypot(chord.x(), chord.y());
        std::pair<int, double> most{from, 0.0};
        for (int i = from + 1; i < to; ++i) {
            const QPointF d = r[i] - r[from];
            const double off = length > 0 ? std::abs(chord.x() * d.y() - chord.y() * d.x()) / length : std::hypot(d.x(), d.y());
            if (off > most.second)
                most = {i, off};
        }
        return most;
    };
    const int split = farthest(first, last).first;
    if (split == first)
        return {};
    const QPointF a = r[split] - r[first];
    const QPointF b = r[last] - r[split];
    const double longer = std::max(std::hypot(a.x(), a.y()), std::hypot(b.x(), b.y()));
    const auto fromLevel = [](const QPointF &d) {
        const double degrees = std::abs(std::atan2(d.y(), d.x())) * 180 / std::numbers::pi;
        return std::min(degrees, 180 - degrees);
    };
    Arms result;
    result.at = double(split) / (count - 1);
    result.degrees = degreesBetween(a, b);
    result.stray = std::max(farthest(first, split).second, farthest(split, last).second) / longer;
    result.level = std::min(fromLevel(a), fromLevel(b));
    result.point = QPointF(r[split].x() - lean * r[split].y(), r[split].y());
    return result;
}

bool Recognizer::armsPass(const Arms &stroke, std::size_t strokeCorners, const Arms &shape, std::size_t shapeCorners)
{
    return shapeCorners == 1 && shape.stray <= straightShape && strokeCorners <= shapeCorners && stroke.stray <= armStray
           && std::abs(stroke.degrees - shape.degrees) <= structureDegrees && stroke.at >= armShare && stroke.at <= 1 - armShare;
}

double Recognizer::levelLoss(const QString &letter, double level)
{
    return letter.size() == 1 && letter.at(0).toLatin1() == sideOpening && level < levelDegrees ? openingPenalty : 0;
}

bool Recognizer::slopedArms(std::optional<double> opening, double level)
{
    // Past downwardUnder openingLoss lowers F's scores already.
    return opening && *opening > slopedDownwardUnder && *opening <= downwardUnder && level > slopedBar;
}

double Recognizer::pairMargin(const QString &a, const QString &b)
{
    if (a.size() != 1 || b.size() != 1)
        return minMargin;
    const char x = a.at(0).toLatin1();
    const char y = b.at(0).toLatin1();
    for (const ConfusablePair &pair : confusablePairs) {
        if ((pair.first == x && pair.second == y) || (pair.first == y && pair.second == x))
            return pair.margin;
    }
    return minMargin;
}

Recognizer::Radii Recognizer::radii(const Stroke &normalised)
{
    Radii result{};
    for (qsizetype i = 0; i < std::min<qsizetype>(normalised.size(), comparedPoints); ++i)
        result[std::size_t(i)] = std::hypot(normalised[i].x(), normalised[i].y());
    return result;
}

Recognizer::Polar Recognizer::polar(const Stroke &normalised)
{
    Polar result;
    const qsizetype n = std::min<qsizetype>(normalised.size(), comparedPoints);
    for (qsizetype i = 0; i < n; ++i) {
        const auto k = std::size_t(i);
        const double r = std::hypot(normalised[i].x(), normalised[i].y());
        result.r[k] = r;
        result.x[k] = normalised[i].x();
        result.y[k] = normalised[i].y();
        if (i + headingSpan < n) {
            const QPointF run = normalised[i + headingSpan] - normalised[i];
            const double length = std::hypot(run.x(), run.y());
            if (length > 0) {
                result.hx[k] = run.x() / length;
                result.hy[k] = run.y() / length;
            }
        }
    }
    return result;
}

double Recognizer::turnedBound(const Polar &a, const Polar &b, double size, double limit, double radial)
{
    constexpr std::size_t n = comparedPoints;
    // Two points at radii ra and rb whose directions differ by d come no
    // closer than |ra − rb| when a turn within the range can line them up,
    // and otherwise than the law of cosines at the range's nearer end:
    // ra² + rb² − 2 ra rb cos(d − range), where ra rb cos d is the points'
    // dot product and ra rb |sin d| their cross product's size. The sum
    // starts from every point's |ra − rb| and adds what each point lies
    // further, so it shows a pairing out after fewer points.
    static const double cosRange = std::cos(angleRange);
    static const double sinRange = std::sin(angleRange);
    // A hair of slack so rounding never drops a pairing the search would keep.
    const double stop = (limit + 1e-9) * size;
    double sum = radial;
    if (sum >= stop)
        return limit + 1;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight points between looks at the limit. A point at the centre has a
    // dot product of 0 and counts as lined up.
    const __m128d zero = _mm_setzero_pd();
    const __m128d cr = _mm_set1_pd(cosRange);
    const __m128d twoCos = _mm_set1_pd(2 * cosRange);
    const __m128d twoSin = _mm_set1_pd(2 * sinRange);
    for (; i + 8 <= n; i += 8) {
        __m128d block = zero;
        for (std::size_t k = i; k < i + 8; k += 2) {
            const __m128d ra = _mm_loadu_pd(&a.r[k]), rb = _mm_loadu_pd(&b.r[k]);
            const __m128d ax = _mm_loadu_pd(&a.x[k]), ay = _mm_loadu_pd(&a.y[k]);
            const __m128d bx = _mm_loadu_pd(&b.x[k]), by = _mm_loadu_pd(&b.y[k]);
            const __m128d dot = _mm_add_pd(_mm_mul_pd(ax, bx), _mm_mul_pd(ay, by));
            const __m128d cross = laneAbs(_mm_sub_pd(_mm_mul_pd(ax, by), _mm_mul_pd(ay, bx)));
            const __m128d near = _mm_add_pd(_mm_mul_pd(twoCos, dot), _mm_mul_pd(twoSin, cross));
            const __m128d apart = _mm_sqrt_pd(
                _mm_max_pd(zero, _mm_sub_pd(_mm_add_pd(_mm_mul_pd(ra, ra), _mm_mul_pd(rb, rb)), near)));
            const __m128d lined = _mm_cmpge_pd(dot, _mm_mul_pd(cr, _mm_mul_pd(ra, rb)));
            block = _mm_add_pd(block, _mm_andnot_pd(lined, _mm_max_pd(zero, _mm_sub_pd(apart, laneAbs(_mm_sub_pd(ra, rb))))));
        }
        sum += laneSum(block);
        if (sum >= stop)
            return limit + 1;
    }
#endif
    for (; i < n; ++i) {
        const std::size_t k = i;
        const double ra = a.r[k];
        const double rb = b.r[k];
        const double dot = a.x[k] * b.x[k] + a.y[k] * b.y[k];
        if (dot >= cosRange * (ra * rb))
            continue;
        const double cross = std::abs(a.x[k] * b.y[k] - a.y[k] * b.x[k]);
        const double near = 2 * cosRange * dot + 2 * sinRange * cross;
        sum += std::max(0.0, std::sqrt(std::max(0.0, ra * ra + rb * rb - near)) - std::abs(ra - rb));
        if (sum >= stop)
            return limit + 1;
    }
    return sum / size - 1e-9;
}

bool Recognizer::scribbleLike(const Stroke &points, const Recognition &recognition) const
{
    if (recognition.shape < 0)
        return false;
    const auto t = std::size_t(recognition.shape);
    const double lead = recognition.score - recognition.needed;
    const bool twoArms = m_shapeCorners[t].size() == 1 && m_shapeArms[t].stray <= straightShape && lead < bentArmsLead;
    const bool line = m_shapeCorners[t].empty() && m_shapeBow[t] <= straightShape;
    const bool hook = recognition.letter == QLatin1Char(hookLetter) && lead < straightHookLead;
    if (!twoArms && !line && !hook)
        return false;
    const double slant = slantOf(points);
    if (line && bow(points, slant) > bowedLine)
        return true;
    if (!twoArms && !hook)
        return false;
    const double stray = arms(points, slant).stray;
    return (twoArms && stray > bentArmsStray) || (hook && stray < straightHook);
}

double Recognizer::bow(const Stroke &points, double lean)
{
    constexpr int count = 48;
    if (points.size() < 2)
        return 0;
    const Stroke r = resample(sheared(points, lean), count);
    const int first = int(std::lround(hookFraction * (count - 1)));
    const int last = count - 1 - first;
    const QPointF chord = r[last] - r[first];
    const double length = std::hypot(chord.x(), chord.y());
    if (length <= 0)
        return 0;
    double most = 0;
    for (int i = first + 1; i < last; ++i) {
        const QPointF d = r[i] - r[first];
        most = std::max(most, std::abs(chord.x() * d.y() - chord.y() * d.x()) / length);
    }
    return most / length;
}

QSet<QString> Recognizer::letters() const
{
    QSet<QString> letters;
    for (const auto &entry : m_prepared)
        letters.insert(entry.first);
    return letters;
}

} // namespace tarnbolt::gestures
