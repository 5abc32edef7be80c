#pragma once

#include "tarnbolt/tools/AccessibilityManager.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>

namespace tarnbolt::ScreenText {

// At most this many characters of a window's recognised text are used.
constexpr qsizetype kMaxCharacters = 8000;
// A window must be wider than this (in points) to be read: narrower ones are palettes.
constexpr double kMinWindowWidth = 100;

// One on-screen window as the window list reports it.
struct ScreenWindow {
    std::optional<quint64> id; // the window's number; a window without one cannot be captured
    qint64 ownerPid = 0;
    bool ordinary = true; // an application's normal window, not a panel, dock, menu or the desktop
    QRectF frame;         // in points
};

// Where the screen-text fallback gets its windows and their pictures. The
// default one reads the desktop's window list (platform::Workspace) and takes
// pictures with platform::ScreenCapture; tests put a fake in its place with
// platform::SharedOverride<WindowSource>.
class WindowSource {
public:
    virtual ~WindowSource() = default;

    // Whether pictures of other applications' windows may be taken. The X11
    // desktop asks no permission, so the real source always says yes.
    virtual bool captureAllowed() const = 0;
    // Asks the system for that permission; true when it is granted now.
    virtual bool requestCaptureAccess() = 0;
    // Shows the system's settings for that permission, when the system has any.
    virtual void openCaptureSettings() = 0;

    // The windows on screen, front to back; nothing when the list cannot be read.
    virtual std::optional<QList<ScreenWindow>> onScreenWindows() const = 0;
    // Pixels per point of the main screen; 2.0 when there is no screen.
    virtual double backingScale() const = 0;
    // A picture of the window alone (nothing in front of it, no pointer) at
    // `pixels`; nothing on failure.
    virtual QCoro::Task<std::optional<QImage>> capture(ScreenWindow window, QSize pixels) = 0;

    static WindowSource &shared();
    static std::unique_ptr<WindowSource> makeDefault();
};

// True when the lines after the first (empty lines dropped) hold fewer than
// 120 user-perceived characters in all (an emoji or a letter with its
// accents is one): the accessibility text says too little on its own.
bool isThin(const QString &text);

// The text recognised in a picture of the application's frontmost ordinary
// window, at most 8000 characters; nothing without capture access, without
// such a window, when that window is 100 points wide or narrower, when the
// capture fails or when no text is found. Never fails otherwise. Recognition
// runs on the thread pool; once `cancel` turns true it is given up between
// words and nothing is read.
QCoro::Task<std::optional<QString>> read(RunningApplication app,
                                         std::shared_ptr<std::atomic<bool>> cancel = nullptr);

// Whether to offer reading the window by screenshot: only while capture is
// not allowed, for an application with a bundle identifier that was not
// offered it before.
bool shouldOffer(const RunningApplication &app);
// Remembers that it was offered ("tarnbolt.screenTextOfferedApps").
void markOffered(const RunningApplication &app);

// Asks for capture access once ("tarnbolt.screenTextRequested"); when that
// was done before, or did not grant it, shows the system's settings instead.
void requestAccess();

} // namespace tarnbolt::ScreenText
