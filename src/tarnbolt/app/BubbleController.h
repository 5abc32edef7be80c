#pragma once

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/command/Surface.h"

#include "platform/input/ButtonWatch.h"
#include "platform/notifications/Notifications.h"
#include "util/time/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickView;
class QTimer;

namespace tarnbolt {

namespace platform {
class GlobalHotKeys;
class StatusItem;
} // namespace platform

class BackgroundJobsSectionState;
class BubbleWindow;
class CommandWindowPresenter;
class CommandWindowSurface;
class GlobalHotKeyManager;
class KeyablePanel;
class MenuBarPanelSurface;
class NotchController;
class MenuBarPresenter;
class SettingsPanelSurface;
class NotesEdgeController;
class OnboardingWindow;
class PromptPanelSurface;
class PromptPresenter;
class ResultsTaskCard;
class RoutineRowsPresenter;
class SurfaceRegistry;
class TelegramSection;

// The window hub: owns the model, the bubble and every floating surface (the
// prompt panel, the command window, the menu-bar panel, ...) and routes every
// entry point to them. One exists for the life of the process. Each panel is
// a `Surface` its subsystem implements; the hub keeps them in a registry that
// applies their dismissal policies. Panels are made at their first opening
// and kept for reuse; the command window is made ahead, on an idle turn after
// start-up, so that the hot key opens it at once. Its entry points are
// virtual so that tests can watch them.
class BubbleController : public QObject, public SurfaceHost {
    Q_OBJECT
    Q_PROPERTY(bool bubbleVisible READ isBubbleVisible NOTIFY bubbleVisibilityChanged)
public:
    static inline const QString kBubbleOriginKey = QStringLiteral("tarnbolt.bubbleOrigin");
    static inline const QString kBubbleVisibleKey = QStringLiteral("tarnbolt.bubbleVisible");
    static inline const QString kHideBubbleHintShownKey = QStringLiteral("tarnbolt.hideBubbleHintShown");
    static inline const QString kOnboardingCompleteKey = QStringLiteral("tarnbolt.onboardingComplete.v1");

    // The desktop services the hub uses; each defaults to the shared one.
    struct Services {
        platform::GlobalHotKeys *hotKeys = nullptr;
        platform::ButtonWatch *buttons = nullptr;
    };

    explicit BubbleController(QObject *parent = nullptr);
    explicit BubbleController(Services services, QObject *parent = nullptr);
    ~BubbleController() override;

    TarnboltModel &model() override { return *m_model; }

    // Shows the bubble unless the user hid it.
    virtual void showBubbleIfWanted();
    // Stores the choice and shows or hides the bubble.
    virtual void setBubbleVisible(bool visible);
    bool isBubbleVisible() const override;
    // Hides the prompt panel and the bubble and stores the choice.
    virtual void hide();
    // Opens the welcome window, or brings the open one to the front. Closing
    // it by any means completes onboarding and shows the bubble.
    virtual void showOnboarding();
    // The welcome window while it is open; null otherwise.
    OnboardingWindow *onboardingWindow() const { return m_onboarding.get(); }

    // The prompt panel; with `capture` the frontmost application is read first.
    virtual void openPrompt(bool capture);
    // Closes the menu-bar panel, opens the prompt panel and submits `text`,
    // unless a request runs (then the text is dropped).
    virtual void runFromMenuBar(const QString &text);

    virtual void showMenuBarPanel();
    // The menu-bar panel opened at its settings page.
    virtual void showSettingsPage();
    virtual void closeMenuBarPanel();
    virtual bool isMenuBarPanelVisible() const;
    // The status item anchors the menu-bar panel; held weakly.
    virtual void setStatusButton(platform::StatusItem *item);

    // --- Routines ------------------------------------------------------------

    // The Undo of a routine notification: finds the routine and its run and,
    // when the run can be undone, opens the prompt panel, where the model
    // shows the undo line and asks before it runs.
    void undoRoutineRun(const QUuid &routineId, const QUuid &runId);
    // A click on a routine notification or one of its buttons.
    void respondToRoutineNotification(const platform::NotificationResponse &response);

    void openCommandWindow();
    void closeCommandWindow();
    bool isCommandWindowVisible() const;
    bool isPromptPanelVisible() const;
    // Whether the prompt panel, the command window or the menu-bar panel is
    // on screen (the notch island asks before it pops up on its own).
    bool otherSurfaceVisible() const;

    // A panel of another subsystem: the hub takes it and opens and closes it
    // by its name, as its dismissal policy says.
    Surface &addSurface(std::unique_ptr<Surface> surface);
    bool openSurface(const QString &name);
    bool closeSurface(const QString &name);
    bool isSurfaceVisible(const QString &name) const;
    // The surface of that name; null for none.
    Surface *surface(const QString &name) const;

    // Voice input's bridge into the model.
    virtual void setUpVoice();
    virtual void toggleVoice();

    // What "Quit Tarnbolt" in the bubble's menu does; by default the
    // application quits.
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }

    // The surfaces, for the start-up and for tests; the panels are null until
    // their first opening (the command window's until it is made ahead).
    BubbleWindow &bubble() { return *m_bubble; }
    KeyablePanel *promptPanel() const;
    KeyablePanel *commandPanel() const;
    KeyablePanel *menuBarPanel() const;
    QQuickView *hideHint() const { return m_hint.get(); }
    GlobalHotKeyManager *hotKeyManager() const { return m_hotKeyManager.get(); }
    // The notes strip on the screen edge, anchored to the bubble.
    NotesEdgeController &notesController() { return *m_notes; }
    BackgroundJobsSectionState &backgroundJobsSection();
    // What the hosted prompt panel and command window show; made with the
    // hub and shared by every opening of their panels.
    PromptPresenter &promptPresenter();
    // What the menu-bar popover shows and does.
    MenuBarPresenter &menuBarPresenter();
    CommandWindowPresenter &commandWindowPresenter();

