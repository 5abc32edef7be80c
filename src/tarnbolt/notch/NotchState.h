#pragma once

#include "tarnbolt/notch/NotchGeometry.h"
#include "tarnbolt/notch/NotchIsland.h"
#include "tarnbolt/notch/NotchTools.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarnbolt {

// What the island view draws: the phase, the screen and notch it belongs
// to, the focus requests of its prompt field, the card of the live island
// and the island's current size. Changed on the main thread only, by the
// controller.
class NotchState : public QObject {
    Q_OBJECT
    // "closed", "peek", "expanded" or "live".
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    // "working", "confirm", "question", "result" or "card" (live only).
    Q_PROPERTY(QString liveContent READ liveContentName NOTIFY liveContentChanged)
    Q_PROPERTY(qreal notchWidth READ notchWidth NOTIFY geometryChanged)
    Q_PROPERTY(qreal notchHeight READ notchHeight NOTIFY geometryChanged)
    Q_PROPERTY(bool hasNotch READ hasNotch NOTIFY geometryChanged)
    Q_PROPERTY(int focusRequest READ focusRequest NOTIFY focusRequestChanged)
    Q_PROPERTY(qreal islandWidth READ islandWidth NOTIFY islandSizeChanged)
    Q_PROPERTY(qreal islandHeight READ islandHeight NOTIFY islandSizeChanged)
    // The card for the views: empty without one; otherwise "tool" (the raw
    // value of its tool), "working", and what it holds (see cardData()).
    Q_PROPERTY(QVariantMap card READ cardData NOTIFY cardChanged)
    // The chips: each with "id" (the raw value), "title" and "symbol".
    Q_PROPERTY(QVariantList tools READ tools CONSTANT)
    // The closed island is drawn once ahead, off screen, as its prompt bar
    // at its final size without animation, so that its first opening only
    // shows it.
    Q_PROPERTY(bool preparing READ isPreparing NOTIFY preparingChanged)
public:
    explicit NotchState(NotchGeometry geometry, QObject *parent = nullptr);

    NotchPhase phase() const { return m_phase; }
    void setPhase(NotchPhase phase);
    const NotchGeometry &geometry() const { return m_geometry; }
    void setGeometry(const NotchGeometry &geometry);
    int focusRequest() const { return m_focusRequest; }
    void requestFocus();
    const std::optional<NotchCard> &card() const { return m_card; }
    void setCard(const std::optional<NotchCard> &card);
    NotchLiveContent liveContent() const { return m_liveContent; }
    void setLiveContent(NotchLiveContent content);
    QSizeF islandSize() const { return m_islandSize; }
    void setIslandSize(QSizeF size);
    bool isPreparing() const { return m_preparing; }
    void setPreparing(bool preparing);

    QString phaseName() const;
    QString liveContentName() const;
    qreal notchWidth() const { return m_geometry.notchSize.width(); }
    qreal notchHeight() const { return m_geometry.notchSize.height(); }
    bool hasNotch() const { return m_geometry.hasNotch; }
    qreal islandWidth() const { return m_islandSize.width(); }
    qreal islandHeight() const { return m_islandSize.height(); }
    // slow: "load" (cpu, memory, cpuMeasured, memoryMeasured, verdict, cpuColor,
    // memoryColor, apps: pid, name, cpu, memoryMB); color: "hex", "rgb",
    // "color"; battery: "battery" (charge, charging, onPower, status,
    // verdict, maximumCapacity, cycles, healthColor) and "error"; joke:
    // "stage" ("fetching", "telling", "landed", "failed") and "message".
    QVariantMap cardData() const;
    static QVariantList tools();

signals:
    void phaseChanged();
    void liveContentChanged();
    void geometryChanged();
    void focusRequestChanged();
    void cardChanged();
    void islandSizeChanged();
    void preparingChanged();

private:
    NotchPhase m_phase = NotchPhase::closed;
    NotchGeometry m_geometry;
    int m_focusRequest = 0;
    std::optional<NotchCard> m_card;
    NotchLiveContent m_liveContent = NotchLiveContent::result;
    QSizeF m_islandSize;
    bool m_preparing = false;
};

} // namespace tarnbolt
