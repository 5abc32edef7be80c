/*
 * Turns modifier and pointer events into strokes. While a watch is on, each event enters through
 * handle(): a modifier change opens or ends a hold, motion feeds moved(), and other input abandons
 * the hold. A timer runs for the length of a hold and feeds the same paths, covering releases and
 * moves that sent no event. Every ending clears the state in reset() before a callback runs, and a
 * stroke that was never announced ends silently.
 */
#include "gesturekit/StrokeCapture.h"

#include "platform/input/KeyNames.h"

#include <QPointer>

#include <cmath>

namespace tarnbolt::gestures {

using platform::InputEvent;
using platform::InputMonitor;

namespace {
// Modifier bits outside this mask are dropped before any comparison, so they neither block a
// stroke nor abandon one.
constexpr quint32 kWatchedModifiers = platform::shiftModifier | platform::controlModifier | platform::altModifier
                                      | platform::superModifier | platform::functionModifier;
}

std::optional<GestureTriggerKey> GestureTriggerKey::fromId(const QString &id)
{
    for (const GestureTriggerKey key : allCases()) {
        if (key.id() == id)
            return key;
    }
    return std::nullopt;
}

QList<GestureTriggerKey> GestureTriggerKey::allCases()
{
    return {option, control, function};
}

QList<GestureTriggerKey> GestureTriggerKey::choices()
{
    return {option, control};
}

QString GestureTriggerKey::id() const
{
    switch (m_value) {
    case option:
        return QStringLiteral("option");
    case control:
        return QStringLiteral("control");
    case function:
        return QStringLiteral("function");
    }
    return {};
}

QString GestureTriggerKey::name() const
{
    switch (m_value) {
    case option:
        return platform::KeyNames::modifier(platform::HotKeyAlt);
    case control:
        return platform::KeyNames::modifier(platform::HotKeyControl);
    case function:
        return platform::KeyNames::fn();
    }
    return {};
}

QString GestureTriggerKey::symbol() const
{
    return name();
}

quint32 GestureTriggerKey::flags() const
{
    switch (m_value) {
    case option:
        return platform::altModifier;
    case control:
        return platform::controlModifier;
    case function:
        return platform::functionModifier;
    }
    return 0;
}

StrokeCapture::StrokeCapture(QObject *parent)
    : QObject(parent)
{
    m_releaseTimer.setInterval(releasePollMs);
    connect(&m_releaseTimer, &QTimer::timeout, this, &StrokeCapture::pollRelease);
}

StrokeCapture::~StrokeCapture() = default;

bool StrokeCapture::start()
{
    if (m_monitor)
        return true;
    // The callback holds a guarded pointer, so an event delivered after this object is destroyed
    // does nothing.
    QPointer<StrokeCapture> self(this);
    m_monitor = InputMonitor::shared().watch([self](const InputEvent &event) {
        if (self)
            self->handle(event);
    });
    return m_monitor != nullptr;
}

void StrokeCapture::stop()
{
    // The monitor goes first, so reset() finds it null and skips switching motion off.
    m_monitor.reset();
    if (!m_holding)
        return;
    const bool wasVisible = m_visible;
    reset();
    if (wasVisible && onCancel)
        onCancel();
}

void StrokeCapture::handle(const InputEvent &event)
{
    switch (event.type) {
    case InputEvent::Type::modifiersChanged:
        modifiersChanged(event.modifiers);
        break;
    case InputEvent::Type::pointerMoved:
        if (m_holding)
            moved(event.position);
        break;
    case InputEvent::Type::keyDown:
    case InputEvent::Type::buttonDown:
    case InputEvent::Type::dragged:
    case InputEvent::Type::scrolled:
        if (m_holding)
            cancel();
        break;
    }
}

void StrokeCapture::modifiersChanged(quint32 modifiers)
{
    const quint32 relevant = modifiers & kWatchedModifiers;
    // Equality, not a bit test: the trigger must be held alone. With option as trigger, adding
    // control gives alt|control and cancels; letting go of control leaves alt alone, which opens a
    // new stroke.
    if (relevant == trigger.flags()) {
        if (m_holding)
            return;
        m_holding = true;
        // Motion was not watched until now, so the path is seeded with the current position and
        // the first move is measured from there.
        m_points = {InputMonitor::shared().pointerLocation()};
        m_length = 0;
        m_visible = false;
        m_releaseTimer.start();
        if (m_monitor)
            m_monitor->setMotionWatched(true);
        return;
    }
    if (!m_holding)
        return;
    if (relevant != 0)
        cancel();
    else
        finish();
}

void StrokeCapture::moved(QPointF position)
{
    const QPointF last = m_points.isEmpty() ? position : m_points.last();
    const double d = std::hypot(position.x() - last.x(), position.y() - last.y());
    // Distance is taken from the last kept point, so slow drift still adds up. From (10, 10), a
    // move to (10.5, 10) is exactly 0.5 and is dropped; (11, 10) is kept.
    if (!m_points.isEmpty() && !(d > minimumMove))
        return;
    m_length += d;
    m_points.append(position);
    // The 4000th point abandons the stroke and is not reported. The key may still be down, but
    // moves are ignored until a modifier change opens a new hold.
    if (m_points.size() >= maximumPoints) {
        cancel();
        return;
    }
    if (!m_visible) {
        // Length is measured along the path, not from start to end: moves of 10, 10 and 5 reach 25
        // and announce on the third, whose update carries all the earlier points too.
        if (m_length < announceLength)
            return;
        m_visible = true;
        if (onBegin)
            onBegin();
        // onBegin may have called stop(), which clears m_visible and the points, so no update must
        // follow.
        if (!m_visible)
            return;
    }
    if (onUpdate)
        onUpdate(m_points);
}

void StrokeCapture::cancel()
{
    const bool wasVisible = m_visible;
    reset();
    if (wasVisible && onCancel)
        onCancel();
}

void StrokeCapture::finish()
{
    // Copied because reset() empties m_points before onFinish gets them.
    const Stroke points = m_points;
    const bool wasVisible = m_visible;
    reset();
    if (wasVisible && onFinish)
        onFinish(points);
}

void StrokeCapture::pollRelease()
{
    // Ends the stroke even when the key's release never arrived.
    if (m_holding && !(InputMonitor::shared().heldModifiers() & trigger.flags())) {
        finish();
        return;
    }
    // A pointer moved by a warp (remote desktops, KVMs, xdotool) sends no
    // motion of its own: the poll finds where it went.
    if (m_holding)
        moved(InputMonitor::shared().pointerLocation());
}

void StrokeCapture::reset()
{
    m_holding = false;
    m_visible = false;
    m_points.clear();
    m_length = 0;
    m_releaseTimer.stop();
    if (m_monitor)
        m_monitor->setMotionWatched(false);
}

} // namespace tarnbolt::gestures
