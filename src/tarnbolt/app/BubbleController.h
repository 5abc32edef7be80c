#pragma once

#include "tarnbolt/app/TarnboltModel.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace tarnbolt {

namespace platform {
class StatusItem;
}

// The window hub: owns the model and every floating surface (the bubble, the
// prompt panel, the command window, the menu-bar panel, the welcome window)
// and routes every entry point to them. One exists for the life of the
// process. Its operations are virtual so that tests can watch them.
class BubbleController : public QObject {
    Q_OBJECT
public:
    static inline const QString kBubbleVisibleKey = QStringLiteral("tarnbolt.bubbleVisible");
    static inline const QString kOnboardingCompleteKey = QStringLiteral("tarnbolt.onboardingComplete.v1");

    explicit BubbleController(QObject *parent = nullptr);
    ~BubbleController() override;

    TarnboltModel &model() { return *m_model; }

    // Shows the bubble unless the user hid it.
    virtual void showBubbleIfWanted();
    // Stores the choice and shows or hides the bubble.
    virtual void setBubbleVisible(bool visible);
    virtual bool isBubbleVisible() const { return m_bubbleShown; }
    // Opens the welcome window.
    virtual void showOnboarding();

    // The prompt panel; with `capture` the frontmost application is read first.
    virtual void openPrompt(bool capture);
    // Closes the menu-bar panel, opens the prompt panel and submits `text`,
    // unless a request runs (then the text is dropped).
    virtual void runFromMenuBar(const QString &text);

    virtual void showMenuBarPanel();
    virtual void closeMenuBarPanel();
    virtual bool isMenuBarPanelVisible() const { return m_menuBarPanelShown; }
    // The status item anchors the menu-bar panel; held weakly.
    virtual void setStatusButton(platform::StatusItem *item);

    // Voice input's bridge into the model.
    virtual void setUpVoice();
    virtual void toggleVoice();

private:
    std::unique_ptr<TarnboltModel> m_model;
    QPointer<platform::StatusItem> m_statusButton;
    bool m_bubbleShown = false;
    bool m_menuBarPanelShown = false;
};

} // namespace tarnbolt
