#include "tarnbolt/notch/views/NotchController.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notch/Jokes.h"
#include "tarnbolt/notch/Probes.h"
#include "tarnbolt/notch/views/AppIconProvider.h"
#include "tarnbolt/notch/views/NotchIslandPresenter.h"
#include "tarnbolt/notch/views/NotchPanel.h"
#include "tarnbolt/results/views/ResultRows.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include "platform/capture/ColourSampler.h"
#include "platform/display/FreeAreas.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/ApplicationQuitter.h"
#include "platform/workspace/Workspace.h"
#include "util/time/Clock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSGRendererInterface>
#include <QScreen>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace tarnbolt {

using namespace std::chrono_literals;

namespace {

platform::SettingsStore &settings()
{
    return platform::SettingsStore::shared();
}

// The desktop's screens, the primary one first.
QList<NotchScreen> desktopScreens()
{
    QList<NotchScreen> screens;
    if (!qGuiApp)
        return screens;
    QList<QScreen *> list = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary && list.removeOne(primary))
        list.prepend(primary);
    platform::FreeAreas &free = platform::FreeAreas::shared();
    for (QScreen *screen : list)
        screens.append(NotchScreen{QRectF(screen->geometry()), QRectF(free.freeArea(*screen)), 0, std::nullopt,
                                   std::nullopt});
    return screens;
}

// How long after start-up the island's window and first view are made ahead.
constexpr std::chrono::milliseconds kPrepareDelay{300};

// While the pointer is far from every notch the watch rests for the time a
// fast pointer (8 points a millisecond, a flick across a wide screen in a
// quarter of a second) needs to come close, at most 150 ms; not at all for
// less than 20 ms.
constexpr qreal kFastPointerPerMs = 8;
constexpr std::chrono::milliseconds kShortestRest{20};
constexpr std::chrono::milliseconds kLongestRest{150};
// Near the top edge of its screen the pointer is followed without rests: a
// pointer thrown up against the edge and slid along it to the notch starts
// the dwell the moment it arrives.
constexpr qreal kTopEdgeBand = 150;

// The distance from `point` to `rect` (0 inside it).
qreal distance(QPointF point, const QRectF &rect)
{
    const qreal dx = std::max({rect.left() - point.x(), 0.0, point.x() - rect.right()});
    const qreal dy = std::max({rect.top() - point.y(), 0.0, point.y() - rect.bottom()});
    return std::hypot(dx, dy);
}

// The text a failed speech shows on the joke card.
const QString kSpeechFailed = QStringLiteral("Couldn't read the joke aloud.");

} // namespace

// The tool runs: each awaits its probe and applies the result only while
// the island still shows the card it started with.
struct NotchToolRuns {
    static QCoro::Task<> measureLoad(QPointer<NotchController> controller)
    {
        CommandExecutor &executor = *controller->m_model.commandExecutor;
        const MacLoad load = co_await MacLoadProbe::measure(executor);
        if (!controller || controller->m_state->card() != NotchCard::slow())
            co_return;
        controller->showCard(NotchCard::slow(load));
    }

    static QCoro::Task<> readBattery(QPointer<NotchController> controller)
    {
        CommandExecutor &executor = *controller->m_model.commandExecutor;
        const BatteryProbe::Result reading = co_await BatteryProbe::read(executor);
        if (!controller || controller->m_state->card() != NotchCard::battery())
            co_return;
        if (const auto *info = std::get_if<BatteryInfo>(&reading))
            controller->showCard(NotchCard::battery(*info));
        else
            controller->showCard(
                NotchCard::battery(std::nullopt, std::get<BatteryProbe::NoBattery>(reading).description()));
    }

