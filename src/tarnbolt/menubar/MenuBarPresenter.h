#pragma once

#include "tarnbolt/menubar/MenuBarGreeting.h"
#include "tarnbolt/menubar/MenuBarLibrary.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>

namespace tarnbolt {

class ModelPicker;
class PopoverSections;
class SettingsControls;
class TarnboltModel;

// What the menu-bar popover shows and does: its four pages, the home page's
// greeting, prompt bar, library and footer. Requests start here (`run`) or
// are handed to the prompt panel through the hub's callbacks. One exists
// with the popover's panel; the hub tells it when the popover shows and
// hides.
class MenuBarPresenter : public QObject {
    Q_OBJECT
    // "home", "settings", "allShortcuts" or "active".
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    // "gestures", "routines" or "shortcuts".
    Q_PROPERTY(QString tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QString greetingTitle READ greetingTitle NOTIFY greetingChanged)
    Q_PROPERTY(QString greetingQuip READ greetingQuip NOTIFY greetingChanged)
    Q_PROPERTY(int placeholderIndex READ placeholderIndex NOTIFY placeholderChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY placeholderChanged)
    Q_PROPERTY(bool promptIsEmpty READ promptIsEmpty NOTIFY modelStateChanged)
    Q_PROPERTY(bool promptExactlyEmpty READ promptExactlyEmpty NOTIFY modelStateChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY modelStateChanged)
    Q_PROPERTY(bool showsTask READ showsTask NOTIFY modelStateChanged)
    Q_PROPERTY(bool bubbleVisible READ bubbleVisible NOTIFY bubbleVisibleChanged)
    Q_PROPERTY(QString bubbleMenuTitle READ bubbleMenuTitle NOTIFY bubbleVisibleChanged)
    Q_PROPERTY(QString bubbleHelp READ bubbleHelp NOTIFY bubbleVisibleChanged)
    Q_PROPERTY(QString scheduledTitle READ scheduledTitle NOTIFY scheduledTitleChanged)
    Q_PROPERTY(QString manageRoutinesTitle READ manageRoutinesTitle NOTIFY scheduledTitleChanged)
    // Tiles: maps of symbol, tint, title, detail, help, and what a tap runs.
    Q_PROPERTY(QVariantList routineTiles READ routineTiles CONSTANT)
    Q_PROPERTY(QVariantList shortcutTiles READ shortcutTiles NOTIFY tilesChanged)
    Q_PROPERTY(QVariantList allShortcutTiles READ allShortcutTiles NOTIFY tilesChanged)
    // The session's earlier requests that changed something, the newest
    // first: maps of request (its id), title (the user's words), words (what
    // its undo takes back, "Undone: …", or that it can no longer be undone),
    // undoable (its Undo shows), usable (it may run now), help, and
    // spokenName (its Undo for a screen reader: "Undo: " and the request).
    Q_PROPERTY(QVariantList earlierRequests READ earlierRequests NOTIFY earlierRequestsChanged)
    Q_PROPERTY(QObject *modelPicker READ modelPicker CONSTANT)
    Q_PROPERTY(QObject *settings READ settings CONSTANT)
    Q_PROPERTY(QObject *sections READ sections CONSTANT)
public:
    // The hub's side of the popover.
    struct Callbacks {
        std::function<void(const QString &)> runInPanel; // closes the popover, submits in the prompt panel
        std::function<void()> openPanel;
        std::function<void()> showScheduled;
        std::function<void()> showGestures;
        std::function<void()> toggleBubble;
        std::function<bool()> bubbleVisible;
        std::function<void()> quit;
        // Whether a text names a schedule; the routine parser's answer by default.
        std::function<bool(const QString &)> namesSchedule;
    };

    // The header's greeting; by default for this moment and the user's name.
    using Greeter = std::function<Greeting()>;

    MenuBarPresenter(TarnboltModel &model, Callbacks callbacks, PopoverSections &sections, Greeter greet = {},
                     QObject *parent = nullptr);
    ~MenuBarPresenter() override;

