#pragma once

#include "tarnbolt/command/Surface.h"

#include <QObject>

#include <memory>

class QVariantAnimation;

namespace tarnbolt {

class PromptPresenter;
class QuickActionsSectionPresenter;
class RoutinesDrawerPresenter;
class ShortcutDrawerPresenter;

// The prompt panel: the composer beside the bubble (or under the tray icon
// while the bubble is hidden), its results and drawers. Its presenters are
// made with the surface and shared by every opening of the panel. The panel
// follows its view's size, keeping its top-right corner, and travels with a
// dragged bubble.
class PromptPanelSurface final : public QObject, public Surface {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("prompt");

    explicit PromptPanelSurface(SurfaceHost &host);
    ~PromptPanelSurface() override;

    QString name() const override { return kName; }
    DismissalPolicy dismissalPolicy() const override;
    void make() override;
    void show() override;
    void bubbleMoved(QPoint offset) override;

    PromptPresenter &presenter() { return *m_presenter; }
    RoutinesDrawerPresenter &routines() { return *m_routines; }

    // Re-fits the panel to its view now and again once the view settled.
    void scheduleResize();

protected:
    void place() override;

private Q_SLOTS:
    // The paperclip: the profile document's open panel.
    void attachProfileDocument();

private:
    // The frame under the tray icon while the bubble is hidden.
    std::optional<QRectF> statusAnchoredFrame(const QSizeF &size) const;
    void reposition(bool animated);
    void repositionAfter(int ms);

    // The hosted view refers to these: the panel goes first.
    std::unique_ptr<PromptPresenter> m_presenter;
    std::unique_ptr<QuickActionsSectionPresenter> m_classicSection;
    std::unique_ptr<QuickActionsSectionPresenter> m_glowSection;
    std::unique_ptr<ShortcutDrawerPresenter> m_drawer;
    std::unique_ptr<RoutinesDrawerPresenter> m_routines;
    std::unique_ptr<QVariantAnimation> m_animation;
    bool m_placed = false;
};

} // namespace tarnbolt