    static QCoro::Task<> tellJoke(QPointer<NotchController> controller)
    {
        const JokeProbe::Result fetched = co_await JokeProbe::fetch();
        if (!controller || controller->m_state->card() != NotchCard::joke(JokeStage::fetching()))
            co_return;
        if (const auto *error = std::get_if<JokeProbe::JokeError>(&fetched)) {
            controller->showCard(NotchCard::joke(JokeStage::failed(error->description())));
            co_return;
        }
        controller->showCard(NotchCard::joke(JokeStage::telling()));
        controller->m_jokeStopped = false;
        const bool spoken = co_await controller->m_jokeTeller->tell(std::get<QString>(fetched));
        if (!controller || controller->m_state->card() != NotchCard::joke(JokeStage::telling()))
            co_return;
        if (spoken)
            controller->showCard(NotchCard::joke(JokeStage::landed()));
        else if (!controller->m_jokeStopped)
            controller->showCard(NotchCard::joke(JokeStage::failed(kSpeechFailed)));
    }

    static QCoro::Task<> wait(std::chrono::milliseconds delay, platform::CancellationToken token,
                              QPointer<QObject> guard, std::function<void()> fire)
    {
        const bool elapsed = co_await platform::Clock::shared().sleep(delay, token);
        if (!elapsed || token.isCancelled() || !guard)
            co_return;
        fire();
    }
};

// ---------------------------------------------------------------------------
// Waits

void NotchController::Pending::start(std::chrono::milliseconds delay, QObject *guard, std::function<void()> fire)
{
    stop();
    m_source.emplace();
    const platform::CancellationToken token = m_source->token();
    NotchToolRuns::wait(delay, token, QPointer<QObject>(guard), [this, fire = std::move(fire)] {
        m_source.reset();
        fire();
    });
}

void NotchController::Pending::stop()
{
    if (m_source)
        m_source->cancel();
    m_source.reset();
}

// ---------------------------------------------------------------------------
// Construction

NotchController::NotchController(TarnboltModel &model, QQmlEngine &engine, std::function<bool()> otherSurfaceVisible,
                                 std::function<void()> openPanel, Services services, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_services(std::move(services))
    , m_jokeTeller(std::make_unique<JokeTeller>())
    , m_otherSurfaceVisible(std::move(otherSurfaceVisible))
    , m_openPanel(std::move(openPanel))
{
    if (!m_services.pointer)
        m_services.pointer = &platform::PointerWatch::shared();
    if (!m_services.screens) {
        m_services.screens = desktopScreens;
        m_services.mainScreen = []() -> std::optional<int> { return 0; };
    }
    if (!m_services.mainScreen)
        m_services.mainScreen = []() -> std::optional<int> { return std::nullopt; };
    // What the island's result shows: the card at most six rows and three
    // columns tall, the files the output names.
    m_measures.cardHeight = [](const AgentCard &card) { return card.height(6, 3); };
    m_measures.foundFiles = [](const QString &output) { return int(FoundFile::all(output).size()); };

    const std::optional<NotchScreen> preferred = preferredScreen();
    m_state = std::make_unique<NotchState>(preferred ? NotchGeometry::measure(*preferred) : NotchGeometry{});

    DesignKit::registerTypes();
    NotchIslandPresenter::registerTypes();
    FileActions::registerTypes(engine);
    AppIconProvider::install(engine);
    m_presenter = std::make_unique<NotchIslandPresenter>(m_model);
    m_panel = std::make_unique<NotchPanel>(&engine);
    QPointer<NotchController> weak(this);
    m_panel->setOnCancel([weak] {
        if (weak)
            weak->close();
    });
    m_panel->setOnResignKey([weak] {
        if (weak)
            weak->resignedKey();
    });
    m_panel->setInitialProperties({{QStringLiteral("island"), QVariant::fromValue<QObject *>(m_state.get())},
                                   {QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)},
                                   {QStringLiteral("model"), QVariant::fromValue<QObject *>(&m_model)},
                                   {QStringLiteral("presenter"), QVariant::fromValue<QObject *>(m_presenter.get())}});
    m_panel->setSource(QUrl(kViewUrl));

    layoutPanel(m_state->geometry().notchSize);
    m_pointerMonitor = m_services.pointer->watchMotion([weak] {
        if (weak)
            weak->mouseMoved();
    });
    // Where the desktop can tell when the pointer reaches a hot zone, the
    // motion is watched only from then until it leaves: nothing wakes while
    // the pointer is elsewhere or still.
    if (m_pointerMonitor)
        m_arrival = m_services.pointer->watchArrival([weak] {
            if (weak)
                weak->arrived();
        });
    connect(&settings(), &platform::SettingsStore::changed, this, [this](const QString &key) {
        if (key == kShowNotchKey || key == kOnboardingCompleteKey)
            watchPointerWhileWanted();
    });
    watchPointerWhileWanted();
    observeModel();
    schedulePrepare();

    if (qGuiApp) {
        const auto watchScreen = [this](QScreen *screen) {
            connect(screen, &QScreen::geometryChanged, this, &NotchController::screensChanged);
        };
        // A top panel that comes, goes or moves changes the island's strip.
        connect(&platform::FreeAreas::shared(), &platform::FreeAreas::changed, this, &NotchController::screensChanged);
        for (QScreen *screen : QGuiApplication::screens())
            watchScreen(screen);
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen *screen) {
            watchScreen(screen);
            screensChanged();
        });
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &NotchController::screensChanged);
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &NotchController::screensChanged);
    }
}

