#pragma once

#include <QString>

#include <optional>

namespace tarnbolt {

// A running application as the desktop reports it.
struct RunningApplication {
    qint64 pid = 0;
    QString localizedName;
    QString bundleIdentifier; // the desktop-file id on this platform
};

// The application that was frontmost when a surface opened, kept so that
// context can be read from it and text typed back into it.
struct AccessibilitySession {
    RunningApplication app;
    QString appElement;                    // its accessibility application object
    std::optional<QString> focusedElement; // the object that had the keyboard focus
};

// Remembers the last application that was frontmost other than this program.
class LastActiveApp {
public:
    static LastActiveApp &shared();
    std::optional<RunningApplication> current() const { return m_current; }

private:
    std::optional<RunningApplication> m_current;
};

// Reads the frontmost application through the accessibility bus.
class AccessibilityManager {
public:
    // Also brings up the shared `LastActiveApp` tracker.
    AccessibilityManager();

    std::optional<AccessibilitySession> captureFrontmostSession() const;
};

} // namespace tarnbolt
