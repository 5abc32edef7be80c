#pragma once

// Small pieces shared by the readers of the X server's window properties:
// a connection with its root window, interning atoms, and reading a
// property's value as bytes or as 32-bit values.

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace tarnbolt::platform::xcb {

// A reply of the X server, freed when it goes.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> adopt(T *reply)
{
    return Reply<T>(reply, &std::free);
}

// Connects to `display` (as for XOpenDisplay; empty means $DISPLAY) and sets
// `root` to the root window of its default screen. Nothing when the display
// cannot be reached; the caller disconnects what it gets.
xcb_connection_t *connect(const QString &display, xcb_window_t &root);

// A connection of its own for a few requests; closes itself.
class Connection {
public:
    explicit Connection(const QString &display = QString())
        : m_connection(connect(display, m_root))
    {
    }
    ~Connection()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Nothing when the display could not be reached.
    xcb_connection_t *get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

private:
    xcb_window_t m_root = 0;
    xcb_connection_t *m_connection = nullptr;
};

// The atoms of `names`, in their order, in one round trip; nothing when the
// server did not answer for one of them.
std::optional<std::vector<xcb_atom_t>> internAtoms(xcb_connection_t *c, const char *const *names, std::size_t count);

template <std::size_t N>
std::optional<std::array<xcb_atom_t, N>> internAtoms(xcb_connection_t *c, const std::array<const char *, N> &names)
{
    const auto atoms = internAtoms(c, names.data(), N);
    if (!atoms)
        return std::nullopt;
    std::array<xcb_atom_t, N> result{};
    std::copy(atoms->begin(), atoms->end(), result.begin());
    return result;
}

// Asks for a property of a window; its reply is read later (with the
// readers below), so that many requests travel in one round trip.
xcb_get_property_cookie_t askProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

// The value of a property as bytes; empty when it is missing or of another
// type or format (8, 16 or 32 bits an item).
QByteArray propertyBytes(xcb_connection_t *c, xcb_get_property_cookie_t cookie, uint8_t format);
inline QByteArray propertyBytes(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                uint8_t format)
{
    return propertyBytes(c, askProperty(c, window, property, type), format);
}

// The value of a 32-bit property (windows, atoms, cardinals); empty as above.
template <typename T = uint32_t>
std::vector<T> propertyValues(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    static_assert(sizeof(T) == 4);
    const QByteArray bytes = propertyBytes(c, cookie, 32);
    std::vector<T> values(std::size_t(bytes.size()) / sizeof(T));
    if (!values.empty()) // an empty vector's data() may be null
        std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(T));
    return values;
}

template <typename T = uint32_t>
std::vector<T> propertyValues(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    return propertyValues<T>(c, askProperty(c, window, property, type));
}

// Whether a list of atoms (such as _NET_WM_WINDOW_TYPE) holds `atom`.
bool holds(const std::vector<xcb_atom_t> &atoms, xcb_atom_t atom);

} // namespace tarnbolt::platform::xcb
