#pragma once

#include <QObject>

#include <memory>

struct xcb_connection_t;
class QSocketNotifier;
class QTimer;
class QWindow;

namespace tarnbolt::platform {

// Whether a compositing manager draws the desktop. With one, the transparent
// pixels of a window show what lies under it; without one the X server
// draws them black, so the panels shape their windows to their opaque part
// instead.
class Compositing : public QObject {
    Q_OBJECT
public:
    ~Compositing() override = default;

    virtual bool isActive() const = 0;

    static Compositing &shared();
    static std::unique_ptr<Compositing> makeDefault();

signals:
    // A compositing manager started or ended.
    void activeChanged(bool active);
};

// Keeps a compositing manager's shadow out of a translucent window's
// see-through parts. xcompmgr drawing shadows (`xcompmgr -c`) gives a window
// a shadow when it sees the window moved or resized before its first
// mapping, before it has read that the window's pixels carry alpha; that
// shadow lies under the whole window rectangle and darkens its see-through
// corners. A change of size once the window is mapped makes it drop the
// shadow, and it makes none again for that window. So the first time the
// window shows while a compositing manager runs (again after one starts),
// its height changes by one pixel and back. Lives as long as `window` (its
// child).
class EarlyShadowGuard : public QObject {
    Q_OBJECT
public:
    explicit EarlyShadowGuard(QWindow &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWindow &m_window;
    bool m_done = false;
};

// Watches the owner of the `_NET_WM_CM_S<screen>` selection, which a
// compositing manager holds while it runs (XFixes tells of every change), on
// a connection of its own to $DISPLAY. Off X11 there is always a compositor.
//
// Holding the selection is not enough: a compositing manager that leaves the
// drawing to the X server (`xcompmgr -a`, automatic redirection) holds it
// too, and the server copies a window's pixels onto the screen without
// blending them, so its transparent pixels show black as with no compositor
// at all. Only a manager that draws the windows itself (manual redirection,
// which one client at a time may hold on a window) blends them over what
// lies below. So it counts as active when, besides the selection, a manual
// redirection of a window of ours at the top of the tree is refused; a
// manager takes it a moment after the selection, so that is asked again for
// a few seconds after every change of the selection's owner.
class X11Compositing final : public Compositing {
    Q_OBJECT
public:
    X11Compositing();
    ~X11Compositing() override;

    bool isActive() const override { return m_active; }

private:
    void readEvents();
    void update();
    bool ownerPresent();
    bool windowsRedirectedByAnother();

    xcb_connection_t *m_connection = nullptr;
    quint32 m_selection = 0;
    quint32 m_probe = 0;
    quint8 m_firstXFixesEvent = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_recheck = nullptr;
    int m_rechecksLeft = 0;
    bool m_active = true;
};

// For tests: a compositor that runs or not as the test says.
class FakeCompositing final : public Compositing {
    Q_OBJECT
public:
    explicit FakeCompositing(bool active = true)
        : m_active(active)
    {
    }
    bool isActive() const override { return m_active; }
    void setActive(bool active)
    {
        if (active == m_active)
            return;
        m_active = active;
        emit activeChanged(active);
    }

private:
    bool m_active;
};

} // namespace tarnbolt::platform
