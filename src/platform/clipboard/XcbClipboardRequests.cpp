/*
 * Watches the application's X connection for other programs' requests for the clipboard and
 * decides, before Qt sees them, whether they go through. The constructor looks up the atoms and
 * the X-Resource version, then installs the event filter; without an X11 connection it does none
 * of this. Each SelectionRequest goes from nativeEventFilter to handleRequest, which identifies
 * the requester and asks admit. A false result leaves the event to Qt, a true one ends it here.
 */
#include "platform/clipboard/XcbClipboardRequests.h"

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/res.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarnbolt::platform {

namespace {

struct FreedByXcb {
    void operator()(void *pointer) const { std::free(pointer); }
};
template <class T>
using FreedReply = std::unique_ptr<T, FreedByXcb>;

} // namespace

XcbClipboardRequests::XcbClipboardRequests()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Leaving early keeps m_connection null, which makes watching() false and tells the destructor
    // that no filter was installed.
    if (!x11 || !x11->connection())
        return;
    m_connection = x11->connection();
    m_resourceMask = xcb_get_setup(m_connection)->resource_id_mask;
    m_clipboard = atom("CLIPBOARD");
    m_targets = atom("TARGETS");
    m_timestamp = atom("TIMESTAMP");
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection, &xcb_res_id);
    if (extension && extension->present) {
        // The process of a client is told from version 1.2 on.
        const FreedReply<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(m_connection, xcb_res_query_version(m_connection, 1, 2), nullptr));
        // Versions 1.2 and 2.0 pass, 1.1 does not. Without a reply this stays false and processOf
        // gives 0, so requests are matched by window alone.
        m_resources = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    // New content ends a refusal: it was for the content put back.
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            allow();
    });
}

XcbClipboardRequests::~XcbClipboardRequests()
{
    // The application object may be gone first, and then there is nothing to remove the filter
    // from.
    if (m_connection && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

xcb_atom_t XcbClipboardRequests::atom(const char *name) const
{
    // The 0 asks the server to create the atom if it does not exist yet, so NONE comes back only
    // when the call fails.
    const FreedReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool XcbClipboardRequests::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != QByteArrayLiteral("xcb_generic_event_t") || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client with SendEvent; masking it off lets those
    // requests count too.
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    return handleRequest(*reinterpret_cast<const xcb_selection_request_event_t *>(event));
}

bool XcbClipboardRequests::handleRequest(const xcb_selection_request_event_t &request)
{
    // Only a request for the content itself counts: a program that only
    // looks which types are there (to enable its Paste) takes nothing.
    if (request.selection != m_clipboard || request.target == m_targets || request.target == m_timestamp)
        return false;
    // The count goes up before Qt answers, so it tells of requests let through, not of data that
    // has arrived.
    if (admit({request.requestor, processOf(request.requestor)}))
        return false; // Qt hands the content over
    // Refused: told that the content cannot be had, as an owner that has no
    // such type tells it.
    xcb_selection_notify_event_t refusal;
    std::memset(&refusal, 0, sizeof refusal);
    refusal.response_type = XCB_SELECTION_NOTIFY;
    refusal.time = request.time;
    refusal.requestor = request.requestor;
    refusal.selection = request.selection;
    refusal.target = request.target;
    refusal.property = XCB_ATOM_NONE;
    xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&refusal));
    // xcb buffers its output; without the flush the requester could go on waiting for its answer.
    xcb_flush(m_connection);
    return true;
}

quint64 XcbClipboardRequests::clientOf(quint64 window) const
{
    // With a mask of 0x1fffff, windows 0x3a00007 and 0x3a00010 both give 0x3a00000, so they count
    // as one client. Applying it twice changes nothing, which the base class's isOf relies on.
    return window & ~m_resourceMask;
}

qint64 XcbClipboardRequests::processOf(xcb_window_t window) const
{
    if (!m_resources)
        return 0;
    xcb_res_client_id_spec_t spec;
    // The extension accepts the id of a client's resource here, so the window stands for the
    // client that made it.
    spec.client = window;
    spec.mask = XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID;
    const FreedReply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(m_connection, xcb_res_query_client_ids(m_connection, 1, &spec), nullptr));
    if (!reply)
        return 0;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem; xcb_res_client_id_value_next(&ids)) {
        // An entry may come without a value, so the length is checked before the first one is read
        // as the process id.
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(ids.data) >= 1)
            return qint64(*xcb_res_client_id_value_value(ids.data));
    }
    return 0;
}

} // namespace tarnbolt::platform
