#include "platform/system/ApplicationQuitter.h"

#include "platform/system/RunningApplications.h"
#include "platform/workspace/XcbProperties.h"
#include "util/Shared.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace tarnbolt::platform {

ApplicationQuitter &ApplicationQuitter::shared()
{
    return Shared<ApplicationQuitter>::get();
}

std::unique_ptr<ApplicationQuitter> ApplicationQuitter::makeDefault()
{
    return std::make_unique<X11ApplicationQuitter>();
}

bool X11ApplicationQuitter::quit(qint64 pid, const QString &name)
{
    if (pid <= 0)
        return false;
    // The process must still be that application: a number given out again
    // names another program, which is left alone.
    bool sameApplication = false;
    for (const DesktopApplication &application : RunningApplications::shared().list()) {
        if (application.pid == pid && application.name == name)
            sameApplication = true;
    }
    if (!sameApplication)
        return false;

    const xcb::Connection connection;
    xcb_connection_t *c = connection.get();
    if (!c)
        return false;
    const auto atoms =
        xcb::internAtoms(c, std::array<const char *, 3>{"_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_CLOSE_WINDOW"});
    if (!atoms)
        return false;
    const auto [clientList, wmPid, closeWindow] = *atoms;
    const auto clients = xcb::propertyValues<xcb_window_t>(c, connection.root(), clientList, XCB_ATOM_WINDOW);
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(clients.size());
    for (xcb_window_t window : clients)
        cookies.push_back(xcb::askProperty(c, window, wmPid, XCB_ATOM_CARDINAL));
    std::vector<xcb_void_cookie_t> requests;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const auto owner = xcb::propertyValues(c, cookies[i]);
        if (owner.empty() || qint64(owner.front()) != pid)
            continue;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = clients[i];
        message.type = closeWindow;
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = 2; // from a pager or task bar: the user asked
        requests.push_back(xcb_send_event_checked(
            c, 0, connection.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&message)));
    }
    // Waits until the server has handled each request before the connection
    // closes: a server that is busy (another client holding a grab, a loaded
    // machine) may see the connection hang up before it has read what was
    // written on it, and then drops those requests unread.
    bool sent = false;
    for (const xcb_void_cookie_t request : requests) {
        if (xcb_generic_error_t *error = xcb_request_check(c, request))
            std::free(error); // the window went away meanwhile
        else
            sent = true;
    }
    return sent;
}

} // namespace tarnbolt::platform
