#pragma once

#include "tarnbolt/command/Surface.h"

#include <QObject>
#include <QUrl>

#include <memory>

namespace tarnbolt {

class BackgroundJobsSectionState;

// The panel that opens at the tray icon: anchored under (or above) the icon
// and kept there when it resizes. It closes when the user presses elsewhere
// or turns to another application, unless a request runs. Its view gets the
// hub's actions object (`hub`), the model and the background jobs' section.
class MenuBarPanelSurface final : public QObject, public Surface {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("menuBar");

    MenuBarPanelSurface(SurfaceHost &host, QUrl view, QObject &actions);
    ~MenuBarPanelSurface() override;

    QString name() const override { return kName; }
    DismissalPolicy dismissalPolicy() const override;
    void make() override;

    // The running background jobs the panel's page of active items shows.
    BackgroundJobsSectionState &jobsSection() { return *m_jobs; }
    // Asks the view to read what it shows again.
    void refresh();

protected:
    void place() override;

private:
    void anchor();
    // Follows the view's content (jobs arrive after the panel shows).
    void fit();

    QUrl m_view;
    QObject &m_actions;
    // The hosted view refers to it: the panel goes first.
    std::unique_ptr<BackgroundJobsSectionState> m_jobs;
    // The anchor of the last opening.
    std::optional<QRectF> m_anchor;
};

} // namespace tarnbolt
