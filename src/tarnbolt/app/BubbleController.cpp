#include "tarnbolt/app/BubbleController.h"

#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/app/SurfaceRegistry.h"
#include "tarnbolt/command/CommandWindowPresenter.h"
#include "tarnbolt/command/CommandWindowSurface.h"
#include "tarnbolt/command/Delayed.h"
#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/command/GlobalHotKeyManager.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/command/PromptPanelSurface.h"
#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/command/ResultsSideSurface.h"
#include "tarnbolt/command/ResultsTaskCard.h"
#include "tarnbolt/command/CleanupSideSurface.h"
#include "tarnbolt/forms/views/SavedFormAnswersPresenter.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/menubar/PopoverSections.h"
#include "tarnbolt/menubar/MenuBarPanelSurface.h"
#include "tarnbolt/app/NotchIslandSurface.h"
#include "tarnbolt/notch/views/NotchController.h"
#include "tarnbolt/menubar/SettingsPanelSurface.h"
#include "tarnbolt/notes/views/NotesEdgeController.h"
#include "tarnbolt/onboarding/OnboardingFlow.h"
#include "tarnbolt/routines/Routines.h"
#include "tarnbolt/voice/Voice.h"
#include "tarnbolt/model/TelegramHost.h"
#include "tarnbolt/telegram/TelegramRemote.h"
#include "tarnbolt/telegram/views/TelegramSection.h"
#include "tarnbolt/routines/RoutineNotifier.h"
#include "tarnbolt/routines/run/RoutineScheduler.h"
#include "tarnbolt/gestureswindow/GestureViews.h"
#include "tarnbolt/gestureswindow/GesturesWindow.h"
#include "tarnbolt/gestureswindow/MenuBarGesturesPanel.h"
#include "tarnbolt/routines/views/RoutineViews.h"
#include "tarnbolt/menubar/LaunchAtLogin.h"
#include "tarnbolt/menubar/PopoverSections.h"

#include "platform/broadcasts/Broadcasts.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/panels/KeyboardReturn.h"
#include "platform/workspace/Workspace.h"
#include "platform/panels/PanelWindowing.h"
#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"

#include <QCoreApplication>
#include <algorithm>
#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickView>
#include <QRegularExpression>
#include <QScreen>
#include <QSequentialAnimationGroup>
#include <QTimer>

#include <chrono>

