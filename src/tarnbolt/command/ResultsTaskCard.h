#pragma once

#include <QObject>
#include <QUrl>

#include <memory>

namespace tarnbolt {

class TarnboltModel;
class ResultsPresenter;
class FormFillPresenter;

// The menu-bar popover's card of the running or finished request: the
// results side view in its embedded form (the popover gives it its width,
// height and frame). It has view models of its own, so its Copy feedback and
// its step list's choice are the card's, not the side panel's. The hub
// provides it to the popover's task card place.
class ResultsTaskCard final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *presenter READ presenter CONSTANT)
    Q_PROPERTY(QObject *formPresenter READ formPresenter CONSTANT)
    Q_PROPERTY(QUrl formView READ formView CONSTANT)
public:
    static QUrl viewUrl();

    explicit ResultsTaskCard(TarnboltModel &model, QObject *parent = nullptr);
    ~ResultsTaskCard() override;

    QObject *presenter() const;
    ResultsPresenter &results() const { return *m_presenter; }
    QObject *formPresenter() const;
    QUrl formView() const;

    // The card came on screen: the step list's choice starts afresh.
    Q_INVOKABLE void appeared();

private:
    std::unique_ptr<ResultsPresenter> m_presenter;
    std::unique_ptr<FormFillPresenter> m_formPresenter;
};

} // namespace tarnbolt
