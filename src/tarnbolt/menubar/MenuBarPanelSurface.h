#pragma once

#include "tarnbolt/command/Surface.h"
#include "tarnbolt/menubar/MenuBarPresenter.h"

#include <QObject>
#include <QUrl>

#include <memory>

namespace tarnbolt {

class BackgroundJobsSectionState;

// The panel that opens at the tray icon: the menu-bar popover, anchored
// under (or above) the icon and kept there when it resizes. It closes when
// the user presses elsewhere or turns to another application, unless a
// request runs. Its view reads the presenter, the model, the background
// jobs' section and `results` (what the running request's card shows until
// its own view is provided).
class MenuBarPanelSurface final : public QObject, public Surface {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("menuBar");
    static inline const QString kView = QStringLiteral("qrc:/tarnbolt/menubar/MenuBarView.qml");

    MenuBarPanelSurface(SurfaceHost &host, MenuBarPresenter::Callbacks callbacks, QObject &results);
    ~MenuBarPanelSurface() override;

    QString name() const override { return kName; }
    QString title() const override { return QStringLiteral("Tarnbolt menu"); }
    DismissalPolicy dismissalPolicy() const override;
    void make() override;
    void hide() override;

    MenuBarPresenter &presenter() { return *m_presenter; }
    // The running background jobs the panel's page of active items shows.
    BackgroundJobsSectionState &jobsSection() { return *m_jobs; }
    // The bubble was shown or hidden.
    void refresh();

protected:
    void place() override;

private:
    void anchor();
    // Follows the view's content (pages change height).
    void fit();

    QObject &m_results;
    // The hosted view refers to these: the panel goes first.
    std::unique_ptr<BackgroundJobsSectionState> m_jobs;
    std::unique_ptr<MenuBarPresenter> m_presenter;
    // The anchor of the last opening.
    std::optional<QRectF> m_anchor;
};

} // namespace tarnbolt
