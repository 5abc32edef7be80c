#include "tarnbolt/notch/views/NotchPanel.h"

#include "tarnbolt/notch/views/NotchShapeItem.h"

#include "platform/panels/PanelWindowing.h"

#include <QKeyEvent>
#include <QPainterPath>
#include <QQuickItem>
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

QQuickItem *NotchPanel::plate()
{
    if (m_plate)
        return m_plate;
    QQuickItem *root = rootObject();
    QQuickItem *found = root ? root->findChild<QQuickItem *>(QStringLiteral("notchPlate")) : nullptr;
    if (!found)
        return nullptr;
    m_plate = found;
    if (auto *shape = qobject_cast<NotchShapeItem *>(found))
        connect(shape, &NotchShapeItem::shapeChanged, this, [this] { applyShape(); });
    connect(found, &QQuickItem::widthChanged, this, [this] { applyShape(); });
    connect(found, &QQuickItem::heightChanged, this, [this] { applyShape(); });
    connect(found, &QQuickItem::xChanged, this, [this] { applyShape(); });
    return found;
}

void NotchPanel::applyShape()
{
    // The plate as the view draws it now (the outline springs to its size),
    // else the area the controller set.
    QRectF area = m_islandArea;
    NotchShape::Radii radii = m_radii;
    if (QQuickItem *item = plate(); item && item->width() > 0 && item->height() > 0) {
        area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        radii = {item->property("topRadius").toReal(), item->property("bottomRadius").toReal()};
    }
    if (area.isEmpty()) {
        setMask(QRegion());
        return;
    }
    // Outside the outline the window has no pixels (without a compositing
    // manager they would come out black), and the pointer passes through.
    const QPainterPath outline = NotchShape::path(area, radii);
    setMask(QRegion(outline.toFillPolygon().toPolygon(), Qt::WindingFill));
}

void NotchPanel::setPanelFrame(const QRectF &frame)
{
    const QRect rect(qRound(frame.left()), qRound(frame.top()), qRound(frame.width()), qRound(frame.height()));
    if (geometry() != rect)
        setGeometry(rect);
    update();
}

void NotchPanel::setIslandArea(const QRectF &area, NotchShape::Radii radii)
{
    m_islandArea = area;
    m_radii = radii;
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
