#include "tarnbolt/app/BubbleController.h"

#include "tarnbolt/app/BubbleWindow.h"
#include "tarnbolt/app/HubPlacement.h"
#include "tarnbolt/command/CommandWindowPresenter.h"
#include "tarnbolt/command/Delayed.h"
#include "tarnbolt/command/DesignSystem.h"
#include "tarnbolt/command/GlobalHotKeyManager.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/command/QuickActionsPresenters.h"
#include "tarnbolt/routines/Routines.h"
#include "tarnbolt/tools/BackgroundJobsViews.h"

#include "platform/broadcasts/Broadcasts.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/panels/PanelWindowing.h"
#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QQuickWindow>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScreen>
#include <QSequentialAnimationGroup>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>

namespace tarnbolt {

namespace {

const QString kViews = QStringLiteral("qrc:/tarnbolt/app/");
const QString kCommandViews = QStringLiteral("qrc:/tarnbolt/command/");

QVariant objectValue(QObject *object)
{
    return QVariant::fromValue(object);
}

// Whether the desktop draws its windows dark: its window colour is.
bool systemIsDark()
{
    if (!qGuiApp)
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

platform::SettingsStore &settings()
{
    return platform::SettingsStore::shared();
}

// The size a hosted view wants: its root item's implicit size.
QSizeF fittingSize(QQuickView &view)
{
    QQuickItem *root = view.rootObject();
    if (!root)
        return QSizeF(view.size());
    return {std::max<qreal>(1, root->implicitWidth()), std::max<qreal>(1, root->implicitHeight())};
}

QRectF frameOf(const QWindow &window)
{
    return QRectF(window.geometry());
}

QRectF mainVisibleFrame()
{
    QScreen *screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? QRectF(screen->availableGeometry()) : QRectF();
}

void setFrame(QWindow &window, const QRectF &frame)
{
    window.setGeometry(frame.toAlignedRect());
}

// Whether an item of the view took the press. An item that grabs the press
// does not always leave the event accepted (a text area taking a press for a
// selection drag leaves it unaccepted but holds the grab), so the grab counts.
bool takenByTheView(const QMouseEvent &press)
{
    if (press.isAccepted())
        return true;
    const QList<QEventPoint> &points = press.points();
    return std::any_of(points.begin(), points.end(),
                       [&press](const QEventPoint &point) { return press.exclusiveGrabber(point) != nullptr; });
}

// Makes a panel movable by its background: a left press that no control of
// the view takes starts a move of the window by the window manager.
class MoveByBackground final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_delivering || event->type() != QEvent::MouseButtonPress)
            return false;
        auto *window = qobject_cast<QQuickWindow *>(watched);
        auto *press = static_cast<QMouseEvent *>(event);
        if (!window || press->button() != Qt::LeftButton)
            return false;
        // The view sees the press first.
        m_delivering = true;
        press->setAccepted(false);
        QCoreApplication::sendEvent(window, press);
        m_delivering = false;
        if (!takenByTheView(*press))
            window->startSystemMove();
        return true;
    }

private:
    bool m_delivering = false;
};

// How long after the hub is made it builds the command window ahead.
constexpr std::chrono::milliseconds kCommandWindowPrepareDelay{100};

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
}

BubbleController::~BubbleController()
{
    m_menuBarMonitors.clear();
    if (m_keyTips)
        m_keyTips->cancel();
    // The views refer to the model and the hub: they go first.
    m_hint.reset();
    m_menuBarPanel.reset();
    m_commandPanel.reset();
    m_promptPanel.reset();
    m_bubble.reset();
}

