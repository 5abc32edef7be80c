#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>

namespace tarnbolt {

class ServerConnection;
class TarnboltModel;

// The settings both settings surfaces show (the popover's settings page and
// the prompt panel's settings panel) and what each control does. Every
// control writes at once: the model's choices through the model, the stored
// switches straight to their keys, so that the two surfaces and every reader
// of a key always agree. The surfaces read the keys again whenever one
// changes.
class SettingsControls : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString appearance READ appearance NOTIFY changed)
    Q_PROPERTY(QString bubbleStyle READ bubbleStyle NOTIFY changed)
    Q_PROPERTY(QString commandShortcutID READ commandShortcutID NOTIFY changed)
    // One map per hot key choice: id, displayName.
    Q_PROPERTY(QVariantList commandShortcutOptions READ commandShortcutOptions CONSTANT)
    Q_PROPERTY(int commandShortcutIndex READ commandShortcutIndex NOTIFY changed)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
    Q_PROPERTY(bool notchEnabled READ notchEnabled NOTIFY changed)
    Q_PROPERTY(bool notesVisible READ notesVisible NOTIFY changed)
    Q_PROPERTY(bool clipboardHistory READ clipboardHistory NOTIFY changed)
    Q_PROPERTY(bool screenControl READ screenControl NOTIFY changed)
    Q_PROPERTY(bool shareErrorReports READ shareErrorReports NOTIFY changed)
    // "Tarnbolt 1.2", or "Tarnbolt" without a version.
    Q_PROPERTY(QString version READ version CONSTANT)
    // The prompt-shortcuts list: custom shortcuts (id, emoji, label), then the
    // built-ins not hidden (symbol, tint, label).
    Q_PROPERTY(QVariantList customShortcutRows READ customShortcutRows NOTIFY changed)
    Q_PROPERTY(QVariantList builtinRows READ builtinRows NOTIFY changed)
    // "Restore removed (2)"; empty while nothing is hidden.
    Q_PROPERTY(QString restoreTitle READ restoreTitle NOTIFY changed)
    // The key held to draw a gesture, as its keycap reads ("Alt").
    Q_PROPERTY(QString gestureTriggerKey READ gestureTriggerKey NOTIFY changed)
    // The Server row: the backend's address and "Test connection".
    Q_PROPERTY(QObject *server READ server CONSTANT)
public:
    static inline const QString kShowNotchKey = QStringLiteral("tarnbolt.showNotch");
    static inline const QString kShareErrorReportsKey = QStringLiteral("tarnbolt.shareErrorReports");
    static inline const QString kScreenControlKey = QStringLiteral("tarnbolt.screenControl");
    static inline const QString kClipboardHistoryKey = QStringLiteral("tarnbolt.clipboardHistory");

    // What the controls reach beyond the model and the stores.
    struct Actions {
        std::function<void()> showGestures;
        std::function<void()> quit;
    };

    explicit SettingsControls(TarnboltModel &model, Actions actions = {}, QObject *parent = nullptr);

    QString appearance() const;
    QString bubbleStyle() const;
    static QString gestureTriggerKey();
    QString commandShortcutID() const;
    QVariantList commandShortcutOptions() const;
    int commandShortcutIndex() const;
    bool launchAtLogin() const { return m_launchAtLogin; }
    bool notchEnabled() const;
    bool notesVisible() const;
    bool clipboardHistory() const;
    bool screenControl() const;
    bool shareErrorReports() const;
    static QString version();
    QVariantList customShortcutRows() const;
    QVariantList builtinRows() const;
    QString restoreTitle() const;
    QObject *server() const;

    Q_INVOKABLE void setAppearance(const QString &raw);
    Q_INVOKABLE void setBubbleStyle(const QString &style);
    Q_INVOKABLE void setCommandShortcutID(const QString &id);
    // Stores the choice, then shows the login item's real state.
    Q_INVOKABLE void setLaunchAtLogin(bool on);
    Q_INVOKABLE void setNotchEnabled(bool on);
    Q_INVOKABLE void setNotesVisible(bool on);
    // Stores first, then starts or stops (and clears) the history.
    Q_INVOKABLE void setClipboardHistory(bool on);
    // Turned on without capture access, asks for it (the setting stays on).
    Q_INVOKABLE void setScreenControl(bool on);
    Q_INVOKABLE void setShareErrorReports(bool on);
    Q_INVOKABLE void deleteShortcut(const QString &id);
    Q_INVOKABLE void hideBuiltin(const QString &label);
    Q_INVOKABLE void restoreHidden();
    Q_INVOKABLE void showGestures();
    Q_INVOKABLE void showHelp();
    Q_INVOKABLE void showWelcomeTour();
    Q_INVOKABLE void quit();
    // The surface came on screen: the login item is read again.
    Q_INVOKABLE void appeared();

signals:
    void changed();

private:
    QPointer<TarnboltModel> m_model;
    Actions m_actions;
    bool m_launchAtLogin = false;
    ServerConnection *m_server = nullptr;
};

} // namespace tarnbolt
