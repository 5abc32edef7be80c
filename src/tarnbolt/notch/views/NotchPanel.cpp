#include "tarnbolt/notch/views/NotchPanel.h"

#include "tarnbolt/notch/views/NotchShapeItem.h"

#include "platform/panels/Compositing.h"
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
    // The name a screen reader says for the window.
    setTitle(QStringLiteral("Tarnbolt island"));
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
    connect(&platform::Compositing::shared(), &platform::Compositing::activeChanged, this, [this] {
        applyShape();
        update();
    });
    new platform::EarlyShadowGuard(*this);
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
    if (flags == this->flags())
        return;
    setFlags(flags);
    // Qt resets the pointer's region with the flags.
    applyShape();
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
    // The island's outline at its new size, and the plate as the view draws
    // it now while it springs there: a shrinking plate is followed down to
    // its size; a growing one is given its whole new area at once, so that
    // the island takes clicks over all of it from the start.
    QPainterPath outline;
    if (!m_islandArea.isEmpty())
        outline = NotchShape::path(m_islandArea, m_radii);
    if (QQuickItem *item = plate(); item && item->width() > 0 && item->height() > 0) {
        const QRectF drawn = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        outline = outline.united(NotchShape::path(
            drawn, {item->property("topRadius").toReal(), item->property("bottomRadius").toReal()}));
    }
    const QRegion region = outline.isEmpty() ? QRegion()
                                             : QRegion(outline.toFillPolygon().toPolygon(), Qt::WindingFill);
    if (platform::Compositing::shared().isActive()) {
        // The compositing manager shows the transparent margins as they are.
        // A mask here would keep the pixels a shrinking plate leaves outside
        // it: drawing there is clipped away, and the compositing manager
        // takes no notice of a changed mask, so it keeps showing the old
        // picture. Only the pointer is kept to the outline.
        if (!mask().isEmpty())
            setMask(QRegion());
        if (!m_ignoresMouse)
            platform::PanelWindowing::shared().setInputRegion(*this, region);
        return;
    }
    // Outside the outline the window has no pixels (they would come out
    // black), and the pointer passes through.
    if (region != mask())
        setMask(region);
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
    applyShape();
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
