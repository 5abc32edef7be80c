/*
 * Wraps Qt's tray icon and turns its activations into the `clicked` signal, leaving the response
 * to whoever receives it. The icon appears only once `show` is called; a receiver can then answer
 * a click with `popUpMenu`, which places the menu by the icon's geometry.
 */
#include "platform/statusitem/StatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tarnbolt::platform {

TrayStatusItem::TrayStatusItem()
    : m_tray(std::make_unique<QSystemTrayIcon>())
{
    // No context menu is attached: the program decides per click whether
    // the menu or its panel opens.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            // Asks for the modifiers held right now, as a tray click need not arrive with a key
            // event that updates Qt's stored state.
            Q_EMIT clicked(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier)
                               ? Click::LeftWithControl
                               : Click::Left);
            break;
        case QSystemTrayIcon::Context:
            Q_EMIT clicked(Click::Right);
            break;
        // Double and middle clicks emit nothing.
        default:
            break;
        }
    });
}

// Defined here because unique_ptr needs the complete QSystemTrayIcon, which the header only
// declares.
TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::show(const QIcon &icon, const QString &accessibleName)
{
    m_tray->setIcon(icon);
    m_tray->setToolTip(accessibleName);
    m_tray->show();
}

bool TrayStatusItem::isVisible() const
{
    return m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayStatusItem::popUpMenu(QMenu *menu)
{
    const QRect where = geometry();
    menu->popup(where.isValid() ? where.bottomLeft() : QCursor::pos());
}

void TrayStatusItem::showMessage(const QString &title, const QString &message)
{
    m_tray->showMessage(title, message, QSystemTrayIcon::Warning);
}

QRect TrayStatusItem::geometry() const
{
    return m_tray->geometry();
}

} // namespace tarnbolt::platform
