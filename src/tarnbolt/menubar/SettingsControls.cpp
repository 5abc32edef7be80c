/*
 * Gathers settings that live in several places (the model, the notes store, the login item and the
 * settings store) behind one object for QML. Getters ask the owner at each call; only the login
 * item's state is cached, and it is read again after a change and when a surface appears. The
 * owners' notices all lead to the single `changed` signal, so a setter that writes to the model or
 * a store does not emit it itself. The model is held by a guarded pointer, and without it getters
 * return empty values and setters do nothing.
 */
#include "tarnbolt/menubar/SettingsControls.h"

#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/command/QuickActions.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/menubar/HelpView.h"
#include "tarnbolt/menubar/LaunchAtLogin.h"
#include "tarnbolt/menubar/ServerConnection.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notes/ClipboardHistory.h"
#include "tarnbolt/notes/Notes.h"
#include "tarnbolt/tools/ScreenText.h"

#include "platform/broadcasts/Broadcasts.h"
#include "platform/crash/CrashDiagnostics.h"
#include "platform/settings/SettingsStore.h"

namespace tarnbolt {

namespace {

platform::SettingsStore &settings()
{
    return platform::SettingsStore::shared();
}

// The fallback counts only while the key has no value; a stored false stays false even where the
// fallback is true.
bool stored(const QString &key, bool fallback)
{
    return settings().boolValue(key).value_or(fallback);
}

} // namespace

SettingsControls::SettingsControls(TarnboltModel &model, Actions actions, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_actions(std::move(actions))
    , m_launchAtLogin(LaunchAtLogin::isEnabled())
    , m_server(new ServerConnection(model, this))
{
    // The braced list needs one common type, so only signals with the same signature can be added
    // to it.
    for (const auto signal : {&TarnboltModel::appearanceChanged, &TarnboltModel::bubbleStyleChanged,
                              &TarnboltModel::commandShortcutIDChanged, &TarnboltModel::customShortcutsChanged,
                              &TarnboltModel::hiddenShortcutLabelsChanged})
        connect(&model, signal, this, &SettingsControls::changed);
    connect(&NotesStore::shared(), &NotesStore::isVisibleChanged, this, &SettingsControls::changed);
    // The other surface, or any other writer, changed a key.
    connect(&settings(), &platform::SettingsStore::changed, this, &SettingsControls::changed);
}

QObject *SettingsControls::server() const
{
    return m_server;
}

QString SettingsControls::appearance() const
{
    return m_model ? m_model->appearanceRawValue() : QString();
}

QString SettingsControls::bubbleStyle() const
{
    return m_model ? m_model->bubbleStyle() : QString();
}

QString SettingsControls::commandShortcutID() const
{
    return m_model ? m_model->commandShortcutID() : QString();
}

QVariantList SettingsControls::commandShortcutOptions() const
{
    QVariantList list;
    for (const KeyboardShortcutOption &option : KeyboardShortcutOption::allCases())
        list.append(QVariantMap{{QStringLiteral("id"), option.id}, {QStringLiteral("displayName"), option.displayName}});
    return list;
}

// The index refers to `commandShortcutOptions`, which walks the same list in the same order. It is
// -1 when the current id matches no option.
int SettingsControls::commandShortcutIndex() const
{
    const QList<KeyboardShortcutOption> &all = KeyboardShortcutOption::allCases();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i).id == commandShortcutID())
            return int(i);
    }
    return -1;
}

bool SettingsControls::notchEnabled() const
{
    return stored(kShowNotchKey, false);
}

bool SettingsControls::notesVisible() const
{
    return NotesStore::shared().isVisible();
}

bool SettingsControls::clipboardHistory() const
{
    return stored(kClipboardHistoryKey, true);
}

bool SettingsControls::screenControl() const
{
    // The agent run reads this key with the same false default, and the two must agree, or an
    // unset switch would show one thing and the run do another. The run also requires capture and
    // accessibility access, so true here does not alone give it screen control.
    return stored(kScreenControlKey, false);
}

bool SettingsControls::shareErrorReports() const
{
    return stored(kShareErrorReportsKey, true);
}

QString SettingsControls::gestureTriggerKey()
{
    return GestureController::shared().trigger().name();
}

QString SettingsControls::version()
{
    // Without a version the joined text is "Tarnbolt " and trimming drops the space left at its
    // end.
    return (QStringLiteral("Tarnbolt ") + platform::ProgramVersion::shortVersion().value_or(QString())).trimmed();
}

