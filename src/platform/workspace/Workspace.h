#pragma once

#include <QList>
#include <QObject>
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

// The desktop's applications and which one is in front.
class Workspace : public QObject {
    Q_OBJECT
public:
    ~Workspace() override = default;

    // The application of the active window; none when no window is active
    // or the window does not name its process.
    virtual std::optional<WorkspaceApplication> frontmostApplication() = 0;

    // Whether the process has ended.
    virtual bool isTerminated(qint64 pid) const = 0;

    // Brings the application's most recent window to the front and gives it
    // the focus. Answers whether it had a window to activate.
    virtual bool activate(qint64 pid) = 0;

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
    bool isTerminated(qint64 pid) const override { return terminated.contains(pid); }
    bool activate(qint64 pid) override;

    void activateApplication(const WorkspaceApplication &application);

    std::optional<WorkspaceApplication> frontmost;
    QList<qint64> terminated;
    QList<qint64> activations; // every `activate` asked for
    QList<WorkspaceApplication> known; // what `activate` can bring forward
};

} // namespace tarnbolt::platform

Q_DECLARE_METATYPE(tarnbolt::platform::WorkspaceApplication)
