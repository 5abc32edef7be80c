#include "tarnbolt/designkit/GlowEdge.h"

#include "tarnbolt/designkit/GlowStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <array>
#include <cmath>
#include <memory>

namespace tarnbolt {

namespace {

// The node of the pieces; it owns their pictures' textures (the image nodes
// only show them).
class EdgeNode final : public QSGNode {
public:
    ~EdgeNode() override = default;

    std::vector<std::unique_ptr<QSGTexture>> textures;
};

// `color` (premultiplied) times `alpha` (0 to 255).
QRgb scaled(QRgb color, uint alpha)
{
    if (alpha == 255)
        return color;
    uint rb = (color & 0x00ff00ff) * alpha;
    rb = ((rb + ((rb >> 8) & 0x00ff00ff) + 0x00800080) >> 8) & 0x00ff00ff;
    uint ag = ((color >> 8) & 0x00ff00ff) * alpha;
    ag = (ag + ((ag >> 8) & 0x00ff00ff) + 0x00800080) & 0xff00ff00;
    return rb | ag;
}

} // namespace

GlowEdge::GlowEdge(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

QRgb GlowEdge::colorAt(const QList<QColor> &colors, bool clockwise, double position)
{
    if (colors.isEmpty())
        return 0;
    if (colors.size() == 1)
        return colors.first().rgba64().premultiplied().toArgb32();
    // Clockwise, the stops run backwards (the first colour at 1, the last
    // at 0): the gradient's positions grow counter-clockwise.
    const auto last = double(colors.size() - 1);
    const double at = std::clamp(clockwise ? 1.0 - position : position, 0.0, 1.0) * last;
    const auto index = std::min(qsizetype(at), colors.size() - 2);
    const double t = at - double(index);
    const QColor &a = colors[index];
    const QColor &b = colors[index + 1];
    const auto mix = [t](float x, float y) { return double(x) + (double(y) - double(x)) * t; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())))
        .rgba64()
        .premultiplied()
        .toArgb32();
}

void GlowEdge::setTurns(double turns)
{
    if (turns == m_turns)
        return;
    m_turns = turns;
    emit turnsChanged();
    if (step() != m_drawnStep)
        update();
}

void GlowEdge::setColors(const QVariantList &colors)
{
    if (colors == m_colors)
        return;
    m_colors = colors;
    m_table.clear();
    m_drawnStep = -1;
    emit colorsChanged();
    update();
}

void GlowEdge::setClockwise(bool clockwise)
{
    if (clockwise == m_clockwise)
        return;
    m_clockwise = clockwise;
    m_table.clear();
    m_drawnStep = -1;
    emit colorsChanged();
    update();
}

void GlowEdge::setShape(double &field, double value)
{
    if (field == value)
        return;
    field = value;
    m_shapeDirty = true;
    emit shapeChanged();
    update();
}

void GlowEdge::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        m_shapeDirty = true;
        update();
    }
}

int GlowEdge::step() const
{
    return int(std::floor((m_turns - std::floor(m_turns)) * kSteps)) % kSteps;
}

