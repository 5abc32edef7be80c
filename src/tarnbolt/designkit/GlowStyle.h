#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QVariantList>

namespace tarnbolt {

// The colours of the glow style. In QML: the singleton `GlowPalette`.
class GlowPalette : public QObject {
    Q_OBJECT
    // Red, yellow, green, blue, violet and red again, so that the ring closes
    // without a seam.
    Q_PROPERTY(QVariantList colors READ colorList CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
public:
    using QObject::QObject;

    static const QList<QColor> &colors();
    static QColor surface() { return QColor::fromRgbF(0.055f, 0.055f, 0.067f); }

private:
    static QVariantList colorList();
};

// The angle of a turning glow ring. It is computed from the clock and an
// anchor (a date, the turns made by then and the seconds per turn from then
// on), so a change of speed keeps the angle and only changes the pace.
// In QML: `GlowRing { secondsPerTurn: … }`, read with `turns()`.
//
// While `ticking`, it signals `tick` 8 times a second (and once at the
// start), from one timer that every ticking ring shares: all the turning
// things of a window move in the same frame, never in frames of their own.
class GlowRing : public QObject {
    Q_OBJECT
    Q_PROPERTY(double secondsPerTurn READ secondsPerTurn WRITE setSecondsPerTurn NOTIFY secondsPerTurnChanged)
    Q_PROPERTY(bool ticking READ ticking WRITE setTicking NOTIFY tickingChanged)
public:
    static constexpr int kTickMs = 125;

    // Anchored at the shared clock's now, 0 turns.
    explicit GlowRing(QObject *parent = nullptr);
    ~GlowRing() override;

    double secondsPerTurn() const { return m_period; }
    // Re-anchors at now: the turns made so far with the old speed, the new speed.
    void setSecondsPerTurn(double seconds);

    // Full turns made at `date` (not reduced to one turn).
    double turnsAt(const QDateTime &date) const;
    // Full turns made now, by the shared clock.
    Q_INVOKABLE double turns() const;

    bool ticking() const { return m_ticking; }
    void setTicking(bool ticking);

signals:
    void secondsPerTurnChanged();
    void tickingChanged();
    void tick();

private:
    bool m_ticking = false;
    QDateTime m_anchorDate;
    double m_anchorTurns = 0;
    double m_period = 7;
};

} // namespace tarnbolt
