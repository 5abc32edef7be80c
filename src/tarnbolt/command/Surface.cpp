#include "tarnbolt/command/Surface.h"

#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/KeyablePanel.h"

#include "platform/display/FreeAreas.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QStyleHints>

#include <algorithm>
#include <chrono>
#include <optional>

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

// A press on the panel's background that no item takes, then a drag of the
// button held, moves the window with the pointer. The program moves it itself
// rather than handing the move to the window manager: a window-manager move
// started on the press outlives a plain click (the manager never sees its
// release) and keeps the pointer and the keyboard until the next click or
// Return, so that what the user typed next was lost.
class MoveByBackground final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_delivering)
            return false;
        auto *window = qobject_cast<QQuickWindow *>(watched);
        if (!window)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *press = static_cast<QMouseEvent *>(event);
            if (press->button() != Qt::LeftButton)
                return false;
            // The view sees the press first.
            m_delivering = true;
            press->setAccepted(false);
            QCoreApplication::sendEvent(window, press);
            m_delivering = false;
            m_drag.reset();
            if (!takenByTheView(*press))
                m_drag = Drag{press->globalPosition(), SurfaceFrames::frameOf(*window).topLeft().toPoint(), false};
            return true;
        }
        case QEvent::MouseMove: {
            if (!m_drag)
                return false;
            auto *move = static_cast<QMouseEvent *>(event);
            if (!(move->buttons() & Qt::LeftButton)) {
                m_drag.reset();
                return false;
            }
            const QPointF travelled = move->globalPosition() - m_drag->pressedAt;
            m_drag->moving = m_drag->moving
                             || travelled.manhattanLength() >= QGuiApplication::styleHints()->startDragDistance();
            if (m_drag->moving)
                SurfaceFrames::setFrame(*window, QRectF(m_drag->windowAt + travelled.toPoint(), window->size()));
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                m_drag.reset();
            return false;
        default:
            return false;
        }
    }

private:
    struct Drag {
        QPointF pressedAt;
        QPoint windowAt;
        bool moving;
    };
    bool m_delivering = false;
    // The press on the background, while its button is held.
    std::optional<Drag> m_drag;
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

void Surface::hideForUserElsewhere()
{
    if (m_panel)
        m_panel->leaveKeyboardElsewhere();
    hide();
}

bool Surface::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

bool Surface::hasHadKeyboard() const
{
    return !m_panel || m_panel->hasHadKeyboard();
}

void Surface::bubbleDragEnded()
{
    if (m_panel && m_panel->isVisible())
        SurfaceFrames::setFrame(*m_panel, HubPlacement::fitOnScreen(SurfaceFrames::frameOf(*m_panel)));
}

void Surface::dropPanel()
{
    m_panel.reset();
}

QString Surface::title() const
{
    return QStringLiteral("Tarnbolt");
}

std::unique_ptr<KeyablePanel> Surface::makePanel(const QString &url, const QVariantMap &properties)
{
    auto panel = std::make_unique<KeyablePanel>(&m_host.engine());
    panel->setTitle(title());
    DesignKit::styleToolTips(*panel);
    DesignKit::keepFocusInView(*panel);
    panel->setInitialProperties(properties);
    panel->setSource(QUrl(url));
    panel->setOnTabOut([this](bool forward) { return m_host.passKeyboard(*this, forward); });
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

namespace {

// The frames lately asked of a window, oldest first, each with when it was
// asked (ms on the steady clock), kept on the window itself.
constexpr const char *kAskedFrames = "tarnboltAskedFrames";
// How long the X server's report of a request may take on a busy desktop
// (the window manager passes a managed window's on), and how many requests
// are remembered (a drag asks one a pointer report).
constexpr qint64 kReportWaitMs = 5000;
constexpr int kAskedKept = 64;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QList<QRect> askedLately(const QWindow &window)
{
    QList<QRect> asked;
    const qint64 since = nowMs() - kReportWaitMs;
    const QVariantList entries = window.property(kAskedFrames).toList();
    for (const QVariant &entry : entries) {
        const QVariantList pair = entry.toList();
        if (pair.size() == 2 && pair[1].toLongLong() >= since)
            asked.append(pair[0].toRect());
    }
    return asked;
}

} // namespace

QRectF frameOf(const QWindow &window)
{
    const QRect known = window.geometry();
    const QList<QRect> asked = askedLately(window);
    // A geometry the program asked for lately is a report on its way to the
    // last request; any other is where the window manager or the user put it.
    if (!asked.isEmpty() && asked.contains(known))
        return QRectF(asked.last());
    return QRectF(known);
}

void setFrame(QWindow &window, const QRectF &frame)
{
    const QRect rect = frame.toAlignedRect();
    const QRectF going = frameOf(window);
    if (rect == window.geometry() && going.toAlignedRect() != rect)
        window.setGeometry(going.toAlignedRect());
    window.setGeometry(rect);
    QVariantList entries = window.property(kAskedFrames).toList();
    const qint64 since = nowMs() - kReportWaitMs;
    while (!entries.isEmpty() && (entries.size() >= kAskedKept || entries.first().toList().value(1).toLongLong() < since))
        entries.removeFirst();
    entries.append(QVariant(QVariantList{rect, nowMs()}));
    window.setProperty(kAskedFrames, entries);
}

QRectF mainVisibleFrame()
{
    return visibleFrameOf(qGuiApp ? QGuiApplication::primaryScreen() : nullptr);
}

QRectF visibleFrameOf(const QScreen *screen)
{
    return screen ? QRectF(platform::FreeAreas::shared().freeArea(*screen)) : QRectF();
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
