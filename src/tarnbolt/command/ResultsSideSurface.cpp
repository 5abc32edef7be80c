#include "tarnbolt/command/ResultsSideSurface.h"

#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/PromptPanelSurface.h"
#include "tarnbolt/forms/views/FormFillPresenter.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/results/views/ResultRows.h"
#include "tarnbolt/results/views/ResultsPresenter.h"
#include "tarnbolt/routines/RoutineStore.h"

namespace tarnbolt {

ResultsSideSurface::ResultsSideSurface(SurfaceHost &host, PromptPanelSurface &prompt)
    : SidePanelSurface(host, prompt)
    , m_presenter(std::make_unique<ResultsPresenter>(host.model()))
    , m_formPresenter(std::make_unique<FormFillPresenter>(host.model()))
{
    // "Repeat…" is not offered for a request a stored routine already runs.
    m_presenter->hasRoutine = [](const QString &request) { return RoutineStore::shared().hasRoutine(request); };
    // A confirmation answered here (Space on Allow, or a click) hands the
    // keyboard back to the request field.
    connect(&host.model(), &TarnboltModel::pendingConfirmationChanged, this, [this] {
        if (!this->host().model().pendingConfirmation() && m_panel && m_panel->isActive())
            giveKeyboardToPrompt();
    });
}

ResultsSideSurface::~ResultsSideSurface()
{
    dropPanel();
}

void ResultsSideSurface::make()
{
    if (m_panel)
        return;
    FileActions::registerTypes(host().engine());
    makeSidePanel(QStringLiteral("qrc:/tarnbolt/results/ResultsSideView.qml"),
                  {
                      {QStringLiteral("presenter"), QVariant::fromValue<QObject *>(m_presenter.get())},
                      {QStringLiteral("embedded"), false},
                      {QStringLiteral("formView"), QUrl(QStringLiteral("qrc:/tarnbolt/forms/views/FormFillResultView.qml"))},
                      {QStringLiteral("formPresenter"), QVariant::fromValue<QObject *>(m_formPresenter.get())},
                  });
    // Esc closes the results the way the close button does.
    m_panel->setOnCancel([this] { m_presenter->closeResults(); });
}

bool ResultsSideSurface::wanted() const
{
    const TarnboltModel &model = host().model();
    return prompt().isVisible() && model.showResults() && !model.isCleanupMode();
}

void ResultsSideSurface::aboutToShow()
{
    m_presenter->resetViewState();
}

} // namespace tarnbolt
