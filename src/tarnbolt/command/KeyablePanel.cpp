#include "tarnbolt/command/KeyablePanel.h"

#include "tarnbolt/command/PanelShape.h"
#include "tarnbolt/designkit/DesignSystem.h"

#include "platform/panels/Compositing.h"
#include "platform/panels/PanelWindowing.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QTimer>

#include <utility>

namespace tarnbolt {

KeyablePanel::KeyablePanel(QQmlEngine *engine, QWindow *parent)
    : QQuickView(engine, parent)
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setResizeMode(QQuickView::SizeRootObjectToView);
    // The surfaces draw their own rounded background.
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    new PanelShape(*this);
    new platform::EarlyShadowGuard(*this);

    connect(this, &QWindow::visibilityChanged, this, [this] { guardVisibility(); });
    connect(this, &QWindow::activeChanged, this, [this] { m_hadKeyboard = m_hadKeyboard || isActive(); });
}

KeyablePanel::~KeyablePanel()
{
    // The window is hidden on its way out; that is not to be undone.
    m_destroying = true;
    disconnect(this, &QWindow::visibilityChanged, this, nullptr);
}

void KeyablePanel::orderOut()
{
    if (!m_allowDismiss)
        return;
    m_allowDismiss = false;
    // Dismissed while hidden for the program: it stays hidden afterwards.
    m_hiddenForProgram = false;
    m_hidingByOwner = true;
    // Qt learns late that the keyboard went to another program (a click
    // there): a window that seems to have it may just have lost it.
    const bool hadKeyboard = isActive() && m_giveKeyboardBack;
    m_giveKeyboardBack = true;
    hide();
    m_hidingByOwner = false;
    m_keyboardReturn.giveBack(*this, hadKeyboard);
}

void KeyablePanel::dismiss()
{
    m_allowDismiss = true;
    orderOut();
}

void KeyablePanel::cancelOperation()
{
    if (m_onCancel) {
        m_onCancel();
        return;
    }
    dismiss();
}

void KeyablePanel::makeKeyAndOrderFront()
{
    m_hiddenForProgram = false;
    m_giveKeyboardBack = true;
    if (!isVisible())
        m_hadKeyboard = false;
    m_keyboardReturn.remember(*this);
    show();
    // Asked of the window manager at every showing, not only when the panel
    // was still on screen: on a busy desktop openbox may take a hidden panel
    // in without the states it was mapped with (seen as a panel below others
    // on its third showing).
    if (!bypassesWindowManager())
        platform::PanelWindowing::shared().requestFloating(*this);
    platform::PanelWindowing::shared().activate(*this);
    // Out of the window manager's hands it has the keyboard from the program
    // itself, at once (Qt may take another window for the active one).
    m_hadKeyboard = m_hadKeyboard || bypassesWindowManager();
}

void KeyablePanel::bypassWindowManager()
{
    if (bypassesWindowManager())
        return;
    setFlags(flags() | Qt::X11BypassWindowManagerHint);
    // A managed window of the program that was shown and hidden again before
    // the window manager took it in asks for the keyboard when it is mapped
    // at last, and Qt then takes that hidden window for the active one while
    // the keyboard stays here: Qt is told again.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
        if (focused && focused != this && !focused->isVisible() && isVisible())
            platform::PanelWindowing::shared().retellKeyboard(*this);
    });
}

bool KeyablePanel::takeKeyboardFrom(QWindow &from, bool first)
{
    const QList<QQuickItem *> stops = tabStops(*this);
    if (stops.isEmpty())
        return false;
    m_keyboardReturn.rememberOwn(&from);
    platform::PanelWindowing::shared().activate(*this);
    (first ? stops.first() : stops.last())->forceActiveFocus(first ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QList<QQuickItem *> KeyablePanel::tabStops(QQuickWindow &window)
{
    return DesignKit::tabStops(window);
}

bool KeyablePanel::tabbedOut(const QKeyEvent &event)
{
    if (!m_onTabOut || (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const bool backwards = event.key() == Qt::Key_Backtab
                           || (event.key() == Qt::Key_Tab && (event.modifiers() & Qt::ShiftModifier));
    if (event.key() != Qt::Key_Tab && event.key() != Qt::Key_Backtab)
        return false;
    const QList<QQuickItem *> stops = tabStops(*this);
    QQuickItem *focused = activeFocusItem();
    // The walk leaves the panel from its last stop forwards and from its
    // first one backwards (or from anywhere when it has no stop at all).
    const bool atEnd = stops.isEmpty() || (backwards ? focused == stops.first() : focused == stops.last());
    return atEnd && m_onTabOut(!backwards);
}

void KeyablePanel::drawAhead()
{
    const QImage picture = grabWindow();
    if (auto *shape = findChild<PanelShape *>(QString(), Qt::FindDirectChildrenOnly))
        shape->updateFrom(picture);
}

void KeyablePanel::hideForProgram()
{
    if (!isVisible())
        return;
    m_hiddenForProgram = true;
    hide();
}

bool KeyablePanel::endHidingForProgram()
{
    return std::exchange(m_hiddenForProgram, false) && !isVisible();
}

void KeyablePanel::showEvent(QShowEvent *event)
{
    // Before the window maps. A window out of the window manager's hands
    // keeps its place among the others while hidden: it is raised instead.
    if (bypassesWindowManager())
        raise();
    else
        platform::PanelWindowing::shared().prepareFloating(*this);
    QQuickView::showEvent(event);
}

bool KeyablePanel::event(QEvent *event)
{
    if (event->type() == QEvent::Close) {
        // A close request (the window manager's, or close()) is an order-out:
        // it hides the panel only with permission, and never destroys it, so
        // that the owner can show it again.
        event->ignore();
        orderOut();
        return true;
    }
    // No window manager hands the keyboard to a clicked panel out of its
    // hands: it takes it.
    if (event->type() == QEvent::MouseButtonPress && bypassesWindowManager() && isVisible() && !isActive())
        platform::PanelWindowing::shared().activate(*this);
    return QQuickView::event(event);
}

void KeyablePanel::keyPressEvent(QKeyEvent *event)
{
    if (tabbedOut(*event)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool typed = m_onStrayText && !text.isEmpty() && text.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // A key that comes while no item of the view holds the keyboard (the
    // window is handing it to another, which the X server has not yet made
    // the focus) would be dropped by the view: typed text is stray then too.
    QQuickItem *holder = activeFocusItem();
    if (typed && (!holder || holder == contentItem())) {
        event->accept();
        m_onStrayText(*event);
        return;
    }
    QQuickView::keyPressEvent(event);
    if (event->isAccepted())
        return;
    if (typed) {
        event->accept();
        m_onStrayText(*event);
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        cancelOperation();
    }
}

// Hidden or minimised without the owner's dismissal: show it again.
void KeyablePanel::guardVisibility()
{
    if (m_destroying || m_hidingByOwner || m_hiddenForProgram || QCoreApplication::closingDown())
        return;
    const QWindow::Visibility now = visibility();
    if (now != QWindow::Hidden && now != QWindow::Minimized)
        return;
    QTimer::singleShot(0, this, [this] {
        if (m_destroying || m_hiddenForProgram)
            return;
        if (visibility() == QWindow::Minimized)
            showNormal();
        else if (visibility() == QWindow::Hidden)
            show();
    });
}

} // namespace tarnbolt
