/*
 * Paints nine coloured points that blend into one another and drift with the clock. A timer asks
 * for a repaint about 30 times a second; updatePaintNode() then computes a small picture on the
 * CPU and lets texture filtering stretch it over the item. Each frame is derived afresh from the
 * current time and the state of the page fade, so a late or skipped frame causes no drift.
 * setPage() changes only the middle point, fading it to the new page's accent.
 */
#include "tarnbolt/onboarding/MeshBackground.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QImage>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QTimeZone>

#include <cmath>

namespace tarnbolt {

namespace {

constexpr int kFrameMs = 33;
constexpr int kFadeMs = 800;
// The picture the mesh is computed in before it is scaled up.
constexpr int kColumns = 88;
// Each frame weighs nine points for 88 × 60 = 5280 pixels, so cost grows with the product. Both
// sizes must exceed 1, as picture() divides by size minus one.
constexpr int kRows = 60;

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Seconds since 1 January 2001 (00:00 UTC).
double referenceSeconds()
{
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    return double(QDateTime::currentMSecsSinceEpoch() - reference) / 1000.0;
}

// Runs from -1 to 1; factor 0.35 repeats about every 18 seconds. The time must stay a double until
// after the sine: at this many seconds a float would advance in steps of 64.
float wave(double t, double factor)
{
    return float(std::sin(t * factor));
}

} // namespace

MeshBackground::MeshBackground(QQuickItem *parent)
    : QQuickItem(parent)
    , m_from(accent(0))
    , m_to(accent(0))
{
    setFlag(ItemHasContents, true);
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, [this] { update(); });
    m_frames.start();
}

void MeshBackground::setPage(int page)
{
    if (page == m_page)
        return;
    // Read before m_to and the clock change, so a page turned in mid-fade starts from the colour
    // on show and does not jump.
    m_from = centreNow();
    m_to = accent(page);
    m_page = page;
    m_fade.start();
    emit pageChanged();
    update();
}

QColor MeshBackground::accent(int page)
{
    // C++ remainders keep the sign, so 4 is added: page -1 becomes 3, and page 5 becomes 1.
    switch (((page % 4) + 4) % 4) {
    case 0:
        return rgb(0.2, 0.15, 0.4);
    case 1:
        return rgb(0.06, 0.2, 0.34);
    case 2:
        return rgb(0.12, 0.24, 0.08);
    default:
        return rgb(0.32, 0.1, 0.09);
    }
}

QColor MeshBackground::centreNow() const
{
    if (!m_fade.isValid() || m_fade.elapsed() >= kFadeMs)
        return m_to;
    // Eases in and out: at 200 of 800 ms the linear 0.25 becomes 0.125.
    const double progress = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(double(m_fade.elapsed()) / kFadeMs);
    return mix(m_from, m_to, progress);
}

MeshBackground::Mesh MeshBackground::mesh(double t, const QColor &centre)
{
    const QColor base = rgb(0.05, 0.05, 0.07);
    Mesh mesh;
    // Row by row, in the same order as the colours below. Corners stay fixed and edge points slide
    // along their own edge, so the mesh always fills the unit square.
    mesh.points = {QPointF(0, 0), QPointF(0.5f + 0.12f * wave(t, 0.35), 0), QPointF(1, 0),
                   QPointF(0, 0.5f + 0.10f * wave(t, 0.29)),
                   QPointF(0.5f + 0.14f * wave(t, 0.41), 0.48f + 0.12f * wave(t, 0.33)),
                   QPointF(1, 0.5f + 0.10f * wave(t, 0.37)),
                   QPointF(0, 1), QPointF(0.5f + 0.12f * wave(t, 0.31), 1), QPointF(1, 1)};
    // The accent at 90 % over the base.
    const QColor middle = mix(base, centre, 0.9);
    mesh.colors = {accent(0), base, rgb(0.06, 0.2, 0.34),
                   base, middle, base,
                   rgb(0.32, 0.1, 0.09), base, rgb(0.3, 0.22, 0.05)};
    return mesh;
}

QColor MeshBackground::colourAt(const Mesh &mesh, QPointF at)
{
    // Inverse-distance weights of a high power: smooth, and equal to a
    // control point's colour at that point.
    double r = 0, g = 0, b = 0, total = 0;
    for (size_t i = 0; i < mesh.points.size(); ++i) {
        const double dx = at.x() - mesh.points[i].x();
        const double dy = at.y() - mesh.points[i].y();
        const double d2 = dx * dx + dy * dy;
        if (d2 < 1e-9)
            return mesh.colors[i];
        // The fourth power of the distance: a point twice as far counts a sixteenth as much.
        const double weight = 1.0 / (d2 * d2);
        r += mesh.colors[i].redF() * weight;
        g += mesh.colors[i].greenF() * weight;
        b += mesh.colors[i].blueF() * weight;
        total += weight;
    }
    return QColor::fromRgbF(float(r / total), float(g / total), float(b / total));
}

QImage MeshBackground::picture() const
{
    const Mesh current = mesh(referenceSeconds(), centreNow());
    QImage picture(kColumns, kRows, QImage::Format_RGB32);
    for (int y = 0; y < kRows; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < kColumns; ++x)
            line[x] = colourAt(current, QPointF(double(x) / (kColumns - 1), double(y) / (kRows - 1))).rgb();
    }
    return picture;
}

QSGNode *MeshBackground::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    if (!window() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // Lets the node delete the previous texture when a new one is set; each frame would
        // otherwise leave one behind.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(window()->createTextureFromImage(picture()));
    // The outer texels' centres on the edges, so the corners show their colours.
    node->setSourceRect(QRectF(0.5, 0.5, kColumns - 1, kRows - 1));
    node->setRect(boundingRect());
    return node;
}

} // namespace tarnbolt
