#pragma once

// What the all-shortcuts drawer and the quick-actions section show and do:
// the drawer's list and its selection; the section's pinned chips, its header
// buttons, and the form that creates, edits and deletes the user's own
// shortcuts.

#include "tarnbolt/command/QuickActions.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <optional>

namespace tarnbolt {

class TarnboltModel;

// Chip texts shared by both chip kinds.
namespace QuickActionChips {
// Rows of the list and the drawer show the full label; the grid's compact
// chip shows the short label with the full label as its tooltip.
QString compactText(const QuickAction &action);
QString compactTooltip(const QuickAction &action);
QVariantMap item(const QuickAction &action);
} // namespace QuickActionChips

class ShortcutDrawerPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList actions READ actionItems NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString closeTooltip READ closeTooltip CONSTANT)

public:
    // The prompt panel's drawer never lists these two.
    static const QSet<QString> &defaultHiddenLabels();

    explicit ShortcutDrawerPresenter(TarnboltModel &model, QSet<QString> hiddenDrawerLabels = defaultHiddenLabels(),
                                     QObject *parent = nullptr);

    // The user's shortcuts, then the built-in actions, without hidden labels.
    QList<QuickAction> actions() const;
    QVariantList actionItems() const;
    QString title() const { return QStringLiteral("All shortcuts"); }
    QString closeTooltip() const { return QStringLiteral("Close shortcuts"); }

    // A click on a row: the direct action, or the prompt into the composer;
    // the drawer closes either way.
    Q_INVOKABLE void selectAction(int index);
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    // The prompt went into the composer: the field should take the focus.
    void selected();

private:
    void requestPromptPanelLayoutUpdate();

    QPointer<TarnboltModel> m_model;
    QSet<QString> m_hiddenDrawerLabels;
    // The list as last built, so that a click picks the row it was shown on.
    mutable QList<QuickAction> m_shown;
};

class QuickActionsSectionPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool capsules READ capsules CONSTANT)
    Q_PROPERTY(QVariantList pinnedActions READ pinnedItems NOTIFY changed)
    Q_PROPERTY(bool manageMode READ manageMode NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString formEmoji READ formEmoji WRITE setFormEmoji NOTIFY changed)
    Q_PROPERTY(QString formLabel READ formLabel WRITE setFormLabel NOTIFY changed)
    Q_PROPERTY(QString formPrompt READ formPrompt WRITE setFormPrompt NOTIFY changed)
    Q_PROPERTY(QString shownEmoji READ shownEmoji NOTIFY changed)
    Q_PROPERTY(QStringList emojiOptions READ emojiOptions CONSTANT)
    Q_PROPERTY(QString formTitle READ formTitle NOTIFY changed)
    Q_PROPERTY(QString saveButtonText READ saveButtonText NOTIFY changed)
    Q_PROPERTY(bool cancelVisible READ editing NOTIFY changed)
    Q_PROPERTY(QVariantList shortcutRows READ shortcutRows NOTIFY changed)
    Q_PROPERTY(QString createButtonText READ createButtonText NOTIFY changed)
    Q_PROPERTY(QString createButtonSymbol READ createButtonSymbol NOTIFY changed)
    Q_PROPERTY(QString createButtonTooltip READ createButtonTooltip NOTIFY changed)
    Q_PROPERTY(QString drawerButtonSymbol READ drawerButtonSymbol NOTIFY changed)
    Q_PROPERTY(QString drawerButtonTooltip READ drawerButtonTooltip NOTIFY changed)

public:
    // Shown for an empty emoji and stored for a blank one.
    static inline const QString kFallbackEmoji = QStringLiteral("\U0001F3AC");
    static const QStringList &emojiOptionList();

    QuickActionsSectionPresenter(TarnboltModel &model, bool capsules, QObject *parent = nullptr);

    bool capsules() const { return m_capsules; }
    QList<QuickAction> pinnedActions() const;
    QVariantList pinnedItems() const;
    bool manageMode() const { return m_manageMode; }
    const std::optional<QUuid> &editingId() const { return m_editingId; }
    bool editing() const { return m_editingId.has_value(); }
    const QString &formEmoji() const { return m_formEmoji; }
    void setFormEmoji(const QString &emoji);
    const QString &formLabel() const { return m_formLabel; }
    void setFormLabel(const QString &label);
    const QString &formPrompt() const { return m_formPrompt; }
    void setFormPrompt(const QString &prompt);
    QString shownEmoji() const;
    QStringList emojiOptions() const { return emojiOptionList(); }
    QString formTitle() const;
    QString saveButtonText() const;
    // [{id, emoji, label}] of the user's shortcuts, in list order.
    QVariantList shortcutRows() const;
    QString createButtonText() const;
    QString createButtonSymbol() const;
    QString createButtonTooltip() const;
    QString drawerButtonSymbol() const;
    QString drawerButtonTooltip() const;

    // Spaces and tabs off both ends; line breaks stay.
    static QString trimmedSpaces(const QString &text);

    Q_INVOKABLE void tapChip(int index);
    Q_INVOKABLE void toggleManageMode();
    Q_INVOKABLE void toggleDrawer();
    Q_INVOKABLE void editShortcut(int row);
    Q_INVOKABLE void deleteShortcut(int row);
    Q_INVOKABLE void saveForm();
    Q_INVOKABLE void clearForm();
    // The Gestures button: opens the gestures window.
    Q_INVOKABLE void openGestures();

Q_SIGNALS:
    void changed();
    // A chip put its prompt into the composer: the field should take the focus.
    void selected();

private:
    void requestLayout();

    QPointer<TarnboltModel> m_model;
    bool m_capsules = false;
    bool m_manageMode = false;
    std::optional<QUuid> m_editingId;
    QString m_formEmoji;
    QString m_formLabel;
    QString m_formPrompt;
    bool m_wasWorking = false;
};

} // namespace tarnbolt
