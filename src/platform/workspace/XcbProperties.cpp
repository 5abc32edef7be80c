/*
 * Opens a connection, interns atoms and fetches window properties. Requests return cookies and a
 * separate step waits for the replies, so that callers can send many before reading the first.
 * Failures come back as null, nullopt or empty bytes.
 */
#include "platform/workspace/XcbProperties.h"

#include <algorithm>

namespace tarnbolt::platform::xcb {

xcb_connection_t *connect(const QString &display, xcb_window_t &root)
{
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    // `xcb_connect` returns an object even on failure, which still has to be released by a
    // disconnect.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(c);
        return nullptr;
    }
    root = screens.data->root;
    return c;
}

std::optional<std::vector<xcb_atom_t>> internAtoms(xcb_connection_t *c, const char *const *names, std::size_t count)
{
    std::vector<xcb_intern_atom_cookie_t> cookies(count);
    // The 0 has the server create an atom it does not know yet, so a name nobody has used is no
    // failure.
    for (std::size_t i = 0; i < count; ++i)
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(names[i])), names[i]);
    std::vector<xcb_atom_t> atoms(count, XCB_ATOM_NONE);
    bool complete = true;
    // Every reply is read, also after a failure, so that none stays queued.
    for (std::size_t i = 0; i < count; ++i) {
        const auto reply = adopt(xcb_intern_atom_reply(c, cookies[i], nullptr));
        if (reply)
            atoms[i] = reply->atom;
        else
            complete = false;
    }
    if (!complete)
        return std::nullopt;
    return atoms;
}

xcb_get_property_cookie_t askProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // The length counts units of 4 bytes: 65536 of them make 262144 bytes, and a longer value is
    // cut there.
    return xcb_get_property(c, 0, window, property, type, 0, 1u << 16);
}

QByteArray propertyBytes(xcb_connection_t *c, xcb_get_property_cookie_t cookie, uint8_t format)
{
    const auto reply = adopt(xcb_get_property_reply(c, cookie, nullptr));
    // A missing property is answered with type NONE.
    if (!reply || reply->format != format || reply->type == XCB_NONE)
        return {};
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}

bool holds(const std::vector<xcb_atom_t> &atoms, xcb_atom_t atom)
{
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

} // namespace tarnbolt::platform::xcb
