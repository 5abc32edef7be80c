#pragma once

#include "tarnbolt/notch/NotchGeometry.h"
#include "tarnbolt/notch/NotchIsland.h"
#include "tarnbolt/notch/NotchState.h"
#include "tarnbolt/notch/NotchTools.h"

#include "platform/input/PointerWatch.h"
#include "util/time/Cancellation.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace tarnbolt {

namespace platform {
class ApplicationQuitter;
class ColourSampler;
class Workspace;
} // namespace platform

class JokeTeller;
class NotchIslandPresenter;
class NotchPanel;
class TarnboltModel;
struct AgentCard;

// The desktop the island works with; each defaults to the shared one.
struct NotchDesktop {
    platform::PointerWatch *pointer = nullptr;
    platform::ColourSampler *sampler = nullptr;
    platform::ApplicationQuitter *quitter = nullptr;
    platform::Workspace *workspace = nullptr;
    // The screens in the system's order, and which of them is the main one;
    // by default the desktop's.
    std::function<QList<NotchScreen>()> screens;
    std::function<std::optional<int>()> mainScreen;
};

// The notch island: a black panel at the top centre of a screen that opens
// by itself when the pointer rests at the notch (a drawn one on screens
// without a camera housing), shows the prompt bar with its tool chips, the
// central model's running request and the tools' cards, and closes when the
// pointer has left, after hold times that depend on what it shows.
//
// All waits (the dwell, the hover tick, the re-layout after a phase change,
// the introduction and the debounce of the model's changes) run on the
// shared clock, so tests drive them with a fake one.
class NotchController : public QObject {
    Q_OBJECT
public:
    static inline const QString kShowNotchKey = QStringLiteral("tarnbolt.showNotch");
    static inline const QString kIntroShownKey = QStringLiteral("tarnbolt.notchIntroShown");
    static inline const QString kOnboardingCompleteKey = QStringLiteral("tarnbolt.onboardingComplete.v1");
    // The island's view, loaded into the panel.
    static inline const QString kViewUrl = QStringLiteral("qrc:/tarnbolt/notch/views/NotchIslandView.qml");

    using Services = NotchDesktop;

    // What the island reads of a finished answer that the results views
    // measure: the height of its card, and how many files it found.
    struct ResultMeasures {
        std::function<qreal(const AgentCard &)> cardHeight;
        std::function<int(const QString &commandOutput)> foundFiles;
    };

    NotchController(TarnboltModel &model, QQmlEngine &engine, std::function<bool()> otherSurfaceVisible,
                    std::function<void()> openPanel, Services services = {}, QObject *parent = nullptr);
    ~NotchController() override;

    // The notch setting: on only when a boolean true is stored.
    static bool isEnabled();
    static bool onboardingComplete();

    // Opens the island as a peek on the preferred screen, remembering the
    // frontmost application (nothing while it is open).
    void open();

    // Peeks once per user, for 3 s, on the preferred screen, when the
    // setting is on and the island is closed.
    void showIntroIfNeeded();
    bool isShowingIntro() const { return m_showingIntro; }

    NotchState &state() { return *m_state; }
    NotchPanel &panel() { return *m_panel; }
    TarnboltModel &model() { return m_model; }
    NotchPhase phase() const { return m_state->phase(); }
    void setResultMeasures(ResultMeasures measures);

    // The island's size now (for its phase and content).
    QSizeF islandSize() const;
    // Whether the live island's content is final.
    bool isFinished() const;

    // The island view's callbacks.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void expand();
    Q_INVOKABLE void runTool(const QString &rawValue);
    void runTool(NotchTool tool);
    Q_INVOKABLE void quitApp(int pid);
    Q_INVOKABLE void openPanelFromIsland();
    Q_INVOKABLE void close();

    // The screens changed: a closed island moves to the preferred screen.
    void screensChanged();

signals:
    // The island opened or closed (any phase but closed counts as open).
    void openChanged(bool open);

private:
    // A wait on the shared clock that can be cancelled and restarted.
    class Pending {
    public:
        void start(std::chrono::milliseconds delay, QObject *guard, std::function<void()> fire);
        void stop();
        bool isActive() const { return m_source.has_value(); }

