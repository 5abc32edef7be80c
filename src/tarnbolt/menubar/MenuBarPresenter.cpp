/*
 * Turns the model's state, the library's lists and the hub's callbacks into the values and tiles
 * the popover's view reads, and turns taps and typed text back into requests. Model signals are
 * relayed as this class's own, so properties computed on demand are read again when their inputs
 * change. `submit` and tiles that carry a prompt meet in `run`, which either hands a text to the
 * prompt panel or submits it through the model. `appeared` and `disappeared` bracket a showing:
 * placeholder timer, job watch and delayed focus live between them. The model is held weakly, so
 * getters check it first.
 */
#include "tarnbolt/menubar/MenuBarPresenter.h"

#include "tarnbolt/command/ModelPicker.h"
#include "tarnbolt/command/QuickActions.h"
#include "tarnbolt/menubar/HelpView.h"
#include "tarnbolt/menubar/PopoverSections.h"
#include "tarnbolt/menubar/SettingsControls.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/routines/Routines.h"
#include "tarnbolt/tools/BackgroundJobs.h"

#include "platform/broadcasts/Broadcasts.h"
#include "platform/settings/SettingsStore.h"

#include <algorithm>

namespace tarnbolt {

namespace {

const QString kHome = QStringLiteral("home");
const QString kPrompt = QStringLiteral("prompt");
const QString kQuickAction = QStringLiteral("quickAction");
const QString kCustom = QStringLiteral("custom");

} // namespace

MenuBarPresenter::MenuBarPresenter(TarnboltModel &model, Callbacks callbacks, PopoverSections &sections,
                                   Greeter greet, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_callbacks(std::move(callbacks))
    , m_sections(sections)
    , m_greet(greet ? std::move(greet) : Greeter([] { return MenuBarGreeting::make(); }))
    , m_picker(std::make_unique<ModelPicker>(model))
{
    SettingsControls::Actions actions;
    actions.showGestures = [this] { showGestures(); };
    actions.quit = [this] { quit(); };
    m_settings = std::make_unique<SettingsControls>(model, std::move(actions));

    // A missing or unrecognised stored value ends as gestures. The member is set directly, since
    // `storeTab` would write the setting back and emit.
    const std::optional<QString> storedTab =
        platform::SettingsStore::shared().stringValue(MenuBarLibrary::kTabKey);
    m_tab = MenuBarLibrary::tabFromRawValue(storedTab.value_or(QString())).value_or(MenuBarTab::gestures);
    m_greeting = m_greet();
    // Callbacks may be left unset, and calling an empty std::function throws, so they are tested
    // before use here and below.
    m_bubbleVisible = m_callbacks.bubbleVisible && m_callbacks.bubbleVisible();

    // One signal covers several getters that read these values together, such as `showsTask`,
    // which depends on working, results and cleanup mode.
    for (const auto signal : {&TarnboltModel::promptChanged, &TarnboltModel::isWorkingChanged,
                              &TarnboltModel::showResultsChanged, &TarnboltModel::isCleanupModeChanged,
                              &TarnboltModel::pendingAgentSessionChanged, &TarnboltModel::followUpSessionChanged})
        connect(&model, signal, this, &MenuBarPresenter::modelStateChanged);
    connect(&model, &TarnboltModel::pendingAgentSessionChanged, this, &MenuBarPresenter::placeholderChanged);
    connect(&model, &TarnboltModel::followUpSessionChanged, this, &MenuBarPresenter::placeholderChanged);
    connect(&model, &TarnboltModel::showResultsChanged, this, &MenuBarPresenter::placeholderChanged);
    connect(&model, &TarnboltModel::isWorkingChanged, this, &MenuBarPresenter::placeholderChanged);
    connect(&model, &TarnboltModel::customShortcutsChanged, this, &MenuBarPresenter::tilesChanged);
    connect(&model, &TarnboltModel::hiddenShortcutLabelsChanged, this, &MenuBarPresenter::tilesChanged);
    connect(&model, &TarnboltModel::showRoutinesDrawerChanged, this,
            [this] { handOffWhenNeeded(m_model && m_model->showRoutinesDrawer()); });
    connect(&model, &TarnboltModel::isCleanupModeChanged, this,
            [this] { handOffWhenNeeded(m_model && m_model->isCleanupMode()); });
    connect(&model, &TarnboltModel::earlierRequestsChanged, this, &MenuBarPresenter::earlierRequestsChanged);
    connect(&BackgroundJobs::shared(), &BackgroundJobs::jobsChanged, this, &MenuBarPresenter::scheduledTitleChanged);
    connect(&m_sections, &PopoverSections::routinesChanged, this, &MenuBarPresenter::scheduledTitleChanged);

    m_placeholderTimer.setInterval(kPlaceholderIntervalMs);
    connect(&m_placeholderTimer, &QTimer::timeout, this, &MenuBarPresenter::advancePlaceholder);
}

MenuBarPresenter::~MenuBarPresenter()
{
    // A presenter destroyed while on screen would otherwise leave its watch on the shared jobs
    // object held. After a normal hide this releases nothing a second time.
    disappeared();
}

// ---------------------------------------------------------------------------
// Appearing

void MenuBarPresenter::appeared()
{
    m_onScreen = true;
    m_greeting = m_greet();
    emit greetingChanged();
    showPage(kHome);
    // Written on each opening, so the last chosen tab does not survive into the next showing.
    storeTab(MenuBarTab::gestures);
    bubbleToggled();
    m_settings->appeared();
    // The flag pairs starts with stops one to one: a second `appeared` without a `disappeared`
    // between adds no second watch.
    if (!m_watchingJobs) {
        m_watchingJobs = true;
        BackgroundJobs::shared().startWatching();
    }
    m_placeholderTimer.start();
    // The popover can close again within the 100 ms; `m_onScreen` then keeps the focus request
    // from being sent to a hidden view.
    QPointer<MenuBarPresenter> weak(this);
    QTimer::singleShot(kFocusDelayMs, this, [weak] {
        if (weak && weak->m_onScreen)
            emit weak->focusPrompt();
    });
}

void MenuBarPresenter::disappeared()
{
    m_onScreen = false;
    m_placeholderTimer.stop();
    if (m_watchingJobs) {
        m_watchingJobs = false;
        BackgroundJobs::shared().stopWatching();
    }
}

void MenuBarPresenter::bubbleToggled()
{
    const bool visible = m_callbacks.bubbleVisible && m_callbacks.bubbleVisible();
    if (visible == m_bubbleVisible)
        return;
    m_bubbleVisible = visible;
    emit bubbleVisibleChanged();
}

// ---------------------------------------------------------------------------
// State

QString MenuBarPresenter::placeholderText() const
{
    if (m_model && (m_model->pendingAgentSession() || m_model->canFollowUp()))
        return QStringLiteral("Ask a follow-up…");
    const QStringList &prompts = MenuBarLibrary::placeholderPrompts();
    return prompts.value(m_placeholderIndex % prompts.size());
}

QVariantList MenuBarPresenter::earlierRequests() const
{
    QVariantList rows;
    if (!m_model)
        return rows;
    const bool usable = m_model->canUndoEarlier();
    for (const TarnboltModel::EarlierRequest &earlier : m_model->earlierRequests()) {
        // Ids that `undoEarlier` failed on stay listed with the explanation. For such a row, a
        // model entry still marked undoable gives `undoable` false and the no-longer-undoable
        // words, which win over the undone title.
        const bool refused = m_noLongerUndoable.contains(earlier.request);
        // A request that changed nothing is not listed.
        if (!earlier.undoable && !earlier.undone && !refused)
            continue;
        QString words = earlier.what;
        if (refused)
            words = TarnboltModel::kNoLongerUndoable;
        else if (earlier.undone)
            words = undoneTitle(earlier.what);
        const QString title = earlier.text.isEmpty() ? earlier.what : earlier.text;
        // The id travels as text: JavaScript numbers are exact only up to 2^53, so
        // 9007199254740993 would arrive as 9007199254740992. `undoEarlier` parses it back.
        rows.append(QVariantMap{
            {QStringLiteral("request"), QString::number(earlier.request)},
            {QStringLiteral("title"), title},
            // Its Undo says which request it takes back, among the others'.
            {QStringLiteral("spokenName"), QStringLiteral("Undo: ") + title.simplified()},
            {QStringLiteral("words"), words},
            {QStringLiteral("undoable"), earlier.undoable && !refused},
            {QStringLiteral("usable"), usable},
            {QStringLiteral("help"), usable ? QStringLiteral("Undo: ") + earlier.what
                                            : QStringLiteral("Available once nothing runs")},
        });
    }
    return rows;
}

void MenuBarPresenter::undoEarlier(const QString &request)
{
    bool number = false;
    const RequestId id = request.toULongLong(&number);
    if (!m_model || !number || !m_model->canUndoEarlier())
        return;
    // A failed undo is remembered here, because the row's new words come from this set and the
    // list must be read again to show them.
    if (!m_model->undoEarlier(id)) {
        m_noLongerUndoable.insert(id);
        emit earlierRequestsChanged();
    }
}

bool MenuBarPresenter::promptIsEmpty() const
{
    return !m_model || m_model->prompt().trimmed().isEmpty();
}

// Unlike `promptIsEmpty`, spaces count as text. With two spaces typed, `submit` sends nothing, yet
// the examples stop rotating.
bool MenuBarPresenter::promptExactlyEmpty() const
{
    return !m_model || m_model->prompt().isEmpty();
}

bool MenuBarPresenter::isWorking() const
{
    return m_model && m_model->isWorking();
}

bool MenuBarPresenter::showsTask() const
{
    if (!m_model)
        return false;
    // A running request shows even in cleanup mode; finished results do not.
    return m_model->isWorking() || (m_model->showResults() && !m_model->isCleanupMode());
}

QString MenuBarPresenter::bubbleMenuTitle() const
{
    return m_bubbleVisible ? QStringLiteral("Hide Floating Bubble") : QStringLiteral("Show Floating Bubble");
}

QString MenuBarPresenter::bubbleHelp() const
{
    return m_bubbleVisible ? QStringLiteral("Hide the floating bubble") : QStringLiteral("Show the floating bubble");
}

QString MenuBarPresenter::scheduledTitle() const
{
    // Two enabled routines and one background job give "Active Routines (3)"; with neither, the
    // number is left off.
    const qsizetype count = m_sections.enabledRoutines() + BackgroundJobs::shared().jobs().size();
    if (count <= 0)
        return QStringLiteral("Active Routines");
    return QStringLiteral("Active Routines (%1)").arg(count);
}

QString MenuBarPresenter::manageRoutinesTitle() const
{
    return m_sections.routines() > 0 ? QStringLiteral("New or edit routines") : QStringLiteral("New routine");
}

QVariantMap MenuBarPresenter::tile(const QString &symbol, const QString &tint, const QString &title,
                                   const QString &detail, const QString &help, const QString &kind,
                                   const QString &value)
{
    return {{QStringLiteral("symbol"), symbol}, {QStringLiteral("tint"), tint},
            {QStringLiteral("title"), title},   {QStringLiteral("detail"), detail},
            {QStringLiteral("help"), help},     {QStringLiteral("kind"), kind},
            {QStringLiteral("value"), value}};
}

QVariantList MenuBarPresenter::routineTiles() const
{
    QVariantList tiles;
    for (const MenuBarItem &item : MenuBarLibrary::routines())
        tiles.append(tile(item.symbol, item.tint, item.title, item.detail, item.prompt, kPrompt, item.prompt));
    return tiles;
}

QVariantList MenuBarPresenter::shortcutTiles() const
{
    QVariantList tiles;
    if (!m_model)
        return tiles;
    const QList<QuickAction> &all = TarnboltQuickActions::all();
    // The outer loop follows the pinned labels, so their order decides, not that of `all`. A label
    // without a matching action gives no tile, and the first of several matches is taken.
    for (const QString &label : MenuBarLibrary::pinnedLabels()) {
        if (m_model->hiddenShortcutLabels().contains(label))
            continue;
        for (const QuickAction &action : all) {
            if (action.label != label)
                continue;
            // The label is the value because `tapTile` looks the action up by it; an action
            // without a prompt also uses the label as its help.
            tiles.append(tile(action.symbolName, action.tint(), action.label, {},
                              action.prompt.isEmpty() ? action.label : action.prompt, kQuickAction, action.label));
            break;
        }
    }
    for (const MenuBarItem &item : MenuBarLibrary::shortcuts())
        tiles.append(tile(item.symbol, item.tint, item.title, {}, item.prompt, kPrompt, item.prompt));
    return tiles;
}

QVariantList MenuBarPresenter::allShortcutTiles() const
{
    QVariantList tiles;
    if (!m_model)
        return tiles;
    // A custom shortcut carries its prompt as the value, so a tap runs it without a lookup and two
    // shortcuts may share a label.
    for (const CustomShortcut &shortcut : m_model->customShortcuts())
        tiles.append(tile(QStringLiteral("star.fill"), QStringLiteral("violet"), shortcut.label, {}, shortcut.prompt,
                          kCustom, shortcut.prompt));
    for (const QuickAction &action : TarnboltQuickActions::all()) {
        if (m_model->hiddenShortcutLabels().contains(action.label))
            continue;
        tiles.append(tile(action.symbolName, action.tint(), action.label, {},
                          action.prompt.isEmpty() ? action.label : action.prompt, kQuickAction, action.label));
    }
    return tiles;
}

QObject *MenuBarPresenter::modelPicker() const
{
    return m_picker.get();
}

QObject *MenuBarPresenter::settings() const
{
    return m_settings.get();
}

// Not owned here: the sections object must outlive the presenter.
QObject *MenuBarPresenter::sections() const
{
    return &m_sections;
}

// ---------------------------------------------------------------------------
// Actions

void MenuBarPresenter::run(const QString &text)
{
    if (!m_model || m_model->isWorking())
        return;
    const bool schedule = m_callbacks.namesSchedule ? m_callbacks.namesSchedule(text)
                                                    : RoutineParser::parse(text).has_value();
    if (!m_model->pendingAgentSession() && schedule) {
        if (m_callbacks.runInPanel)
            m_callbacks.runInPanel(text);
        return;
    }
    // `submitComposer` takes no text, so the prompt has to be in the model first; this replaces
    // what was typed there.
    m_model->setPrompt(text);
    m_model->submitComposer();
}

void MenuBarPresenter::submit()
{
    // This also covers a model that is gone, which counts as empty, so the dereference below is
    // reached with a live one.
    if (promptIsEmpty())
        return;
    run(m_model->prompt());
}

void MenuBarPresenter::showPage(const QString &page)
{
    static const QStringList pages = {kHome, QStringLiteral("settings"), QStringLiteral("allShortcuts"),
                                      QStringLiteral("active")};
    if (!pages.contains(page) || page == m_page)
        return;
    m_page = page;
    if (page == QLatin1String("settings"))
        m_settings->appeared();
    emit pageChanged();
}

void MenuBarPresenter::setTab(const QString &raw)
{
    if (const std::optional<MenuBarTab> tab = MenuBarLibrary::tabFromRawValue(raw))
        storeTab(*tab);
}

void MenuBarPresenter::stepTab(int by)
{
    // Relies on the tabs' declared order with consecutive values: from gestures (0) a step of -1
    // gives -1, clamped to 0; from routines (1) a step of 1 gives shortcuts (2).
    const int at = std::clamp(int(m_tab) + by, int(MenuBarTab::gestures), int(MenuBarTab::shortcuts));
    storeTab(MenuBarTab(at));
}

void MenuBarPresenter::storeTab(MenuBarTab tab)
{
    // Written even when the tab stays the same: after an unrecognised stored value `m_tab` is
    // already gestures, and this still replaces the setting.
    platform::SettingsStore::shared().setValue(MenuBarLibrary::kTabKey, MenuBarLibrary::rawValue(tab));
    if (tab == m_tab)
        return;
    m_tab = tab;
    emit tabChanged();
}

void MenuBarPresenter::tapTile(const QString &kind, const QString &value)
{
    if (kind == kPrompt) {
        run(value);
        return;
    }
    // Going home comes before the action: `handOffWhenNeeded` acts only on the home page, so a
    // direct action that turns on cleanup mode from another page would otherwise not open the
    // panel.
    showPage(kHome);
    if (kind == kCustom) {
        run(value);
        return;
    }
    for (const QuickAction &action : TarnboltQuickActions::all()) {
        if (action.label != value)
            continue;
        if (action.directAction) {
            if (m_model && !m_model->isWorking())
                action.directAction(*m_model);
        } else {
            run(action.prompt);
        }
        return;
    }
}

void MenuBarPresenter::advancePlaceholder()
{
    if (!promptExactlyEmpty())
        return;
    // Wraps at the end: with five prompts, index 4 is followed by 0. The signal goes out even when
    // the follow-up hint is showing, since the index is a property too.
    m_placeholderIndex = (m_placeholderIndex + 1) % int(MenuBarLibrary::placeholderPrompts().size());
    emit placeholderChanged();
}

void MenuBarPresenter::handOffWhenNeeded(bool becameTrue)
{
    // Hidden, or on another page, the popover lets the change pass without opening the prompt
    // panel.
    if (becameTrue && m_onScreen && m_page == kHome)
        openPanel();
}

void MenuBarPresenter::openPanel()
{
    if (m_callbacks.openPanel)
        m_callbacks.openPanel();
}

void MenuBarPresenter::showScheduled()
{
    if (m_callbacks.showScheduled)
        m_callbacks.showScheduled();
}

void MenuBarPresenter::showGestures()
{
    if (m_callbacks.showGestures)
        m_callbacks.showGestures();
}

void MenuBarPresenter::toggleBubble()
{
    if (m_callbacks.toggleBubble)
        m_callbacks.toggleBubble();
    // Re-read at once so the menu title matches. Should the hub report the same toggle as well,
    // the comparison in `bubbleToggled` keeps that call silent.
    bubbleToggled();
}

void MenuBarPresenter::showWelcomeTour()
{
    platform::Broadcasts::shared().post(platform::Broadcasts::ShowOnboarding);
}

void MenuBarPresenter::showHelp()
{
    HelpWindow::show();
}

void MenuBarPresenter::quit()
{
    if (m_callbacks.quit)
        m_callbacks.quit();
}

} // namespace tarnbolt
