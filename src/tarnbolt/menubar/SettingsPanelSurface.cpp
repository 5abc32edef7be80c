/*
 * Creates the settings window once, on demand, and places it beside the prompt panel again
 * whenever its view asks for another height. `make` has to run before `place`, which uses the
 * panel without checking it and refreshes the dark look and the login item each time. A wish to
 * reveal the Server row waits in a flag until the window is both visible and active, so it can be
 * made before the window opens.
 */
#include "tarnbolt/menubar/SettingsPanelSurface.h"

#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/menubar/PopoverSections.h"
#include "tarnbolt/menubar/SettingsControls.h"
#include "tarnbolt/model/TarnboltModel.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

namespace tarnbolt {

using namespace SurfaceFrames;

SettingsPanelSurface::SettingsPanelSurface(SurfaceHost &host, Hooks hooks)
    : Surface(host)
    , m_hooks(std::move(hooks))
{
    SettingsControls::Actions actions;
    actions.showGestures = m_hooks.showGestures;
    actions.quit = m_hooks.quit;
    m_controls = std::make_unique<SettingsControls>(host.model(), std::move(actions));
}

SettingsPanelSurface::~SettingsPanelSurface()
{
    // Done while `m_controls` still exists: the view was given its bare pointer, and this class's
    // members are destroyed before the base class that holds the panel.
    dropPanel();
}

DismissalPolicy SettingsPanelSurface::dismissalPolicy() const
{
    DismissalPolicy policy;
    policy.closesWithBubble = true;
    return policy;
}

void SettingsPanelSurface::make()
{
    if (m_panel)
        return;
    m_panel = makePanel(kView, {
                                   {QStringLiteral("controls"), QVariant::fromValue<QObject *>(m_controls.get())},
                                   {QStringLiteral("sections"),
                                    QVariant::fromValue<QObject *>(&PopoverSections::shared())},
                                   {QStringLiteral("dark"), m_hooks.dark ? m_hooks.dark() : true},
                               });
    QPointer<SettingsPanelSurface> weak(this);
    // The panel keeps this callback, so it holds a guarded pointer instead of a bare `this`.
    m_panel->setOnCancel([weak] {
        if (!weak)
            return;
        weak->host().model().setShowSettings(false);
        weak->host().closeSurface(*weak);
    });
    if (QQuickItem *root = m_panel->rootObject())
        connect(root, &QQuickItem::implicitHeightChanged, this, &SettingsPanelSurface::fit);
    connect(m_panel.get(), &QWindow::activeChanged, this, &SettingsPanelSurface::revealServerWhenActive);
}

void SettingsPanelSurface::revealServer()
{
    // If the panel is not active when the timer fires, the flag stays set and the `activeChanged`
    // connection tries again.
    m_revealServer = true;
    // Once the window's own first focus is given: the row's field then keeps it.
    QTimer::singleShot(0, this, &SettingsPanelSurface::revealServerWhenActive);
}

void SettingsPanelSurface::revealServerWhenActive()
{
    if (!m_revealServer || !m_panel || !m_panel->isVisible() || !m_panel->isActive())
        return;
    // Cleared before the call, so one request reveals the row once and later activations leave the
    // focus alone.
    m_revealServer = false;
    if (QQuickItem *root = m_panel->rootObject())
        QMetaObject::invokeMethod(root, "revealServer");
}

void SettingsPanelSurface::fit()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    place();
}

QRectF SettingsPanelSurface::besidePrompt(const QRectF &prompt, const QSizeF &size, const QRectF &screen)
{
    return HubPlacement::besideHost(prompt, size, screen, HubPlacement::Side::right, kGap);
}

void SettingsPanelSurface::place()
{
    if (QQuickItem *root = m_panel->rootObject())
        root->setProperty("dark", m_hooks.dark ? m_hooks.dark() : true);
    // This and the dark property come before the size is measured, so a change they cause in the
    // view is counted.
    m_controls->appeared();
    // Beside the prompt panel, on its monitor (else on the main one), never
    // taller than the monitor's free area less its margins: the view scrolls.
    const std::optional<QRectF> prompt = m_hooks.promptFrame ? m_hooks.promptFrame() : std::nullopt;
    const QRectF screen = prompt ? HubPlacement::visibleFrameAround(*prompt) : mainVisibleFrame();
    const QSizeF size = HubPlacement::boundedToScreen(fittingSize(*m_panel), screen);
    // Without a prompt panel the anchor is an empty rectangle at the centre: for a 1000 by 800
    // area at (0, 0), the point (500, 400).
    const QRectF anchor = prompt.value_or(QRectF(screen.center(), QSizeF(0, 0)));
    setFrame(*m_panel, besidePrompt(anchor, size, screen));
}

} // namespace tarnbolt
