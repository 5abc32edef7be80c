/*
 * Recognises the text shown in an application's front window and tracks which applications were
 * offered such reading. A read goes from the window list through the choice of one window and its
 * capture to text recognition, and gives nothing as soon as a step fails. Window access goes
 * through the shared WindowSource, so a replaced source affects reading, offering and access
 * requests alike. Offers and the access request are remembered in the settings store, which is how
 * shouldOffer() sees what markOffered() wrote.
 */
#include "tarnbolt/tools/ScreenText.h"

#include "util/Shared.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/settings/SettingsStore.h"
#include "platform/spotlight/TextFolding.h"
#include "platform/workspace/Workspace.h"
#include "tarnbolt/tools/DocumentTextExtractor.h"

#include <algorithm>

namespace tarnbolt::ScreenText {

namespace {

// Stored values are found by these exact strings: with a changed key, earlier offers or the
// earlier request look as if they never happened.
const QString kOfferedKey = QStringLiteral("tarnbolt.screenTextOfferedApps");
const QString kRequestedKey = QStringLiteral("tarnbolt.screenTextRequested");

// The desktop's windows from the workspace's window list, their pictures
// from the screen capture. The X11 desktop asks no permission for captures
// and has no settings for it.
class DesktopWindowSource final : public WindowSource {
public:
    bool captureAllowed() const override { return true; }
    bool requestCaptureAccess() override { return true; }
    void openCaptureSettings() override {}

    std::optional<QList<ScreenWindow>> onScreenWindows() const override
    {
        const auto windows = platform::Workspace::shared().onScreenWindows();
        if (!windows)
            return std::nullopt;
        QList<ScreenWindow> screenWindows;
        screenWindows.reserve(windows->size());
        for (const platform::WorkspaceWindow &window : *windows)
            screenWindows.append(ScreenWindow{window.id, window.pid, window.ordinary, QRectF(window.frame)});
        return screenWindows;
    }

    double backingScale() const override
    {
        const auto display = platform::ScreenCapture::shared().mainDisplay();
        // With the fallback of 2.0, a window of 400 x 300 points is asked for at 800 x 600 pixels.
        return display ? display->backingScaleFactor : 2.0;
    }

    QCoro::Task<std::optional<QImage>> capture(ScreenWindow window, QSize pixels) override
    {
        if (!window.id)
            co_return std::nullopt;
        const platform::ScreenCapture::Result result
            = co_await platform::ScreenCapture::shared().captureWindow(*window.id, pixels);
        if (!result.succeeded())
            co_return std::nullopt;
        co_return result.image;
    }
};

} // namespace

WindowSource &WindowSource::shared()
{
    return platform::Shared<WindowSource>::get();
}

std::unique_ptr<WindowSource> WindowSource::makeDefault()
{
    return std::make_unique<DesktopWindowSource>();
}

bool isThin(const QString &text)
{
    // Empty lines go before the first line is set apart, so in "\nTitle\nabc" the title is still
    // the line left out and 3 characters count.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    qsizetype characters = 0;
    for (qsizetype i = 1; i < lines.size(); ++i)
        characters += platform::TextFolding::characterCount(lines[i]);
    // Exactly 120 characters is no longer thin; a text of one line or none counts 0 and is.
    return characters < 120;
}

QCoro::Task<std::optional<QString>> read(RunningApplication app, std::shared_ptr<std::atomic<bool>> cancel)
{
    // Without a caller's flag, one that stays false stands in, so the code below can use the
    // pointer unchecked.
    if (!cancel)
        cancel = std::make_shared<std::atomic<bool>>(false);
    WindowSource &source = WindowSource::shared();
    if (!source.captureAllowed())
        co_return std::nullopt;
    const std::optional<QList<ScreenWindow>> windows = source.onScreenWindows();
    if (!windows)
        co_return std::nullopt;

    // The application's frontmost ordinary window, and no other.
    const auto front = std::find_if(windows->begin(), windows->end(), [&app](const ScreenWindow &window) {
        // The list runs front to back, so the first match is the frontmost one.
        return window.ownerPid == app.pid && window.ordinary;
    });
    // A front window that fails here ends the read, even when a wider one of the same application
    // lies behind it. A width of exactly 100 is refused.
    if (front == windows->end() || !front->id || front->frame.width() <= kMinWindowWidth)
        co_return std::nullopt;

    const double scale = source.backingScale();
    // Points become whole pixels, fractions cut off: 333.5 points at scale 1.5 is 500.25, so 500.
    const QSize pixels(int(front->frame.width() * scale), int(front->frame.height() * scale));
    const std::optional<QImage> picture = co_await source.capture(*front, pixels);
    // The flag may have turned true while the capture was awaited; testing it here avoids starting
    // recognition for nothing.
    if (!picture || picture->isNull() || cancel->load())
        co_return std::nullopt;

    const QString text = co_await DocumentTextExtractor::recognizeTextInBackground(*picture, cancel);
    if (text.isEmpty())
        co_return std::nullopt;
    co_return text.left(kMaxCharacters);
}

bool shouldOffer(const RunningApplication &app)
{
    // DesktopWindowSource always allows capture, so with it no offer is made; the checks below
    // matter for a source that can refuse.
    if (WindowSource::shared().captureAllowed())
        return false; // reading failed for another reason
    if (app.bundleIdentifier.isEmpty())
        return false;
    const QStringList offered =
        platform::SettingsStore::shared().stringListValue(kOfferedKey).value_or(QStringList());
    return !offered.contains(app.bundleIdentifier);
}

void markOffered(const RunningApplication &app)
{
    // Without an identifier the application could not be recognised later, and shouldOffer() turns
    // it down anyway.
    if (app.bundleIdentifier.isEmpty())
        return;
    auto &settings = platform::SettingsStore::shared();
    QStringList offered = settings.stringListValue(kOfferedKey).value_or(QStringList());
    if (offered.contains(app.bundleIdentifier))
        return;
    offered.append(app.bundleIdentifier);
    settings.setValue(kOfferedKey, offered);
}

void requestAccess()
{
    auto &settings = platform::SettingsStore::shared();
    WindowSource &source = WindowSource::shared();
    if (!settings.boolValue(kRequestedKey).value_or(false)) {
        // Stored before asking, so a refused request counts as made too: the next call skips the
        // question and goes straight to the settings.
        settings.setValue(kRequestedKey, true);
        const bool granted = source.requestCaptureAccess();
        if (granted)
            return;
    }
    source.openCaptureSettings();
}

} // namespace tarnbolt::ScreenText
