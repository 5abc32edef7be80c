#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPointF>
#include <QImage>
#include <QQuickItem>
#include <QTimer>

#include <array>

namespace tarnbolt {

// The tour's slowly drifting 3 × 3 colour mesh: fixed corners, edge
// midpoints sliding along their edges and a wandering centre whose colour
// follows the page (crossfading over 0.8 s). Redrawn at most 30 times a
// second while shown; each redraw computes six sines and nine colours and
// a small picture of the mesh, which the scene graph stretches smoothly
// over the item.
class MeshBackground : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
public:
    struct Mesh {
        std::array<QPointF, 9> points; // row order from the top left, unit coordinates
        std::array<QColor, 9> colors;
    };

    explicit MeshBackground(QQuickItem *parent = nullptr);

    int page() const { return m_page; }
    void setPage(int page);

    // The centre's accent of a page: violet, blue, green, red, by page modulo 4.
    static QColor accent(int page);
    // The mesh at `t` seconds since 1 January 2001 with `centre` as the
    // centre's colour (before its 90 % opacity over the base).
    static Mesh mesh(double t, const QColor &centre);
    // The mesh's colour at `at` (unit coordinates): a smooth blend that
    // passes through each control point's colour.
    static QColor colourAt(const Mesh &mesh, QPointF at);

    // The small picture of the mesh now.
    QImage picture() const;

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;

Q_SIGNALS:
    void pageChanged();

private:
    QColor centreNow() const;

    int m_page = 0;
    QColor m_from;
    QColor m_to;
    QElapsedTimer m_fade;
    QTimer m_frames;
};

} // namespace tarnbolt
