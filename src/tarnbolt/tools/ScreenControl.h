#pragma once

#include "platform/appvisibility/AppVisibility.h"
#include "platform/input/KeyWatch.h"
#include "platform/input/SyntheticInput.h"
#include "util/time/Cancellation.h"
#include "tarnbolt/backend/Agent.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarnbolt {

// Screen control: the "computer" tool set of the agent (screenshots, clicks,
// typing, keys, scrolling, waiting). One screen-use session lasts one agent
// task: while it is open the program's windows are out of the way (the
// bubble stays but lets clicks through), the user's application is in front,
// and the user's Esc stops every further screen use of the task.
//
// The agent addresses the screen in the pixels of its last full screenshot;
// `scale` (pixels per point) turns them into desktop points and back.
class ScreenControl {
public:
    struct Result {
        QString output;
        std::optional<QString> image; // a JPEG screenshot, Base64-encoded
        bool failed = false;
    };

    using ModifierFlags = platform::ModifierFlags;
    // A parsed key combination: an X keysym and its modifiers.
    using KeyCombination = std::pair<quint32, ModifierFlags>;

    ScreenControl() = default;
    virtual ~ScreenControl();
    ScreenControl(const ScreenControl &) = delete;
    ScreenControl &operator=(const ScreenControl &) = delete;

    static ScreenControl &shared();
    // Replaces the shared instance (tests); hands back the one it replaced.
    static std::unique_ptr<ScreenControl> replaceShared(std::unique_ptr<ScreenControl> instance);

    // The status text of a call, by its name.
    static QString describe(const AgentAPI::ToolCall &call);

    // Runs one call; never throws.
    virtual QCoro::Task<Result> perform(AgentAPI::ToolCall call);
    // Ends screen use when it is active; harmless otherwise.
    virtual void end();

    // Whether the screen may be captured and other applications read and
    // driven; a session offers screen control only when both hold. (There is
    // no permission to ask for here: they hold when there is a display to
    // capture and the X server takes synthetic input.)
    virtual bool captureAccessGranted() const;
    virtual bool accessibilityTrusted() const;

    // The modifier flags named in a text such as "cmd+shift" (unknown names
    // add nothing).
    static ModifierFlags flags(const QString &text);
    // A key combination such as "ctrl+shift+t"; nothing when its last part
    // names no known key.
    static std::optional<KeyCombination> key(const QString &text);
    // Key name (lower case) to X keysym.
    static const QHash<QString, quint32> &keyCodes();

    // The text that refuses every call after the user's Esc.
    static QString stoppedText();

    bool isActive() const { return m_active; }
    bool isStopped() const { return m_stopped; }
    double scale() const { return m_scale; }

private:
    void begin();
    // A full screenshot of the main display (no region), or of `region` in points.
    QCoro::Task<Result> screenshot(std::optional<QRectF> region);
    void click(QPointF point, platform::MouseButton button, int count, ModifierFlags modifiers);
    void drag(QPointF from, QPointF to, ModifierFlags modifiers);
    void scroll(const QString &direction, int amount, ModifierFlags modifiers);
    void type(const QString &text);
    // Waits through the clock; ends early when the session ends.
    QCoro::Task<> pause(std::chrono::milliseconds duration);

    bool m_active = false;
    bool m_stopped = false;
    QList<platform::AppVisibility::ScreenUseWindow> m_hidden;
    std::vector<std::unique_ptr<platform::KeyWatch::Monitor>> m_monitors;
    double m_scale = 1.0;
    platform::CancellationSource m_session;
};

} // namespace tarnbolt
