/*
 * Turns key combinations into passive grabs on the root window and reports their presses as
 * signals. The constructor opens the connection, learns the modifier bits and ties the socket to
 * readEvents, which drains the queue into handleEvent. grab and ungrab keep each combination in
 * m_grabs with the keycode and mask it was grabbed under, and handleEvent matches presses against
 * that list. A change of keyboard mapping makes those derived values stale, so the whole list is
 * then released and grabbed afresh. Without a display m_connection stays null and grab answers
 * NoDisplay.
 */
#include "platform/input/XcbGlobalHotKeys.h"

#include "util/log/Log.h"

#include <QSocketNotifier>

#include <xcb/xcb_keysyms.h>
// The XKB header names a field "explicit", a keyword of C++.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>

namespace tarnbolt::platform {

namespace {

// Keysyms of the keys whose modifier bits readModifierMasks looks up; the left and right keys are
// separate keysyms.
constexpr std::uint32_t kNumLock = 0xff7f;
constexpr std::uint32_t kSuperL = 0xffeb;
constexpr std::uint32_t kSuperR = 0xffec;
constexpr std::uint32_t kAltL = 0xffe9;
constexpr std::uint32_t kAltR = 0xffea;

// xcb hands out replies, errors and keycode lists allocated with malloc, so they must be released
// with free, not delete.
struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

} // namespace

XcbGlobalHotKeys::XcbGlobalHotKeys(const QByteArray &display)
{
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    if (name.isEmpty())
        return;
    int screenNumber = 0;
    m_connection = xcb_connect(name.constData(), &screenNumber);
    // xcb_connect returns an object even when it fails, and that object must still be
    // disconnected. Setting the pointer back to null is what the other methods test for.
    if (xcb_connection_has_error(m_connection)) {
        logLine(QStringLiteral("cannot open the X display for the hot key"));
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    // The screen number comes from the display name: ":0.1" gives 1, so the loop steps once and
    // the second screen's root is used.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    // The symbol table must exist before readModifierMasks, which finds its keys through
    // keycodeFor; without the table each lookup would give 0.
    m_symbols = xcb_key_symbols_alloc(m_connection);
    readModifierMasks();
    useDetectableAutoRepeat();

    // Fires only when new bytes reach the socket. Events that xcb read while waiting for a reply
    // are already in its queue, which is why grab and ungrab call readEvents themselves.
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XcbGlobalHotKeys::readEvents);
}

XcbGlobalHotKeys::~XcbGlobalHotKeys()
{
    if (!m_connection)
        return;
    for (const Grab &grab : std::as_const(m_grabs))
        ungrabKey(grab.keycode, grab.mask);
    xcb_flush(m_connection);
    // The symbol table works through the connection, so it is freed while that is still open.
    xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_connection);
}

std::uint8_t XcbGlobalHotKeys::keycodeFor(std::uint32_t keysym) const
{
    if (!m_symbols)
        return 0;
    // The list ends with a 0 entry. When several keys make the keysym, only the first keycode is
    // used.
    const std::unique_ptr<xcb_keycode_t, FreeDeleter> codes(xcb_key_symbols_get_keycode(m_symbols, keysym));
    return codes ? codes.get()[0] : 0;
}

// Shift and Control have fixed bits in X, while Alt and Super use whatever readModifierMasks
// found. With Super on Mod4, Shift and Super give 0x01 | 0x40 = 0x41.
std::uint16_t XcbGlobalHotKeys::maskFor(std::uint8_t modifiers) const
{
    std::uint16_t mask = 0;
    if (modifiers & HotKeyShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotKeyControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotKeyAlt)
        mask |= m_altMask;
    if (modifiers & HotKeySuper)
        mask |= m_superMask;
    return mask;
}

// With detectable auto-repeat a held key sends repeated presses and one
// release at the end, instead of a release and a press for every repeat.
void XcbGlobalHotKeys::useDetectableAutoRepeat()
{
    // A client must announce its use of XKB before it sends other XKB requests. If that fails,
    // m_detectableAutoRepeat stays false and handleEvent compares time stamps instead.
    const XcbReply<xcb_xkb_use_extension_reply_t> xkb(
        xcb_xkb_use_extension_reply(m_connection, xcb_xkb_use_extension(m_connection, 1, 0), nullptr));
    if (!xkb || !xkb->supported)
        return;
    constexpr std::uint32_t kDetectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // The flag is passed twice, as the mask of what to change and as its new value. The reply
    // tells which flags are in force, so the member is set only if the server really took it.
    const XcbReply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        m_connection,
        xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD, kDetectable, kDetectable, 0, 0, 0),
        nullptr));
    m_detectableAutoRepeat = flags && (flags->value & kDetectable);
}

