#include "tarnbolt/command/SidePanelSurface.h"

#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/PromptPanelSurface.h"
#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "platform/panels/PanelWindowing.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>

#include <algorithm>

namespace tarnbolt {

using namespace SurfaceFrames;

SidePanelSurface::SidePanelSurface(SurfaceHost &host, PromptPanelSurface &prompt)
    : Surface(host)
    , m_prompt(prompt)
{
    TarnboltModel &model = host.model();
    // Queued: the prompt panel re-fits itself on the same changes first.
    connect(&model, &TarnboltModel::showResultsChanged, this, &SidePanelSurface::sync, Qt::QueuedConnection);
    connect(&model, &TarnboltModel::isCleanupModeChanged, this, &SidePanelSurface::sync, Qt::QueuedConnection);
    // The prompt panel is made at its first opening, which takes the keyboard.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &SidePanelSurface::sync, Qt::QueuedConnection);
}

SidePanelSurface::~SidePanelSurface()
{
    dropPanel();
}

DismissalPolicy SidePanelSurface::dismissalPolicy() const
{
    DismissalPolicy policy;
    policy.closesWithBubble = true;
    return policy;
}

void SidePanelSurface::makeSidePanel(const QString &url, QVariantMap properties)
{
    PromptPresenter &prompt = m_prompt.presenter();
    properties.insert(QStringLiteral("dark"), prompt.darkScheme());
    m_panel = makePanel(url, properties);
    connect(&prompt, &PromptPresenter::changed, this, [this] {
        if (m_panel && m_panel->rootObject())
            m_panel->rootObject()->setProperty("dark", m_prompt.presenter().darkScheme());
    });
    watchPromptPanel();
    m_panel->setOnStrayText([this](const QKeyEvent &typed) { giveKeyboardToPrompt(&typed); });
    // A change of content keeps the panel inside the screen.
    if (QQuickItem *view = m_panel->rootObject()) {
        connect(view, &QQuickItem::implicitHeightChanged, this, [this] {
            if (isVisible())
                place();
        });
    }
}

void SidePanelSurface::watchPromptPanel()
{
    KeyablePanel *prompt = m_prompt.panel();
    if (m_watchingPrompt || !prompt)
        return;
    m_watchingPrompt = true;
    const auto follow = [this] {
        if (isVisible())
            place();
    };
    connect(prompt, &QWindow::xChanged, this, follow);
    connect(prompt, &QWindow::yChanged, this, follow);
    connect(prompt, &QWindow::heightChanged, this, follow);
    connect(prompt, &QWindow::visibleChanged, this, &SidePanelSurface::sync, Qt::QueuedConnection);
    // The side view overlaps the prompt panel's see-through margin: it stays
    // above the panel, which the window manager raises when it takes the
    // keyboard, so that none of its corners is cut.
    connect(prompt, &QWindow::activeChanged, this, [this] {
        if (isVisible())
            m_panel->raise();
    });
}

void SidePanelSurface::show()
{
    make();
    place();
    if (isVisible())
        return;
    aboutToShow();
    m_panel->returnKeyboardTo(m_prompt.panel());
    m_panel->show();
    m_panel->raise();
    // The prompt's field keeps the keyboard.
    if (KeyablePanel *prompt = m_prompt.panel())
        prompt->requestActivate();
}

void SidePanelSurface::giveKeyboardToPrompt(const QKeyEvent *typed)
{
    m_prompt.giveFieldTheKeyboard(typed);
}

void SidePanelSurface::bubbleDragEnded()
{
    // Beside the prompt panel, which was fitted in just before.
    if (isVisible())
        place();
}

void SidePanelSurface::sync()
{
    if (KeyablePanel *prompt = m_prompt.panel(); prompt && !m_watchingPrompt) {
        // The prompt panel was made after this surface: follow it from now on.
        if (m_panel)
            watchPromptPanel();
        else
            make();
    }
    if (wanted())
        show();
    else if (isVisible())
        hide();
}

QRectF SidePanelSurface::frameBeside(const QRectF &promptWindow, qreal panelMargin, qreal contentHeight,
                                     const QRectF &visibleFrame)
{
    // As high as its content wants (at least the least height), inside the
    // visible frame.
    const QSizeF size(kWidth, std::max(kMinimumHeight, contentHeight));
    const QRectF drawnHeight = promptWindow.adjusted(0, panelMargin, 0, -panelMargin);
    return HubPlacement::besideHost(drawnHeight, size, visibleFrame, HubPlacement::Side::left);
}

void SidePanelSurface::place()
{
    KeyablePanel *prompt = m_prompt.panel();
    if (!prompt)
        return;
    // The glow layout draws its panel inside an 18 pt see-through margin.
    const qreal margin = m_prompt.presenter().glowLayout() ? kGlowMargin : 0;
    const QRectF visible = HubPlacement::visibleFrameAround(frameOf(*prompt));
    setFrame(*m_panel, frameBeside(frameOf(*prompt), margin, fittingSize(*m_panel).height(), visible));
}

} // namespace tarnbolt