NotchController::~NotchController()
{
    m_dwell.stop();
    m_shrink.stop();
    m_hover.stop();
    m_debounce.stop();
    m_intro.stop();
    if (m_services.sampler)
        m_services.sampler->stop();
    m_jokeTeller->stop();
    // The view refers to the state, the presenter and this controller: it goes first.
    m_panel.reset();
    m_presenter.reset();
}

// The desktop services used only by the actions, taken at first use.
platform::ColourSampler &NotchController::sampler()
{
    if (!m_services.sampler)
        m_services.sampler = &platform::ColourSampler::shared();
    return *m_services.sampler;
}

platform::ApplicationQuitter &NotchController::quitter()
{
    if (!m_services.quitter)
        m_services.quitter = &platform::ApplicationQuitter::shared();
    return *m_services.quitter;
}

platform::Workspace &NotchController::workspace()
{
    if (!m_services.workspace)
        m_services.workspace = &platform::Workspace::shared();
    return *m_services.workspace;
}

bool NotchController::isEnabled()
{
    return settings().boolValue(kShowNotchKey).value_or(false);
}

bool NotchController::onboardingComplete()
{
    return settings().boolValue(kOnboardingCompleteKey).value_or(false);
}

void NotchController::setResultMeasures(ResultMeasures measures)
{
    if (measures.cardHeight)
        m_measures.cardHeight = std::move(measures.cardHeight);
    if (measures.foundFiles)
        m_measures.foundFiles = std::move(measures.foundFiles);
}

std::chrono::milliseconds NotchController::now() const
{
    return platform::Clock::shared().monotonic();
}

QList<NotchScreen> NotchController::screens() const
{
    return m_services.screens();
}

std::optional<NotchScreen> NotchController::preferredScreen() const
{
    const QList<NotchScreen> all = screens();
    const std::optional<int> index = NotchLayout::preferredScreen(all, m_services.mainScreen());
    if (!index)
        return std::nullopt;
    return all[*index];
}

NotchRequestView NotchController::requestView() const
{
    NotchRequestView view;
    view.pendingConfirmation = m_model.pendingConfirmation().has_value();
    view.confirmationHasCommand =
        view.pendingConfirmation && !m_model.pendingConfirmation()->command().trimmed().isEmpty();
    if (view.pendingConfirmation)
        view.confirmationEffectLines =
            int(std::min<qsizetype>(NotchIsland::kConfirmEffectLines, m_model.pendingConfirmation()->effects.size()));
    view.pendingQuestion = m_model.pendingAgentSession().has_value();
    view.isWorking = m_model.isWorking();
    if (m_model.resultCard())
        view.resultCardHeight = m_measures.cardHeight(*m_model.resultCard());
    else
        view.foundFiles = m_measures.foundFiles(m_model.commandOutput());
    view.summaryText = NotchResult::summary(m_model.resultSummary(), m_model.status(), m_model.undoStatus());
    return view;
}

QSizeF NotchController::islandSize() const
{
    return NotchIsland::size(m_state->phase(), m_state->geometry(), m_state->card(), requestView());
}

bool NotchController::isFinished() const
{
    return NotchIsland::isFinished(m_state->card(), requestView());
}

// ---------------------------------------------------------------------------
// Made ahead

