/*
 * Gives the popover's QML card its own pair of presenters over the shared model, and resets the
 * results view state when the card appears.
 */
#include "tarnbolt/command/ResultsTaskCard.h"

#include "tarnbolt/forms/views/FormFillPresenter.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/results/views/ResultsPresenter.h"
#include "tarnbolt/routines/RoutineStore.h"

namespace tarnbolt {

QUrl ResultsTaskCard::viewUrl()
{
    return QUrl(QStringLiteral("qrc:/tarnbolt/command/ResultsTaskCard.qml"));
}

ResultsTaskCard::ResultsTaskCard(TarnboltModel &model, QObject *parent)
    : QObject(parent)
    , m_presenter(std::make_unique<ResultsPresenter>(model))
    , m_formPresenter(std::make_unique<FormFillPresenter>(model))
{
    // "Repeat…" is not offered for a request a stored routine already runs.
    m_presenter->hasRoutine = [](const QString &request) { return RoutineStore::shared().hasRoutine(request); };
}

// Defined here because unique_ptr needs the complete presenter types to delete them, and the
// header only forward-declares them.
ResultsTaskCard::~ResultsTaskCard() = default;

// The card keeps ownership; the pointer is valid only while the card lives.
QObject *ResultsTaskCard::presenter() const
{
    return m_presenter.get();
}

QObject *ResultsTaskCard::formPresenter() const
{
    return m_formPresenter.get();
}

QUrl ResultsTaskCard::formView() const
{
    return QUrl(QStringLiteral("qrc:/tarnbolt/forms/views/FormFillResultView.qml"));
}

void ResultsTaskCard::appeared()
{
    m_presenter->resetViewState();
}

} // namespace tarnbolt