void BubbleController::init()
{
    DesignKit::registerTypes();
    m_engine = std::make_unique<QQmlEngine>();
    m_jobsSection = std::make_unique<BackgroundJobsSectionState>();
    // The menu-bar panel's page of active items always shows something (the
    // jobs or this note), so it watches the jobs while the panel is open.
    m_jobsSection->setEmptyText(QStringLiteral(
        "Nothing on right now. Tap Rest my eyes, or ask Tarnbolt to remind you about something."));
    m_quit = [] { QCoreApplication::quit(); };
    hostPromptPresenters();

    buildBubble();

    auto &broadcasts = platform::Broadcasts::shared();
    // Each broadcast acts one turn of the event loop after it was posted.
    connect(&broadcasts, &platform::Broadcasts::tarnboltBubbleStyleChanged, this, &BubbleController::resizeBubble,
            Qt::QueuedConnection);

    RoutineScheduler::shared().start(m_model.get());

    QPointer<BubbleController> weak(this);
    m_hotKeyManager = std::make_unique<GlobalHotKeyManager>(
        [weak] {
            if (!weak)
                return;
            if (weak->isCommandWindowVisible())
                weak->closeCommandWindow();
            else
                weak->openCommandWindow();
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
    connect(&broadcasts, &platform::Broadcasts::tarnboltPromptLayoutChanged, this,
            &BubbleController::schedulePromptPanelResize, Qt::QueuedConnection);
    connect(&broadcasts, &platform::Broadcasts::tarnboltShowOnboarding, this, &BubbleController::showOnboarding,
            Qt::QueuedConnection);

    if (qGuiApp) {
        // Switching to another application closes the menu-bar panel, unless a request runs.
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                return;
            if (isMenuBarPanelVisible() && !m_model->isWorking())
                closeMenuBarPanel();
        });
    }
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
    m_bubble->onHide = [this] { hide(); };
    m_bubble->onQuit = [this] {
        if (m_quit)
            m_quit();
    };
    m_lastBubbleOrigin = m_bubble->position();
    connect(m_bubble.get(), &QWindow::xChanged, this, &BubbleController::bubbleMoved);
    connect(m_bubble.get(), &QWindow::yChanged, this, &BubbleController::bubbleMoved);
}

void BubbleController::bubbleMoved()
{
    const QPoint origin = m_bubble->position();
    if (origin == m_lastBubbleOrigin)
        return;
    settings().setValue(kBubbleOriginKey, originText(origin));
    const QPoint offset = origin - m_lastBubbleOrigin;
    m_lastBubbleOrigin = origin;
    // The prompt panel travels with a dragged bubble.
    if (isPromptPanelVisible())
        m_promptPanel->setPosition(m_promptPanel->position() + offset);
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
    emit bubbleVisibilityChanged();
}

void BubbleController::setBubbleVisible(bool visible)
{
    settings().setValue(kBubbleVisibleKey, visible);
    if (visible)
        m_bubble->orderFront();
    else
        m_bubble->hide();
    emit bubbleVisibilityChanged();
}

bool BubbleController::isBubbleVisible() const
{
    return m_bubble && m_bubble->isVisible();
}

void BubbleController::hide()
{
    if (m_promptPanel)
        dismiss(m_promptPanel.get());
    settings().setValue(kBubbleVisibleKey, false);
    m_bubble->hide();
    emit bubbleVisibilityChanged();
}

