/*
 * Keeps a copy of the server's keycode-to-keysym table, looks things up in it in both directions,
 * and turns characters into keysyms. load fills one flat array with m_perKeycode entries for each
 * keycode, starting at m_min; the lookups index into it and never ask the server. Until load has
 * succeeded they find nothing, and a later layout change shows only after another load.
 */
#include "platform/input/X11Keyboard.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace tarnbolt::platform {

void X11Keyboard::load(xcb_connection_t *connection)
{
    // Reset first, so that a failed reload leaves an empty table rather than the old one.
    m_keysyms.clear();
    m_perKeycode = 0;
    m_max = -1;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (!setup)
        return;
    m_min = setup->min_keycode;
    const int max = setup->max_keycode;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, max - m_min + 1), nullptr);
    if (!reply)
        return;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    const int count = xcb_get_keyboard_mapping_keysyms_length(reply);
    m_perKeycode = reply->keysyms_per_keycode;
    m_keysyms.assign(keysyms, keysyms + count);
    // With keycodes 8 to 255 and 7 keysyms each, count is 1736 and m_max is 8 + 248 - 1 = 255.
    m_max = m_perKeycode > 0 ? m_min + count / m_perKeycode - 1 : -1;
    std::free(reply);
}

std::optional<X11Keyboard::Place> X11Keyboard::find(quint32 keysym) const
{
    // 0 marks an unfilled entry, so a search for it would hit a key that makes nothing.
    if (keysym == 0 || m_perKeycode == 0)
        return std::nullopt;
    std::optional<Place> shifted;
    for (int keycode = m_min; keycode <= m_max; ++keycode) {
        // For m_min 8 and 7 keysyms a keycode, keycode 10 starts at 14, with its Shift keysym at
        // 15.
        const std::size_t base = std::size_t(keycode - m_min) * std::size_t(m_perKeycode);
        if (m_keysyms[base] == keysym)
            return Place{quint8(keycode), 0};
        if (!shifted && m_perKeycode > 1 && m_keysyms[base + 1] == keysym)
            shifted = Place{quint8(keycode), 1};
    }
    return shifted;
}

quint32 X11Keyboard::keysymOf(quint8 keycode) const
{
    if (keycode < m_min || keycode > m_max || m_perKeycode <= 0)
        return 0;
    const auto index = std::size_t(keycode - m_min) * std::size_t(m_perKeycode);
    return index < m_keysyms.size() ? m_keysyms[index] : 0;
}

QList<quint8> X11Keyboard::keycodesOf(quint32 keysym) const
{
    QList<quint8> keycodes;
    for (int keycode = m_min; keycode <= m_max && m_perKeycode > 0; ++keycode) {
        if (m_keysyms[std::size_t(keycode - m_min) * std::size_t(m_perKeycode)] == keysym)
            keycodes.append(quint8(keycode));
    }
    return keycodes;
}

QList<quint8> X11Keyboard::unusedKeycodes() const
{
    QList<quint8> keycodes;
    for (int keycode = m_min; keycode <= m_max && m_perKeycode > 0; ++keycode) {
        const std::size_t base = std::size_t(keycode - m_min) * std::size_t(m_perKeycode);
        bool empty = true;
        for (int level = 0; level < m_perKeycode && empty; ++level)
            empty = m_keysyms[base + std::size_t(level)] == 0;
        if (empty)
            keycodes.append(quint8(keycode));
    }
    return keycodes;
}

std::optional<quint32> keysymForCharacter(char32_t character)
{
    if (character == U'\n' || character == U'\r')
        return 0xff0d; // Return
    if (character == U'\t')
        return 0xff09; // Tab
    if (character < 0x20 || (character >= 0x7f && character < 0xa0) || character > 0x10ffff)
        return std::nullopt;
    if (character < 0x100)
        return quint32(character);
    // For example é (U+00E9) stays 0xe9 above, while € (U+20AC) becomes 0x010020ac.
    return 0x01000000u | quint32(character);
}

} // namespace tarnbolt::platform
