#pragma once

#include <QPoint>
#include <QPointF>
#include <QQuickView>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace tarnbolt {

// The press, drag and click rule of the bubble. A press that moves less than
// 4 before its release is a click and leaves the window where it is; once the
// pointer has moved 4 or more, the window follows the pointer exactly (the
// grab point stays under it) until the release, and the press is no click,
// even when the pointer comes back near the press point.
class BubbleDragRule {
public:
    static constexpr qreal kDragThreshold = 4;

    // A press at `pointer` (screen coordinates) with the window at `origin`.
    void press(const QPointF &pointer, const QPoint &origin);
    // The pointer moved with the button held: where the window goes, or
    // nothing while the press is still a click.
    std::optional<QPoint> move(const QPointF &pointer);
    // The button came up: true when the press was a click.
    bool release();

    bool pressed() const { return m_pressed; }
    bool dragging() const { return m_dragging; }

private:
    QPointF m_pressPoint;
    QPoint m_origin;
    bool m_pressed = false;
    bool m_dragging = false;
};

// What the bubble's view draws: the style, and the listening look while voice
// input runs. In QML: the `bubble` property of LogoView.qml.
class BubbleLook : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString style READ style NOTIFY styleChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)
    Q_PROPERTY(qreal micScale READ micScale NOTIFY micScaleChanged)
public:
    using QObject::QObject;

    // "black", "glass" or "glow"; any other stored text draws like "black".
    QString style() const { return m_style; }
    void setStyle(const QString &style);
    bool listening() const { return m_listening; }
    void setListening(bool on);
    // The microphone's scale with the sound level (0 to 1) while listening.
    qreal micScale() const { return m_micScale; }
    void setLevel(qreal level);

signals:
    void styleChanged();
    void listeningChanged();
    void micScaleChanged();

private:
    QString m_style = QStringLiteral("glow");
    bool m_listening = false;
    qreal m_micScale = 1;
};

// The floating bubble: a small borderless window above every other, on every
// workspace, that never takes the keyboard. It shows LogoView.qml, moves when
// dragged, reports a click and offers "Hide Tarnbolt" and "Quit Tarnbolt" on
// a right click.
class BubbleWindow : public QQuickView {
    Q_OBJECT
public:
    explicit BubbleWindow(QQmlEngine *engine, QWindow *parent = nullptr);
    ~BubbleWindow() override;

    BubbleLook &look() { return m_look; }

    std::function<void()> onClick;
    // A drag of the bubble ended (the button was let go after it moved).
    std::function<void()> onDragEnded;
    std::function<void()> onHide;
    std::function<void()> onQuit;

    // The context menu ("Hide Tarnbolt", a separator, "Quit Tarnbolt").
    QMenu &contextMenu() { return *m_menu; }

    // Shows the window above everything without taking the keyboard.
    void orderFront();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateMask();

    BubbleLook m_look;
    BubbleDragRule m_drag;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace tarnbolt
