#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace tarnbolt {

// A ring gauge's drawing: a faint full track and, over it, an arc from
// 12 o'clock clockwise over `share` (0–1) of the circle, with round caps,
// shaded from a lighter tint at the top to `tint` at the bottom. The ring
// fills the item's square, its stroke `lineWidth` wide.
class RingArcItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(qreal share READ share WRITE setShare NOTIFY ringChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY ringChanged)
    Q_PROPERTY(QColor track READ track WRITE setTrack NOTIFY ringChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY ringChanged)
public:
    explicit RingArcItem(QQuickItem *parent = nullptr);

    qreal share() const { return m_share; }
    void setShare(qreal share);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    QColor track() const { return m_track; }
    void setTrack(const QColor &track);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void ringChanged();

private:
    template<typename T>
    void change(T &field, const T &value);

    qreal m_share = 0;
    QColor m_tint = Qt::green;
    QColor m_track = QColor(255, 255, 255, 26);
    qreal m_lineWidth = 6;
};

} // namespace tarnbolt