void NotchController::schedulePrepare()
{
    if (m_prepared || m_prepare.isActive() || !isEnabled() || !onboardingComplete())
        return;
    m_prepare.start(kPrepareDelay, this, [this] { prepareAhead(); });
}

void NotchController::prepareAhead()
{
    if (m_prepared || m_state->phase() != NotchPhase::closed || !isEnabled() || !onboardingComplete())
        return;
    m_prepared = true;
    // The prompt bar is loaded, laid out and, with the software renderer,
    // drawn once off screen at the peek's size: the window, its backing
    // store, the scene's nodes and the glyphs of its texts are made now.
    // Nothing reaches the screen, and all is back as it was before the event
    // loop runs again.
    const QSizeF closedSize = m_state->islandSize();
    const QSizeF peekSize = NotchIsland::size(NotchPhase::peek, m_state->geometry(), std::nullopt, requestView());
    const bool onScreen = m_panel->isVisible();
    m_panel->create();
    m_state->setPreparing(true);
    m_state->setIslandSize(peekSize);
    if (!onScreen) {
        layoutPanel(peekSize, NotchPhase::peek);
        if (m_panel->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
            m_panel->grabWindow();
    }
    m_state->setIslandSize(closedSize);
    layoutPanel(closedSize);
    m_state->setPreparing(false);
}

// ---------------------------------------------------------------------------
// The pointer

void NotchController::mouseMoved()
{
    if (m_state->phase() != NotchPhase::closed)
        return;
    if (!isEnabled() || !onboardingComplete()) {
        m_dwell.stop();
        watchPointerWhileWanted();
        return;
    }
    schedulePrepare();
    pointerAt(m_services.pointer->pointer());
}

void NotchController::watchPointerWhileWanted()
{
    // While the island is off (or the welcome is not done) moving the
    // pointer wakes nobody; switching it on wakes the watch again.
    if (!m_pointerMonitor || m_farRest.isActive())
        return;
    const bool wanted = isEnabled() && onboardingComplete();
    if (!m_arrival) {
        m_pointerMonitor->setPaused(!wanted);
        return;
    }
    if (!wanted) {
        m_awaitingArrival = false;
        m_following = false;
        m_arrival->arm({});
        m_pointerMonitor->setPaused(true);
        return;
    }
    // Armed again on the zones as they are now (a screen may have changed);
    // a watch following the pointer in a zone goes on.
    if (!m_following)
        awaitArrival();
}

void NotchController::awaitArrival()
{
    QList<QRect> zones;
    for (const NotchScreen &screen : screens())
        zones.append(NotchLayout::hotZone(NotchGeometry::measure(screen)).toAlignedRect());
    // A pointer resting in a zone already has not arrived: as before, its
    // next move there starts the dwell. One that came in while the zones
    // were armed with it outside has arrived, though its arrival may not
    // have been read yet (armed again in between: a setting, a screen).
    const std::optional<platform::PointerWatch::Pointer> pointer = m_services.pointer->pointer();
    if (pointer && std::any_of(zones.begin(), zones.end(), [&pointer](const QRect &zone) {
            return zone.contains(pointer->position);
        })) {
        if (m_awaitingArrival && m_state->phase() == NotchPhase::closed) {
            m_arrival->arm({});
            arrived();
            return;
        }
        m_awaitingArrival = false;
        m_following = true;
        m_arrival->arm({});
        m_pointerMonitor->setPaused(false);
        return;
    }
    m_pointerMonitor->setPaused(true);
    m_following = false;
    m_awaitingArrival = true;
    m_arrival->arm(zones);
}

void NotchController::arrived()
{
    if (!m_awaitingArrival)
        return;
    m_awaitingArrival = false;
    if (m_state->phase() != NotchPhase::closed || !isEnabled() || !onboardingComplete())
        return;
    // Followed from here until it leaves the zone.
    m_following = true;
    m_pointerMonitor->setPaused(false);
    schedulePrepare();
    pointerAt(m_services.pointer->pointer());
}

void NotchController::pointerAt(const std::optional<platform::PointerWatch::Pointer> &pointer)
{
    const QList<NotchScreen> all = screens();
    const std::optional<int> index =
        pointer ? NotchLayout::screenContaining(pointer->position, all) : std::optional<int>();
    if (!index) {
        m_dwell.stop();
        if (m_arrival)
            awaitArrival();
        return;
    }
    const NotchScreen screen = all[*index];
    const NotchGeometry geometry = NotchGeometry::measure(screen);
    if (NotchLayout::hotZone(geometry).contains(pointer->position) && !pointer->buttonHeld) {
        // Moving inside the zone does not restart the dwell.
        if (!m_dwell.isActive())
            m_dwell.start(NotchIsland::kDwell, this, [this, screen] { dwellFired(screen); });
        return;
    }
    m_dwell.stop();
    if (m_arrival)
        awaitArrival();
    else
        restWhileFar(pointer->position, all);
}

void NotchController::restWhileFar(QPoint position, const QList<NotchScreen> &screens)
{
    if (!m_pointerMonitor || m_farRest.isActive())
        return;
    qreal nearest = -1;
    for (const NotchScreen &screen : screens) {
        const qreal away = distance(position, NotchLayout::hotZone(NotchGeometry::measure(screen)));
        if (nearest < 0 || away < nearest)
            nearest = away;
    }
    const std::optional<int> index = NotchLayout::screenContaining(position, screens);
    if (index && position.y() - screens[*index].frame.top() < kTopEdgeBand)
        return;
    const std::chrono::milliseconds rest(qint64(nearest / kFastPointerPerMs));
    if (rest < kShortestRest)
        return;
    m_pointerMonitor->setPaused(true);
    m_farRest.start(std::min(rest, kLongestRest), this, [this, position] {
        if (m_state->phase() == NotchPhase::closed && isEnabled() && onboardingComplete()) {
            // A pointer still moving far away rests again at once, the watch
            // left asleep between; one that came close, or that stayed put,
            // wakes the watch (the latter only when it moves again).
            const std::optional<platform::PointerWatch::Pointer> pointer = m_services.pointer->pointer();
            if (pointer && pointer->position != position) {
                pointerAt(pointer);
                if (m_farRest.isActive())
                    return;
            }
        }
        watchPointerWhileWanted();
    });
}

void NotchController::dwellFired(const NotchScreen &screen)
{
    if (m_state->phase() != NotchPhase::closed)
        return;
    const std::optional<platform::PointerWatch::Pointer> pointer = m_services.pointer->pointer();
    if (!pointer || pointer->buttonHeld)
        return;
    if (!NotchLayout::hotZone(NotchGeometry::measure(screen)).contains(pointer->position))
        return;
    peek(screen);
}

void NotchController::peek(const NotchScreen &screen)
{
    if (m_model.isWorking() || m_model.pendingAgentSession() || m_model.pendingConfirmation()) {
        setPhase(NotchPhase::live, screen);
        return;
    }
    // Only the application is remembered: a follow-up conversation goes on
    // until something is submitted here.
    m_model.captureFrontmostApp();
    m_capturedAtPeek = true;
    setPhase(NotchPhase::peek, screen);
}

void NotchController::startHoverTracking()
{
    if (m_hover.isActive())
        return;
    m_hover.start(NotchIsland::kHoverTick, this, [this] {
        hoverTick();
        if (m_state->phase() != NotchPhase::closed)
            startHoverTracking();
    });
}

void NotchController::stopHoverTracking()
{
    m_hover.stop();
    m_leftIslandAt.reset();
}

void NotchController::hoverTick()
{
    const std::optional<platform::PointerWatch::Pointer> pointer = m_services.pointer->pointer();
    if (!pointer)
        return;
    const NotchPhase phase = m_state->phase();
    const bool finished = phase == NotchPhase::live && isFinished();
    if (NotchLayout::pointerAtIsland(pointer->position, m_state->geometry(), islandSize())) {
        m_leftIslandAt.reset();
        // The hold time starts again when the pointer leaves.
        if (finished)
            m_resultShownAt = now();
        return;
    }
    if (!m_leftIslandAt)
        m_leftIslandAt = now();
    const auto away = now() - *m_leftIslandAt;
    switch (phase) {
    case NotchPhase::closed:
    case NotchPhase::expanded:
        return;
    case NotchPhase::peek:
        if (away > NotchIsland::kPeekAway && !m_showingIntro)
            setPhase(NotchPhase::closed);
        return;
    case NotchPhase::live:
        if (finished && m_resultShownAt && now() - *m_resultShownAt > NotchIsland::holdTime(m_state->card()))
            setPhase(NotchPhase::closed);
        return;
    }
}

// ---------------------------------------------------------------------------
// Phases and the panel

void NotchController::setPhase(NotchPhase phase, const std::optional<NotchScreen> &screen)
{
    if (screen)
        m_state->setGeometry(NotchGeometry::measure(*screen));
    const bool wasKey = m_panel->isKey();
    const bool wasOpen = m_state->phase() != NotchPhase::closed;
    m_shrink.stop();

    if (phase != NotchPhase::closed) {
        m_prepared = true;
        m_prepare.stop();
        const QSizeF size = NotchIsland::size(phase, m_state->geometry(), m_state->card(), requestView());
        QSizeF current(0, 0);
        if (m_panel->isVisible())
            current = QSizeF(m_panel->width() - 2 * NotchLayout::kShadowMargin,
                             m_panel->height() - NotchLayout::kShadowMargin);
        // The panel grows at once but shrinks only later, so that the
        // animated island is never clipped.
        layoutPanel(QSizeF(std::max(size.width(), current.width()), std::max(size.height(), current.height())), phase);
        // The window's shape is the new island at once: a shrinking plate is
        // cut to its new size rather than leaving dark margins behind it on a
        // desktop without a compositing manager.
        m_panel->setIslandArea(NotchLayout::islandInPanel(size).translated(
                                   (m_panel->width() - 2 * NotchLayout::kShadowMargin - size.width()) / 2, 0),
                               NotchShape::radii(phase));
        m_panel->orderFrontRegardless();
        m_state->setLiveContent(NotchIsland::liveContent(m_state->card(), requestView()));
        m_state->setPhase(phase);
        m_state->setIslandSize(size);
        updateMouseInteractivity();
        if (phase == NotchPhase::live && isFinished() && !m_resultShownAt)
            m_resultShownAt = now();
        startHoverTracking();
        m_shrink.start(NotchIsland::kShrinkDelay, this, [this] {
            if (m_state->phase() != NotchPhase::closed)
                layoutPanel(islandSize());
        });
        if (!wasOpen)
            emit openChanged(true);
        return;
    }

    stopJoke();
    m_state->setPhase(NotchPhase::closed);
    m_state->setIslandSize(m_state->geometry().notchSize);
    stopHoverTracking();
    m_resultShownAt.reset();
    m_panel->setIgnoresMouseEvents(true);
    if (wasKey)
        deactivate();
    m_previousWindow.reset();
    m_previousApplication.reset();
    m_shrink.start(NotchIsland::kShrinkDelay, this, [this] {
        if (m_state->phase() != NotchPhase::closed)
            return;
        m_state->setCard(std::nullopt);
        layoutPanel(m_state->geometry().notchSize);
        if (!m_state->geometry().hasNotch)
            m_panel->orderOut();
    });
    if (wasOpen)
        emit openChanged(false);
    // Closed: the desktop tells when the pointer comes back to a zone.
    if (m_arrival && isEnabled() && onboardingComplete())
        awaitArrival();
}

void NotchController::layoutPanel(QSizeF island, std::optional<NotchPhase> phase)
{
    const NotchGeometry &geometry = m_state->geometry();
    m_panel->setPanelFrame(NotchLayout::panelFrame(geometry, island));
    // The plate's outline as the island view draws it: small corners while closed.
    m_panel->setIslandArea(NotchLayout::islandInPanel(island), NotchShape::radii(phase.value_or(m_state->phase())));
    // A real notch keeps the closed island on screen over the camera housing.
    if (geometry.hasNotch && !m_panel->isVisible())
        m_panel->orderFrontRegardless();
}

void NotchController::updateMouseInteractivity()
{
    m_panel->setIgnoresMouseEvents(NotchIsland::ignoresMouse(m_state->phase(), m_state->card(), requestView()));
}

void NotchController::resignedKey()
{
    if (m_state->phase() == NotchPhase::expanded)
        setPhase(NotchPhase::closed);
}

void NotchController::deactivate()
{
    const bool hadKeyboard = m_panel->isKey();
    m_panel->resignKey();
    if (!hadKeyboard)
        return;
    // The very window the user was in, also when it names no process; its
    // application's latest window when that one has gone.
    const bool windowBack = m_previousWindow && workspace().activateWindow(*m_previousWindow);
    if (!windowBack && m_previousApplication)
        workspace().activate(*m_previousApplication);
    m_previousWindow.reset();
    m_previousApplication.reset();
}

void NotchController::open()
{
    if (m_state->phase() != NotchPhase::closed)
        return;
    if (const std::optional<NotchScreen> screen = preferredScreen())
        peek(*screen);
}

void NotchController::showIntroIfNeeded()
{
    if (!isEnabled() || settings().boolValue(kIntroShownKey).value_or(false)
        || m_state->phase() != NotchPhase::closed)
        return;
    const std::optional<NotchScreen> screen = preferredScreen();
    if (!screen)
        return;
    settings().setValue(kIntroShownKey, true);
    m_showingIntro = true;
    setPhase(NotchPhase::peek, screen);
    m_intro.start(NotchIsland::kIntroDuration, this, [this] { m_showingIntro = false; });
}

void NotchController::screensChanged()
{
    if (m_state->phase() != NotchPhase::closed)
        return;
    const std::optional<NotchScreen> screen = preferredScreen();
    if (!screen)
        return;
    m_state->setGeometry(NotchGeometry::measure(*screen));
    layoutPanel(m_state->geometry().notchSize);
    if (m_awaitingArrival)
        awaitArrival();
}

// ---------------------------------------------------------------------------
// Following the model

void NotchController::observeModel()
{
    m_lastWorking = m_model.isWorking();
    connect(&m_model, &TarnboltModel::isWorkingChanged, this, [this] {
        const bool working = m_model.isWorking();
        if (working == m_lastWorking)
            return;
        m_lastWorking = working;
        workingChanged(working);
    });
    // Every change of the model, debounced: the island is laid out once a
    // burst of changes has ended.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("modelChanged()"));
    const QMetaObject *meta = m_model.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0
            && method.name().endsWith("Changed"))
            connect(&m_model, method, this, slot);
    }
}

