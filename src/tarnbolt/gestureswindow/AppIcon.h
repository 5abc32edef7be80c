#pragma once

#include <QQuickPaintedItem>
#include <QString>

namespace tarnbolt {

// An application's icon, found by the identifier the gestures know it by (a
// bundle identifier of the catalogue's table, or a desktop id); the generic
// application icon when nothing installed answers to it. In QML: `AppIcon`
// of the module Tarnbolt.GestureViews.
class AppIcon : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString identifier READ identifier WRITE setIdentifier NOTIFY identifierChanged)
    // Whether an installed application answers to the identifier.
    Q_PROPERTY(bool installed READ installed NOTIFY identifierChanged)
public:
    explicit AppIcon(QQuickItem *parent = nullptr);

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier);
    bool installed() const { return m_installed; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void identifierChanged();

private:
    QString m_identifier;
    bool m_installed = false;
};

} // namespace tarnbolt