namespace tarnbolt {

namespace {

const QString kViews = QStringLiteral("qrc:/tarnbolt/app/");

using namespace SurfaceFrames;

platform::SettingsStore &settings()
{
    return platform::SettingsStore::shared();
}

// How long after the hub is made it builds the command window ahead.
constexpr std::chrono::milliseconds kCommandWindowPrepareDelay{100};
// How often the keyboard is looked for while another client holds it.
constexpr std::chrono::milliseconds kKeyboardGrabCheck{100};

} // namespace

BubbleController::BubbleController(QObject *parent)
    : BubbleController(Services{}, parent)
{
}

BubbleController::BubbleController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_model(std::make_unique<TarnboltModel>())
{
    if (!m_services.hotKeys)
        m_services.hotKeys = &platform::GlobalHotKeys::shared();
    if (!m_services.buttons)
        m_services.buttons = &platform::ButtonWatch::shared();
    init();
    // The settings' section of saved form answers.
    m_savedFormAnswers = std::make_unique<SavedFormAnswersPresenter>();
    PopoverSections::shared().provide(PopoverSections::kSavedFormAnswers,
                                      QUrl(QStringLiteral("qrc:/tarnbolt/forms/views/SavedFormAnswersSection.qml")),
                                      m_savedFormAnswers.get());
}

BubbleController::~BubbleController()
{
    if (m_keyTips)
        m_keyTips->cancel();
    withdrawRoutineSections();
    // The views refer to the model and the hub: they go first.
    m_onboarding.reset();
    m_hint.reset();
    m_surfaces->clear();
    m_notch.reset();
    m_notes.reset();
    m_bubble.reset();
    PopoverSections::shared().withdraw(PopoverSections::kTelegram);
    PopoverSections::shared().withdraw(PopoverSections::kSavedFormAnswers);
    PopoverSections::shared().withdraw(PopoverSections::kTaskCard);
    // Going, the views handed some of their items over for deletion later (a
    // loader's or a repeater's items, popups). Those belong to this engine
    // and may still be animating: they go now, before the engine does. Left
    // queued, they would outlive it whenever the hub goes outside an event
    // loop (at the program's end, or in a test), and their next animation
    // step would write into objects of a destroyed engine.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BubbleController::init()
{
    DesignKit::registerTypes();
    m_engine = std::make_unique<QQmlEngine>();
    m_quit = [] { QCoreApplication::quit(); };
    addPanels();

    // The gestures section of the menu-bar popover.
    GestureViews::registerTypes();
    PopoverSections::shared().provide(PopoverSections::kGestures, MenuBarGesturesPanel::viewUrl(),
                                      &MenuBarGesturesPanel::shared());

    buildBubble();

    auto &broadcasts = platform::Broadcasts::shared();
    // Each broadcast acts one turn of the event loop after it was posted.
    connect(&broadcasts, &platform::Broadcasts::tarnboltBubbleStyleChanged, this, &BubbleController::resizeBubble,
            Qt::QueuedConnection);

    RoutineScheduler::shared().start(m_model->routineHost());
    provideRoutineSections();
    startTelegramRemote();
    connect(&platform::Notifications::shared(), &platform::Notifications::responded, this,
            &BubbleController::respondToRoutineNotification, Qt::QueuedConnection);

    // The notes strip follows the bubble; making it shows nothing.
    m_notes = std::make_unique<NotesEdgeController>(m_bubble.get(), *m_engine);

    QPointer<BubbleController> weak(this);
    // The notch island: it pops up by itself only while none of the hub's
    // own panels is on screen; its prompt-panel control opens the panel
    // without reading the frontmost application again.
    m_notch = std::make_unique<NotchController>(
        *m_model, *m_engine,
        [weak] {
            return weak
                   && (weak->isPromptPanelVisible() || weak->isCommandWindowVisible() || weak->isMenuBarPanelVisible());
        },
        [weak] {
            if (weak)
                weak->openPrompt(false);
        });
    m_surfaces->add(std::make_unique<NotchIslandSurface>(*this, *m_notch));
    if (m_notch->onboardingComplete())
        runAfter(std::chrono::seconds(1), this, [weak] {
            if (weak)
                weak->m_notch->showIntroIfNeeded();
        });
    m_hotKeyManager = std::make_unique<GlobalHotKeyManager>(
        [weak] {
            if (!weak)
                return;
            // A window on screen without the keyboard (a request kept it
            // there while the user went elsewhere) takes it; one with the
            // keyboard closes.
            if (!weak->isCommandWindowVisible())
                weak->openCommandWindow();
            else if (weak->m_command->hasKeyboard())
                weak->closeCommandWindow();
            else
                weak->m_command->takeKeyboard();
        },
        *m_services.hotKeys);
    connect(m_hotKeyManager.get(), &GlobalHotKeyManager::registrationFailed, this,
            &BubbleController::tellHotKeyFailure);
    registerCommandShortcut();
    // The command window is made ahead once the start-up's windows have drawn
    // their first frames (a few tens of milliseconds after the event loop
    // starts): made at once, its view's load would hold those frames back.
    QTimer::singleShot(kCommandWindowPrepareDelay, Qt::CoarseTimer, this, &BubbleController::prepareCommandWindow);

    connect(&broadcasts, &platform::Broadcasts::tarnboltCommandShortcutChanged, this,
            &BubbleController::registerCommandShortcut, Qt::QueuedConnection);
    connect(&broadcasts, &platform::Broadcasts::tarnboltOpenCommandFinder, this, &BubbleController::openCommandWindow,
            Qt::QueuedConnection);
    connect(&broadcasts, &platform::Broadcasts::tarnboltPromptLayoutChanged, m_prompt,
            &PromptPanelSurface::scheduleResize, Qt::QueuedConnection);
    connect(&broadcasts, &platform::Broadcasts::tarnboltShowOnboarding, this, &BubbleController::showOnboarding,
            Qt::QueuedConnection);

    if (qGuiApp) {
        // Switching to another application closes the panels that close when
        // the user turns away (the menu-bar panel and the command window,
        // unless a request runs). Qt tells of the keyboard leaving a window
        // of the program a while after (0.1 s unless another of its windows
        // takes it; later on a busy desktop): by then a window of the
        // program, opened since or handed the keyboard, may have it, and
        // then nothing closes. What counts is where the X server has the
        // keyboard now.
        m_keyboardGrabWatch = std::make_unique<QTimer>();
        m_keyboardGrabWatch->setInterval(kKeyboardGrabCheck);
        connect(m_keyboardGrabWatch.get(), &QTimer::timeout, this, &BubbleController::keyboardMayHaveLeft);
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                m_keyboardGrabWatch->stop();
            else
                keyboardMayHaveLeft();
        });
    }
}