void NotchController::modelChanged()
{
    m_debounce.start(NotchIsland::kModelDebounce, this, [this] { liveContentChanged(); });
}

void NotchController::workingChanged(bool working)
{
    if (working) {
        // A card gives way to the request.
        m_state->setCard(std::nullopt);
        if (m_state->phase() == NotchPhase::closed && isEnabled() && onboardingComplete()
            && !(m_otherSurfaceVisible && m_otherSurfaceVisible()))
            setPhase(NotchPhase::live);
        return;
    }
    if (m_state->phase() == NotchPhase::live)
        m_resultShownAt = now();
}

void NotchController::liveContentChanged()
{
    if (m_state->phase() != NotchPhase::live) {
        m_lastLiveContent.reset();
        return;
    }
    const NotchLiveContent content = NotchIsland::liveContent(m_state->card(), requestView());
    if (m_lastLiveContent == content) {
        // Same kind of content; its size may still have changed (a longer
        // summary, a card's figures): the panel follows.
        if (islandSize() != m_state->islandSize())
            setPhase(NotchPhase::live);
        return;
    }
    m_lastLiveContent = content;
    if (content == NotchLiveContent::result)
        m_resultShownAt = now();
    setPhase(NotchPhase::live);
}

// ---------------------------------------------------------------------------
// Actions

