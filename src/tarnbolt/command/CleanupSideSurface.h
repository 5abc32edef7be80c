#pragma once

#include "tarnbolt/command/SidePanelSurface.h"

#include <memory>

namespace tarnbolt {

class CleanupPresenter;

// The clean-up side panel: the clutter categories of the scan. It takes the
// results panel's place beside the prompt panel while the results are shown
// in cleanup mode.
class CleanupSideSurface final : public SidePanelSurface {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("cleanup");

    CleanupSideSurface(SurfaceHost &host, PromptPanelSurface &prompt);
    ~CleanupSideSurface() override;

    QString name() const override { return kName; }
    QString title() const override { return QStringLiteral("Tarnbolt clean-up"); }
    void make() override;
    bool wanted() const override;

    CleanupPresenter &presenter() { return *m_presenter; }

private:
    std::unique_ptr<CleanupPresenter> m_presenter;
};

} // namespace tarnbolt
