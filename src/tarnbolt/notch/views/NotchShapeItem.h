#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace tarnbolt {

// The island's plate: its outline (NotchShape) filled with one colour, for
// the item's whole size, redrawn as the size and the radii animate.
class NotchShapeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(qreal topRadius READ topRadius WRITE setTopRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal bottomRadius READ bottomRadius WRITE setBottomRadius NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
public:
    explicit NotchShapeItem(QQuickItem *parent = nullptr);

    qreal topRadius() const { return m_topRadius; }
    void setTopRadius(qreal radius);
    qreal bottomRadius() const { return m_bottomRadius; }
    void setBottomRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void shapeChanged();

private:
    qreal m_topRadius = 0;
    qreal m_bottomRadius = 0;
    QColor m_color = Qt::black;
};

// The plate's shadow, drawn only while a compositing manager runs (without
// one the panel's margins are cut away and would come out black): black at
// 45 % blurred by 18 and 8 below the plate's outline. The item is the
// plate's size plus `margin` left, right and below; the plate sits at
// (margin, 0) in it.
class NotchShadowItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(qreal topRadius READ topRadius WRITE setTopRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal bottomRadius READ bottomRadius WRITE setBottomRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY shapeChanged)
    // Whether it draws (a compositing manager runs).
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)
public:
    static constexpr qreal kOpacity = 0.45;
    static constexpr qreal kRadius = 18;
    static constexpr qreal kOffset = 8;

    explicit NotchShadowItem(QQuickItem *parent = nullptr);

    qreal topRadius() const { return m_topRadius; }
    void setTopRadius(qreal radius);
    qreal bottomRadius() const { return m_bottomRadius; }
    void setBottomRadius(qreal radius);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);
    bool drawn() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void shapeChanged();
    void drawnChanged();

private:
    qreal m_topRadius = 0;
    qreal m_bottomRadius = 0;
    qreal m_margin = 0;
};

} // namespace tarnbolt