void BubbleController::keyboardMayHaveLeft()
{
    platform::PanelWindowing &windowing = platform::PanelWindowing::shared();
    QWindow *holder = windowing.keyboardWindow();
    if (!holder) {
        m_keyboardGrabWatch->stop();
        // The window manager handed the keyboard back to the application a
        // panel was opened from only after another window of the program
        // (the hot key's command window) took it: it goes back there, and
        // nothing closes.
        const std::optional<quint64> active = platform::Workspace::shared().focusedWindow();
        if (QWindow *taker = active ? platform::KeyboardReturn::overtakenBy(*active) : nullptr) {
            windowing.activate(*taker);
            return;
        }
        m_surfaces->userTurnedAway();
        return;
    }
    // A window out of the window manager's hands (the command window) keeps
    // the X focus while another client holds the keyboard: the window
    // manager switching windows (Alt+Tab), or a key another program grabbed
    // (a volume key). Where the focus is when the grab ends decides: on
    // another window when the user picked one, here when the switch was
    // given up or the key only passed through.
    if (holder->flags().testFlag(Qt::X11BypassWindowManagerHint) && windowing.keyboardHeldElsewhere(*holder)) {
        m_keyboardGrabWatch->start();
        return;
    }
    m_keyboardGrabWatch->stop();
    // Qt's word is stale, or it missed the window's focus event: it is told
    // again where the keyboard is.
    windowing.retellKeyboard(*holder);
}

// ---------------------------------------------------------------------------
// The bubble

QString BubbleController::originText(const QPoint &origin)
{
    return QStringLiteral("{%1, %2}").arg(origin.x()).arg(origin.y());
}

QPoint BubbleController::originFromText(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\{?\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    return QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()).toPoint();
}

void BubbleController::buildBubble()
{
    const QSizeF size = HubPlacement::bubbleSize(settings().stringValue(TarnboltModel::kBubbleStyleKey));
    const QRectF visible = mainVisibleFrame();
    const std::optional<QString> stored = settings().stringValue(kBubbleOriginKey);
    const QPointF origin = stored ? QPointF(originFromText(*stored))
                                  : HubPlacement::defaultBubbleOrigin(visible, size);
    const QRectF frame = HubPlacement::fitOnScreen(QRectF(origin, size));

    m_bubble = std::make_unique<BubbleWindow>(m_engine.get());
    m_bubble->look().setStyle(settings().stringValue(TarnboltModel::kBubbleStyleKey).value_or(QStringLiteral("glow")));
    m_bubble->setSource(QUrl(kViews + QStringLiteral("LogoView.qml")));
    setFrame(*m_bubble, frame);
    m_bubble->onClick = [this] { toggleBubblePanel(); };
    m_bubble->onDragEnded = [this] { bubbleDragEnded(); };
    m_bubble->onHide = [this] { hide(); };
    m_bubble->onQuit = [this] {
        if (m_quit)
            m_quit();
    };
    m_lastBubbleOrigin = frameOf(*m_bubble).topLeft().toPoint();
    connect(m_bubble.get(), &QWindow::xChanged, this, &BubbleController::bubbleMoved);
    connect(m_bubble.get(), &QWindow::yChanged, this, &BubbleController::bubbleMoved);
}

void BubbleController::bubbleMoved()
{
    // A late report of an earlier move is no move: the prompt panel keeps
    // following the bubble's last one.
    const QPoint origin = frameOf(*m_bubble).topLeft().toPoint();
    if (origin == m_lastBubbleOrigin)
        return;
    settings().setValue(kBubbleOriginKey, originText(origin));
    const QPoint offset = origin - m_lastBubbleOrigin;
    m_lastBubbleOrigin = origin;
    m_surfaces->bubbleMoved(offset);
}

void BubbleController::bubbleDragEnded()
{
    // Fitting the bubble moves the prompt panel along with it first.
    setFrame(*m_bubble, HubPlacement::fitOnScreen(frameOf(*m_bubble)));
    m_surfaces->bubbleDragEnded();
}

void BubbleController::resizeBubble()
{
    const QString style = settings().stringValue(TarnboltModel::kBubbleStyleKey).value_or(QStringLiteral("glow"));
    m_bubble->look().setStyle(style);
    const QSizeF size = HubPlacement::bubbleSize(settings().stringValue(TarnboltModel::kBubbleStyleKey));
    if (QSizeF(m_bubble->size()) == size)
        return;
    setFrame(*m_bubble, HubPlacement::resizedAboutCentre(frameOf(*m_bubble), size));
}

void BubbleController::showBubbleIfWanted()
{
    const QVariant stored = settings().value(kBubbleVisibleKey);
    if (stored.typeId() == QMetaType::Bool && !stored.toBool())
        return;
    m_bubble->orderFront();
    showNotesEdge();
    emit bubbleVisibilityChanged();
}

void BubbleController::showNotesEdge()
{
    m_notes->setAnchorVisible(true);
    m_notes->refresh();
}

void BubbleController::setBubbleVisible(bool visible)
{
    settings().setValue(kBubbleVisibleKey, visible);
    // Hiding the bubble leaves the notes strip where it is.
    if (visible) {
        m_bubble->orderFront();
        showNotesEdge();
    } else {
        m_bubble->hide();
    }
    emit bubbleVisibilityChanged();
}

bool BubbleController::isBubbleVisible() const
{
    return m_bubble && m_bubble->isVisible();
}

