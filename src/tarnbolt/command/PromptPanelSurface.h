#pragma once

#include "tarnbolt/command/Surface.h"

#include <QObject>

#include <functional>
#include <memory>

class QKeyEvent;
class QQuickItem;
class QVariantAnimation;

namespace tarnbolt {

class ClipboardSectionModel;
class PromptPresenter;
class QuickActionsSectionPresenter;
class RoutinesDrawerPresenter;
class ShortcutDrawerPresenter;

// The prompt panel: the composer beside the bubble (or under the tray icon
// while the bubble is hidden), its results and drawers. Its presenters are
// made with the surface and shared by every opening of the panel. The panel
// follows its view's size, keeping its top-right corner, and travels with a
// dragged bubble (fitted into the screen's free area when the drag ends).
class PromptPanelSurface final : public QObject, public Surface {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("prompt");

    explicit PromptPanelSurface(SurfaceHost &host);
    ~PromptPanelSurface() override;

    QString name() const override { return kName; }
    QString title() const override { return QStringLiteral("Tarnbolt prompt"); }
    DismissalPolicy dismissalPolicy() const override;
    void make() override;
    void show() override;
    void bubbleMoved(QPoint offset) override;
    void bubbleDragEnded() override;

    PromptPresenter &presenter() { return *m_presenter; }
    RoutinesDrawerPresenter &routines() { return *m_routines; }

    // Re-fits the panel to its view now and again once the view settled.
    void scheduleResize();

    // Esc in the panel closes the innermost open part first: the routine
    // editor, the routines drawer, the shortcut drawer, then a side view
    // (`closeSideView`, which answers whether it closed one); the panel
    // hides only when none is open.
    void setCloseSideView(std::function<bool()> closeSideView) { m_closeSideView = std::move(closeSideView); }
    void escape();

    // The request field takes the keyboard (from a side view), with `typed`
    // when a key typed there belongs in the field. A field that is off while
    // the request runs takes it as soon as it is on again.
    void giveFieldTheKeyboard(const QKeyEvent *typed = nullptr);

protected:
    void place() override;

private Q_SLOTS:
    // The paperclip: the profile document's open panel.
    void attachProfileDocument();

private:
    // The frame under the tray icon while the bubble is hidden.
    std::optional<QRectF> statusAnchoredFrame(const QSizeF &size) const;
    void reposition(bool animated);
    // The request field of the layout shown; null when none shows.
    QQuickItem *shownField() const;
    // `frame` moved onto the screen's free area and clear of the bubble.
    QRectF fitted(const QRectF &frame) const;
    void repositionAfter(int ms);

    // The hosted view refers to these: the panel goes first.
    std::unique_ptr<PromptPresenter> m_presenter;
    std::unique_ptr<QuickActionsSectionPresenter> m_classicSection;
    std::unique_ptr<QuickActionsSectionPresenter> m_glowSection;
    std::unique_ptr<ShortcutDrawerPresenter> m_drawer;
    std::unique_ptr<ClipboardSectionModel> m_clipboard;
    std::unique_ptr<RoutinesDrawerPresenter> m_routines;
    std::unique_ptr<QVariantAnimation> m_animation;
    std::function<bool()> m_closeSideView;
    QMetaObject::Connection m_fieldWaits;
    bool m_typingOn = false;
    bool m_placed = false;
};

} // namespace tarnbolt