void NotchController::submit()
{
    if (m_model.prompt().trimmed().isEmpty() || m_model.isWorking())
        return;
    m_state->setCard(std::nullopt);
    if (std::exchange(m_capturedAtPeek, false))
        m_model.setFollowUpSession(std::nullopt);
    // Only a routine proposal made from this very text goes to the prompt
    // panel; one left over from earlier does not.
    bool draftMade = false;
    const QMetaObject::Connection watch =
        connect(&m_model, &TarnboltModel::routineDraftChanged, this, [&draftMade] { draftMade = true; });
    m_model.submitComposer();
    disconnect(watch);
    if (draftMade && m_model.routineDraft()) {
        setPhase(NotchPhase::closed);
        if (m_openPanel)
            m_openPanel();
        return;
    }
    setPhase(NotchPhase::live);
    deactivate();
}

void NotchController::expand()
{
    m_model.noteUserInteraction();
    if (m_state->phase() == NotchPhase::peek)
        setPhase(NotchPhase::expanded);
    if (!m_panel->isKey()) {
        // The island itself may already be the active window (the window
        // manager can hand it over before it asks), or none is while the
        // focus moves: nobody to go back to, and a window remembered at an
        // earlier click of this opening stays.
        const std::optional<quint64> focused = workspace().focusedWindow();
        if (focused && *focused != quint64(m_panel->winId())) {
            m_previousWindow = focused;
            const auto frontmost = workspace().frontmostApplication();
            m_previousApplication = frontmost ? std::optional<qint64>(frontmost->pid) : std::nullopt;
        } else if (!focused && !m_previousWindow) {
            if (const auto frontmost = workspace().frontmostApplication())
                m_previousApplication = frontmost->pid;
        }
    }
    m_panel->makeKey();
    m_state->requestFocus();
}

