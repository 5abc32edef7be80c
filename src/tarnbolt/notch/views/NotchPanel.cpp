#include "tarnbolt/notch/views/NotchPanel.h"

#include "platform/panels/PanelWindowing.h"

#include <QKeyEvent>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace tarnbolt {

NotchPanel::NotchPanel(QQmlEngine *engine, QWindow *parent)
    : QQuickView(engine, parent)
{
    setResizeMode(QQuickView::SizeRootObjectToView);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    applyFlags();
    connect(this, &QWindow::activeChanged, this, [this] {
        const bool active = isActive();
        if (m_wasActive && !active) {
            // Back to not taking the keyboard until the next click into the field.
            m_acceptsKeyboard = false;
            applyFlags();
            if (m_onResignKey)
                m_onResignKey();
        }
        m_wasActive = active;
    });
}

NotchPanel::~NotchPanel() = default;

void NotchPanel::applyFlags()
{
    // Out of the window manager's hands: a managed window gets a frame of
    // the window manager's around it, which would catch the clicks the
    // island lets through, and could be moved off the top edge.
    Qt::WindowFlags flags =
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
    if (!m_acceptsKeyboard)
        flags |= Qt::WindowDoesNotAcceptFocus;
    if (m_ignoresMouse)
        flags |= Qt::WindowTransparentForInput;
    if (flags != this->flags())
        setFlags(flags);
}

void NotchPanel::applyShape()
{
    if (m_islandArea.isEmpty()) {
        setMask(QRegion());
        return;
    }
    const QRect area(qFloor(m_islandArea.left()), qFloor(m_islandArea.top()), qCeil(m_islandArea.width()),
                     qCeil(m_islandArea.height()));
    // The island's bottom corners are round: outside them the window has no
    // pixels (without a compositing manager they would come out black).
    const int radius = std::min({m_bottomRadius, area.width() / 2, area.height()});
    QRegion shape(area.adjusted(0, 0, 0, -radius));
    shape += QRegion(area.adjusted(radius, 0, -radius, 0));
    if (radius > 0) {
        const int diameter = 2 * radius;
        shape += QRegion(QRect(area.left(), area.bottom() + 1 - diameter, diameter, diameter), QRegion::Ellipse);
        shape += QRegion(QRect(area.right() + 1 - diameter, area.bottom() + 1 - diameter, diameter, diameter),
                         QRegion::Ellipse);
    }
    setMask(shape);
}

void NotchPanel::setPanelFrame(const QRectF &frame)
{
    const QRect rect(qRound(frame.left()), qRound(frame.top()), qRound(frame.width()), qRound(frame.height()));
    if (geometry() != rect)
        setGeometry(rect);
    update();
}

void NotchPanel::setIslandArea(const QRectF &area, int bottomRadius)
{
    m_islandArea = area;
    m_bottomRadius = bottomRadius;
    applyShape();
}

void NotchPanel::orderFrontRegardless()
{
    if (!isVisible())
        show();
    platform::PanelWindowing::shared().requestFloating(*this);
    raise();
}

void NotchPanel::orderOut()
{
    m_acceptsKeyboard = false;
    hide();
    applyFlags();
}

void NotchPanel::makeKey()
{
    if (!m_acceptsKeyboard) {
        m_acceptsKeyboard = true;
        applyFlags();
    }
    if (!isVisible())
        show();
    platform::PanelWindowing::shared().activate(*this);
}

void NotchPanel::resignKey()
{
    m_acceptsKeyboard = false;
    applyFlags();
}

void NotchPanel::setIgnoresMouseEvents(bool ignores)
{
    if (ignores == m_ignoresMouse)
        return;
    m_ignoresMouse = ignores;
    applyFlags();
}

void NotchPanel::showEvent(QShowEvent *event)
{
    platform::PanelWindowing::shared().prepareFloating(*this);
    QQuickView::showEvent(event);
}

bool NotchPanel::event(QEvent *event)
{
    // The window manager's close request never closes the island's window.
    if (event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    return QQuickView::event(event);
}

void NotchPanel::keyPressEvent(QKeyEvent *event)
{
    QQuickView::keyPressEvent(event);
    if (event->isAccepted())
        return;
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (m_onCancel)
            m_onCancel();
    }
}

} // namespace tarnbolt
