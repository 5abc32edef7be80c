#include "tarnbolt/command/Surface.h"

#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/command/KeyablePanel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <algorithm>

namespace tarnbolt {

namespace {

// Whether an item of the view took the press. An item that grabs the press
// does not always leave the event accepted (a text area taking a press for a
// selection drag leaves it unaccepted but holds the grab), so the grab counts.
bool takenByTheView(const QMouseEvent &press)
{
    if (press.isAccepted())
        return true;
    const QList<QEventPoint> &points = press.points();
    return std::any_of(points.begin(), points.end(),
                       [&press](const QEventPoint &point) { return press.exclusiveGrabber(point) != nullptr; });
}

class MoveByBackground final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_delivering || event->type() != QEvent::MouseButtonPress)
            return false;
        auto *window = qobject_cast<QQuickWindow *>(watched);
        auto *press = static_cast<QMouseEvent *>(event);
        if (!window || press->button() != Qt::LeftButton)
            return false;
        // The view sees the press first.
        m_delivering = true;
        press->setAccepted(false);
        QCoreApplication::sendEvent(window, press);
        m_delivering = false;
        if (!takenByTheView(*press))
            window->startSystemMove();
        return true;
    }

private:
    bool m_delivering = false;
};

} // namespace

Surface::Surface(SurfaceHost &host)
    : m_host(host)
{
}

Surface::~Surface() = default;

void Surface::show()
{
    make();
    place();
    m_panel->makeKeyAndOrderFront();
}

void Surface::hide()
{
    if (m_panel)
        m_panel->dismiss();
}

bool Surface::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void Surface::dropPanel()
{
    m_panel.reset();
}

std::unique_ptr<KeyablePanel> Surface::makePanel(const QString &url, const QVariantMap &properties)
{
    auto panel = std::make_unique<KeyablePanel>(&m_host.engine());
    DesignKit::styleToolTips(*panel);
    panel->setInitialProperties(properties);
    panel->setSource(QUrl(url));
    return panel;
}

namespace SurfaceFrames {

QSizeF fittingSize(QQuickView &view)
{
    QQuickItem *root = view.rootObject();
    if (!root)
        return QSizeF(view.size());
    return {std::max<qreal>(1, root->implicitWidth()), std::max<qreal>(1, root->implicitHeight())};
}

QRectF frameOf(const QWindow &window)
{
    return QRectF(window.geometry());
}

void setFrame(QWindow &window, const QRectF &frame)
{
    window.setGeometry(frame.toAlignedRect());
}

QRectF mainVisibleFrame()
{
    QScreen *screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? QRectF(screen->availableGeometry()) : QRectF();
}

bool systemIsDark()
{
    if (!qGuiApp)
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void moveByBackground(QQuickView &view)
{
    view.installEventFilter(new MoveByBackground(&view));
}

} // namespace SurfaceFrames

} // namespace tarnbolt
