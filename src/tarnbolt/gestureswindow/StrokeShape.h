#pragma once

#include "gesturekit/GestureTemplate.h"

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QVariantList>

namespace tarnbolt {

// A letter's stroke drawn as one polyline fitted into the item: one scale for
// both axes (the stroke keeps its proportions), centred, straight segments
// through the points in order. `progress` (0 to 1) draws only that fraction
// of the stroke's length, so animating it draws the letter progressively.
// In QML: `StrokeShape` of the module Tarnbolt.GestureViews.
class StrokeShape : public QQuickPaintedItem {
    Q_OBJECT
    // The points, in any unit, y growing downwards: a list of points (or of
    // [x, y] pairs).
    Q_PROPERTY(QVariantList points READ pointList WRITE setPointList NOTIFY pointsChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    // The margin kept free on every side; the stroke is fitted inside it
    // (the line's width and caps may reach into it).
    Q_PROPERTY(double inset READ inset WRITE setInset NOTIFY insetChanged)
public:
    explicit StrokeShape(QQuickItem *parent = nullptr);

    // The polyline through `points` fitted into `rect`: bounds B of the
    // points, scale s = min(R.w / max(B.w, 1), R.h / max(B.h, 1)), each point
    // mapped to p × s + (R.centre − s × B.centre). Empty without points.
    static QPainterPath path(const gestures::Stroke &points, const QRectF &rect);
    // The first `fraction` (0 to 1) of a polyline's length, as a polyline.
    static QPainterPath trimmed(const QPainterPath &polyline, double fraction);

    // A stroke as QML hands it over, and back.
    static gestures::Stroke strokeFrom(const QVariantList &points);
    static QVariantList pointsOf(const gestures::Stroke &stroke);

    QVariantList pointList() const { return pointsOf(m_points); }
    void setPointList(const QVariantList &points);
    double progress() const { return m_progress; }
    void setProgress(double progress);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    double inset() const { return m_inset; }
    void setInset(double inset);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void pointsChanged();
    void progressChanged();
    void colorChanged();
    void lineWidthChanged();
    void insetChanged();

private:
    gestures::Stroke m_points;
    double m_progress = 1;
    QColor m_color = Qt::black;
    double m_lineWidth = 2;
    double m_inset = 0;
};

} // namespace tarnbolt
