#include "tarnbolt/command/CommandWindowSurface.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/command/CommandWindowPresenter.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/PromptPanelSurface.h"
#include "tarnbolt/results/AnswerFacts.h"
#include "tarnbolt/results/FoundFiles.h"
#include "tarnbolt/results/views/ResultRows.h"

#include "platform/display/FreeAreas.h"
#include "platform/panels/PanelWindowing.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QScreen>

namespace tarnbolt {

using namespace SurfaceFrames;

namespace {

// The monitor the user is on: the one with the window
// that has the keyboard, else the one under the pointer, else the main one.
// The choice is made in the desktop's own pixels, where the X server gives
// the window and the pointer; a screen's are its origin and its size times
// its scale.
QScreen *userScreen()
{
    if (!qGuiApp)
        return nullptr;
    QList<QScreen *> screens = QGuiApplication::screens();
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    QList<QRectF> frames;
    for (const QScreen *screen : screens) {
        const QRect logical = screen->geometry();
        frames.append(QRectF(QPointF(logical.topLeft()), QSizeF(logical.size()) * screen->devicePixelRatio()));
    }
    const platform::PanelWindowing::UserPlace place = platform::PanelWindowing::shared().userPlace();
    std::optional<QRectF> focused;
    if (place.focusedWindow)
        focused = QRectF(*place.focusedWindow);
    std::optional<QPointF> pointer;
    if (place.pointer)
        pointer = QPointF(*place.pointer);
    const qsizetype index = HubPlacement::screenOfUser(frames, focused, pointer);
    return index < 0 ? nullptr : screens[index];
}

} // namespace

CommandWindowSurface::CommandWindowSurface(SurfaceHost &host)
    : Surface(host)
    , m_presenter(std::make_unique<CommandWindowPresenter>(host.model()))
{
    // The result area shows the files and the facts an answer names.
    m_presenter->hasFoundFiles = [](const QString &output) { return !FoundFile::all(output).isEmpty(); };
    m_presenter->hasAnswerFacts = [](const QString &output) { return !AnswerFact::parse(output).isEmpty(); };
}

CommandWindowSurface::~CommandWindowSurface()
{
    dropPanel();
}

DismissalPolicy CommandWindowSurface::dismissalPolicy() const
{
    DismissalPolicy policy;
    policy.closesOnOpening = {PromptPanelSurface::kName};
    // Out of the window manager's hands, no window list or workspace switch
    // would ever take it away: once the keyboard has gone to another
    // program (a click there, Alt+Tab, another workspace) it closes, unless
    // a request runs, which it keeps showing.
    policy.closesWhenUserTurnsAway = true;
    policy.staysWhileWorking = true;
    return policy;
}

// Builds the command window and loads its view, unless that was done.
void CommandWindowSurface::make()
{
    if (m_panel)
        return;
    FileActions::registerTypes(host().engine());
    m_panel = makePanel(QStringLiteral("qrc:/tarnbolt/command/CommandWindowView.qml"),
                        {
                            {QStringLiteral("presenter"), QVariant::fromValue<QObject *>(m_presenter.get())},
                            {QStringLiteral("appModel"), QVariant::fromValue<QObject *>(&host().model())},
                            {QStringLiteral("systemDark"), systemIsDark()},
                        });
    // The hot key's window comes up at once, however busy the desktop: no
    // window manager takes it in at each showing.
    m_panel->bypassWindowManager();
    // Each showing highlights the first suggestion and focuses the field.
    connect(m_panel.get(), &QWindow::visibleChanged, m_presenter.get(), [this](bool visible) {
        if (visible)
            m_presenter->shown();
    });
    moveByBackground(*m_panel);
    QPointer<CommandWindowSurface> weak(this);
    m_panel->setOnCancel([weak] {
        if (weak)
            weak->host().closeSurface(*weak);
    });
    m_panel->resize(HubPlacement::commandWindowSize(fittingSize(*m_panel).height()).toSize());
    refit();
    // The window follows its content: a short result shrinks it, details grow it.
    if (QQuickItem *view = m_panel->rootObject())
        connect(view, &QQuickItem::implicitHeightChanged, this, &CommandWindowSurface::refit);
    // The desktop's window too, unmapped, with its first frame drawn.
    m_panel->create();
    m_panel->drawAhead();
}

bool CommandWindowSurface::hasKeyboard() const
{
    return m_panel && m_panel->isVisible() && m_panel->isActive();
}

void CommandWindowSurface::takeKeyboard()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    m_panel->makeKeyAndOrderFront();
}

void CommandWindowSurface::place()
{
    if (QQuickItem *view = m_panel->rootObject())
        view->setProperty("systemDark", systemIsDark());
    // Centred on the monitor the user is on at every opening, inside its
    // visible frame, as high as the content wants.
    QScreen *screen = userScreen();
    m_visibleFrame = visibleFrameOf(screen);
    const QSizeF size = HubPlacement::commandWindowSize(fittingSize(*m_panel).height());
    setFrame(*m_panel, HubPlacement::commandWindowFrame(m_visibleFrame, size));
    // A panel or dock that comes or goes while it is open moves it in again,
    // and only as far as it must: a card's buttons stay under the pointer.
    disconnect(m_areaWatch);
    if (screen)
        m_areaWatch = connect(&platform::FreeAreas::shared(), &platform::FreeAreas::changed, this,
                              [this, screen = QPointer<QScreen>(screen)] {
            if (!screen)
                return;
            m_visibleFrame = visibleFrameOf(screen);
            if (!m_panel || !m_panel->isVisible())
                return;
            const QRectF current = frameOf(*m_panel);
            const QRectF target =
                HubPlacement::commandWindowKeptInside(current, fittingSize(*m_panel).height(), m_visibleFrame);
            if (target != current)
                setFrame(*m_panel, target);
        });
}

// As high as the content wants but at least 320 and at most the visible
// height of its screen, its top edge kept.
void CommandWindowSurface::refit()
{
    if (!m_panel || !m_panel->rootObject())
        return;
    QScreen *screen = m_panel->screen();
    QRectF visible = m_visibleFrame;
    if (visible.isEmpty())
        visible = screen ? visibleFrameOf(screen) : mainVisibleFrame();
    const QRectF current = frameOf(*m_panel);
    const QRectF target = HubPlacement::commandWindowRefitted(current, fittingSize(*m_panel).height(), visible);
    if (target != current)
        setFrame(*m_panel, target);
}

} // namespace tarnbolt
