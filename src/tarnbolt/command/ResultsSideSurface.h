#pragma once

#include "tarnbolt/command/SidePanelSurface.h"

#include <memory>

namespace tarnbolt {

class ResultsPresenter;
class FormFillPresenter;

// The results side panel: the request running or just finished. It shows
// beside the prompt panel while the results are shown and cleanup mode is off.
class ResultsSideSurface final : public SidePanelSurface {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("results");

    ResultsSideSurface(SurfaceHost &host, PromptPanelSurface &prompt);
    ~ResultsSideSurface() override;

    QString name() const override { return kName; }
    QString title() const override { return QStringLiteral("Tarnbolt result"); }
    void make() override;
    bool wanted() const override;

    ResultsPresenter &presenter() { return *m_presenter; }

protected:
    void aboutToShow() override;

private:
    std::unique_ptr<ResultsPresenter> m_presenter;
    std::unique_ptr<FormFillPresenter> m_formPresenter;
};

} // namespace tarnbolt