// Which of Mod1…Mod5 carry Num Lock, Super and Alt on this keyboard.
void XcbGlobalHotKeys::readModifierMasks()
{
    const XcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!reply)
        return;
    // The table has eight rows of perModifier keycodes: Shift, Lock, Control, then Mod1 to Mod5.
    // With 4 per row, Mod4 is row 6, entries 24 to 27, and its mask is 1 << 6 = 0x40.
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    const auto maskOf = [&](std::initializer_list<std::uint32_t> keysyms) -> std::uint16_t {
        for (const std::uint32_t keysym : keysyms) {
            const xcb_keycode_t code = keycodeFor(keysym);
            if (code == 0)
                continue;
            for (int modifier = 3; modifier < 8; ++modifier) { // Mod1 … Mod5
                for (int i = 0; i < perModifier; ++i) {
                    if (codes[modifier * perModifier + i] == code)
                        return static_cast<std::uint16_t>(1u << modifier);
                }
            }
        }
        return 0;
    };
    // Num Lock may become 0, which makes grabKey leave out its variants. Super and Alt instead
    // keep their earlier value when not found, because a zero mask would turn Super+K into a grab
    // of plain K.
    m_numLockMask = maskOf({kNumLock});
    if (const std::uint16_t super = maskOf({kSuperL, kSuperR}))
        m_superMask = super;
    if (const std::uint16_t alt = maskOf({kAltL, kAltR}))
        m_altMask = alt;
}

bool XcbGlobalHotKeys::grabKey(xcb_keycode_t keycode, std::uint16_t mask)
{
    // A grab fires only on an exact modifier state, so each lock state needs its own. For mask
    // 0x41 with Num Lock on Mod2 (0x10) these are 0x41, 0x43, 0x51 and 0x53. Without a Num Lock
    // bit the last two would repeat the first two and are skipped.
    const std::uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, m_numLockMask,
                                   static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | m_numLockMask)};
    const int variants = m_numLockMask ? 4 : 2;
    xcb_void_cookie_t cookies[4];
    for (int i = 0; i < variants; ++i) {
        // All requests go out before the first check, so the server works through them together
        // instead of one wait for each.
        cookies[i] = xcb_grab_key_checked(m_connection, 1, m_root, mask | locks[i], keycode, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    }
    bool refused = false;
    bool grabbed[4] = {};
    for (int i = 0; i < variants; ++i) {
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookies[i]));
        grabbed[i] = !error;
        // BadAccess: another client holds this combination.
        if (error)
            refused = true;
    }
    // All or nothing: a partly grabbed combination would work in some lock states and not in
    // others. Only the variants obtained here are given back.
    if (refused) {
        for (int i = 0; i < variants; ++i) {
            if (grabbed[i])
                xcb_ungrab_key(m_connection, keycode, m_root, mask | locks[i]);
        }
        xcb_flush(m_connection);
    }
    return !refused;
}

void XcbGlobalHotKeys::ungrabKey(xcb_keycode_t keycode, std::uint16_t mask)
{
    // Must build the same masks as grabKey did, so m_numLockMask may not change between a grab and
    // its release.
    const std::uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, m_numLockMask,
                                   static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | m_numLockMask)};
    const int variants = m_numLockMask ? 4 : 2;
    for (int i = 0; i < variants; ++i)
        xcb_ungrab_key(m_connection, keycode, m_root, mask | locks[i]);
    // A round trip: once this returns, the key is free for other programs.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

GlobalHotKeys::GrabResult XcbGlobalHotKeys::grab(const HotKeyCombination &combination)
{
    if (!m_connection)
        return GrabResult::NoDisplay;
    // Asking again for a held combination succeeds without a second entry, so one ungrab is enough
    // to release it.
    for (const Grab &held : std::as_const(m_grabs)) {
        if (held.combination == combination)
            return GrabResult::Grabbed;
    }
    const xcb_keycode_t keycode = keycodeFor(combination.keysym);
    // Zero must not reach the server, where a key grab on keycode 0 means any key.
    if (keycode == 0)
        return GrabResult::UnknownKey;
    const std::uint16_t mask = maskFor(combination.modifiers);
    const bool ok = grabKey(keycode, mask);
    // The synchronous checks above may have queued events without the socket
    // becoming readable again.
    readEvents();
    if (!ok)
        return GrabResult::HeldByAnotherProgram;
    m_grabs.append(Grab{combination, keycode, mask});
    return GrabResult::Grabbed;
}

