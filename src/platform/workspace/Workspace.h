#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// An application as the desktop knows it, identified by its process.
struct WorkspaceApplication {
    qint64 pid = 0;
    // The desktop entry's (localized) name, else the class part of WM_CLASS,
    // else the window's title; empty when there is none.
    QString localizedName;
    // The id of its desktop entry ("firefox-esr.desktop"); empty for a bare
    // program without one.
    QString desktopId;

    bool operator==(const WorkspaceApplication &) const = default;
};

// What the active window tells of the program behind it, for knowing a
// program that names no process or was started without a desktop entry.
struct WorkspaceWindowClass {
    QString instance;   // WM_CLASS, its instance part ("keepassxc")
    QString className;  // WM_CLASS, its class part ("KeePassXC")
    qint64 pid = 0;     // _NET_WM_PID; 0 when the window names none
    QString executable; // the file name of the process's program; empty without a process

    bool operator==(const WorkspaceWindowClass &) const = default;
};

// One window on screen as the window manager lists it.
struct WorkspaceWindow {
    quint64 id = 0;   // the X window id of the application's own window
    qint64 pid = 0;   // its process (_NET_WM_PID); 0 when it does not name one
    // An application's window: a normal window or a dialog, not a dock or
    // panel, the desktop, a menu, a toolbar or a utility palette.
    bool ordinary = true;
    // Where the window's own area (without the window manager's frame
    // around it) shows on the desktop, in desktop pixels; what a picture of
    // the window shows.
    QRect frame;
    // Its title (_NET_WM_NAME, else WM_NAME); empty when it has none.
    QString title;

    bool operator==(const WorkspaceWindow &) const = default;
};

// The desktop's applications and which one is in front.
class Workspace : public QObject {
    Q_OBJECT
public:
    ~Workspace() override = default;

    // The application of the active window; none when no window is active
    // or the window does not name its process.
    virtual std::optional<WorkspaceApplication> frontmostApplication() = 0;

    // The class, process and program of the active window, whether or not
    // it names its process; none when no window is active.
    virtual std::optional<WorkspaceWindowClass> frontmostWindowClass() { return std::nullopt; }

    // The same of the window that has the keyboard now. The X server moves
    // the keyboard at once; the window manager names the new active window
    // only once it has handled the change, on a busy desktop a while later.
    // None when no program's window has it.
    virtual std::optional<WorkspaceWindowClass> keyboardWindowClass() { return std::nullopt; }

    // Whether the process has ended.
    virtual bool isTerminated(qint64 pid) const = 0;

    // Brings the application's most recent window to the front and gives it
    // the focus. Answers whether it had a window to activate.
    virtual bool activate(qint64 pid) = 0;

    // The window that has the keyboard (the active window), whether or not it
    // names its process; none when no window is active.
    virtual std::optional<quint64> focusedWindow() = 0;

    // Brings that very window to the front and gives it the focus. Answers
    // whether the window manager still has it to activate.
    virtual bool activateWindow(quint64 window) = 0;

    // The windows on screen (mapped ones; not those minimised or on another
    // workspace), front to back; nothing when the list cannot be read. On the
    // thread the workspace lives on.
    virtual std::optional<QList<WorkspaceWindow>> onScreenWindows() = 0;

    // The running applications that have a window of their own (a normal
    // window or a dialog), one per process, named after its first window,
    // oldest first; nothing when the desktop cannot be asked.
    virtual std::optional<QList<WorkspaceApplication>> runningApplications() = 0;

    // The running applications of one desktop id ("thunderbird.desktop").
    QList<WorkspaceApplication> runningApplicationsWithId(const QString &desktopId);

    static Workspace &shared();
    static std::unique_ptr<Workspace> makeDefault();

signals:
    // Another window became active; `application` is its application. Sent
    // on the thread the workspace lives on, once per change of the window.
    void applicationActivated(const tarnbolt::platform::WorkspaceApplication &application);
};

// For tests: the front application is set by hand; `activateApplication`
// makes one frontmost and sends the signal, as the desktop would.
class FakeWorkspace final : public Workspace {
    Q_OBJECT
public:
    std::optional<WorkspaceApplication> frontmostApplication() override { return frontmost; }
    std::optional<WorkspaceWindowClass> frontmostWindowClass() override { return frontmostClass; }
    std::optional<WorkspaceWindowClass> keyboardWindowClass() override { return keyboardClass; }
    bool isTerminated(qint64 pid) const override { return terminated.contains(pid); }
    bool activate(qint64 pid) override;
    std::optional<quint64> focusedWindow() override { return active; }
    bool activateWindow(quint64 window) override;
    std::optional<QList<WorkspaceWindow>> onScreenWindows() override { return windows; }
    std::optional<QList<WorkspaceApplication>> runningApplications() override { return known; }

    void activateApplication(const WorkspaceApplication &application);

    std::optional<WorkspaceApplication> frontmost;
    std::optional<WorkspaceWindowClass> frontmostClass;
    std::optional<WorkspaceWindowClass> keyboardClass;
    QList<qint64> terminated;
    QList<qint64> activations; // every `activate` asked for
    std::optional<quint64> active; // the active window
    QList<quint64> windowActivations; // every `activateWindow` asked for; each succeeds
    QList<WorkspaceApplication> known; // the running applications; what `activate` can bring forward
    std::optional<QList<WorkspaceWindow>> windows = QList<WorkspaceWindow>{}; // front to back
};

} // namespace tarnbolt::platform

Q_DECLARE_METATYPE(tarnbolt::platform::WorkspaceApplication)
