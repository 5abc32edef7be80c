#include "tarnbolt/app/BubbleWindow.h"

#include "tarnbolt/command/Surface.h"
#include "tarnbolt/designkit/DesignSystem.h"

#include "platform/appvisibility/AppVisibility.h"
#include "platform/panels/Compositing.h"
#include "platform/panels/PanelWindowing.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainterPath>
#include <QQmlContext>
#include <QRegion>

#include <cmath>

namespace tarnbolt {

void BubbleDragRule::press(const QPointF &pointer, const QPoint &origin)
{
    m_pressPoint = pointer;
    m_origin = origin;
    m_pressed = true;
    m_dragging = false;
}

std::optional<QPoint> BubbleDragRule::move(const QPointF &pointer)
{
    if (!m_pressed)
        return std::nullopt;
    const QPointF delta = pointer - m_pressPoint;
    if (!m_dragging && std::hypot(delta.x(), delta.y()) < kDragThreshold)
        return std::nullopt;
    m_dragging = true;
    return m_origin + delta.toPoint();
}

bool BubbleDragRule::release()
{
    if (!m_pressed)
        return false;
    m_pressed = false;
    return !m_dragging;
}

void BubbleLook::setStyle(const QString &style)
{
    if (m_style == style)
        return;
    m_style = style;
    emit styleChanged();
}

void BubbleLook::setListening(bool on)
{
    if (m_listening == on)
        return;
    m_listening = on;
    emit listeningChanged();
    if (!on && m_micScale != 1) {
        m_micScale = 1;
        emit micScaleChanged();
    }
}

void BubbleLook::setLevel(qreal level)
{
    const qreal scale = m_listening ? 1 + std::clamp<qreal>(level, 0, 1) * 0.22 : 1;
    if (qFuzzyCompare(scale, m_micScale))
        return;
    m_micScale = scale;
    emit micScaleChanged();
}

BubbleWindow::BubbleWindow(QQmlEngine *engine, QWindow *parent)
    : QQuickView(engine, parent)
    , m_menu(std::make_unique<QMenu>())
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setResizeMode(QQuickView::SizeRootObjectToView);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    // Screen control keeps this window visible (and lets clicks through it).
    setProperty(platform::AppVisibility::bubbleProperty, true);
    setTitle(QStringLiteral("Tarnbolt bubble"));

    DesignKit::styleMenu(*m_menu);
    m_menu->addAction(QStringLiteral("Hide Tarnbolt"), this, [this] {
        if (onHide)
            onHide();
    });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit Tarnbolt"), this, [this] {
        if (onQuit)
            onQuit();
    });
    setInitialProperties({{QStringLiteral("bubble"), QVariant::fromValue(static_cast<QObject *>(&m_look))}});
    connect(&platform::Compositing::shared(), &platform::Compositing::activeChanged, this, &BubbleWindow::updateMask);
    new platform::EarlyShadowGuard(*this);
}

BubbleWindow::~BubbleWindow()
{
    // The view goes before the look it draws.
    setSource(QUrl());
}

void BubbleWindow::orderFront()
{
    show();
    raise();
    platform::PanelWindowing::shared().requestFloating(*this);
}

void BubbleWindow::showEvent(QShowEvent *event)
{
    platform::PanelWindowing::shared().prepareFloating(*this);
    QQuickView::showEvent(event);
    // The window exists now: its input region can be set.
    updateMask();
}

void BubbleWindow::resizeEvent(QResizeEvent *event)
{
    QQuickView::resizeEvent(event);
    updateMask();
}

// The rounded square. Without a compositing manager the window is shaped to
// it, so that the corners stay see-through. With one the corners are
// transparent pixels and need no shape; a shape set after the window maps
// would even spoil them, as the compositing manager takes no notice of it
// and keeps showing the corners' first, black picture. Only the pointer is
// kept to the rounded square then.
void BubbleWindow::updateMask()
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainterPath path;
    const qreal radius = 0.22 * width();
    path.addRoundedRect(QRectF(0, 0, width(), height()), radius, radius);
    const QRegion rounded(path.toFillPolygon().toPolygon());
    if (platform::Compositing::shared().isActive()) {
        if (!mask().isEmpty())
            setMask(QRegion());
        if (!flags().testFlag(Qt::WindowTransparentForInput))
            platform::PanelWindowing::shared().setInputRegion(*this, rounded);
        return;
    }
    setMask(rounded);
}

void BubbleWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        m_menu->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QQuickView::mousePressEvent(event);
        return;
    }
    event->accept();
    m_drag.press(event->globalPosition(), SurfaceFrames::frameOf(*this).topLeft().toPoint());
}

void BubbleWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag.pressed()) {
        QQuickView::mouseMoveEvent(event);
        return;
    }
    event->accept();
    if (const std::optional<QPoint> origin = m_drag.move(event->globalPosition()))
        SurfaceFrames::setFrame(*this, QRectF(*origin, size()));
}

void BubbleWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_drag.pressed()) {
        QQuickView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (m_drag.release()) {
        if (onClick)
            onClick();
    } else if (onDragEnded) {
        onDragEnded();
    }
}

} // namespace tarnbolt