void NotchController::runTool(const QString &rawValue)
{
    if (const std::optional<NotchTool> tool = NotchTools::fromRawValue(rawValue))
        runTool(*tool);
}

void NotchController::runTool(NotchTool tool)
{
    if (m_model.isWorking())
        return;
    m_model.noteUserInteraction();
    stopJoke();
    QPointer<NotchController> self(this);
    switch (tool) {
    case NotchTool::slow:
        showCard(NotchCard::slow());
        NotchToolRuns::measureLoad(self);
        return;
    case NotchTool::battery:
        showCard(NotchCard::battery());
        NotchToolRuns::readBattery(self);
        return;
    case NotchTool::clean:
        setPhase(NotchPhase::closed);
        if (m_openPanel)
            m_openPanel();
        m_model.scanForCleanup();
        return;
    case NotchTool::color:
        setPhase(NotchPhase::closed);
        deactivate();
        sampler().start([self](std::optional<QColor> colour) {
            if (self)
                self->colourPicked(colour);
        });
        return;
    case NotchTool::joke:
        showCard(NotchCard::joke(JokeStage::fetching()));
        NotchToolRuns::tellJoke(self);
        return;
    }
}

void NotchController::colourPicked(const std::optional<QColor> &colour)
{
    if (!colour)
        return;
    const QString hex = ColorPick::hex(*colour);
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(hex);
    }
    showCard(NotchCard::color(hex, *colour));
}

