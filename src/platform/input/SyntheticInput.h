#pragma once

#include <QFlags>
#include <QList>
#include <QPointF>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tarnbolt::platform {

// The modifier keys a synthetic event is made with. `command` is the Super
// (Windows) key here; `function` has no key of its own on this desktop and
// is carried along without pressing anything.
enum class ModifierFlag : unsigned {
    shift = 1u << 0,
    control = 1u << 1,
    option = 1u << 2,
    command = 1u << 3,
    function = 1u << 4,
};
Q_DECLARE_FLAGS(ModifierFlags, ModifierFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(ModifierFlags)

enum class MouseButton { left, right, middle };

// Synthetic pointer and keyboard events, posted as if the user made them.
// Points are desktop pixels measured from the top-left corner of the main
// display; a point off the desktop is pulled in to its nearest edge. Keys are
// X keysyms. Everything runs on the main thread and returns at once, except
// `pause`, which blocks for the short delays between events.
class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;

    // Whether events can be posted at all (an X server with XTest).
    virtual bool available() const = 0;
    // Where the pointer is; nothing when it cannot be read.
    virtual std::optional<QPointF> pointerPosition() const = 0;

    virtual void moveTo(QPointF point) = 0;
    // A button press or release at `point`; `clickState` counts the clicks
    // of a multiple click (1 for a single click).
    virtual void buttonDown(MouseButton button, QPointF point, ModifierFlags flags, int clickState) = 0;
    virtual void buttonUp(MouseButton button, QPointF point, ModifierFlags flags, int clickState) = 0;
    // A pointer move with the left button held.
    virtual void leftDragged(QPointF point, ModifierFlags flags) = 0;
    // Scrolls by whole lines at the pointer: positive `vertical` is up,
    // positive `horizontal` is left.
    virtual void scrollLines(int vertical, int horizontal, ModifierFlags flags) = 0;
    // Types `text` as it is, character by character, without modifiers.
    virtual void typeText(const QString &text) = 0;
    virtual void keyDown(quint32 keysym, ModifierFlags flags) = 0;
    virtual void keyUp(quint32 keysym, ModifierFlags flags) = 0;
    // Waits between two events, giving the receiving application its time.
    virtual void pause(std::chrono::milliseconds duration) = 0;

    static SyntheticInput &shared();
    static std::unique_ptr<SyntheticInput> makeDefault();
};

// For tests: records every call instead of posting it.
class FakeSyntheticInput final : public SyntheticInput {
public:
    enum class Kind { move, down, up, dragged, scroll, type, keyDown, keyUp, pause };
    struct Event {
        Kind kind = Kind::move;
        QPointF point{};
        MouseButton button = MouseButton::left;
        ModifierFlags flags{};
        int clickState = 0;
        int vertical = 0;
        int horizontal = 0;
        QString text{};
        quint32 keysym = 0;
        std::chrono::milliseconds duration{0};

        static Event mouse(Kind kind, QPointF point, MouseButton button = MouseButton::left,
                           ModifierFlags flags = {}, int clickState = 0)
        {
            Event event;
            event.kind = kind;
            event.point = point;
            event.button = button;
            event.flags = flags;
            event.clickState = clickState;
            return event;
        }
        static Event of(Kind kind)
        {
            Event event;
            event.kind = kind;
            return event;
        }
        bool operator==(const Event &) const = default;
    };

    bool available() const override { return isAvailable; }
    std::optional<QPointF> pointerPosition() const override { return pointer; }
    void moveTo(QPointF point) override;
    void buttonDown(MouseButton button, QPointF point, ModifierFlags flags, int clickState) override;
    void buttonUp(MouseButton button, QPointF point, ModifierFlags flags, int clickState) override;
    void leftDragged(QPointF point, ModifierFlags flags) override;
    void scrollLines(int vertical, int horizontal, ModifierFlags flags) override;
    void typeText(const QString &text) override;
    void keyDown(quint32 keysym, ModifierFlags flags) override;
    void keyUp(quint32 keysym, ModifierFlags flags) override;
    void pause(std::chrono::milliseconds duration) override;

    // The events posted so far, pauses left out.
    QList<Event> postedEvents() const;

    bool isAvailable = true;
    std::optional<QPointF> pointer = QPointF(0, 0);
    QList<Event> events;
};

} // namespace tarnbolt::platform
