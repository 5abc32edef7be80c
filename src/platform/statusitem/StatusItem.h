#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace tarnbolt::platform {

// The program's icon in the panel's tray, with a menu shown on request.
class StatusItem : public QObject {
    Q_OBJECT
public:
    enum class Click {
        Left,            // a plain left click
        LeftWithControl, // a left click with Control held
        Right,           // a right click
    };
    Q_ENUM(Click)

    ~StatusItem() override = default;

    // Shows the icon with its accessible name (also its tooltip).
    virtual void show(const QIcon &icon, const QString &accessibleName) = 0;
    // True while the icon is shown in a tray that is there.
    virtual bool isVisible() const = 0;
    // Pops up `menu` at the icon, or at the pointer when the tray does not say where the icon is.
    virtual void popUpMenu(QMenu *menu) = 0;
    // Where the icon is on screen; empty when the tray does not tell.
    virtual QRect geometry() const = 0;
    // A notice to the user from the icon: a desktop notification, or the
    // tray's balloon where there is no notification service.
    virtual void showMessage(const QString &title, const QString &message) = 0;

Q_SIGNALS:
    void clicked(tarnbolt::platform::StatusItem::Click click);
};

// The Linux implementation over the freedesktop tray.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    void show(const QIcon &icon, const QString &accessibleName) override;
    bool isVisible() const override;
    void popUpMenu(QMenu *menu) override;
    QRect geometry() const override;
    void showMessage(const QString &title, const QString &message) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

// The fake: remembers what was shown; tests click it.
class FakeStatusItem final : public StatusItem {
    Q_OBJECT
public:
    void show(const QIcon &icon, const QString &accessibleName) override
    {
        m_icon = icon;
        m_name = accessibleName;
        m_visible = true;
    }
    bool isVisible() const override { return m_visible; }
    void popUpMenu(QMenu *menu) override
    {
        m_poppedUp = menu;
        ++m_popUps;
    }
    QRect geometry() const override { return {}; }
    void showMessage(const QString &title, const QString &message) override { m_messages.append({title, message}); }

    void click(Click click) { Q_EMIT clicked(click); }
    void setVisible(bool visible) { m_visible = visible; }

    QIcon m_icon;
    QString m_name;
    bool m_visible = false;
    QMenu *m_poppedUp = nullptr;
    int m_popUps = 0;
    QList<std::pair<QString, QString>> m_messages; // title, text
};

} // namespace tarnbolt::platform
