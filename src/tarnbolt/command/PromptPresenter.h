#pragma once

// What the prompt panel shows and does, in its classic and its glow layout:
// the composer's rotating placeholder, Return handling, run and example
// buttons, dropped files and their suggestions, the attached document, the
// schedule tag, the header's buttons, the footer's status, the key tips and
// the glow pill's gear menu. The views only draw these values and forward
// the user's input.

#include "tarnbolt/command/CommandBarRules.h"
#include "tarnbolt/command/ModelPicker.h"
#include "tarnbolt/command/StableList.h"
#include "tarnbolt/routines/Routines.h"

#include "util/time/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tarnbolt {

class TarnboltModel;

class PromptPresenter : public QObject {
    Q_OBJECT
    // Composer.
    // The "AI Mode" picker's state.
    Q_PROPERTY(QObject *modelPicker READ modelPicker CONSTANT)
    Q_PROPERTY(int placeholderIndex READ placeholderIndex NOTIFY changed)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY changed)
    Q_PROPERTY(bool placeholderVisible READ placeholderVisible NOTIFY changed)
    Q_PROPERTY(bool promptIsEmpty READ promptIsEmpty NOTIFY changed)
    Q_PROPERTY(QString requestIcon READ requestIcon NOTIFY changed)
    Q_PROPERTY(double voiceIconScale READ voiceIconScale NOTIFY changed)
    Q_PROPERTY(double glowVoiceIconScale READ glowVoiceIconScale NOTIFY changed)
    Q_PROPERTY(bool voiceActive READ voiceActive NOTIFY changed)
    Q_PROPERTY(bool showTryIt READ showTryIt NOTIFY changed)
    Q_PROPERTY(bool scheduleDetected READ scheduleDetected NOTIFY changed)
    Q_PROPERTY(QString routineTagNote READ routineTagNote CONSTANT)
    Q_PROPERTY(QString runTitle READ runTitle NOTIFY changed)
    Q_PROPERTY(bool runDisabled READ runDisabled NOTIFY changed)
    Q_PROPERTY(bool runWorking READ runWorking NOTIFY changed)
    Q_PROPERTY(bool glowRunVisible READ glowRunVisible NOTIFY changed)
    Q_PROPERTY(QString attachTooltip READ attachTooltip NOTIFY changed)
    // Selected files.
    Q_PROPERTY(bool selectedFilesVisible READ selectedFilesVisible NOTIFY changed)
    Q_PROPERTY(QString selectedFilesTitle READ selectedFilesTitle NOTIFY changed)
    Q_PROPERTY(QString selectedFilesSubtitle READ selectedFilesSubtitle NOTIFY changed)
    Q_PROPERTY(QString selectedFilesTooltip READ selectedFilesTooltip NOTIFY changed)
    // The chip's stacked icons: a symbol for each of the first three files, and their width.
    Q_PROPERTY(QStringList selectedFileIcons READ selectedFileIcons NOTIFY changed)
    Q_PROPERTY(double selectedFilesIconStackWidth READ selectedFilesIconStackWidth NOTIFY changed)
    Q_PROPERTY(bool fileSuggestionsVisible READ fileSuggestionsVisible NOTIFY changed)
    // Announced only when the suggestions change: capsules rebuilt under the
    // pointer would lose its clicks.
    Q_PROPERTY(QVariantList fileSuggestions READ fileSuggestionItems NOTIFY fileSuggestionsChanged)
    // Attached document.
    Q_PROPERTY(bool attachmentVisible READ attachmentVisible NOTIFY changed)
    Q_PROPERTY(QString attachmentName READ attachmentName NOTIFY changed)
    Q_PROPERTY(QString attachmentNote READ attachmentNote NOTIFY changed)
    Q_PROPERTY(QString attachmentSymbol READ attachmentSymbol NOTIFY changed)
    Q_PROPERTY(QString attachmentTint READ attachmentTint NOTIFY changed)
    Q_PROPERTY(QString attachmentTooltip READ attachmentTooltip NOTIFY changed)
    Q_PROPERTY(QString attachmentRemoveTooltip READ attachmentRemoveTooltip NOTIFY changed)
    // Panel.
    Q_PROPERTY(bool systemDark READ systemDark WRITE setSystemDark NOTIFY changed)
    Q_PROPERTY(bool darkScheme READ darkScheme NOTIFY changed)
    Q_PROPERTY(bool glowLayout READ glowLayout NOTIFY changed)
    Q_PROPERTY(bool sidePanelVisible READ sidePanelVisible NOTIFY changed)
    Q_PROPERTY(bool shortcutsCollapsed READ shortcutsCollapsed NOTIFY changed)
    Q_PROPERTY(bool quickActionsVisible READ quickActionsVisible NOTIFY changed)
    Q_PROPERTY(bool keyTipsVisible READ keyTipsVisible NOTIFY changed)
    Q_PROPERTY(bool footerVisible READ footerVisible NOTIFY changed)
    Q_PROPERTY(QString appearanceSymbol READ appearanceSymbol NOTIFY changed)
    Q_PROPERTY(QString appearanceTooltip READ appearanceTooltip NOTIFY changed)
    Q_PROPERTY(QString shortcutsToggleSymbol READ shortcutsToggleSymbol NOTIFY changed)
    Q_PROPERTY(QString shortcutsToggleTooltip READ shortcutsToggleTooltip NOTIFY changed)
    Q_PROPERTY(QString settingsSymbol READ settingsSymbol NOTIFY changed)
    Q_PROPERTY(QString settingsTooltip READ settingsTooltip NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusDotColor READ statusDotColor NOTIFY changed)
    Q_PROPERTY(bool glowStatusVisible READ glowStatusVisible NOTIFY changed)
    Q_PROPERTY(QString commandShortcutName READ commandShortcutName NOTIFY changed)
    // Key tips and gear menu: [{id, symbol, tint, text, tooltip, newBadge, ...}], [{id, text}].
    Q_PROPERTY(QVariantList keyTips READ keyTipItems NOTIFY changed)
    Q_PROPERTY(QVariantList gearMenuItems READ gearMenuItems NOTIFY changed)
    Q_PROPERTY(bool telegramAvailable READ telegramAvailable WRITE setTelegramAvailable NOTIFY changed)

