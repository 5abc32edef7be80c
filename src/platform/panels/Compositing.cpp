#include "platform/panels/Compositing.h"

#include "util/Shared.h"

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace tarnbolt::platform {

Compositing &Compositing::shared()
{
    return Shared<Compositing>::get();
}

std::unique_ptr<Compositing> Compositing::makeDefault()
{
    return std::make_unique<X11Compositing>();
}

EarlyShadowGuard::EarlyShadowGuard(QWindow &window)
    : QObject(&window)
    , m_window(window)
{
    window.installEventFilter(this);
    // A compositing manager that starts afresh has not seen the window map.
    connect(&Compositing::shared(), &Compositing::activeChanged, this, [this](bool active) {
        if (active)
            m_done = false;
    });
}

bool EarlyShadowGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Expose || m_done || watched != &m_window || !m_window.isExposed()
        || !Compositing::shared().isActive())
        return false;
    m_done = true;
    // Once the expose is handled: the compositing manager has seen the window
    // map by then (the X server tells it of the mapping before the expose).
    QTimer::singleShot(0, this, [this] {
        if (!m_window.isVisible() || m_window.width() <= 0 || m_window.height() <= 0)
            return;
        const QSize size = m_window.size();
        m_window.resize(size.width(), size.height() + 1);
        m_window.resize(size);
    });
    return false;
}

X11Compositing::X11Compositing()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    const xcb_window_t root = screens.data->root;

    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return;
    m_selection = atom->atom;
    std::free(atom);

    // Changes of the selection's owner arrive as XFixes events.
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        std::free(xcb_xfixes_query_version_reply(m_connection, xcb_xfixes_query_version(m_connection, 5, 0), nullptr));
        m_firstXFixesEvent = xfixes->first_event;
        xcb_xfixes_select_selection_input(m_connection, root, m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(m_connection);
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &X11Compositing::readEvents);
    }
    m_active = ownerPresent();
}

X11Compositing::~X11Compositing()
{
    delete m_notifier;
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11Compositing::ownerPresent()
{
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
    const bool present = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return present;
}

void X11Compositing::readEvents()
{
    if (xcb_connection_has_error(m_connection)) {
        m_notifier->setEnabled(false);
        return;
    }
    bool changed = false;
    xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
    for (; event; event = xcb_poll_for_queued_event(m_connection)) {
        if ((event->response_type & 0x7f) == m_firstXFixesEvent + XCB_XFIXES_SELECTION_NOTIFY)
            changed = true;
        std::free(event);
    }
    if (!changed)
        return;
    const bool active = ownerPresent();
    // Events queued while the owner was read are not seen by the notifier.
    QTimer::singleShot(0, this, &X11Compositing::readEvents);
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged(active);
}

} // namespace tarnbolt::platform
