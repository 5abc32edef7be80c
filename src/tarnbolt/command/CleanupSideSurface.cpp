/*
 * Ties the clean-up panel's QML view to a presenter over the host's model, which outlives each
 * panel made.
 */
#include "tarnbolt/command/CleanupSideSurface.h"

#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/PromptPanelSurface.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/results/views/CleanupPresenter.h"

namespace tarnbolt {

CleanupSideSurface::CleanupSideSurface(SurfaceHost &host, PromptPanelSurface &prompt)
    : SidePanelSurface(host, prompt)
    , m_presenter(std::make_unique<CleanupPresenter>(host.model()))
{
}

CleanupSideSurface::~CleanupSideSurface()
{
    // Must happen here: members are destroyed before the base class, and the panel's view and
    // cancel handler still point to the presenter.
    dropPanel();
}

void CleanupSideSurface::make()
{
    // A repeated call keeps the existing panel.
    if (m_panel)
        return;
    makeSidePanel(QStringLiteral("qrc:/tarnbolt/results/CleanupSideView.qml"),
                  {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(m_presenter.get())}});
    // Esc closes the panel the way its close button does.
    m_panel->setOnCancel([this] { m_presenter->close(); });
}

bool CleanupSideSurface::wanted() const
{
    const TarnboltModel &model = host().model();
    return prompt().isVisible() && model.showResults() && model.isCleanupMode();
}

} // namespace tarnbolt
