#pragma once

#include "platform/applications/ApplicationCatalogue.h"
#include "platform/workspace/Workspace.h"
#include "platform/workspace/XcbEvents.h"

#include <QPointer>

#include <array>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace tarnbolt::platform {

// The workspace of an X11 desktop run by an EWMH window manager: the active
// window is the root window's _NET_ACTIVE_WINDOW (where the window manager
// names none, the window that holds the X input focus), its process the window's
// _NET_WM_PID, its name and desktop entry come from WM_CLASS. With no window
// manager at all, the windows are the root window's mapped children and a
// window is activated by raising it and giving it the input focus. Keeps a
// connection of its own to the X server and watches the root window for
// changes of the active window.
class X11Workspace final : public Workspace {
    Q_OBJECT
public:
    // `display` as for XOpenDisplay, empty for $DISPLAY; `catalogue` the
    // desktop entries to name applications by (the shared catalogue by default).
    explicit X11Workspace(QString display = {}, std::unique_ptr<ApplicationCatalogue> catalogue = nullptr);
    ~X11Workspace() override;

    std::optional<WorkspaceApplication> frontmostApplication() override;
    // The program from /proc/<pid>/exe (else the process's name).
    std::optional<WorkspaceWindowClass> frontmostWindowClass() override;
    std::optional<WorkspaceWindowClass> keyboardWindowClass() override;
    bool isTerminated(qint64 pid) const override;
    bool activate(qint64 pid) override;
    // _NET_ACTIVE_WINDOW of the root window, else the input focus's window.
    std::optional<quint64> focusedWindow() override;
    // Asks the window manager to activate the window when it still manages it.
    bool activateWindow(quint64 window) override;
    // From _NET_CLIENT_LIST_STACKING (else _NET_CLIENT_LIST, in the order the
    // windows came); two round trips however many windows there are.
    std::optional<QList<WorkspaceWindow>> onScreenWindows() override;
    // From _NET_CLIENT_LIST, in the order the windows came.
    std::optional<QList<WorkspaceApplication>> runningApplications() override;

    bool isConnected() const;

    // The application window that holds the input focus: of `ancestry` (the
    // focus window, then each parent up to the root, the root left out) the
    // first the window manager lists in `clients`; with no such list, the
    // top-level window. Nothing when the focus is on no window.
    static std::optional<quint32> focusOwner(const std::vector<quint32> &ancestry, const std::vector<quint32> &clients);

private:
    enum Atom {
        activeWindow,
        wmPid,
        netWmName,
        utf8String,
        clientList,
        clientListStacking,
        supportingWmCheck,
        windowType,
        // The window types of the EWMH, ordinary ones first.
        typeNormal,
        typeDialog,
        typeDesktop,
        typeDock,
        typeToolbar,
        typeMenu,
        typeUtility,
        typeSplash,
        typeDropdownMenu,
        typePopupMenu,
        typeTooltip,
        typeNotification,
        typeCombo,
        typeDnd,
        atomCount
    };

    void readEvents(const xcb::EventReader::Batch &events);
    // Reads the events a reply read may have queued.
    void scheduleEventRead();
    std::optional<quint32> currentActiveWindow();
    // The window that holds the input focus (`focusOwner`).
    std::optional<quint32> inputFocusWindow();
    WorkspaceWindowClass windowClassOf(quint32 window);
    std::optional<WorkspaceApplication> applicationOf(quint32 window);
    // Whether a window of these _NET_WM_WINDOW_TYPE types is an application's window.
    bool isOrdinary(const std::vector<quint32> &types) const;
    // Asks the window manager to make `window` the active one.
    void requestActivation(quint32 window);
    // The managed windows from the bottom of the stack up; with no window
    // manager (none ever ran, or it has ended and left its lists behind),
    // the root window's mapped children (`topLevelWindows`).
    std::vector<quint32> stackedWindows();
    // Whether a window manager runs (_NET_SUPPORTING_WM_CHECK).
    bool hasWindowManager();
    // The root window's children that are mapped and place no pop-up of
    // their own, from the bottom up.
    std::vector<quint32> topLevelWindows();

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    std::array<quint32, atomCount> m_atoms{};
    QPointer<xcb::EventReader> m_events;
    quint32 m_lastActive = 0;
    ApplicationCatalogue &catalogue();

    std::unique_ptr<ApplicationCatalogue> m_catalogue;
};

} // namespace tarnbolt::platform