void BubbleController::hide()
{
    m_surfaces->bubbleHidden();
    settings().setValue(kBubbleVisibleKey, false);
    m_bubble->hide();
    emit bubbleVisibilityChanged();
}

void BubbleController::toggleBubblePanel()
{
    if (isPromptPanelVisible()) {
        m_model->setShowShortcutDrawer(false);
        m_model->setShowRoutinesDrawer(false);
        m_surfaces->close(*m_prompt);
        return;
    }
    openPrompt(true);
}

void BubbleController::showHideHintOnce()
{
    if (settings().boolValue(kHideBubbleHintShownKey).value_or(false))
        return;
    settings().setValue(kHideBubbleHintShownKey, true);
    if (!qGuiApp || !QGuiApplication::primaryScreen())
        return;

    m_hint = std::make_unique<QQuickView>(m_engine.get(), nullptr);
    QQuickView &hint = *m_hint;
    hint.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::WindowTransparentForInput);
    QSurfaceFormat surface = hint.format();
    surface.setAlphaBufferSize(8);
    hint.setFormat(surface);
    hint.setColor(Qt::transparent);
    hint.setTitle(QStringLiteral("Tarnbolt hint"));
    hint.setResizeMode(QQuickView::SizeRootObjectToView);
    hint.setSource(QUrl(kViews + QStringLiteral("HideBubbleHint.qml")));
    const QSizeF size = fittingSize(hint);
    setFrame(hint, QRectF(HubPlacement::hideHintOrigin(mainVisibleFrame(), size), size));
    hint.setOpacity(0);
    platform::PanelWindowing::shared().prepareFloating(hint);
    hint.show();
    platform::PanelWindowing::shared().requestFloating(hint);

    auto *fadeIn = new QPropertyAnimation(&hint, "opacity");
    fadeIn->setDuration(200);
    fadeIn->setEndValue(1.0);
    auto *fadeOut = new QPropertyAnimation(&hint, "opacity");
    fadeOut->setDuration(400);
    fadeOut->setEndValue(0.0);
    auto *sequence = new QSequentialAnimationGroup(&hint);
    sequence->addAnimation(fadeIn);
    sequence->addPause(5000);
    sequence->addAnimation(fadeOut);
    QPointer<QQuickView> weakHint(&hint);
    connect(sequence, &QAbstractAnimation::finished, this, [weakHint] {
        if (weakHint)
            weakHint->hide();
    });
    sequence->start(QAbstractAnimation::DeleteWhenStopped);
}

void BubbleController::flashKeyTips()
{
    // Each flash restarts the 3 s.
    if (m_keyTips)
        m_keyTips->cancel();
    m_keyTips = std::make_unique<platform::CancellationSource>();
    m_model->setShowKeyTips(true);
    runAfter(std::chrono::seconds(3), this, [this] { m_model->setShowKeyTips(false); }, m_keyTips->token());
}

// ---------------------------------------------------------------------------
// The phone remote

void BubbleController::startTelegramRemote()
{
    TelegramRemote &remote = TelegramRemote::shared();
    remote.start(makeTelegramHost(*m_model));
    // The Telegram pill and menu entry show while the backend offers the relay.
    const auto follow = [this, &remote] {
        if (!m_prompt)
            return;
        PromptPresenter &presenter = m_prompt->presenter();
        if (presenter.telegramAvailable() != remote.isAvailable())
            presenter.setTelegramAvailable(remote.isAvailable());
        presenter.setTelegramLinked(remote.isLinked());
    };
    connect(&remote, &TelegramRemote::changed, this, follow);
    follow();
    // The settings page and the settings panel show the remote's section
    // while the relay is available.
    m_telegramSection = std::make_unique<TelegramSection>(remote);
    PopoverSections::shared().provide(PopoverSections::kTelegram, QUrl(TelegramSection::viewUrl()),
                                      m_telegramSection.get());
}

// ---------------------------------------------------------------------------
// The welcome window

void BubbleController::showOnboarding()
{
    if (m_onboarding) {
        m_onboarding->raise();
        return;
    }
    closeMenuBarPanel();
    dismissPromptPanel();
    closeCommandWindow();
    m_bubble->hide();
    emit bubbleVisibilityChanged();
    m_onboarding = std::make_unique<OnboardingWindow>(*m_engine, *m_model);
    connect(m_onboarding.get(), &OnboardingWindow::closed, this, &BubbleController::onboardingClosed);
    m_onboarding->show();
}

void BubbleController::onboardingClosed()
{
    // Every way of closing counts as finishing the tour.
    if (m_onboarding)
        m_onboarding.release()->deleteLater();
    settings().setValue(kOnboardingCompleteKey, true);
    showBubbleIfWanted();
}

// ---------------------------------------------------------------------------
// Panels

