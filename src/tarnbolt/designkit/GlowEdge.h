#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QVariantList>

#include <vector>

namespace tarnbolt {

// The glow style's turning colours along the edge of a rounded rectangle:
// either a band inside its edge (the rim) or the whole rectangle drawn at a
// fraction of the size and scaled up smoothly (the blurred halo). Only
// pieces along the item's edge are drawn (squares at the corners, strips
// along the sides), so a turn repaints the edge and never what lies inside.
//
// The pieces' coverage and each pixel's angle about the centre are worked
// out once per size; a turn only looks the colours up again. The colours
// are a conical gradient about the centre (the glow colours unless `colors`
// says otherwise), its start turned by `turns`. In QML: `GlowEdge`.
class GlowEdge : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(double turns READ turns WRITE setTurns NOTIFY turnsChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shapeChanged)
    // The rounded rectangle lies this far inside the item.
    Q_PROPERTY(double inset READ inset WRITE setInset NOTIFY shapeChanged)
    // Above 0: only a band this wide inside the rectangle's edge.
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY shapeChanged)
    // Above 1: drawn at 1/blur of the size and scaled up smoothly.
    Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY shapeChanged)
    // The pieces drawn: squares of this side at the corners ...
    Q_PROPERTY(double cornerPiece READ cornerPiece WRITE setCornerPiece NOTIFY shapeChanged)
    // ... and strips this deep along the sides.
    Q_PROPERTY(double sidePiece READ sidePiece WRITE setSidePiece NOTIFY shapeChanged)
    // The gradient's colours, evenly spaced; the glow colours when empty.
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY colorsChanged)
    // Whether the colours follow each other clockwise (the glow ring's way:
    // the first at the gradient's end) or counter-clockwise (the first at
    // its start).
    Q_PROPERTY(bool clockwise READ clockwise WRITE setClockwise NOTIFY colorsChanged)
public:
    explicit GlowEdge(QQuickItem *parent = nullptr);

    double turns() const { return m_turns; }
    void setTurns(double turns);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius) { setShape(m_cornerRadius, radius); }
    double inset() const { return m_inset; }
    void setInset(double inset) { setShape(m_inset, inset); }
    double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width) { setShape(m_strokeWidth, width); }
    double blur() const { return m_blur; }
    void setBlur(double blur) { setShape(m_blur, blur); }
    double cornerPiece() const { return m_cornerPiece; }
    void setCornerPiece(double side) { setShape(m_cornerPiece, side); }
    double sidePiece() const { return m_sidePiece; }
    void setSidePiece(double depth) { setShape(m_sidePiece, depth); }

    QVariantList colors() const { return m_colors; }
    void setColors(const QVariantList &colors);
    bool clockwise() const { return m_clockwise; }
    void setClockwise(bool clockwise);

    // The colour at `position` (0 to 1) of a gradient of `colors` evenly
    // spaced (backwards when `clockwise`), premultiplied.
    static QRgb colorAt(const QList<QColor> &colors, bool clockwise, double position);

signals:
    void turnsChanged();
    void shapeChanged();
    void colorsChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Piece {
        QRect pixels; // in device pixels of the item
        std::vector<quint16> angle; // per pixel: the gradient position, in kSteps
        std::vector<quint8> alpha; // per pixel: coverage
        QImage image;
    };
    static constexpr int kSteps = 1024;

    void setShape(double &field, double value);
    void measure(qreal ratio);
    int step() const;

    double m_turns = 0;
    double m_cornerRadius = 0;
    double m_inset = 0;
    double m_strokeWidth = 0;
    double m_blur = 1;
    double m_cornerPiece = 0;
    double m_sidePiece = 0;
    QVariantList m_colors;
    bool m_clockwise = true;
    std::vector<QRgb> m_table; // the gradient in kSteps; made when drawn

    std::vector<Piece> m_pieces;
    bool m_shapeDirty = true;
    qreal m_measuredRatio = 0;
    int m_drawnStep = -1;
};

} // namespace tarnbolt
