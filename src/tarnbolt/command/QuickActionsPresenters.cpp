/*
 * Turns the model's shortcuts and built-in actions into chip data for the shortcut drawer and the
 * quick-actions section, and turns clicks back into model calls. Clicks arrive as list indexes,
 * which are range-checked; an action with a direct callback runs it, while one without only puts
 * its prompt in the composer and is followed by `selected`. Drawer visibility lives in the model,
 * so both presenters work on the same flag. The section's form is a draft held in the presenter
 * until saveForm passes it to the model.
 */
#include "tarnbolt/command/QuickActionsPresenters.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/command/Delayed.h"
#include "tarnbolt/gestureswindow/GesturesWindow.h"

#include "platform/broadcasts/Broadcasts.h"

#include <QVariantMap>

namespace tarnbolt {

namespace {

// The host re-fits the panel at once and again after the 0.22 s animation.
constexpr std::chrono::milliseconds kSecondLayoutRequest{300};

void postLayoutTwice(QObject *guard)
{
    platform::Broadcasts::shared().post(platform::Broadcasts::PromptLayoutChanged);
    // 300 ms leaves 80 ms after the 220 ms animation; if the animation grows past this delay, the
    // second request lands while the panel is still moving. The callback captures nothing, so it
    // reads no presenter state.
    runAfter(kSecondLayoutRequest, guard,
             [] { platform::Broadcasts::shared().post(platform::Broadcasts::PromptLayoutChanged); });
}

} // namespace

namespace QuickActionChips {

QString compactText(const QuickAction &action)
{
    return action.shortLabel;
}

QString compactTooltip(const QuickAction &action)
{
    return action.label;
}

QVariantMap item(const QuickAction &action)
{
    // The id has no braces, the same form shortcutRows uses, so ids from both lists compare equal
    // as text.
    return QVariantMap{{QStringLiteral("id"), action.id.toString(QUuid::WithoutBraces)},
                       {QStringLiteral("label"), action.label},
                       {QStringLiteral("shortLabel"), action.shortLabel},
                       {QStringLiteral("symbol"), action.symbolName},
                       {QStringLiteral("tint"), action.tint()},
                       {QStringLiteral("tooltip"), compactTooltip(action)}};
}

} // namespace QuickActionChips

// --- Drawer ---------------------------------------------------------------

const QSet<QString> &ShortcutDrawerPresenter::defaultHiddenLabels()
{
    // Matched by exact text against QuickAction::label, so a reworded label must be changed here
    // too or the action reappears in the drawer.
    static const QSet<QString> labels{QStringLiteral("What's Taking Space?"), QStringLiteral("Find Large Files")};
    return labels;
}

ShortcutDrawerPresenter::ShortcutDrawerPresenter(TarnboltModel &model, QSet<QString> hiddenDrawerLabels,
                                                 QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_hiddenDrawerLabels(std::move(hiddenDrawerLabels))
{
    connect(&model, &TarnboltModel::customShortcutsChanged, this, &ShortcutDrawerPresenter::changed);
    connect(&model, &TarnboltModel::hiddenShortcutLabelsChanged, this, &ShortcutDrawerPresenter::changed);
}

// Merges, filters and remembers the list. Each call replaces m_shown, so an index given to
// selectAction refers to the latest call.
QList<QuickAction> ShortcutDrawerPresenter::actions() const
{
    QList<QuickAction> all;
    for (const CustomShortcut &shortcut : m_model->customShortcuts())
        all.append(TarnboltQuickActions::fromShortcut(shortcut));
    all.append(TarnboltQuickActions::all());
    QList<QuickAction> shown;
    for (const QuickAction &action : all) {
        // The filter goes by label alone and covers the user's shortcuts too: with the default
        // set, one labelled "Find Large Files" is left out like the built-in.
        if (m_model->hiddenShortcutLabels().contains(action.label) || m_hiddenDrawerLabels.contains(action.label))
            continue;
        shown.append(action);
    }
    m_shown = shown;
    return shown;
}

QVariantList ShortcutDrawerPresenter::actionItems() const
{
    QVariantList items;
    for (const QuickAction &action : actions())
        items.append(QuickActionChips::item(action));
    return items;
}

void ShortcutDrawerPresenter::selectAction(int index)
{
    // Empty means either never built or entirely filtered out; building again is harmless in the
    // second case, and the range check below then rejects every index.
    if (m_shown.isEmpty())
        actions();
    if (index < 0 || index >= m_shown.size())
        return;
    // A copy, because the action may change the model, and a view that reacts to `changed` by
    // reading the list again replaces m_shown during the call.
    const QuickAction action = m_shown[index];
    if (action.directAction) {
        action.directAction(*m_model);
    } else {
        m_model->setPrompt(action.prompt);
        Q_EMIT selected();
    }
    close();
}

void ShortcutDrawerPresenter::close()
{
    // The flag drops before the layout request, so a host that re-fits on the first post already
    // finds the drawer closed.
    m_model->setShowShortcutDrawer(false);
    requestPromptPanelLayoutUpdate();
}

void ShortcutDrawerPresenter::requestPromptPanelLayoutUpdate()
{
    postLayoutTwice(this);
}

// --- Section --------------------------------------------------------------

const QStringList &QuickActionsSectionPresenter::emojiOptionList()
{
    // The list includes kFallbackEmoji, so the emoji shown for an empty draft can also be picked
    // by hand.
    static const QStringList options{
        QStringLiteral("\u2B50"),     QStringLiteral("\U0001F9F9"), QStringLiteral("\U0001F5A5"),
        QStringLiteral("\U0001F4C1"), QStringLiteral("\U0001F4C4"), QStringLiteral("\U0001F5BC"),
        QStringLiteral("\U0001F3AC"), QStringLiteral("\U0001F50D"), QStringLiteral("\U0001F5D1"),
        QStringLiteral("\U0001F50B"), QStringLiteral("\U0001F310"), QStringLiteral("\U0001F4C5"),
        QStringLiteral("\U0001F4E7"), QStringLiteral("\U0001F4CA"), QStringLiteral("\u26A1"),
        QStringLiteral("\u2728"),     QStringLiteral("\U0001F512"), QStringLiteral("\U0001F4BE"),
        QStringLiteral("\U0001F3B5"), QStringLiteral("\u2601"),
    };
    return options;
}

// m_wasWorking starts from the model's present state, so a presenter made while a request runs
// doesn't mistake that request for a new one.
QuickActionsSectionPresenter::QuickActionsSectionPresenter(TarnboltModel &model, bool capsules, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_capsules(capsules)
    , m_wasWorking(model.isWorking())
{
    connect(&model, &TarnboltModel::customShortcutsChanged, this, &QuickActionsSectionPresenter::changed);
    connect(&model, &TarnboltModel::hiddenShortcutLabelsChanged, this, &QuickActionsSectionPresenter::changed);
    connect(&model, &TarnboltModel::showShortcutDrawerChanged, this, &QuickActionsSectionPresenter::changed);
    connect(&model, &TarnboltModel::isWorkingChanged, this, [this] {
        const bool working = m_model->isWorking();
        const bool started = working && !m_wasWorking;
        // Updated on every signal, not just on a start: false to true counts as a start, true to
        // true doesn't, and a drop to false arms the next one.
        m_wasWorking = working;
        // A request that starts closes the drawer and the form; the form
        // keeps what was typed.
        if (started && (m_model->showShortcutDrawer() || m_manageMode)) {
            m_model->setShowShortcutDrawer(false);
            m_manageMode = false;
            // The drawer's own signal can reach `changed` while m_manageMode is still true, so
            // views are told again once both are settled. m_editingId is kept with the text, so a
            // later save still edits the same shortcut.
            Q_EMIT changed();
        }
    });
}

QList<QuickAction> QuickActionsSectionPresenter::pinnedActions() const
{
    return TarnboltQuickActions::pinnedForSection(m_model->hiddenShortcutLabels());
}

QVariantList QuickActionsSectionPresenter::pinnedItems() const
{
    QVariantList items;
    for (const QuickAction &action : pinnedActions())
        items.append(QuickActionChips::item(action));
    return items;
}

void QuickActionsSectionPresenter::setFormEmoji(const QString &emoji)
{
    // Writing back the same value emits nothing, which keeps a two-way binding from looping. The
    // other form setters do the same.
    if (m_formEmoji == emoji)
        return;
    m_formEmoji = emoji;
    Q_EMIT changed();
}

void QuickActionsSectionPresenter::setFormLabel(const QString &label)
{
    if (m_formLabel == label)
        return;
    m_formLabel = label;
    Q_EMIT changed();
}

void QuickActionsSectionPresenter::setFormPrompt(const QString &prompt)
{
    if (m_formPrompt == prompt)
        return;
    m_formPrompt = prompt;
    Q_EMIT changed();
}

QString QuickActionsSectionPresenter::shownEmoji() const
{
    // Only a truly empty draft gets the fallback here; one made of spaces is shown as typed,
    // though saveForm stores the fallback for it.
    return m_formEmoji.isEmpty() ? kFallbackEmoji : m_formEmoji;
}

QString QuickActionsSectionPresenter::formTitle() const
{
    return editing() ? QStringLiteral("Edit shortcut") : QStringLiteral("New shortcut");
}

QString QuickActionsSectionPresenter::saveButtonText() const
{
    return editing() ? QStringLiteral("Save Changes") : QStringLiteral("Add Shortcut");
}

// Rows follow the model's list unfiltered and in order, because editShortcut and deleteShortcut
// use the row number as an index into that same list.
QVariantList QuickActionsSectionPresenter::shortcutRows() const
{
    QVariantList rows;
    for (const CustomShortcut &shortcut : m_model->customShortcuts()) {
        rows.append(QVariantMap{{QStringLiteral("id"), shortcut.id.toString(QUuid::WithoutBraces)},
                                {QStringLiteral("emoji"), shortcut.emoji.isEmpty() ? kFallbackEmoji : shortcut.emoji},
                                {QStringLiteral("label"), shortcut.label}});
    }
    return rows;
}

QString QuickActionsSectionPresenter::createButtonText() const
{
    return m_manageMode ? QStringLiteral("Done") : QStringLiteral("Create");
}

QString QuickActionsSectionPresenter::createButtonSymbol() const
{
    return m_manageMode ? QStringLiteral("xmark") : QStringLiteral("plus");
}

QString QuickActionsSectionPresenter::createButtonTooltip() const
{
    return m_manageMode ? QStringLiteral("Done managing shortcuts") : QStringLiteral("Create or manage your own shortcuts");
}

QString QuickActionsSectionPresenter::drawerButtonSymbol() const
{
    return m_model->showShortcutDrawer() ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left");
}

QString QuickActionsSectionPresenter::drawerButtonTooltip() const
{
    return m_model->showShortcutDrawer() ? QStringLiteral("Hide all shortcuts") : QStringLiteral("Show all shortcuts");
}

QString QuickActionsSectionPresenter::trimmedSpaces(const QString &text)
{
    // Tab is a control character, outside Separator_Space, so it is tested by itself. Line breaks
    // match neither test and stop the trimming: "\t a b \n" becomes "a b \n". Text of spaces alone
    // runs start up to end and gives an empty string.
    const auto isSpace = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

void QuickActionsSectionPresenter::tapChip(int index)
{
    // The local list keeps the referenced action alive even if running it changes the model.
    const QList<QuickAction> pinned = pinnedActions();
    if (index < 0 || index >= pinned.size())
        return;
    const QuickAction &action = pinned[index];
    action.run(*m_model);
    if (!action.directAction)
        Q_EMIT selected();
}

void QuickActionsSectionPresenter::toggleManageMode()
{
    m_manageMode = !m_manageMode;
    // Leaving manage mode by the button discards the draft and the edit in progress, unlike the
    // close on a starting request, which keeps them.
    if (!m_manageMode)
        clearForm();
    Q_EMIT changed();
    requestLayout();
}

void QuickActionsSectionPresenter::toggleDrawer()
{
    const bool open = !m_model->showShortcutDrawer();
    m_model->setShowShortcutDrawer(open);
    // Only opening turns the form, the routines drawer and the results off; closing brings none of
    // them back. The draft isn't cleared, so it returns with manage mode.
    if (open) {
        m_manageMode = false;
        m_model->setShowRoutinesDrawer(false);
        m_model->setShowResults(false);
    }
    Q_EMIT changed();
    requestLayout();
}

// Loads the row into the form, replacing any unsaved draft. The fields are set directly, not
// through the setters, so views get one `changed` with the whole shortcut in place.
void QuickActionsSectionPresenter::editShortcut(int row)
{
    const QList<CustomShortcut> &shortcuts = m_model->customShortcuts();
    if (row < 0 || row >= shortcuts.size())
        return;
    const CustomShortcut shortcut = shortcuts[row];
    m_editingId = shortcut.id;
    m_formEmoji = shortcut.emoji;
    m_formLabel = shortcut.label;
    m_formPrompt = shortcut.prompt;
    Q_EMIT changed();
}

void QuickActionsSectionPresenter::deleteShortcut(int row)
{
    const QList<CustomShortcut> &shortcuts = m_model->customShortcuts();
    if (row < 0 || row >= shortcuts.size())
        return;
    // Taken before the delete, after which this row may hold another shortcut or none.
    const QUuid id = shortcuts[row].id;
    m_model->deleteShortcut(id);
    // With no edit in progress the empty optional equals no id, so the draft of a new shortcut
    // survives a delete.
    if (m_editingId == id)
        clearForm();
    Q_EMIT changed();
}

void QuickActionsSectionPresenter::saveForm()
{
    QString emoji = trimmedSpaces(m_formEmoji);
    if (emoji.isEmpty())
        emoji = kFallbackEmoji;
    const QString label = trimmedSpaces(m_formLabel);
    // Unlike the label, the prompt also loses line breaks at its ends; those inside it stay.
    const QString prompt = m_formPrompt.trimmed();
    // Nothing is cleared on this path, so the user can fill in the missing field and save again.
    if (label.isEmpty() || prompt.isEmpty())
        return;
    if (!m_editingId) {
        m_model->addShortcut(emoji, label, prompt);
        clearForm();
        return;
    }
    // If the edited shortcut is no longer in the list, nothing is written and the form is still
    // cleared.
    for (const CustomShortcut &existing : m_model->customShortcuts()) {
        if (existing.id == *m_editingId) {
            m_model->editShortcut(CustomShortcut{existing.id, emoji, label, prompt});
            // The loop must end here, since the edit may change the list being walked.
            break;
        }
    }
    clearForm();
}

// Resets the id and all three fields before the single `changed`, so no listener sees a
// half-cleared form. Manage mode stays as it is.
void QuickActionsSectionPresenter::clearForm()
{
    m_editingId.reset();
    m_formEmoji.clear();
    m_formLabel.clear();
    m_formPrompt.clear();
    Q_EMIT changed();
}

void QuickActionsSectionPresenter::openGestures()
{
    GesturesWindow::show();
}

void QuickActionsSectionPresenter::requestLayout()
{
    postLayoutTwice(this);
}

} // namespace tarnbolt
