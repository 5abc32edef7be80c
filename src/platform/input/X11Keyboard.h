#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>
#include <vector>

struct xcb_connection_t;

namespace tarnbolt::platform {

// The X server's keyboard mapping as one connection reads it: which keycode
// makes which keysym, at which shift level.
class X11Keyboard {
public:
    struct Place {
        quint8 keycode = 0;
        int level = 0; // 0 plain, 1 with Shift
    };

    // Reads the mapping; empty when the server does not answer.
    void load(xcb_connection_t *connection);

    // Where `keysym` sits at level 0 or 1, the lowest keycode first, a
    // level-0 place before a level-1 one.
    std::optional<Place> find(quint32 keysym) const;
    // The first keysym of `keycode`; 0 when it makes none.
    quint32 keysymOf(quint8 keycode) const;
    // Every keycode whose first keysym is `keysym`.
    QList<quint8> keycodesOf(quint32 keysym) const;
    // Keycodes that make no keysym at all (free to lend out).
    QList<quint8> unusedKeycodes() const;

    int minKeycode() const { return m_min; }
    int keysymsPerKeycode() const { return m_perKeycode; }

private:
    int m_min = 0;
    int m_max = -1;
    int m_perKeycode = 0;
    std::vector<quint32> m_keysyms;
};

// The keysym of one Unicode character: Latin-1 characters keep their code,
// every other one is 0x01000000 plus its code point; a line break is Return
// and a tab is Tab. Nothing for the other control characters.
std::optional<quint32> keysymForCharacter(char32_t character);

} // namespace tarnbolt::platform