void GlowEdge::measure(qreal ratio)
{
    m_pieces.clear();
    m_shapeDirty = false;
    m_measuredRatio = ratio;
    m_drawnStep = -1;
    const double w = width(), h = height();
    const int wide = int(std::ceil(w * ratio)), high = int(std::ceil(h * ratio));
    if (wide <= 0 || high <= 0)
        return;

    // The coverage of the whole item, once.
    QImage cover;
    if (m_blur > 1) {
        // As a canvas of 1/blur the size draws it, scaled up smoothly.
        const int smallWide = int(std::ceil(w / m_blur)), smallHigh = int(std::ceil(h / m_blur));
        QImage small(smallWide, smallHigh, QImage::Format_ARGB32_Premultiplied);
        small.fill(Qt::transparent);
        {
            QPainter painter(&small);
            painter.setRenderHint(QPainter::Antialiasing);
            const double in = m_inset / m_blur, r = m_cornerRadius / m_blur;
            QPainterPath path;
            path.addRoundedRect(QRectF(in, in, smallWide - 2 * in, smallHigh - 2 * in), r, r);
            painter.fillPath(path, Qt::white);
        }
        cover = small.scaled(int(std::lround(smallWide * m_blur * ratio)), int(std::lround(smallHigh * m_blur * ratio)),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        cover = QImage(wide, high, QImage::Format_ARGB32_Premultiplied);
        cover.fill(Qt::transparent);
        QPainter painter(&cover);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        const QRectF outer(m_inset, m_inset, w - 2 * m_inset, h - 2 * m_inset);
        QPainterPath path;
        path.addRoundedRect(outer, m_cornerRadius, m_cornerRadius);
        if (m_strokeWidth > 0) {
            const double s = m_strokeWidth, inner = std::max(0.0, m_cornerRadius - s);
            path.addRoundedRect(outer.adjusted(s, s, -s, -s), inner, inner);
            path.setFillRule(Qt::OddEvenFill);
        }
        painter.fillPath(path, Qt::white);
    }

    // The pieces along the edge, as whole device pixels that tile without
    // overlapping.
    const double c = m_cornerPiece, t = m_sidePiece;
    const std::array<QRectF, 8> all{QRectF(0, 0, c, c),         QRectF(w - c, 0, c, c),
                                    QRectF(0, h - c, c, c),     QRectF(w - c, h - c, c, c),
                                    QRectF(c, 0, w - 2 * c, t), QRectF(c, h - t, w - 2 * c, t),
                                    QRectF(0, c, t, h - 2 * c), QRectF(w - t, c, t, h - 2 * c)};
    const double cx = w / 2, cy = h / 2;
    for (const QRectF &piece : all) {
        if (piece.width() <= 0 || piece.height() <= 0)
            continue;
        const int left = int(std::lround(piece.left() * ratio)), right = int(std::lround(piece.right() * ratio));
        const int top = int(std::lround(piece.top() * ratio)), bottom = int(std::lround(piece.bottom() * ratio));
        if (right <= left || bottom <= top)
            continue;
        Piece made;
        made.pixels = QRect(left, top, right - left, bottom - top);
        made.angle.reserve(std::size_t(made.pixels.width()) * std::size_t(made.pixels.height()));
        made.alpha.reserve(made.angle.capacity());
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < cover.width() && y < cover.height();
                made.alpha.push_back(inside ? quint8(qAlpha(cover.pixel(x, y))) : 0);
                // The gradient's position grows counter-clockwise from the right.
                const double dx = (x + 0.5) / ratio - cx, dy = (y + 0.5) / ratio - cy;
                double position = std::atan2(-dy, dx) / (2 * M_PI);
                position -= std::floor(position);
                made.angle.push_back(quint16(int(position * kSteps) % kSteps));
            }
        }
        made.image = QImage(made.pixels.size(), QImage::Format_ARGB32_Premultiplied);
        made.image.setDevicePixelRatio(ratio);
        m_pieces.push_back(std::move(made));
    }
}

QSGNode *GlowEdge::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *shownIn = window();
    const qreal ratio = shownIn ? shownIn->effectiveDevicePixelRatio() : 1.0;
    if (m_shapeDirty || ratio != m_measuredRatio) {
        measure(ratio);
        delete old;
        old = nullptr;
    }
    if (m_pieces.empty() || !shownIn) {
        delete old;
        return nullptr;
    }
    const int at = step();
    auto *node = static_cast<EdgeNode *>(old);
    if (node && at == m_drawnStep)
        return node;

    if (m_table.empty()) {
        QList<QColor> stops;
        for (const QVariant &color : std::as_const(m_colors))
            stops.append(color.value<QColor>());
        if (stops.isEmpty())
            stops = GlowPalette::colors();
        m_table.resize(kSteps);
        for (int i = 0; i < kSteps; ++i)
            m_table[std::size_t(i)] = colorAt(stops, m_clockwise, (i + 0.5) / kSteps);
    }

    const bool made = !node;
    if (made)
        node = new EdgeNode;
    node->textures.resize(m_pieces.size());
    QSGNode *child = node->firstChild();
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        Piece &piece = m_pieces[i];
        auto *line = reinterpret_cast<QRgb *>(piece.image.bits());
        for (std::size_t p = 0; p < piece.alpha.size(); ++p) {
            const uint alpha = piece.alpha[p];
            line[p] = alpha == 0 ? 0 : scaled(m_table[std::size_t((piece.angle[p] + at) % kSteps)], alpha);
        }
        std::unique_ptr<QSGTexture> texture(shownIn->createTextureFromImage(piece.image));
        QSGImageNode *image = nullptr;
        if (made) {
            image = shownIn->createImageNode();
            const QRect &pixels = piece.pixels;
            image->setRect(QRectF(pixels.x() / ratio, pixels.y() / ratio, pixels.width() / ratio, pixels.height() / ratio));
            node->appendChildNode(image);
        } else {
            image = static_cast<QSGImageNode *>(child);
            child = child->nextSibling();
        }
        image->setTexture(texture.get());
        image->setSourceRect(QRectF(QPointF(), texture->textureSize()));
        node->textures[i] = std::move(texture);
    }
    m_drawnStep = at;
    return node;
}

} // namespace tarnbolt
