#pragma once

#include "tarnbolt/command/Surface.h"

#include <QObject>

#include <memory>

namespace tarnbolt {

class PromptPanelSurface;
class ResultsPresenter;
class FormFillPresenter;

// The results side panel: the request running or just finished, drawn as a
// 340 pt panel flush against the left edge of the prompt panel. It shows
// while the prompt panel is open, the results are shown and cleanup mode is
// off, follows the prompt panel when it moves or changes height, and never
// takes the keyboard from the prompt's field.
class ResultsSideSurface final : public QObject, public Surface {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("results");
    static constexpr double kWidth = 340;
    static constexpr double kMinimumHeight = 460;

    ResultsSideSurface(SurfaceHost &host, PromptPanelSurface &prompt);
    ~ResultsSideSurface() override;

    QString name() const override { return kName; }
    DismissalPolicy dismissalPolicy() const override;
    void make() override;
    void show() override;

    ResultsPresenter &presenter() { return *m_presenter; }

    // Whether the panel belongs on screen now.
    bool wanted() const;
    // Shows or hides the panel as `wanted` says, and places it.
    void sync();

    // The frame beside a prompt panel at `promptFrame`.
    static QRectF frameBeside(const QRectF &promptFrame);

protected:
    void place() override;

private:
    void watchPromptPanel();

    PromptPanelSurface &m_prompt;
    std::unique_ptr<ResultsPresenter> m_presenter;
    std::unique_ptr<FormFillPresenter> m_formPresenter;
    bool m_watchingPrompt = false;
};

} // namespace tarnbolt