    QString page() const { return m_page; }
    QString tab() const { return MenuBarLibrary::rawValue(m_tab); }
    QString greetingTitle() const { return m_greeting.title; }
    QString greetingQuip() const { return m_greeting.quip; }
    int placeholderIndex() const { return m_placeholderIndex; }
    QString placeholderText() const;
    bool promptIsEmpty() const;
    bool promptExactlyEmpty() const;
    bool isWorking() const;
    bool showsTask() const;
    bool bubbleVisible() const { return m_bubbleVisible; }
    QString bubbleMenuTitle() const;
    QString bubbleHelp() const;
    QString scheduledTitle() const;
    QString manageRoutinesTitle() const;
    QVariantList routineTiles() const;
    QVariantList shortcutTiles() const;
    QVariantList allShortcutTiles() const;
    QVariantList earlierRequests() const;
    QObject *modelPicker() const;
    QObject *settings() const;
    QObject *sections() const;
    SettingsControls &settingsControls() const { return *m_settings; }

    // The popover came on screen: a fresh greeting, the home page, the
    // Gestures tab (stored), the background jobs watched, and 0.1 s later
    // the prompt field focused (`focusPrompt`).
    void appeared();
    // It went away: the background-job watch is released.
    void disappeared();
    // The bubble was shown or hidden.
    void bubbleToggled();

    // Starts a request from the popover: nothing while one runs; a text that
    // names a schedule goes to the prompt panel unless the agent waits for an
    // answer; otherwise the model takes it here.
    Q_INVOKABLE void run(const QString &text);
    // Return or the Run button: a blank prompt is never sent.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void showPage(const QString &page);
    Q_INVOKABLE void setTab(const QString &raw);
    // The tab beside the chosen one (`by` -1: left, 1: right), as the arrow
    // keys on the tabs choose it; the first and last stay where they are.
    Q_INVOKABLE void stepTab(int by);
    // A tile's tap: `kind` is "prompt", "quickAction" or "custom".
    Q_INVOKABLE void tapTile(const QString &kind, const QString &value);
    // The next example of the prompt bar (every 3.2 s while it shows).
    Q_INVOKABLE void advancePlaceholder();
    // An earlier request's Undo: its changes alone are undone and it shows
    // in the card; one that can no longer be undone says so and nothing is
    // undone.
    Q_INVOKABLE void undoEarlier(const QString &request);
    Q_INVOKABLE void openPanel();
    Q_INVOKABLE void showScheduled();
    Q_INVOKABLE void showGestures();
    Q_INVOKABLE void toggleBubble();
    Q_INVOKABLE void showWelcomeTour();
    Q_INVOKABLE void showHelp();
    Q_INVOKABLE void quit();

    static constexpr int kPlaceholderIntervalMs = 3200;
    static constexpr int kFocusDelayMs = 100;

signals:
    void pageChanged();
    void tabChanged();
    void greetingChanged();
    void placeholderChanged();
    void modelStateChanged();
    void bubbleVisibleChanged();
    void scheduledTitleChanged();
    void tilesChanged();
    void earlierRequestsChanged();
    // The view puts the keyboard focus into the prompt field.
    void focusPrompt();

private:
    void storeTab(MenuBarTab tab);
    void handOffWhenNeeded(bool becameTrue);
    static QVariantMap tile(const QString &symbol, const QString &tint, const QString &title, const QString &detail,
                            const QString &help, const QString &kind, const QString &value);

    QPointer<TarnboltModel> m_model;
    Callbacks m_callbacks;
    PopoverSections &m_sections;
    Greeter m_greet;
    std::unique_ptr<ModelPicker> m_picker;
    std::unique_ptr<SettingsControls> m_settings;
    QString m_page = QStringLiteral("home");
    MenuBarTab m_tab = MenuBarTab::gestures;
    Greeting m_greeting;
    int m_placeholderIndex = 0;
    bool m_bubbleVisible = false;
    bool m_onScreen = false;
    bool m_watchingJobs = false;
    QTimer m_placeholderTimer;
    QSet<quint64> m_noLongerUndoable; // earlier requests whose Undo found nothing left
};

} // namespace tarnbolt