void BubbleController::addPanels()
{
    m_surfaces = std::make_unique<SurfaceRegistry>(*m_services.buttons, [this] { return m_model->isWorking(); });
    m_prompt = &m_surfaces->add(std::make_unique<PromptPanelSurface>(*this));
    m_command = &m_surfaces->add(std::make_unique<CommandWindowSurface>(*this));
    // The results side panel shows beside the prompt panel on its own.
    m_resultsSide = &m_surfaces->add(std::make_unique<ResultsSideSurface>(*this, *m_prompt));
    // The clean-up panel takes the same place while the scan's list shows.
    m_cleanupSide = &m_surfaces->add(std::make_unique<CleanupSideSurface>(*this, *m_prompt));
    m_prompt->setCloseSideView([this] { return closeSideView(); });
    addMenuBarPanels();

    PromptPresenter &prompt = m_prompt->presenter();
    connect(&prompt, &PromptPresenter::closeRequested, this, &BubbleController::dismissPromptPanel);
    connect(&prompt, &PromptPresenter::hideBubbleRequested, this, &BubbleController::hideFromPrompt);
    connect(&prompt, &PromptPresenter::openTelegramRequested, this, [] { TelegramRemote::shared().openOrConnect(); });
    connect(&prompt, &PromptPresenter::serverSettingsRequested, this, [this] {
        if (m_settingsPanel)
            m_settingsPanel->revealServer();
    });
    // The gestures pill offers "Turn on" only while gestures are off and
    // names the key held while drawing.
    GestureController &gestures = GestureController::shared();
    const auto followGestures = [this, &gestures] {
        KeyTips::Inputs inputs = m_prompt->presenter().keyTipInputs();
        inputs.gesturesEnabled = gestures.isEnabled();
        inputs.trigger = KeyTips::GestureTrigger(int(gestures.trigger().value()));
        m_prompt->presenter().setKeyTipInputs(inputs);
    };
    connect(&gestures, &GestureController::enabledChanged, this, followGestures);
    connect(&gestures, &GestureController::triggerChanged, this, followGestures);
    followGestures();

    CommandWindowPresenter &command = m_command->presenter();
    connect(&command, &CommandWindowPresenter::closeRequested, this, &BubbleController::closeCommandWindow);
    connect(&command, &CommandWindowPresenter::handOffRequested, this, &BubbleController::handOffToPrompt);
}

void BubbleController::addMenuBarPanels()
{
    QPointer<BubbleController> weak(this);
    MenuBarPresenter::Callbacks callbacks;
    callbacks.runInPanel = [weak](const QString &text) {
        if (weak)
            weak->runFromMenuBar(text);
    };
    callbacks.openPanel = [weak] {
        if (weak)
            weak->menuBarOpenPanel();
    };
    callbacks.showScheduled = [weak] {
        if (weak)
            weak->menuBarShowScheduled();
    };
    callbacks.showGestures = [weak] {
        if (weak)
            weak->menuBarShowGestures();
    };
    callbacks.toggleBubble = [weak] {
        if (weak)
            weak->setBubbleVisible(!weak->isBubbleVisible());
    };
    callbacks.bubbleVisible = [weak] { return weak && weak->isBubbleVisible(); };
    callbacks.quit = [weak] {
        if (weak && weak->m_quit)
            weak->m_quit();
    };
    // The settings panel's "Set up…" opens the same Gestures window: its hook
    // is taken before the popover's callbacks are handed over.
    std::function<void()> showGestures = callbacks.showGestures;
    m_menuBar = &m_surfaces->add(
        std::make_unique<MenuBarPanelSurface>(*this, std::move(callbacks), m_command->presenter()));
    // The popover's card of the running or finished request is the results side view.
    m_taskCard = std::make_unique<ResultsTaskCard>(*m_model);
    PopoverSections::shared().provide(PopoverSections::kTaskCard, ResultsTaskCard::viewUrl(), m_taskCard.get());

    SettingsPanelSurface::Hooks hooks;
    hooks.promptFrame = [weak]() -> std::optional<QRectF> {
        if (!weak || !weak->isPromptPanelVisible())
            return std::nullopt;
        // The settings stand beside the prompt panel and its side views, and
        // beside the bubble next to them.
        QRectF frame = frameOf(*weak->promptPanel());
        for (const Surface *side : {weak->m_resultsSide, weak->m_cleanupSide}) {
            if (side->isVisible())
                frame = frame.united(frameOf(*side->panel()));
        }
        const QRectF bubble = weak->bubbleFrame();
        if (weak->isBubbleVisible() && frame.adjusted(-40, 0, 40, 0).intersects(bubble))
            frame = frame.united(bubble);
        return frame;
    };
    hooks.dark = [weak] { return !weak || weak->promptPresenter().darkScheme(); };
    hooks.showGestures = std::move(showGestures);
    hooks.quit = [weak] {
        if (weak && weak->m_quit)
            weak->m_quit();
    };
    m_settingsPanel = &m_surfaces->add(std::make_unique<SettingsPanelSurface>(*this, std::move(hooks)));
    connect(this, &BubbleController::bubbleVisibilityChanged, m_menuBar, &MenuBarPanelSurface::refresh);
    // The panel's gear (or its menu) shows and hides the settings beside it.
    connect(m_model.get(), &TarnboltModel::showSettingsChanged, this, &BubbleController::followSettingsFlag);
}

