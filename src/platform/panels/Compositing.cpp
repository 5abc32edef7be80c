#include "platform/panels/Compositing.h"

#include "util/Shared.h"

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <sys/uio.h>

#include <cstdint>
#include <cstdlib>

namespace tarnbolt::platform {

namespace {

// The Composite extension, spoken to without a client library of its own:
// only its RedirectWindow and UnredirectWindow requests are sent.
xcb_extension_t compositeExtension{"Composite", 0};
constexpr std::uint8_t kRedirectWindow = 1;
constexpr std::uint8_t kUnredirectWindow = 3;
constexpr std::uint8_t kRedirectManual = 1;

xcb_void_cookie_t sendRedirection(xcb_connection_t *connection, std::uint8_t request, xcb_window_t window)
{
    struct {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
        std::uint16_t length = 0;
        std::uint32_t window = 0;
        std::uint8_t update = kRedirectManual;
        std::uint8_t pad[3] = {};
    } body;
    body.window = window;
    // xcb writes the header into the two parts before the first.
    iovec parts[3];
    parts[2].iov_base = &body;
    parts[2].iov_len = sizeof body;
    xcb_protocol_request_t protocol{1, &compositeExtension, request, 1};
    return {xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
}

// How long the manual redirection is asked after a change of the selection's
// owner: every 250 ms for 3 s.
constexpr int kRecheckInterval = 250;
constexpr int kRechecks = 12;

} // namespace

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
    // The window a manual redirection is asked of: at the top of the tree,
    // where the windows a compositing manager draws lie, never mapped.
    m_probe = xcb_generate_id(m_connection);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_probe, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    m_recheck = new QTimer(this);
    m_recheck->setInterval(kRecheckInterval);
    connect(m_recheck, &QTimer::timeout, this, [this] {
        if (--m_rechecksLeft <= 0)
            m_recheck->stop();
        update();
        // Events read in the meantime wait in the queue, unseen by the notifier.
        if (m_notifier)
            readEvents();
    });
    m_active = ownerPresent() && windowsRedirectedByAnother();
    // A manager that has only just started may not draw the windows yet.
    if (!m_active && ownerPresent()) {
        m_rechecksLeft = kRechecks;
        m_recheck->start();
    }
    if (m_notifier)
        QTimer::singleShot(0, this, &X11Compositing::readEvents);
}

X11Compositing::~X11Compositing()
{
    delete m_notifier;
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11Compositing::windowsRedirectedByAnother()
{
    const xcb_query_extension_reply_t *composite = xcb_get_extension_data(m_connection, &compositeExtension);
    if (!composite || !composite->present)
        return false;
    // With the server held from the redirection to its end, so that a
    // manager starting meanwhile never finds a window taken by us.
    xcb_grab_server(m_connection);
    const xcb_void_cookie_t redirect = sendRedirection(m_connection, kRedirectWindow, m_probe);
    const xcb_void_cookie_t unredirect = sendRedirection(m_connection, kUnredirectWindow, m_probe);
    xcb_ungrab_server(m_connection);
    xcb_generic_error_t *refused = xcb_request_check(m_connection, redirect);
    // Refused as well when the redirection was: there was none of ours to end.
    std::free(xcb_request_check(m_connection, unredirect));
    const bool taken = refused && refused->error_code == XCB_ACCESS;
    std::free(refused);
    return taken;
}

void X11Compositing::update()
{
    const bool active = ownerPresent() && windowsRedirectedByAnother();
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged(active);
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
    // Events queued while the server was asked are not seen by the notifier.
    QTimer::singleShot(0, this, &X11Compositing::readEvents);
    m_rechecksLeft = kRechecks;
    m_recheck->start();
    update();
}

} // namespace tarnbolt::platform