void XcbGlobalHotKeys::ungrab(const HotKeyCombination &combination)
{
    if (!m_connection)
        return;
    for (qsizetype i = 0; i < m_grabs.size(); ++i) {
        if (m_grabs[i].combination == combination) {
            // Uses the stored keycode and mask rather than a fresh lookup, so what is released is
            // what was grabbed.
            ungrabKey(m_grabs[i].keycode, m_grabs[i].mask);
            m_grabs.removeAt(i);
            // The round trip in ungrabKey may have queued events. Handling them can replace
            // m_grabs, so the loop is left right after.
            readEvents();
            return;
        }
    }
}

QList<HotKeyCombination> XcbGlobalHotKeys::grabbed() const
{
    QList<HotKeyCombination> combinations;
    for (const Grab &grab : m_grabs)
        combinations.append(grab.combination);
    return combinations;
}

void XcbGlobalHotKeys::readEvents()
{
    if (!m_connection)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        handleEvent(event);
        std::free(event);
    }
}

void XcbGlobalHotKeys::handleEvent(const xcb_generic_event_t *event)
{
    // The top bit only marks events sent by another client with SendEvent; without it the type
    // compares equal.
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS: {
        const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
        // Auto-repeat of a held key does not count as another press.
        if (m_detectableAutoRepeat) {
            if (m_heldKeys.contains(press->detail))
                return;
            m_heldKeys.insert(press->detail);
        } else if (press->detail == m_lastReleaseKey && press->time == m_lastReleaseTime) {
            return;
        }
        // Drops lock and mouse button bits from the state: 0x51, with Num Lock on Mod2, becomes
        // 0x41 and matches. Shift, Control, Alt and Super must match exactly, so an extra one
        // prevents the signal.
        const std::uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | m_altMask | m_superMask;
        const std::uint16_t state = press->state & relevant;
        for (const Grab &grab : std::as_const(m_grabs)) {
            if (grab.keycode == press->detail && grab.mask == state) {
                emit pressed(grab.combination);
                return;
            }
        }
        return;
    }
    case XCB_KEY_RELEASE: {
        const auto *release = reinterpret_cast<const xcb_key_release_event_t *>(event);
        m_heldKeys.remove(release->detail);
        m_lastReleaseKey = release->detail;
        m_lastReleaseTime = release->time;
        return;
    }
    case XCB_MAPPING_NOTIFY: {
        auto *notify = const_cast<xcb_mapping_notify_event_t *>(
            reinterpret_cast<const xcb_mapping_notify_event_t *>(event));
        if (m_symbols)
            xcb_refresh_keyboard_mapping(m_symbols, notify);
        // A new order of mouse buttons moves no key, so the grabs can stay.
        if (notify->request != XCB_MAPPING_POINTER)
            regrabAfterMappingChange();
        return;
    }
    default:
        return;
    }
}

// The keyboard's layout or modifiers changed: the same combinations may now
// sit on other key codes or modifier bits.
void XcbGlobalHotKeys::regrabAfterMappingChange()
{
    // Comes before readModifierMasks, since ungrabKey needs the old Num Lock bit to name the
    // variants that were grabbed.
    for (const Grab &grab : std::as_const(m_grabs))
        ungrabKey(grab.keycode, grab.mask);
    readModifierMasks();
    QList<Grab> kept;
    // Works on a copy of each entry. One whose key is gone or is now held by another program is
    // left out of kept, so grabbed no longer lists it.
    for (Grab grab : std::as_const(m_grabs)) {
        grab.keycode = keycodeFor(grab.combination.keysym);
        grab.mask = maskFor(grab.combination.modifiers);
        if (grab.keycode != 0 && grabKey(grab.keycode, grab.mask))
            kept.append(grab);
        else
            logLine(QStringLiteral("the hot key was lost when the keyboard mapping changed"));
    }
    m_grabs = kept;
    xcb_flush(m_connection);
}

} // namespace tarnbolt::platform