void BubbleController::followSettingsFlag()
{
    if (m_model->showSettings() && isPromptPanelVisible())
        m_surfaces->open(*m_settingsPanel);
    else
        m_surfaces->close(*m_settingsPanel);
}

void BubbleController::promptVisibilityChanged()
{
    // The settings go with the prompt panel.
    if (!isPromptPanelVisible()) {
        m_surfaces->close(*m_settingsPanel);
        m_model->setShowSettings(false);
    }
}

MenuBarPresenter &BubbleController::menuBarPresenter()
{
    return m_menuBar->presenter();
}

Surface &BubbleController::addSurface(std::unique_ptr<Surface> surface)
{
    return m_surfaces->add(std::move(surface));
}

bool BubbleController::openSurface(const QString &name)
{
    return m_surfaces->open(name);
}

bool BubbleController::closeSurface(const QString &name)
{
    return m_surfaces->close(name);
}

void BubbleController::closeSurface(Surface &surface)
{
    m_surfaces->close(surface);
}

QList<Surface *> BubbleController::promptRing() const
{
    QList<Surface *> ring;
    for (Surface *surface : {static_cast<Surface *>(m_prompt), m_resultsSide, m_cleanupSide,
                             static_cast<Surface *>(m_settingsPanel)}) {
        if (surface->isVisible())
            ring.append(surface);
    }
    return ring;
}

bool BubbleController::passKeyboard(Surface &from, bool forward)
{
    const QList<Surface *> ring = promptRing();
    const qsizetype at = ring.indexOf(&from);
    if (at < 0 || ring.size() < 2)
        return false;
    // The next panel that has a control to stop at, round the ring.
    for (qsizetype step = 1; step < ring.size(); ++step) {
        Surface *next = ring[(at + (forward ? step : ring.size() - step)) % ring.size()];
        if (next->panel()->takeKeyboardFrom(*from.panel(), forward))
            return true;
    }
    return false;
}

bool BubbleController::closeSideView()
{
    if (m_settingsPanel->isVisible()) {
        m_model->setShowSettings(false);
        return true;
    }
    for (Surface *side : {m_cleanupSide, m_resultsSide}) {
        if (side->isVisible()) {
            side->panel()->cancelOperation();
            return true;
        }
    }
    return false;
}

bool BubbleController::isSurfaceVisible(const QString &name) const
{
    return m_surfaces->isVisible(name);
}

Surface *BubbleController::surface(const QString &name) const
{
    return m_surfaces->find(name);
}

bool BubbleController::otherSurfaceVisible() const
{
    return m_surfaces->anyVisible();
}

KeyablePanel *BubbleController::promptPanel() const
{
    return m_prompt->panel();
}

KeyablePanel *BubbleController::commandPanel() const
{
    return m_command->panel();
}

KeyablePanel *BubbleController::menuBarPanel() const
{
    return m_menuBar->panel();
}

BackgroundJobsSectionState &BubbleController::backgroundJobsSection()
{
    return m_menuBar->jobsSection();
}

PromptPresenter &BubbleController::promptPresenter()
{
    return m_prompt->presenter();
}

CommandWindowPresenter &BubbleController::commandWindowPresenter()
{
    return m_command->presenter();
}

bool BubbleController::isPromptPanelVisible() const
{
    return m_prompt->isVisible();
}

bool BubbleController::isCommandWindowVisible() const
{
    return m_command->isVisible();
}

bool BubbleController::isMenuBarPanelVisible() const
{
    return m_menuBar->isVisible();
}

QRectF BubbleController::bubbleFrame() const
{
    return frameOf(*m_bubble);
}

std::optional<QRectF> BubbleController::statusAnchor() const
{
    if (!m_statusButton || !m_statusButton->isVisible())
        return std::nullopt;
    const QRect geometry = m_statusButton->geometry();
    if (!geometry.isEmpty())
        return QRectF(geometry);
    if (m_menuBarAnchor)
        return m_menuBarAnchor;
    // The tray does not say where its icon is: the pointer stands in for it.
    return QRectF(QPointF(QCursor::pos()), QSizeF(1, 1));
}

std::optional<QRectF> BubbleController::takeStatusAnchor()
{
    m_menuBarAnchor.reset();
    m_menuBarAnchor = statusAnchor();
    return m_menuBarAnchor;
}