void NotchController::showCard(const NotchCard &card)
{
    if (card.isWorking())
        m_resultShownAt.reset();
    else
        m_resultShownAt = now();
    m_state->setCard(card);
    setPhase(NotchPhase::live);
    deactivate();
}

void NotchController::quitApp(int pid)
{
    const std::optional<NotchCard> &card = m_state->card();
    const auto *slow = card ? std::get_if<NotchCard::Slow>(&card->value) : nullptr;
    if (!slow || !slow->load)
        return;
    MacLoad load = *slow->load;
    const auto app = std::find_if(load.topApps.begin(), load.topApps.end(),
                                  [pid](const MacLoad::App &row) { return row.pid == pid; });
    if (app == load.topApps.end())
        return;
    quitter().quit(pid, app->name);
    load.topApps.removeIf([pid](const MacLoad::App &row) { return row.pid == pid; });
    m_resultShownAt = now();
    m_state->setCard(NotchCard::slow(load));
}

void NotchController::openPanelFromIsland()
{
    setPhase(NotchPhase::closed);
    if (m_openPanel)
        m_openPanel();
}

void NotchController::close()
{
    if (m_state->phase() != NotchPhase::closed)
        setPhase(NotchPhase::closed);
}

void NotchController::stopJoke()
{
    if (m_jokeTeller->isSpeaking())
        m_jokeStopped = true;
    m_jokeTeller->stop();
}

} // namespace tarnbolt
