#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace tarnbolt::platform {

// One application the user runs on the desktop: a process that owns at
// least one window a task bar would show.
struct DesktopApplication {
    qint64 pid = 0;
    // The name to show: the class part of WM_CLASS ("Firefox"), else the
    // window's title (_NET_WM_NAME, else WM_NAME); empty when it has none.
    QString name;
    // The instance part of WM_CLASS ("firefox", "org.gnome.Nautilus").
    QString instance;
    // It is the desktop's file manager (see `isFileManager`).
    bool fileManager = false;

    bool operator==(const DesktopApplication &) const = default;
};

// The running applications of the desktop, the counterpart of the task bar.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    // In the window manager's order (oldest window first), one entry per
    // process, named after its first window. Empty when the desktop cannot
    // be asked. Main thread or any other; never throws.
    virtual QList<DesktopApplication> list() const = 0;

    static RunningApplications &shared();
    static std::unique_ptr<RunningApplications> makeDefault();
};

// Whether a WM_CLASS (instance or class part, any case) names one of the
// desktop file managers that also draw the desktop and keep running without
// windows of their own: Nautilus, Nemo, Caja, Thunar, PCManFM (and its Qt
// build), Dolphin, SpaceFM.
bool isFileManager(const QString &instance, const QString &wmClass);

// Reads the X server's list of managed windows (_NET_CLIENT_LIST of the
// root window, kept by the window manager) on a connection of its own to
// $DISPLAY. A window counts when it names its process (_NET_WM_PID) and a
// task bar would show it: its _NET_WM_WINDOW_TYPE is not DESKTOP or DOCK
// and its _NET_WM_STATE does not hold SKIP_TASKBAR.
class X11RunningApplications final : public RunningApplications {
public:
    // `display` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11RunningApplications(QString display = QString());
    QList<DesktopApplication> list() const override;

private:
    QString m_display;
};

// For tests: answers `applications`.
class FakeRunningApplications final : public RunningApplications {
public:
    explicit FakeRunningApplications(QList<DesktopApplication> applications = {})
        : applications(std::move(applications))
    {
    }
    QList<DesktopApplication> list() const override { return applications; }

    QList<DesktopApplication> applications;
};

} // namespace tarnbolt::platform
