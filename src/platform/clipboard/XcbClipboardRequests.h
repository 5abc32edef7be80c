#pragma once

#include "platform/clipboard/ClipboardRequests.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

namespace tarnbolt::platform {

// The requests for the CLIPBOARD selection that reach the application's own
// X connection: Qt owns the selection through a window of its own while the
// program's content is on the clipboard, and the X server sends that window
// a SelectionRequest for each request of another program. They are seen
// before Qt answers them (a native event filter); a refused one is answered
// here, without content, and never reaches Qt. A request's connection is
// told by its window's id (the bits outside the resource mask); the process
// of the program that asked is learnt through the X-Resource extension.
class XcbClipboardRequests final : public ClipboardRequests, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Watches when the application runs on X11; otherwise sees nothing.
    XcbClipboardRequests();
    ~XcbClipboardRequests() override;

    bool watching() const override { return m_connection != nullptr; }

protected:
    quint64 clientOf(quint64 window) const override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    // Handles a SelectionRequest; answers whether it was answered here.
    bool handleRequest(const xcb_selection_request_event_t &request);
    // The process of the client that made `window`; 0 when it is not known.
    qint64 processOf(xcb_window_t window) const;
    xcb_atom_t atom(const char *name) const;

    xcb_connection_t *m_connection = nullptr;
    bool m_resources = false; // the server has the X-Resource extension
    quint64 m_resourceMask = 0;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_targets = XCB_ATOM_NONE;
    xcb_atom_t m_timestamp = XCB_ATOM_NONE;
};

} // namespace tarnbolt::platform
