#pragma once

#include <QPointer>
#include <QWindow>

namespace tarnbolt::platform {

// Gives the keyboard back when a window of the program closes: to the
// program's window that had it before this one took it, while that one is
// still on screen, else to the desktop's window the user was in before any
// of the program's windows took the keyboard (the one window the program
// remembers for all of them).
class KeyboardReturn {
public:
    // `opening` is about to take the keyboard: notes who has it now.
    void remember(QWindow &opening);
    // Notes `from` as the window to go back to (the program's own window
    // that hands the keyboard to this one).
    void rememberOwn(QWindow *from) { m_own = from; }
    // Call right after `closing` was hidden, with whether it had the
    // keyboard then: gives the keyboard back when it did, on the next turn
    // of the event loop, unless a window of the program was about to take
    // it since (`remember`).
    void giveBack(QWindow &closing, bool hadKeyboard);
    // The program's window it goes back to, while one is remembered.
    QWindow *own() const { return m_own; }
    // A busy window manager may get to a closing window's hand-back (its
    // own, or the program's request) only after another window of the
    // program took the keyboard, right after the closing: where the
    // keyboard then went to the desktop's window it was handed back to
    // (`active`, the active window now) within kLateHandBackMs of that
    // taking (of the window having the keyboard, when that came later),
    // answers the window that took it, once; else none.
    static QWindow *overtakenBy(quint64 active);
    static constexpr qint64 kLateHandBackMs = 2000;

private:
    QPointer<QWindow> m_own;
};

} // namespace tarnbolt::platform