QVariantList SettingsControls::customShortcutRows() const
{
    QVariantList rows;
    if (!m_model)
        return rows;
    for (const CustomShortcut &shortcut : m_model->customShortcuts()) {
        // The id leaves as text without braces and comes back through `deleteShortcut`, whose
        // parser accepts that form.
        rows.append(QVariantMap{
            {QStringLiteral("id"), shortcut.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("emoji"), shortcut.emoji.isEmpty() ? QStringLiteral("🎬") : shortcut.emoji},
            {QStringLiteral("label"), shortcut.label},
        });
    }
    return rows;
}

QVariantList SettingsControls::builtinRows() const
{
    QVariantList rows;
    if (!m_model)
        return rows;
    for (const QuickAction &action : TarnboltQuickActions::all()) {
        // Built-ins are known by their label alone, the same text `hideBuiltin` receives, so
        // changing a built-in's label would bring a hidden one back.
        if (m_model->hiddenShortcutLabels().contains(action.label))
            continue;
        rows.append(QVariantMap{{QStringLiteral("symbol"), action.symbolName},
                                {QStringLiteral("tint"), action.tint()},
                                {QStringLiteral("label"), action.label}});
    }
    return rows;
}

QString SettingsControls::restoreTitle() const
{
    if (!m_model || m_model->hiddenShortcutLabels().isEmpty())
        return {};
    return QStringLiteral("Restore removed (%1)").arg(m_model->hiddenShortcutLabels().size());
}

void SettingsControls::setAppearance(const QString &raw)
{
    if (m_model)
        m_model->setAppearanceRawValue(raw);
}

void SettingsControls::setBubbleStyle(const QString &style)
{
    if (m_model)
        m_model->setBubbleStyle(style);
}

void SettingsControls::setCommandShortcutID(const QString &id)
{
    if (m_model)
        m_model->setCommandShortcutID(id);
}

void SettingsControls::setLaunchAtLogin(bool on)
{
    // The system may not take the change, so the real state is read back. The signal goes out even
    // if the value is the same as before, so that the view reads it again after a refused change.
    LaunchAtLogin::set(on);
    m_launchAtLogin = LaunchAtLogin::isEnabled();
    emit changed();
}

void SettingsControls::setNotchEnabled(bool on)
{
    settings().setValue(kShowNotchKey, on);
}

void SettingsControls::setNotesVisible(bool on)
{
    NotesStore::shared().setIsVisible(on);
}

void SettingsControls::setClipboardHistory(bool on)
{
    // `applySetting` is given no value, so the choice has to be in the store before the call.
    settings().setValue(kClipboardHistoryKey, on);
    ClipboardHistory::shared().applySetting();
}

void SettingsControls::setScreenControl(bool on)
{
    settings().setValue(kScreenControlKey, on);
    // Turning the switch off stops at the first condition and never asks for access.
    if (on && !ScreenText::WindowSource::shared().captureAllowed())
        ScreenText::requestAccess();
}

void SettingsControls::setShareErrorReports(bool on)
{
    settings().setValue(kShareErrorReportsKey, on);
}

void SettingsControls::deleteShortcut(const QString &id)
{
    // Text that is not a UUID parses to the null UUID, and that is what the model then receives.
    if (m_model)
        m_model->deleteShortcut(QUuid::fromString(id));
}

void SettingsControls::hideBuiltin(const QString &label)
{
    if (m_model)
        m_model->hideBuiltinShortcut(label);
}

void SettingsControls::restoreHidden()
{
    if (m_model)
        m_model->restoreHiddenShortcuts();
}

void SettingsControls::showGestures()
{
    // `Actions` may be left empty, and calling an empty std::function throws, so a control without
    // an action does nothing.
    if (m_actions.showGestures)
        m_actions.showGestures();
}

void SettingsControls::showHelp()
{
    HelpWindow::show();
}

void SettingsControls::showWelcomeTour()
{
    platform::Broadcasts::shared().post(platform::Broadcasts::ShowOnboarding);
}

void SettingsControls::quit()
{
    if (m_actions.quit)
        m_actions.quit();
}

void SettingsControls::appeared()
{
    const bool enabled = LaunchAtLogin::isEnabled();
    // The panel surface calls this at every placement, including those caused by a change of
    // height. Returning when nothing changed keeps a placement from setting off another round of
    // updates.
    if (enabled == m_launchAtLogin)
        return;
    m_launchAtLogin = enabled;
    emit changed();
}

} // namespace tarnbolt
