#pragma once

#include "gesturekit/GestureTemplate.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QVariantList>

#include <memory>
#include <optional>

class QQuickView;

namespace tarnbolt::gestures {

// What the drawing pad shows under the trail.
struct GestureBadge {
    enum class Style { guess, success, notice, miss };

    std::optional<QString> letter; // shown in the letter tile; none hides the tile
    QString title;                 // an action's title, a notice or a hint
    QImage icon;                   // an application's icon; null for none
    Style style = Style::guess;

    bool operator==(const GestureBadge &other) const
    {
        return letter == other.letter && title == other.title && icon.cacheKey() == other.icon.cacheKey()
               && style == other.style;
    }
};

// The pad's view state, read by its QML view.
class OverlayState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList points READ pointList NOTIFY pointsChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY accentChanged)
    Q_PROPERTY(bool hasBadge READ hasBadge NOTIFY badgeChanged)
    Q_PROPERTY(QString letter READ letter NOTIFY badgeChanged)
    Q_PROPERTY(QString title READ title NOTIFY badgeChanged)
    Q_PROPERTY(QString iconSource READ iconSource NOTIFY badgeChanged)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY badgeChanged)
    Q_PROPERTY(QString statusGlyph READ statusGlyph NOTIFY badgeChanged)
    Q_PROPERTY(QString arrowGlyph READ arrowGlyph CONSTANT)
    Q_PROPERTY(QString symbolFontFamily READ symbolFontFamily CONSTANT)
    Q_PROPERTY(QColor statusColour READ statusColour NOTIFY badgeChanged)
    Q_PROPERTY(QColor titleColour READ titleColour NOTIFY badgeChanged)
    Q_PROPERTY(QColor cardColour READ cardColour CONSTANT)
    Q_PROPERTY(QColor borderColour READ borderColour CONSTANT)
    Q_PROPERTY(QColor hintColour READ hintColour CONSTANT)
    Q_PROPERTY(QColor arrowColour READ arrowColour CONSTANT)
    Q_PROPERTY(QColor shadowColour READ shadowColour CONSTANT)
public:
    using QObject::QObject;

    const Stroke &points() const { return m_points; }
    void setPoints(const Stroke &points);
    const std::optional<GestureBadge> &badge() const { return m_badge; }
    void setBadge(const std::optional<GestureBadge> &badge);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QColor accent() const { return m_accent; }
    void setAccent(const QColor &accent);

    QVariantList pointList() const;
    bool hasBadge() const { return m_badge.has_value(); }
    QString letter() const;
    QString title() const;
    QString iconSource() const { return m_iconSource; }
    // The status symbol's name ("checkmark.circle.fill", ...); empty for a guess.
    QString statusSymbol() const;
    // The status symbol drawn in the symbol font.
    QString statusGlyph() const;
    QString arrowGlyph() const;
    QString symbolFontFamily() const;
    QColor statusColour() const;
    QColor titleColour() const;
    QColor cardColour() const { return QColor::fromRgbF(0.09f, 0.09f, 0.11f, 0.82f); }
    QColor borderColour() const { return QColor::fromRgbF(1, 1, 1, 0.1f); }
    QColor hintColour() const { return QColor::fromRgbF(1, 1, 1, 0.4f); }
    QColor arrowColour() const { return QColor::fromRgbF(1, 1, 1, 0.45f); }
    QColor shadowColour() const { return QColor::fromRgbF(0, 0, 0, 0.22f); }

Q_SIGNALS:
    void pointsChanged();
    void expandedChanged();
    void accentChanged();
    void badgeChanged();

private:
    Stroke m_points;
    std::optional<GestureBadge> m_badge;
    QString m_iconSource;
    bool m_expanded = false;
    QColor m_accent = QColor::fromRgbF(0.42f, 0.36f, 0.90f);
};

// The stroke drawn as a trail: fitted into the item with an 8-pixel margin,
// never enlarged more than 1.2 times, a soft glow in the accent under a white line.
class GestureTrail : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QVariantList points READ points WRITE setPoints NOTIFY pointsChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
public:
    explicit GestureTrail(QQuickItem *parent = nullptr);
    QVariantList points() const { return m_points; }
    void setPoints(const QVariantList &points);
    QColor accent() const { return m_accent; }
    void setAccent(const QColor &accent);
    void paint(QPainter *painter) override;

    // Where each point is drawn in a W × H item; empty for fewer than two points.
    static Stroke layout(const Stroke &points, QSizeF size);

Q_SIGNALS:
    void pointsChanged();
    void accentChanged();

private:
    QVariantList m_points;
    QColor m_accent;
};

// The drawing pad: a small floating window in the middle of the screen the
// pointer is on. It never takes focus or input. The engine drives it.
class GestureOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr QSize padSize{196, 222};
    static constexpr int collapseMs = 220;

    explicit GestureOverlay(QObject *parent = nullptr);
    ~GestureOverlay() override;

    OverlayState &state() { return m_state; }

    void begin();
    void setBadge(const std::optional<GestureBadge> &badge);
    // Shows the outcome, then hides after `holdSeconds`.
    void finish(const std::optional<GestureBadge> &badge, double holdSeconds);
    void hide();

    bool isShowing() const { return m_showing; }
    // The pad's window, once a stroke has made it; for tests.
    QQuickView *window() const { return m_view.get(); }

private:
    void makeWindow();
    void orderOut();

    OverlayState m_state;
    std::unique_ptr<QQuickView> m_view;
    QTimer m_hideTimer;
    QTimer m_orderOutTimer;
    bool m_showing = false;
};

} // namespace tarnbolt::gestures