    // The remembered origin's text form, "{x, y}" (top-left corner, desktop
    // coordinates), and its reading: a text that cannot be read gives (0, 0).
    static QString originText(const QPoint &origin);
    static QPoint originFromText(const QString &text);

    // Called by the hosted views (QML).
    Q_INVOKABLE void dismissPromptPanel();
    Q_INVOKABLE void hideFromPrompt();
    Q_INVOKABLE void submitPrompt(const QString &text);
    Q_INVOKABLE void handOffToPrompt();
    Q_INVOKABLE void menuBarRun(const QString &text);
    Q_INVOKABLE void menuBarOpenPanel();
    Q_INVOKABLE void menuBarShowScheduled();
    Q_INVOKABLE void menuBarShowGestures();
    Q_INVOKABLE void menuBarToggleBubble();

    // Where the gestures window opens from the menu-bar panel; nothing until
    // the start-up sets it.
    void setShowGestures(std::function<void()> show) { m_showGestures = std::move(show); }

signals:
    void bubbleVisibilityChanged();

protected:
    // What the surfaces use of the hub.
    QQmlEngine &engine() override { return *m_engine; }
    QRectF bubbleFrame() const override;
    std::optional<QRectF> statusAnchor() const override;
    std::optional<QRectF> takeStatusAnchor() override;
    void closeSurface(Surface &surface) override;
    bool passKeyboard(Surface &from, bool forward) override;

private:
    void buildBubble();
    void resizeBubble();
    void bubbleMoved();
    // The drag ended: the bubble and every open panel fit into the screen's
    // free area again.
    void bubbleDragEnded();
    // The prompt panel with its side views on screen, in the order Tab walks them.
    QList<Surface *> promptRing() const;
    // Esc in the prompt panel with no drawer open: closes the innermost side
    // view; false when none is open.
    bool closeSideView();
    void toggleBubblePanel();
    void showHideHintOnce();
    void flashKeyTips();
    void startTelegramRemote();
    // The bubble shows: the notes strip may show from now on.
    void showNotesEdge();

    void addPanels();
    void addMenuBarPanels();
    // Opens or closes the settings panel as the model's `showSettings` says.
    void followSettingsFlag();
    void promptVisibilityChanged();
    void registerCommandShortcut();
    // Qt told that the keyboard left a window of the program: the panels
    // that close when the user turns away close if the X server has the
    // keyboard elsewhere; while another client holds it, once it lets go.
    void keyboardMayHaveLeft();
    // The hot key could not be set up: the tray icon tells the user why.
    void tellHotKeyFailure(const QString &message);
    void deliverHotKeyNotice();
    void prepareCommandWindow();

    void init();

    Services m_services;
    std::unique_ptr<TarnboltModel> m_model;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<BubbleWindow> m_bubble;
    std::unique_ptr<NotesEdgeController> m_notes;
    std::unique_ptr<TelegramSection> m_telegramSection;
    std::unique_ptr<SurfaceRegistry> m_surfaces;
    // The hub's own panels, held by the registry.
    PromptPanelSurface *m_prompt = nullptr;
    CommandWindowSurface *m_command = nullptr;
    MenuBarPanelSurface *m_menuBar = nullptr;
    SettingsPanelSurface *m_settingsPanel = nullptr;
    Surface *m_resultsSide = nullptr;
    Surface *m_cleanupSide = nullptr;
    std::unique_ptr<QQuickView> m_hint;
    std::unique_ptr<GlobalHotKeyManager> m_hotKeyManager;
    // Asks again where the keyboard is while another client holds it.
    std::unique_ptr<QTimer> m_keyboardGrabWatch;
    QPointer<platform::StatusItem> m_statusButton;
    // Why the chosen hot key could not be set up, until the tray has told the user.
    std::optional<QString> m_hotKeyNotice;
    QPoint m_lastBubbleOrigin;
    // The anchor of the last menu-bar opening: the tray icon, or the pointer
    // when the tray does not tell where its icon is.
    std::optional<QRectF> m_menuBarAnchor;
    // The pending end of the current key-tip flash.
    std::unique_ptr<platform::CancellationSource> m_keyTips;
    std::function<void()> m_quit;
    std::function<void()> m_showGestures;
    // The notch island, made with the hub and kept for its life.
    std::unique_ptr<NotchController> m_notch;
    // The view model of the settings' saved form answers section.
    std::unique_ptr<QObject> m_savedFormAnswers;
    // The popover's card of the running or finished request.
    std::unique_ptr<ResultsTaskCard> m_taskCard;
    // The welcome window while it is open.
    std::unique_ptr<OnboardingWindow> m_onboarding;
    void onboardingClosed();

public:
    NotchController &notchController() { return *m_notch; }

private:
    // The routines in the menu-bar popover: its section of scheduled
    // routines (with the rows of the routines drawer), its routine counts,
    // and the drawer's start-at-login switch.
    void provideRoutineSections();
    void withdrawRoutineSections();
    std::unique_ptr<RoutineRowsPresenter> m_popoverRoutines;
};

} // namespace tarnbolt
