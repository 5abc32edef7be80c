/*
 * Supplies the popover's gestures section with its status, texts, tiles and suggestions, each
 * computed from the controller and its store when read, so there is no second copy to keep in
 * step. Change signals from those two are funnelled into one `changed`, on which QML reads the
 * bound properties again. Calls from the view go the other way and are passed on to the controller
 * or the store.
 */
#include "tarnbolt/gestureswindow/MenuBarGesturesPanel.h"

#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/gestureswindow/GestureRows.h"
#include "tarnbolt/gestureswindow/GestureSuggestions.h"

namespace tarnbolt {

using namespace gestures;

MenuBarGesturesPanel &MenuBarGesturesPanel::shared()
{
    // Built on the first call and never deleted, so the reference stays valid until the process
    // ends and no destructor runs at exit.
    static MenuBarGesturesPanel *panel = new MenuBarGesturesPanel(GestureController::shared());
    return *panel;
}

QUrl MenuBarGesturesPanel::viewUrl()
{
    return QUrl(QStringLiteral("qrc:/tarnbolt/gestureswindow/MenuBarGesturesView.qml"));
}

MenuBarGesturesPanel::MenuBarGesturesPanel(GestureController &controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
    // One coarse signal is enough because the sources overlap in the properties: a new trigger,
    // for instance, changes the symbol, the permission text, the off text and the on text
    // together.
    connect(&m_controller, &GestureController::enabledChanged, this, &MenuBarGesturesPanel::changed);
    connect(&m_controller, &GestureController::trustedChanged, this, &MenuBarGesturesPanel::changed);
    connect(&m_controller, &GestureController::triggerChanged, this, &MenuBarGesturesPanel::changed);
    connect(&m_controller.store(), &GestureStore::gesturesChanged, this, &MenuBarGesturesPanel::changed);
    connect(&m_controller.store(), &GestureStore::samplesChanged, this, &MenuBarGesturesPanel::changed);
}

QObject *MenuBarGesturesPanel::controllerObject() const
{
    return &m_controller;
}

QString MenuBarGesturesPanel::status() const
{
    // Missing trust outranks the switch: a controller that is enabled but not trusted reports
    // "permission", not "on".
    if (!m_controller.isTrusted())
        return QStringLiteral("permission");
    return m_controller.isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
}

QString MenuBarGesturesPanel::triggerSymbol() const
{
    return m_controller.trigger().symbol();
}

QString MenuBarGesturesPanel::permissionText() const
{
    return QStringLiteral("Gestures need an X11 session so Tarnbolt notices when you hold ") + triggerSymbol()
        + QStringLiteral(" and draw.");
}

QString MenuBarGesturesPanel::offText() const
{
    const GestureTriggerKey key = m_controller.trigger();
    return QStringLiteral("Hold ") + key.name() + QStringLiteral(", draw a letter, let go.");
}

QString MenuBarGesturesPanel::onText() const
{
    return QStringLiteral("Hold ") + m_controller.trigger().name() + QStringLiteral(", draw a letter anywhere, let go.");
}

QVariantList MenuBarGesturesPanel::tiles() const
{
    QVariantList list;
    for (const LetterGesture &gesture : m_controller.store().gestures())
        list.append(GestureRows::row(gesture, m_controller.store()));
    return list;
}

QVariantList MenuBarGesturesPanel::suggestions() const
{
    return GestureSuggestions::tiles(m_controller.store(), shownSuggestions);
}

QVariantList MenuBarGesturesPanel::demoPoints()
{
    return GestureRows::glyphPoints(QStringLiteral("W"));
}

void MenuBarGesturesPanel::run(const QString &id)
{
    // The id arrives from QML as text. One that is no UUID is ignored, and so is one that matches
    // no stored gesture, such as a tile whose gesture has since been removed.
    const std::optional<QUuid> uuid = uuidFromText(id);
    if (!uuid)
        return;
    for (const LetterGesture &gesture : m_controller.store().gestures()) {
        if (gesture.id == *uuid) {
            m_controller.run(gesture.action);
            return;
        }
    }
}

void MenuBarGesturesPanel::addSuggestion(const QString &letter)
{
    GestureSuggestions::addLetter(m_controller.store(), letter);
}

void MenuBarGesturesPanel::setEnabled(bool enabled)
{
    m_controller.setEnabled(enabled);
}

void MenuBarGesturesPanel::requestAccess()
{
    m_controller.requestAccess();
}

void MenuBarGesturesPanel::appeared()
{
    // Asked before the signal, so that the properties read again see whatever the refresh has
    // already settled. The signal is sent even when trust has not changed.
    m_controller.refreshTrust();
    Q_EMIT changed();
}

} // namespace tarnbolt
