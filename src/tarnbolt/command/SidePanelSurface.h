#pragma once

#include "tarnbolt/command/Surface.h"

#include <QObject>

class QKeyEvent;

namespace tarnbolt {

class PromptPanelSurface;

// A 340 pt panel standing beside the prompt panel's window, on its left (the
// prompt panel's side-panel slot). It shows while the prompt panel is open
// and `wanted` holds, follows the prompt panel when it moves or changes
// height, and never takes the keyboard from the prompt's field: Tab walks
// into it from the prompt panel, and what is typed here that no control
// takes goes to the field (a click on the panel loses no text).
class SidePanelSurface : public QObject, public Surface {
    Q_OBJECT
public:
    static constexpr double kWidth = 340;
    static constexpr double kMinimumHeight = 460;
    // The see-through margin round the glow layout's prompt panel.
    static constexpr double kGlowMargin = 18;

    SidePanelSurface(SurfaceHost &host, PromptPanelSurface &prompt);
    ~SidePanelSurface() override;

    DismissalPolicy dismissalPolicy() const override;
    void show() override;
    void bubbleDragEnded() override;

    // Whether the panel belongs on screen now.
    virtual bool wanted() const = 0;
    // Shows or hides the panel as `wanted` says, and places it.
    void sync();

    // The frame beside the prompt panel's window `promptWindow`, whose panel
    // is drawn `panelMargin` inside it (the glow layout's see-through margin;
    // none in the classic one), for a view wanting `contentHeight`: on the
    // window's left (its right when the left has no room), its top edge
    // level with the drawn panel's, inside `visibleFrame`. It never lies
    // over the window while the screen has room beside it: where the two
    // windows overlapped, the one above cut the other's corners square.
    static QRectF frameBeside(const QRectF &promptWindow, qreal panelMargin, qreal contentHeight,
                              const QRectF &visibleFrame);

protected:
    void place() override;
    // Makes the panel for the view at `url`, which takes `properties` and the
    // prompt panel's colour scheme as `dark`.
    void makeSidePanel(const QString &url, QVariantMap properties);
    // The panel is coming on screen.
    virtual void aboutToShow() {}
    // The prompt panel's request field takes the keyboard back from this
    // panel, with `typed` when a key typed here belongs in the field.
    void giveKeyboardToPrompt(const QKeyEvent *typed = nullptr);
    PromptPanelSurface &prompt() const { return m_prompt; }

private:
    void watchPromptPanel();

    PromptPanelSurface &m_prompt;
    bool m_watchingPrompt = false;
};

} // namespace tarnbolt
