#pragma once

#include "platform/accessibility/Accessibility.h"
#include "platform/workspace/Workspace.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnbolt {

// A running application as the desktop reports it.
struct RunningApplication {
    qint64 pid = 0;
    QString localizedName;
    QString bundleIdentifier; // the desktop-file id on this platform ("org.gnome.gedit.desktop")

    bool operator==(const RunningApplication &) const = default;
};

// The application that was frontmost when a surface opened, kept so that
// context can be read from it and text typed back into it.
struct AccessibilitySession {
    RunningApplication app;
    platform::AccessibleElement appElement;                    // its accessibility application object
    std::optional<platform::AccessibleElement> focusedElement; // the object that had the keyboard focus
    QString focusedRole;                                       // the focused object's role and subrole at
    QString focusedSubrole;                                    // capture ("AXTextField"), for error reports
    // The application's window the user was in: the active window when it is
    // the application's, else the application's front-most window on screen.
    std::optional<platform::WorkspaceWindow> window;
};

// Remembers the last application other than this program that became active.
class LastActiveApp : public QObject {
public:
    static LastActiveApp &shared();

    // Follows `workspace`; `ownPid` is this program's process, whose own
    // activations are never remembered.
    explicit LastActiveApp(platform::Workspace &workspace, qint64 ownPid = QCoreApplication::applicationPid());

    // The frontmost application when that is not this program, else the
    // remembered one while it still runs; none otherwise.
    std::optional<RunningApplication> current() const;

    platform::Workspace &workspace() const { return m_workspace; }

private:
    platform::Workspace &m_workspace;
    QPointer<platform::Workspace> m_followed;
    qint64 m_ownPid;
    std::optional<RunningApplication> m_app;
};

// Reads the frontmost application through the accessibility bus and types
// text back into it.
class AccessibilityManager {
public:
    // The context's caps: lines (heading included), depth of the walk,
    // children read per object, characters kept per text.
    static constexpr int kLineLimit = 220;
    static constexpr int kMaxDepth = 8;
    static constexpr int kMaxChildren = 80;
    static constexpr int kMaxTextLength = 280;

    // Also brings up the shared `LastActiveApp` tracker and starts following
    // the keyboard focus of other applications.
    AccessibilityManager();
    // For tests: reads through `accessibility` and names applications with `tracker`.
    AccessibilityManager(platform::Accessibility &accessibility, LastActiveApp &tracker);

    std::optional<AccessibilitySession> captureFrontmostSession() const;

    // "Active application: " and the application's name, then the text read
    // from its accessibility tree, one line each. Never fails.
    QString readContext(const AccessibilitySession &session) const;

    // Why typing into a field did not work.
    struct InsertionError {
        std::optional<QString> message;
    };
    // Types `text` into the session's focused element; nothing on success.
    std::optional<InsertionError> insert(const QString &text, const AccessibilitySession &session) const;

    // The focused element's role, with "/" and the subrole when it has one,
    // or "no focused element".
    static QString describeFocus(const AccessibilitySession &session);

private:
    void collect(const platform::AccessibleElement &element, int depth, int limit, QStringList &lines,
                 QSet<size_t> &visited) const;
    QString stringAttribute(const platform::AccessibleElement &element, const QString &attribute,
                            qsizetype limit = -1) const;

    platform::Accessibility &m_accessibility;
    LastActiveApp &m_tracker;
};

} // namespace tarnbolt