    private:
        std::optional<platform::CancellationSource> m_source;
    };

    QList<NotchScreen> screens() const;
    std::optional<NotchScreen> preferredScreen() const;
    NotchRequestView requestView() const;

    // Builds the island's window and first view ahead, once the program
    // has started and idles: the first opening then only shows them.
    void schedulePrepare();
    void prepareAhead();

    void mouseMoved();
    void watchPointerWhileWanted();
    // Acts on the pointer read after a motion.
    void pointerAt(const std::optional<platform::PointerWatch::Pointer> &pointer);
    // The pointer is far from every notch: the watch rests for as long as
    // even a fast pointer needs to come near, then the pointer is read once
    // more and, unless it stayed where it was, looked at again.
    void restWhileFar(QPoint position, const QList<NotchScreen> &screens);
    // Where the desktop tells of arrivals: the motion watch sleeps and the
    // arrival watch waits on every screen's hot zone.
    void awaitArrival();
    void arrived();
    void dwellFired(const NotchScreen &screen);
    void peek(const NotchScreen &screen);
    void startHoverTracking();
    void stopHoverTracking();
    void hoverTick();
    void setPhase(NotchPhase phase, const std::optional<NotchScreen> &screen = std::nullopt);
    // Places the panel for an island of `island` in `phase` (by default the current one).
    void layoutPanel(QSizeF island, std::optional<NotchPhase> phase = std::nullopt);
    void updateMouseInteractivity();
    void resignedKey();
    // Gives the keyboard back to the application the user was in.
    void deactivate();

    void observeModel();
    Q_SLOT void modelChanged();
    void workingChanged(bool working);
    void liveContentChanged();

    void showCard(const NotchCard &card);
    void stopJoke();
    void colourPicked(const std::optional<QColor> &colour);
    // The probes' results, applied only while the island still shows the
    // card that asked for them.
    friend struct NotchToolRuns;

    std::chrono::milliseconds now() const;
    platform::ColourSampler &sampler();
    platform::ApplicationQuitter &quitter();
    platform::Workspace &workspace();

    TarnboltModel &m_model;
    Services m_services;
    ResultMeasures m_measures;
    std::unique_ptr<NotchState> m_state;
    std::unique_ptr<NotchIslandPresenter> m_presenter;
    std::unique_ptr<NotchPanel> m_panel;
    std::unique_ptr<JokeTeller> m_jokeTeller;
    std::function<bool()> m_otherSurfaceVisible;
    std::function<void()> m_openPanel;
    std::unique_ptr<platform::PointerWatch::Monitor> m_pointerMonitor;
    std::unique_ptr<platform::PointerWatch::ArrivalWatch> m_arrival;
    bool m_awaitingArrival = false;
    bool m_following = false; // the motion watch follows the pointer in a zone

    Pending m_dwell;
    Pending m_shrink;
    Pending m_hover;
    Pending m_debounce;
    Pending m_intro;
    Pending m_prepare;
    Pending m_farRest;
    std::optional<std::chrono::milliseconds> m_leftIslandAt;
    std::optional<std::chrono::milliseconds> m_resultShownAt;
    std::optional<NotchLiveContent> m_lastLiveContent;
    bool m_showingIntro = false;
    // The window and first view are made (ahead, or by an opening).
    bool m_prepared = false;
    bool m_lastWorking = false;
    // The peek remembered the frontmost application; a request typed into
    // the island then ends a follow-up conversation, as the prompt panel's does.
    bool m_capturedAtPeek = false;
    // The joke's speech was stopped on purpose (not a failure to speak).
    bool m_jokeStopped = false;
    // The window that had the keyboard before the island took it, and its
    // application where it names its process.
    std::optional<quint64> m_previousWindow;
    std::optional<qint64> m_previousApplication;
};

} // namespace tarnbolt
