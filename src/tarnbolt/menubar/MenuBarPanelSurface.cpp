#include "tarnbolt/menubar/MenuBarPanelSurface.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/command/CommandWindowSurface.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/PromptPanelSurface.h"
#include "tarnbolt/menubar/PopoverSections.h"
#include "tarnbolt/results/views/ResultRows.h"
#include "tarnbolt/tools/BackgroundJobsViews.h"

#include <QPointer>
#include <QQuickItem>

namespace tarnbolt {

using namespace SurfaceFrames;

MenuBarPanelSurface::MenuBarPanelSurface(SurfaceHost &host, MenuBarPresenter::Callbacks callbacks,
                                         QObject &results)
    : Surface(host)
    , m_results(results)
    , m_jobs(std::make_unique<BackgroundJobsSectionState>())
    , m_presenter(std::make_unique<MenuBarPresenter>(host.model(), std::move(callbacks), PopoverSections::shared()))
{
    // The panel's page of active items always shows something (the jobs or
    // this note), so it watches the jobs while the panel is open.
    m_jobs->setEmptyText(QStringLiteral(
        "Nothing on right now. Tap Rest my eyes, or ask Tarnbolt to remind you about something."));
}

MenuBarPanelSurface::~MenuBarPanelSurface()
{
    dropPanel();
}

DismissalPolicy MenuBarPanelSurface::dismissalPolicy() const
{
    DismissalPolicy policy;
    policy.closesOnOpening = {PromptPanelSurface::kName, CommandWindowSurface::kName};
    policy.closesWhenUserTurnsAway = true;
    policy.staysWhileWorking = true;
    return policy;
}

void MenuBarPanelSurface::make()
{
    if (m_panel)
        return;
    // The task card's found files draw their icons through the engine.
    FileActions::registerTypes(host().engine());
    m_panel = makePanel(kView,
                        {
                            {QStringLiteral("presenter"), QVariant::fromValue<QObject *>(m_presenter.get())},
                            {QStringLiteral("model"), QVariant::fromValue<QObject *>(&host().model())},
                            {QStringLiteral("jobs"), QVariant::fromValue<QObject *>(m_jobs.get())},
                            {QStringLiteral("results"), QVariant::fromValue<QObject *>(&m_results)},
                        });
    QPointer<MenuBarPanelSurface> weak(this);
    // Esc goes back from a page to the home page first; there it closes.
    m_panel->setOnCancel([weak] {
        if (!weak)
            return;
        if (weak->m_presenter->page() != QLatin1String("home"))
            weak->m_presenter->showPage(QStringLiteral("home"));
        else
            weak->host().closeSurface(*weak);
    });
    connect(m_panel.get(), &QWindow::widthChanged, this, &MenuBarPanelSurface::anchor);
    connect(m_panel.get(), &QWindow::heightChanged, this, &MenuBarPanelSurface::anchor);
    if (QQuickItem *root = m_panel->rootObject()) {
        connect(root, &QQuickItem::implicitWidthChanged, this, &MenuBarPanelSurface::fit);
        connect(root, &QQuickItem::implicitHeightChanged, this, &MenuBarPanelSurface::fit);
    }
}

void MenuBarPanelSurface::fit()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    anchor();
}

void MenuBarPanelSurface::place()
{
    // The anchor of this opening, kept for re-anchoring when the panel resizes.
    m_anchor = host().takeStatusAnchor();
    m_presenter->appeared();
    anchor();
}

void MenuBarPanelSurface::refresh()
{
    m_presenter->bubbleToggled();
}

void MenuBarPanelSurface::hide()
{
    const bool wasVisible = isVisible();
    Surface::hide();
    if (wasVisible)
        m_presenter->disappeared();
}

// The size is the one the page asks for, never the window's own: that is the
// last one the window manager answered, and while pages change faster than
// it answers, an earlier one. Asked for with the new position (setPosition
// keeps the window's own size), that earlier size became the popover's again
// when an answer came in between, and the popover kept it (seen on the 768
// high screen, where each page's height moves the window: a page of 450 in
// a popover 194 high). So position and size go out together, both wanted.
//
// It is never taller than the free area of its monitor less the margins
// (below a top panel, above a bottom one; a start-up notice makes the home
// page taller than a small screen): the view scrolls the rest.
void MenuBarPanelSurface::anchor()
{
    if (!m_panel)
        return;
    const QList<HubPlacement::Screen> screens = HubPlacement::currentScreens();
    QSizeF size = fittingSize(*m_panel);
    QRect frame(m_panel->position(), size.toSize());
    if (m_anchor) {
        const HubPlacement::Screen *screen = HubPlacement::screenOfAnchor(*m_anchor, screens);
        size = HubPlacement::boundedToScreen(size, screen ? screen->visibleFrame : QRectF());
        const bool upwards = HubPlacement::opensUpwards(*m_anchor, screens);
        const QRectF target =
            HubPlacement::fitOnScreen(HubPlacement::menuBarPanelUnderStatusItem(*m_anchor, size, upwards), screens);
        frame = QRect(target.topLeft().toPoint(), size.toSize());
    } else {
        size = HubPlacement::boundedToScreen(size, HubPlacement::visibleFrameAround(QRectF(frame), screens));
        frame.setSize(size.toSize());
    }
    if (frame != m_panel->geometry())
        m_panel->setGeometry(frame);
}

} // namespace tarnbolt
