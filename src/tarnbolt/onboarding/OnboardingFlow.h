#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QQmlEngine;
class QQuickView;

namespace tarnbolt {

class TarnboltModel;

// The welcome tour's page flow: which of its six pages shows and in which
// direction the last move went. Pages change only through `go`, by exactly
// one page from the footer's buttons and keys; the view builds each page
// anew on every visit.
class OnboardingFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(bool forward READ forward NOTIFY forwardChanged)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
    Q_PROPERTY(QObject *model READ model CONSTANT)
public:
    static constexpr int kPageCount = 6;

    explicit OnboardingFlow(TarnboltModel *model, QObject *parent = nullptr);

    int page() const { return m_page; }
    bool forward() const { return m_forward; }
    int pageCount() const { return kPageCount; }
    QObject *model() const;

    // Moves to `target`. Nothing happens for an auto-repeated key press (a
    // held key moves one page only), a target outside the pages, or the
    // page already shown. The direction changes at once; the page one turn
    // of the event loop later, so that the page views leaving and entering
    // already see the new direction.
    Q_INVOKABLE void go(int target, bool autoRepeat = false);
    // The footer's primary button or Return: the next page, or on the last
    // page the end of the tour.
    Q_INVOKABLE void advance(bool autoRepeat = false);
    // The Back button or the left arrow.
    Q_INVOKABLE void back(bool autoRepeat = false);
    // "Start Using Tarnbolt": ends the tour, unless it is an auto-repeat.
    Q_INVOKABLE void finish(bool autoRepeat = false);

Q_SIGNALS:
    void pageChanged();
    void forwardChanged();
    void finished();

private:
    QPointer<TarnboltModel> m_model;
    int m_page = 0;
    bool m_forward = true;
};

// The welcome window: 880 × 600, titled "Welcome to Tarnbolt", dark, not
// resizable, showing the tour. Closing it by any means (the finish button,
// the window's close button, the window manager) sends `closed` once; the
// owner then forgets it.
class OnboardingWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 880;
    static constexpr int kHeight = 600;

    OnboardingWindow(QQmlEngine &engine, TarnboltModel &model, QObject *parent = nullptr);
    ~OnboardingWindow() override;

    OnboardingFlow &flow() { return *m_flow; }
    QQuickView &view() { return *m_view; }

    // Centres the window on the main screen and shows it with the keyboard.
    void show();
    // Brings the open window to the front; its page stays.
    void raise();
    // Closes the window as its close button does.
    void close();
    bool isClosed() const { return m_closed; }

    static QString viewUrl();

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void markClosed();

    std::unique_ptr<OnboardingFlow> m_flow;
    std::unique_ptr<QQuickView> m_view;
    bool m_closed = false;
};

namespace Onboarding {
// Makes the tour's C++ types known to QML (module Tarnbolt.Onboarding).
void registerTypes();
} // namespace Onboarding

} // namespace tarnbolt
