/*
 * Shows the stroke and its badge in a floating window and runs that window's life. GestureOverlay
 * writes points and badge into OverlayState, whose signals update the QML view, while GestureTrail
 * scales and paints the line. The window is made at the first begin and reused afterwards. Hiding
 * has two steps: hide collapses the pad, and orderOut removes the window once the collapse time
 * has passed. A begin in between cancels the second step, and m_showing tells the two states
 * apart.
 */
#include "gesturekit/GestureOverlay.h"

#include "platform/display/FreeAreas.h"
#include "platform/icons/SymbolIcons.h"
#include "platform/panels/Compositing.h"

#include <QBuffer>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace tarnbolt::gestures {

void OverlayState::setPoints(const Stroke &points)
{
    m_points = points;
    Q_EMIT pointsChanged();
}

void OverlayState::setBadge(const std::optional<GestureBadge> &badge)
{
    m_badge = badge;
    // Cleared first, so a badge without an icon does not keep the previous one's.
    m_iconSource.clear();
    if (badge && !badge->icon.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Scaled to fit 36 × 36 with its proportions kept, so 72 × 36 becomes 36 × 18. The PNG
        // travels inside the data URL, which gives QML an image source without a file or an image
        // provider.
        badge->icon.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
        m_iconSource = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    }
    Q_EMIT badgeChanged();
}

void OverlayState::setExpanded(bool expanded)
{
    // Setting the same value again emits nothing, so bindings are not evaluated for no change.
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    Q_EMIT expandedChanged();
}

void OverlayState::setAccent(const QColor &accent)
{
    if (m_accent == accent)
        return;
    m_accent = accent;
    Q_EMIT accentChanged();
}

QVariantList OverlayState::pointList() const
{
    QVariantList list;
    list.reserve(m_points.size());
    for (const QPointF &point : m_points)
        list.append(point);
    return list;
}

QString OverlayState::letter() const
{
    return m_badge && m_badge->letter ? *m_badge->letter : QString();
}

QString OverlayState::title() const
{
    return m_badge ? m_badge->title : QString();
}

QString OverlayState::statusSymbol() const
{
    if (!m_badge)
        return {};
    switch (m_badge->style) {
    case GestureBadge::Style::guess:
        return {};
    case GestureBadge::Style::success:
        return QStringLiteral("checkmark.circle.fill");
    case GestureBadge::Style::notice:
        return QStringLiteral("exclamationmark.circle.fill");
    case GestureBadge::Style::miss:
        return QStringLiteral("questionmark.circle");
    }
    return {};
}

QString OverlayState::statusGlyph() const
{
    // A guess or a missing badge has no symbol, and the font is not asked for one.
    const QString symbol = statusSymbol();
    return symbol.isEmpty() ? QString() : platform::SymbolIcons::glyph(symbol);
}

QString OverlayState::arrowGlyph() const
{
    return platform::SymbolIcons::glyph(QStringLiteral("arrow.right"));
}

QString OverlayState::symbolFontFamily() const
{
    return platform::SymbolIcons::fontFamily();
}

QColor OverlayState::statusColour() const
{
    // No badge gives an invalid colour, while a guess falls out of the switch to transparent.
    if (!m_badge)
        return {};
    switch (m_badge->style) {
    case GestureBadge::Style::success:
        return QColor::fromRgbF(0.45f, 0.80f, 0.45f);
    case GestureBadge::Style::notice:
        return QColor::fromRgbF(1.0f, 0.584f, 0.0f, 0.9f);
    case GestureBadge::Style::miss:
        return QColor::fromRgbF(1, 1, 1, 0.5f);
    case GestureBadge::Style::guess:
        break;
    }
    return Qt::transparent;
}

QColor OverlayState::titleColour() const
{
    const bool guess = m_badge && m_badge->style == GestureBadge::Style::guess;
    return QColor::fromRgbF(1, 1, 1, guess ? 0.75f : 0.92f);
}