void BubbleController::openPrompt(bool capture)
{
    m_model->noteUserInteraction();
    flashKeyTips();
    if (capture)
        m_model->captureCurrentApp();
    m_surfaces->open(*m_prompt);
    if (KeyablePanel *panel = m_prompt->panel())
        connect(panel, &QWindow::visibleChanged, this, &BubbleController::promptVisibilityChanged,
                Qt::UniqueConnection);
    followSettingsFlag();
}

void BubbleController::dismissPromptPanel()
{
    m_surfaces->close(*m_prompt);
}

void BubbleController::hideFromPrompt()
{
    hide();
    showHideHintOnce();
}

void BubbleController::submitPrompt(const QString &text)
{
    m_model->setPrompt(text);
    m_model->submitComposer();
}

// The hub makes the command window shortly after start-up so that the hot
// key's first opening only has to show it.
void BubbleController::prepareCommandWindow()
{
    m_command->make();
}

void BubbleController::openCommandWindow()
{
    m_model->noteUserInteraction();
    m_model->captureCurrentApp();
    m_surfaces->open(*m_command);
}

void BubbleController::closeCommandWindow()
{
    m_surfaces->close(*m_command);
}

void BubbleController::handOffToPrompt()
{
    closeCommandWindow();
    openPrompt(true);
}

void BubbleController::registerCommandShortcut()
{
    if (!m_hotKeyManager)
        return;
    m_hotKeyManager->registerOption(KeyboardShortcutOption::option(m_model->commandShortcutID()));
}

// ---------------------------------------------------------------------------
// The menu-bar panel

void BubbleController::setStatusButton(platform::StatusItem *item)
{
    m_statusButton = item;
    deliverHotKeyNotice();
}

void BubbleController::tellHotKeyFailure(const QString &message)
{
    m_hotKeyNotice = message;
    deliverHotKeyNotice();
}

void BubbleController::deliverHotKeyNotice()
{
    // A failure at start-up comes before the tray icon is there: it waits for it.
    if (!m_hotKeyNotice || !m_statusButton)
        return;
    m_statusButton->showMessage(QStringLiteral("Tarnbolt"), *m_hotKeyNotice);
    m_hotKeyNotice.reset();
}

void BubbleController::showMenuBarPanel()
{
    if (!m_statusButton)
        return;
    m_model->noteUserInteraction();
    if (!m_model->isWorking())
        m_model->captureCurrentApp();
    m_surfaces->open(*m_menuBar);
}

void BubbleController::showSettingsPage()
{
    showMenuBarPanel();
    if (isMenuBarPanelVisible())
        menuBarPresenter().showPage(QStringLiteral("settings"));
}

void BubbleController::closeMenuBarPanel()
{
    m_surfaces->close(*m_menuBar);
}

void BubbleController::runFromMenuBar(const QString &text)
{
    closeMenuBarPanel();
    openPrompt(false);
    platform::Broadcasts::shared().post(platform::Broadcasts::PromptLayoutChanged);
    if (m_model->isWorking())
        return;
    m_model->setPrompt(text);
    m_model->submitComposer();
}

void BubbleController::menuBarRun(const QString &text)
{
    runFromMenuBar(text);
}

void BubbleController::menuBarOpenPanel()
{
    closeMenuBarPanel();
    openPrompt(false);
    platform::Broadcasts::shared().post(platform::Broadcasts::PromptLayoutChanged);
}

void BubbleController::menuBarShowScheduled()
{
    closeMenuBarPanel();
    openPrompt(false);
    m_model->setShowRoutinesDrawer(true);
    platform::Broadcasts::shared().post(platform::Broadcasts::PromptLayoutChanged);
}

void BubbleController::undoRoutineRun(const QUuid &routineId, const QUuid &runId)
{
    const std::optional<Routine> routine = RoutineStore::shared().routine(routineId);
    if (!routine)
        return;
    for (const RoutineRun &run : routine->history) {
        if (run.id != runId)
            continue;
        if (!run.undo || run.undone)
            return;
        openPrompt(false);
        m_model->undoRoutineRun(run, routineId);
        return;
    }
}

void BubbleController::respondToRoutineNotification(const platform::NotificationResponse &response)
{
    const RoutineNotifier::Response read = RoutineNotifier::read(response);
    switch (read.action) {
    case RoutineNotifier::Response::Action::none:
        return;
    case RoutineNotifier::Response::Action::undo:
        undoRoutineRun(*read.routineId, *read.runId);
        return;
    case RoutineNotifier::Response::Action::runNow:
        if (const std::optional<Routine> routine = RoutineStore::shared().routine(*read.routineId)) {
            openPrompt(true);
            m_model->runRoutineNow(*routine);
        }
        return;
    case RoutineNotifier::Response::Action::openDrawer:
        openPrompt(true);
        m_model->openRoutines();
        return;
    }
}

