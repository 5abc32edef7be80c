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

} // namespace tarnbolt