GestureTrail::GestureTrail(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void GestureTrail::setPoints(const QVariantList &points)
{
    m_points = points;
    Q_EMIT pointsChanged();
    update();
}

void GestureTrail::setAccent(const QColor &accent)
{
    m_accent = accent;
    Q_EMIT accentChanged();
    update();
}

Stroke GestureTrail::layout(const Stroke &points, QSizeF size)
{
    if (points.size() < 2)
        return {};
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // The 16 leaves 8 pixels on each side. A span counts as at least 1, so a straight vertical or
    // horizontal line does not divide by zero.
    const double sx = (size.width() - 16) / std::max(maxX - minX, 1.0);
    const double sy = (size.height() - 16) / std::max(maxY - minY, 1.0);
    // The smaller ratio keeps the proportions. In a 116 × 116 item, points (0, 0) and (200, 100)
    // give 0.5 and 1, so 0.5 is used; around the centre (100, 50) they land at (8, 33) and (108,
    // 83).
    const double scale = std::min({sx, sy, 1.2});
    const QPointF centre((minX + maxX) / 2, (minY + maxY) / 2);
    Stroke placed;
    placed.reserve(points.size());
    // Screen coordinates already grow downwards, as the item's do.
    for (const QPointF &p : points)
        placed.append(QPointF(size.width() / 2, size.height() / 2) + scale * (p - centre));
    return placed;
}

void GestureTrail::paint(QPainter *painter)
{
    Stroke points;
    points.reserve(m_points.size());
    for (const QVariant &point : m_points)
        points.append(point.toPointF());
    const Stroke placed = layout(points, size());
    // Fewer than two points leave the item empty.
    if (placed.isEmpty())
        return;
    QPainterPath path(placed.first());
    for (qsizetype i = 1; i < placed.size(); ++i)
        path.lineTo(placed[i]);
    painter->setRenderHint(QPainter::Antialiasing);
    QColor glow = m_accent;
    glow.setAlphaF(0.28f);
    // The glow goes first so that the white line lies on top. Its 8-pixel pen reaches 4 pixels
    // past the path, which stays inside the margin.
    painter->strokePath(path, QPen(glow, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->strokePath(path, QPen(QColor::fromRgbF(1, 1, 1, 0.88f), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

GestureOverlay::GestureOverlay(QObject *parent)
    : QObject(parent)
{
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &GestureOverlay::hide);
    m_orderOutTimer.setSingleShot(true);
    m_orderOutTimer.setInterval(collapseMs);
    connect(&m_orderOutTimer, &QTimer::timeout, this, &GestureOverlay::orderOut);
}

// Defined here because the unique_ptr needs the complete QQuickView, which the header only
// declares.
GestureOverlay::~GestureOverlay() = default;

void GestureOverlay::makeWindow()
{
    // The static makes the registration happen once per process, however many overlays there are,
    // and before any QML that uses the type is loaded.
    static const int registered = qmlRegisterType<GestureTrail>("Tarnbolt.Gestures", 1, 0, "GestureTrail");
    Q_UNUSED(registered);
    m_view = std::make_unique<QQuickView>();
    m_view->setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                     | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint);
    m_view->setTitle(QStringLiteral("Tarnbolt gesture pad"));
    m_view->setColor(Qt::transparent);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    // Set before the source, so bindings to pad resolve while the QML loads. The context does not
    // own the state; m_state is declared before m_view and therefore outlives it.
    m_view->rootContext()->setContextProperty(QStringLiteral("pad"), &m_state);
    m_view->setSource(QUrl(QStringLiteral("qrc:/tarnbolt/gestures/GesturePad.qml")));
    m_view->resize(padSize);
}

void GestureOverlay::begin()
{
    // The last outcome may still be on hold, and its timer would hide the pad in the middle of the
    // new stroke.
    m_hideTimer.stop();
    if (!m_view)
        makeWindow();
    m_state.setPoints({});
    m_state.setBadge(std::nullopt);
    // A pad that is still up keeps its place; it is positioned again only when it comes back from
    // hidden or collapsing.
    if (!m_showing) {
        m_showing = true;
        m_orderOutTimer.stop();
        const QPoint pointer = QCursor::pos();
        QScreen *screen = QGuiApplication::screenAt(pointer);
        // No screen contains the pointer when it lies in a gap between screens.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? platform::FreeAreas::shared().freeArea(*screen) : QRect();
        // For a free area of 1920 × 1080 at (0, 0), QRect's centre is (959, 539), which puts the
        // pad's corner at (861, 428).
        m_view->setGeometry(QRect(area.center().x() - padSize.width() / 2, area.center().y() - padSize.height() / 2,
                                  padSize.width(), padSize.height()));
        // Without a compositing manager nothing is see-through: the window
        // takes the card's rounded shape instead.
        if (platform::Compositing::shared().isActive()) {
            // An empty region removes a mask left from an earlier showing without compositing.
            m_view->setMask(QRegion());
        } else {
            QPainterPath card;
            card.addRoundedRect(QRectF(8, 8, padSize.width() - 16, padSize.height() - 16), 26, 26);
            m_view->setMask(QRegion(card.toFillPolygon().toPolygon()));
        }
        m_view->show();
        m_view->raise();
    }
    m_state.setExpanded(true);
}

void GestureOverlay::setBadge(const std::optional<GestureBadge> &badge)
{
    // Guesses repeat during a stroke, and an equal badge would encode the icon and notify the view
    // again. Icons compare by cache key, so separately built images count as different even with
    // the same pixels.
    if (badge == m_state.badge())
        return;
    m_state.setBadge(badge);
}

void GestureOverlay::finish(const std::optional<GestureBadge> &badge, double holdSeconds)
{
    setBadge(badge);
    // Starting a running timer restarts it, so the latest outcome gets its full time: 1.4 seconds
    // is 1400 ms.
    m_hideTimer.start(int(holdSeconds * 1000));
}

void GestureOverlay::hide()
{
    m_hideTimer.stop();
    if (!m_showing || !m_view)
        return;
    // The window stays visible while the view collapses, and orderOut follows after collapseMs.
    // Clearing m_showing now lets a new begin place and open the pad again.
    m_showing = false;
    m_state.setExpanded(false);
    m_orderOutTimer.start();
}

void GestureOverlay::orderOut()
{
    // Does nothing if the pad has been shown again in the meantime.
    if (m_showing || !m_view)
        return;
    m_view->hide();
    // Emptied only after the window is gone, so the trail and badge stay in view during the
    // collapse.
    m_state.setPoints({});
    m_state.setBadge(std::nullopt);
}

} // namespace tarnbolt::gestures