void BubbleController::menuBarShowGestures()
{
    closeMenuBarPanel();
    if (m_showGestures)
        m_showGestures();
}

void BubbleController::menuBarToggleBubble()
{
    setBubbleVisible(!isBubbleVisible());
}

// ---------------------------------------------------------------------------
// Voice

void BubbleController::setUpVoice()
{
    VoiceInput &voice = VoiceInput::shared();
    QPointer<BubbleController> self(this);
    voice.onTranscript = [self](const QString &text) {
        if (self)
            self->m_model->setPrompt(text);
    };
    voice.onRequest = [self](const QString &text) {
        if (!self || self->m_model->isWorking())
            return;
        self->m_model->setPrompt(text);
        self->m_model->submitComposer();
    };
    voice.onDraft = [self](const QString &text) {
        if (!self || self->m_model->isWorking())
            return;
        self->promptPresenter().holdVoiceDraft(text);
    };
    voice.onCancel = [self] {
        if (self)
            self->m_model->setPrompt(QString());
    };
    voice.shortcutLabels = [self] {
        QStringList labels;
        if (self) {
            for (const CustomShortcut &shortcut : self->m_model->customShortcuts())
                labels.append(shortcut.label);
        }
        return labels;
    };
    // The bubble's logo listens while a session is active, its microphone
    // swelling with the sound; the prompt panel shows the same.
    const auto reflect = [self] {
        if (!self || !self->m_bubble)
            return;
        const VoiceInput &input = VoiceInput::shared();
        BubbleLook &look = self->m_bubble->look();
        look.setListening(input.isActive());
        look.setLevel(input.isActive() ? input.level() : 0);
        VoiceState state;
        state.phase = VoiceState::Phase(int(input.phase()));
        state.problem = input.problem();
        state.isEnabled = input.isEnabled();
        state.key = VoiceState::Key(int(input.key().value()));
        state.level = input.level();
        self->promptPresenter().setVoice(state);
    };
    connect(&voice, &VoiceInput::phaseChanged, this, reflect);
    connect(&voice, &VoiceInput::levelChanged, this, reflect);
    connect(&voice, &VoiceInput::enabledChanged, this, reflect);
    connect(&voice, &VoiceInput::keyChanged, this, reflect);
    reflect();

    // The Gestures window's voice card.
    QVariantList voiceKeys;
    for (const VoiceKey &key : VoiceKey::choices())
        voiceKeys.append(QVariantMap{{QStringLiteral("id"), key.id()}, {QStringLiteral("label"), key.label()}});
    GesturesWindow::setVoice(&voice, voiceKeys);
}

void BubbleController::toggleVoice()
{
    VoiceInput &voice = VoiceInput::shared();
    switch (voice.phase()) {
    case VoiceInput::Phase::idle:
    case VoiceInput::Phase::done:
    case VoiceInput::Phase::problem: {
        if (m_model->isWorking())
            return;
        const bool formNeedsYou = m_model->formNeedsYou();
        openPrompt(!isPromptPanelVisible() && !m_model->pendingAgentSession() && !formNeedsYou);
        m_model->setPrompt(QString());
        voice.start();
        return;
    }
    case VoiceInput::Phase::listening:
        voice.finish();
        return;
    case VoiceInput::Phase::preparing:
    case VoiceInput::Phase::finishing:
        return;
    }
}

// --- Routines in the popover ---------------------------------------------

void BubbleController::provideRoutineSections()
{
    RoutinesDrawerPresenter::setLoginSwitch([](bool on) { LaunchAtLogin::set(on); });
    PopoverSections &sections = PopoverSections::shared();
    RoutineStore &store = RoutineStore::shared();
    sections.setRoutineCounter([&store](bool enabledOnly) {
        return static_cast<int>(std::count_if(store.routines().cbegin(), store.routines().cend(),
                                              [enabledOnly](const Routine &r) { return !enabledOnly || r.isEnabled; }));
    });
    connect(&store, &RoutineStore::routinesChanged, &sections, &PopoverSections::routinesMayHaveChanged);
    m_popoverRoutines = std::make_unique<RoutineRowsPresenter>(*m_model, store);
    sections.provide(PopoverSections::kScheduledRoutines,
                     QUrl(QStringLiteral("qrc:/tarnbolt/routines/views/ScheduledRoutinesSection.qml")),
                     m_popoverRoutines.get());
}

void BubbleController::withdrawRoutineSections()
{
    PopoverSections &sections = PopoverSections::shared();
    sections.withdraw(PopoverSections::kScheduledRoutines);
    sections.setRoutineCounter({});
    disconnect(&RoutineStore::shared(), &RoutineStore::routinesChanged, &sections,
               &PopoverSections::routinesMayHaveChanged);
    m_popoverRoutines.reset();
}

} // namespace tarnbolt