public:
    static inline const QString kShortcutsCollapsedKey = QStringLiteral("tarnbolt.shortcutsCollapsed");

    explicit PromptPresenter(TarnboltModel &model, QObject *parent = nullptr);
    QObject *modelPicker() const;

    // The voice input and the other services the panel reflects, as their
    // owners report them.
    const VoiceState &voice() const { return m_voice; }
    void setVoice(const VoiceState &voice);
    // A spoken request the recogniser was not sure of, put in the prompt for
    // the user to send with Return or clear with Esc: the caret goes to its end.
    void holdVoiceDraft(const QString &text);
    // Whether the prompt still holds the voice draft unchanged (Esc then
    // clears it instead of closing the panel).
    bool holdsVoiceDraft() const;
    // What the key tips reflect; the gesture fields follow the gesture
    // settings (the app wires them), the others have their own setters.
    const KeyTips::Inputs &keyTipInputs() const { return m_keyTips; }
    void setKeyTipInputs(const KeyTips::Inputs &inputs);
    bool telegramAvailable() const { return m_keyTips.telegramAvailable; }
    void setTelegramAvailable(bool available);
    void setTelegramLinked(bool linked);
    bool systemDark() const { return m_systemDark; }
    void setSystemDark(bool dark);

    int placeholderIndex() const { return m_placeholderIndex; }
    QString placeholderText() const;
    bool placeholderVisible() const;
    bool promptIsEmpty() const;
    QString requestIcon() const;
    double voiceIconScale() const;
    double glowVoiceIconScale() const;
    bool voiceActive() const { return m_voice.isActive(); }
    bool showTryIt() const;
    std::optional<RoutineParser::Match> detectedRoutine() const;
    bool scheduleDetected() const { return detectedRoutine().has_value(); }
    QString routineTagNote() const { return PromptRules::routineTagNote(); }
    QString runTitle() const;
    bool runDisabled() const;
    bool runWorking() const;
    bool glowRunVisible() const;
    QString attachTooltip() const;

    bool selectedFilesVisible() const;
    QString selectedFilesTitle() const;
    QString selectedFilesSubtitle() const;
    QString selectedFilesTooltip() const;
    QStringList selectedFileIcons() const;
    double selectedFilesIconStackWidth() const;
    bool fileSuggestionsVisible() const;
    QVariantList fileSuggestionItems() const { return m_fileSuggestions.items(); }

    bool attachmentVisible() const;
    QString attachmentName() const;
    QString attachmentNote() const;
    QString attachmentSymbol() const;
    QString attachmentTint() const;
    QString attachmentTooltip() const;
    QString attachmentRemoveTooltip() const;

    bool darkScheme() const;
    bool glowLayout() const;
    bool sidePanelVisible() const;
    bool shortcutsCollapsed() const { return m_shortcutsCollapsed; }
    bool quickActionsVisible() const;
    bool keyTipsVisible() const;
    bool footerVisible() const;
    QString appearanceSymbol() const;
    QString appearanceTooltip() const;
    QString shortcutsToggleSymbol() const;
    QString shortcutsToggleTooltip() const;
    QString settingsSymbol() const;
    QString settingsTooltip() const;
    QString statusText() const;
    QString statusDotColor() const;
    bool glowStatusVisible() const;
    QString commandShortcutName() const;
    QList<KeyTips::Pill> keyTips() const;
    QVariantList keyTipItems() const;
    QList<GearMenu::Item> gearMenu() const;
    QVariantList gearMenuItems() const;

    // The panel came on screen: the field asks for the focus 0.15 s later
    // and the placeholder starts turning every 3.2 s.
    Q_INVOKABLE void panelShown();
    // The panel left the screen: the placeholder stops.
    Q_INVOKABLE void panelHidden();
    // One turn of the placeholder: only while the field is empty.
    Q_INVOKABLE void placeholderTick();

    // A key press in the request field; true when the field must not see it.
    Q_INVOKABLE bool keyPressed(int key, int modifiers, bool isAutoRepeat);
    // The run button (posts the run broadcast when enabled).
    Q_INVOKABLE void runClicked();
    // The Stop control of the running status: ends the running request.
    Q_INVOKABLE void stopClicked();
    Q_INVOKABLE void fillExample();
    Q_INVOKABLE void pickSuggestion(int index);
    // Files dropped on the composer; true when anything was dropped.
    Q_INVOKABLE bool dropFiles(const QList<QUrl> &urls);
    Q_INVOKABLE void removeSelectedFiles();
    Q_INVOKABLE void removeAttachment();
    Q_INVOKABLE void toggleAppearance();
    Q_INVOKABLE void toggleShortcutsCollapsed();
    Q_INVOKABLE void toggleSettings();
    // The start-up's notice: the settings open at the Server row, its field
    // taking the keyboard.
    Q_INVOKABLE void openServerSettings();
    Q_INVOKABLE void closePanel();
    Q_INVOKABLE void hideBubble();
    Q_INVOKABLE void openCommandBar();
    Q_INVOKABLE void keyTipClicked(const QString &id);
    Q_INVOKABLE void gearMenuTriggered(const QString &id);

Q_SIGNALS:
    void changed();
    void fileSuggestionsChanged();
    void focusRequested();
    void closeRequested();
    void hideBubbleRequested();
    // The Telegram pill or menu entry: open the linked chat or start linking.
    void openTelegramRequested();
    // The settings were opened for their Server row (openServerSettings).
    void serverSettingsRequested();

private:
    void closeDrawers();
    void postLayoutChanged();

    QVariantList freshFileSuggestions() const;
    // Puts the folder-marked form of each dropped file in its place.
    void markFolders(const QList<QUrl> &dropped, const QList<QUrl> &marked);

    QPointer<TarnboltModel> m_model;
    std::unique_ptr<ModelPicker> m_modelPicker;
    StableList m_fileSuggestions;
    VoiceState m_voice;
    QString m_voiceDraft;
    KeyTips::Inputs m_keyTips;
    bool m_systemDark = false;
    bool m_shortcutsCollapsed = false;
    int m_placeholderIndex = 0;
    bool m_promptWasEmpty = true;
    std::optional<platform::CancellationSource> m_rotation;
};

} // namespace tarnbolt
