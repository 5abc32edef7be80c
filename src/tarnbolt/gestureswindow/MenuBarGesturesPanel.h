#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

namespace tarnbolt {

class GestureController;

// What the menu-bar popover's gestures section shows and does: the status
// (permission card, off card or on row), the gestures as tiles that run
// their action on a click, up to four suggestions, and the way to the
// Gestures window (the popover's own `showGestures`).
class MenuBarGesturesPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *controller READ controllerObject CONSTANT)
    // "permission", "off" or "on".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString triggerSymbol READ triggerSymbol NOTIFY changed)
    Q_PROPERTY(QString permissionText READ permissionText NOTIFY changed)
    Q_PROPERTY(QString offText READ offText NOTIFY changed)
    Q_PROPERTY(QString onText READ onText NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY changed)
    Q_PROPERTY(QVariantList demoPoints READ demoPoints CONSTANT)
public:
    static constexpr int shownSuggestions = 4;

    // The popover's one section state, over the one controller.
    static MenuBarGesturesPanel &shared();
    // The view the popover shows it with.
    static QUrl viewUrl();

    explicit MenuBarGesturesPanel(GestureController &controller, QObject *parent = nullptr);

    QObject *controllerObject() const;
    QString status() const;
    QString triggerSymbol() const;
    QString permissionText() const;
    QString offText() const;
    QString onText() const;
    QVariantList tiles() const;
    QVariantList suggestions() const;
    static QVariantList demoPoints();

    // Carries the gesture's action out, also when the gesture is off; a
    // failure is not shown.
    Q_INVOKABLE void run(const QString &id);
    Q_INVOKABLE void addSuggestion(const QString &letter);
    Q_INVOKABLE void setEnabled(bool enabled);
    Q_INVOKABLE void requestAccess();
    // The section came on screen: the desktop's trust is asked again.
    Q_INVOKABLE void appeared();

Q_SIGNALS:
    void changed();

private:
    GestureController &m_controller;
};

} // namespace tarnbolt