void BubbleController::toggleBubblePanel()
{
    if (isPromptPanelVisible()) {
        m_model->setShowShortcutDrawer(false);
        m_model->setShowRoutinesDrawer(false);
        dismiss(m_promptPanel.get());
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

void BubbleController::showOnboarding()
{
    // The welcome window comes with the onboarding pages. Until it exists the
    // bubble shows at once, so a first start is not left with the tray icon
    // alone; onboarding stays unfinished and will run once it exists.
    showBubbleIfWanted();
}

// ---------------------------------------------------------------------------
// Panels

void BubbleController::dismiss(KeyablePanel *panel)
{
    if (panel)
        panel->dismiss();
}

std::unique_ptr<KeyablePanel> BubbleController::makePanel(const QString &url, const QVariantMap &properties)
{
    auto panel = std::make_unique<KeyablePanel>(m_engine.get());
    DesignKit::styleToolTips(*panel);
    panel->setInitialProperties(properties);
    panel->setSource(QUrl(url));
    return panel;
}

void BubbleController::hostPromptPresenters()
{
    m_promptPresenter = std::make_unique<PromptPresenter>(*m_model);
    m_classicSection = std::make_unique<QuickActionsSectionPresenter>(*m_model, false);
    m_glowSection = std::make_unique<QuickActionsSectionPresenter>(*m_model, true);
    m_drawer = std::make_unique<ShortcutDrawerPresenter>(*m_model);
    m_commandPresenter = std::make_unique<CommandWindowPresenter>(*m_model);

    PromptPresenter *prompt = m_promptPresenter.get();
    connect(prompt, &PromptPresenter::closeRequested, this, &BubbleController::dismissPromptPanel);
    connect(prompt, &PromptPresenter::hideBubbleRequested, this, &BubbleController::hideFromPrompt);
    // A shortcut that put its prompt into the composer hands the field the focus.
    connect(m_drawer.get(), &ShortcutDrawerPresenter::selected, prompt, &PromptPresenter::focusRequested);
    connect(m_classicSection.get(), &QuickActionsSectionPresenter::selected, prompt, &PromptPresenter::focusRequested);
    connect(m_glowSection.get(), &QuickActionsSectionPresenter::selected, prompt, &PromptPresenter::focusRequested);
    // openTelegramRequested waits for the Telegram remote, which comes with its subsystem.

    connect(m_commandPresenter.get(), &CommandWindowPresenter::closeRequested, this,
            &BubbleController::closeCommandWindow);
    connect(m_commandPresenter.get(), &CommandWindowPresenter::handOffRequested, this,
            &BubbleController::handOffToPrompt);
}

bool BubbleController::isPromptPanelVisible() const
{
    return m_promptPanel && m_promptPanel->isVisible();
}

bool BubbleController::isCommandWindowVisible() const
{
    return m_commandPanel && m_commandPanel->isVisible();
}

bool BubbleController::isMenuBarPanelVisible() const
{
    return m_menuBarPanel && m_menuBarPanel->isVisible();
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

std::optional<QRectF> BubbleController::menuBarAnchoredFrame(const QSizeF &size) const
{
    if (isBubbleVisible())
        return std::nullopt;
    const std::optional<QRectF> anchor = statusAnchor();
    if (!anchor)
        return std::nullopt;
    const bool upwards = HubPlacement::opensUpwards(*anchor, HubPlacement::currentScreens());
    return HubPlacement::promptUnderStatusItem(*anchor, size, upwards);
}

void BubbleController::openPrompt(bool capture)
{
    m_model->noteUserInteraction();
    flashKeyTips();
    if (capture)
        m_model->captureCurrentApp();
    m_promptPresenter->setSystemDark(systemIsDark());

    if (m_promptPanel) {
        const QRectF rect = menuBarAnchoredFrame(QSizeF(m_promptPanel->size())).value_or(frameOf(*m_promptPanel));
        setFrame(*m_promptPanel, HubPlacement::fitOnScreen(rect));
        m_promptPanel->makeKeyAndOrderFront();
        return;
    }

    m_promptPanel = makePanel(kCommandViews + QStringLiteral("PromptView.qml"),
                              {
                                  {QStringLiteral("presenter"), objectValue(m_promptPresenter.get())},
                                  {QStringLiteral("appModel"), objectValue(m_model.get())},
                                  {QStringLiteral("classicSection"), objectValue(m_classicSection.get())},
                                  {QStringLiteral("glowSection"), objectValue(m_glowSection.get())},
                                  {QStringLiteral("drawer"), objectValue(m_drawer.get())},
                              });
    // The model has no document picker yet: attachRequested stays unconnected
    // until the profile-document picker comes with its subsystem, and
    // voiceCancelRequested until voice input does.
    m_promptPanel->installEventFilter(new MoveByBackground(m_promptPanel.get()));
    // The view's size follows its layout (the bubble style, drawers, results):
    // the panel is re-fitted whenever it changes.
    if (QQuickItem *view = m_promptPanel->rootObject()) {
        connect(view, &QQuickItem::implicitWidthChanged, this, &BubbleController::schedulePromptPanelResize);
        connect(view, &QQuickItem::implicitHeightChanged, this, &BubbleController::schedulePromptPanelResize);
    }
    // Each showing focuses the field and turns the placeholder; hiding stops it.
    connect(m_promptPanel.get(), &QWindow::visibleChanged, m_promptPresenter.get(), [this](bool visible) {
        if (visible)
            m_promptPresenter->panelShown();
        else
            m_promptPresenter->panelHidden();
    });
    const QSizeF size = fittingSize(*m_promptPanel);
    const QRectF rect =
        menuBarAnchoredFrame(size).value_or(HubPlacement::promptBesideBubble(frameOf(*m_bubble), size));
    setFrame(*m_promptPanel, HubPlacement::fitOnScreen(rect));
    m_promptPanel->makeKeyAndOrderFront();

    // Re-fit when results appear or a request starts or ends, once the views settled.
    const auto later = [this](int ms) {
        QPointer<BubbleController> weak(this);
        QTimer::singleShot(ms, this, [weak] {
            if (weak)
                weak->repositionPanel(true);
        });
    };
    connect(m_model.get(), &TarnboltModel::showResultsChanged, this, [later] { later(10); });
    connect(m_model.get(), &TarnboltModel::isWorkingChanged, this, [later] { later(120); });
    later(10);
    later(120);
}

void BubbleController::schedulePromptPanelResize()
{
    repositionPanel(true);
    QPointer<BubbleController> weak(this);
    for (const int ms : {10, 120}) {
        QTimer::singleShot(ms, this, [weak] {
            if (weak)
                weak->repositionPanel(true);
        });
    }
}

void BubbleController::repositionPanel(bool animated)
{
    if (!m_promptPanel || !m_promptPanel->rootObject())
        return;
    const QRectF current = frameOf(*m_promptPanel);
    const QRectF target =
        HubPlacement::fitOnScreen(HubPlacement::keepTopRight(current, fittingSize(*m_promptPanel)));
    if (!HubPlacement::differsNoticeably(target, current))
        return;
    if (!animated || !m_promptPanel->isVisible()) {
        setFrame(*m_promptPanel, target);
        return;
    }
    m_promptAnimation = std::make_unique<QVariantAnimation>();
    m_promptAnimation->setDuration(180);
    m_promptAnimation->setEasingCurve(QEasingCurve::OutCubic);
    m_promptAnimation->setStartValue(current);
    m_promptAnimation->setEndValue(target);
    QPointer<KeyablePanel> panel(m_promptPanel.get());
    connect(m_promptAnimation.get(), &QVariantAnimation::valueChanged, this, [panel](const QVariant &value) {
        if (panel)
            setFrame(*panel, value.toRectF());
    });
    m_promptAnimation->start();
}

void BubbleController::dismissPromptPanel()
{
    dismiss(m_promptPanel.get());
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

// Builds the command window and loads its view, unless that was done: the
// hub does it shortly after start-up so that the hot key's first
// opening only has to show it.
void BubbleController::prepareCommandWindow()
{
    if (m_commandPanel)
        return;
    m_commandPanel = makePanel(kCommandViews + QStringLiteral("CommandWindowView.qml"),
                               {
                                   {QStringLiteral("presenter"), objectValue(m_commandPresenter.get())},
                                   {QStringLiteral("appModel"), objectValue(m_model.get())},
                                   {QStringLiteral("systemDark"), systemIsDark()},
                               });
    // Each showing highlights the first suggestion and focuses the field.
    connect(m_commandPanel.get(), &QWindow::visibleChanged, m_commandPresenter.get(), [this](bool visible) {
        if (visible)
            m_commandPresenter->shown();
    });
    m_commandPanel->installEventFilter(new MoveByBackground(m_commandPanel.get()));
    QPointer<BubbleController> weak(this);
    m_commandPanel->setOnCancel([weak] {
        if (weak)
            weak->closeCommandWindow();
    });
    m_commandPanel->resize(HubPlacement::commandWindowSize(fittingSize(*m_commandPanel).height()).toSize());
    refitCommandWindow();
    // The window follows its content: a short result shrinks it, details grow it.
    if (QQuickItem *view = m_commandPanel->rootObject())
        connect(view, &QQuickItem::implicitHeightChanged, this, &BubbleController::refitCommandWindow);
    // The desktop's window too, unmapped.
    m_commandPanel->create();
}

// As high as the content wants but at least 320 and at most the visible
// height of its screen, its top edge kept.
void BubbleController::refitCommandWindow()
{
    if (!m_commandPanel || !m_commandPanel->rootObject())
        return;
    QScreen *screen = m_commandPanel->screen();
    const QRectF visible = screen ? QRectF(screen->availableGeometry()) : mainVisibleFrame();
    const QRectF current = frameOf(*m_commandPanel);
    const QRectF target
        = HubPlacement::commandWindowRefitted(current, fittingSize(*m_commandPanel).height(), visible);
    if (target != current)
        setFrame(*m_commandPanel, target);
}

void BubbleController::openCommandWindow()
{
    m_model->noteUserInteraction();
    m_model->captureCurrentApp();
    if (m_promptPanel)
        dismiss(m_promptPanel.get());

    prepareCommandWindow();
    if (QQuickItem *view = m_commandPanel->rootObject())
        view->setProperty("systemDark", systemIsDark());
    // Centred on the main screen at every opening; not fitted.
    setFrame(*m_commandPanel, HubPlacement::commandWindowFrame(mainVisibleFrame(), QSizeF(m_commandPanel->size())));
    m_commandPanel->makeKeyAndOrderFront();
}

void BubbleController::closeCommandWindow()
{
    if (m_commandPanel)
        dismiss(m_commandPanel.get());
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
    if (m_promptPanel)
        dismiss(m_promptPanel.get());
    closeCommandWindow();

    // The anchor of this opening, kept for re-anchoring when the panel resizes.
    m_menuBarAnchor.reset();
    m_menuBarAnchor = statusAnchor();

    if (!m_menuBarPanel) {
        m_menuBarPanel = makePanel(kViews + QStringLiteral("HubMenuBarView.qml"),
                                   {
                                       {QStringLiteral("hub"), objectValue(this)},
                                       {QStringLiteral("model"), objectValue(m_model.get())},
                                       {QStringLiteral("jobs"), objectValue(m_jobsSection.get())},
                                   });
        QPointer<BubbleController> weak(this);
        m_menuBarPanel->setOnCancel([weak] {
            if (weak)
                weak->closeMenuBarPanel();
        });
        connect(m_menuBarPanel.get(), &QWindow::widthChanged, this, &BubbleController::anchorMenuBarPanel);
        connect(m_menuBarPanel.get(), &QWindow::heightChanged, this, &BubbleController::anchorMenuBarPanel);
    }
    refreshMenuBarView();
    m_menuBarPanel->resize(fittingSize(*m_menuBarPanel).toSize());
    anchorMenuBarPanel();
    m_menuBarPanel->makeKeyAndOrderFront();
    installMenuBarMonitors();
}

void BubbleController::refreshMenuBarView()
{
    if (!m_menuBarPanel || !m_menuBarPanel->rootObject())
        return;
    QMetaObject::invokeMethod(m_menuBarPanel->rootObject(), "refresh");
}

void BubbleController::anchorMenuBarPanel()
{
    if (!m_menuBarPanel || !m_menuBarAnchor)
        return;
    const QSizeF size(m_menuBarPanel->size());
    const bool upwards = HubPlacement::opensUpwards(*m_menuBarAnchor, HubPlacement::currentScreens());
    const QRectF target =
        HubPlacement::fitOnScreen(HubPlacement::menuBarPanelUnderStatusItem(*m_menuBarAnchor, size, upwards));
    const QPoint origin = target.topLeft().toPoint();
    if (origin != m_menuBarPanel->position())
        m_menuBarPanel->setPosition(origin);
}

void BubbleController::installMenuBarMonitors()
{
    if (!m_menuBarMonitors.empty())
        return;
    QPointer<BubbleController> weak(this);
    std::unique_ptr<platform::ButtonWatch::Monitor> monitor = m_services.buttons->watchOutsidePresses([weak] {
        if (!weak)
            return;
        if (weak->isMenuBarPanelVisible() && !weak->m_model->isWorking())
            weak->closeMenuBarPanel();
    });
    if (monitor)
        m_menuBarMonitors.push_back(std::move(monitor));
}

void BubbleController::closeMenuBarPanel()
{
    m_menuBarMonitors.clear();
    if (m_menuBarPanel)
        dismiss(m_menuBarPanel.get());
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

void BubbleController::menuBarShowGestures()
{
    closeMenuBarPanel();
    if (m_showGestures)
        m_showGestures();
}

void BubbleController::menuBarToggleBubble()
{
    setBubbleVisible(!isBubbleVisible());
    refreshMenuBarView();
}

// ---------------------------------------------------------------------------
// Voice

void BubbleController::setUpVoice()
{
    // Voice input comes with its own subsystem; the bubble's listening look
    // is ready for it (BubbleLook).
}

void BubbleController::toggleVoice()
{
}

} // namespace tarnbolt
