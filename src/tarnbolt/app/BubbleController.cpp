#include "tarnbolt/app/BubbleController.h"

#include "tarnbolt/routines/Routines.h"

#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"

namespace tarnbolt {

// The panels themselves come with the window hub's views; until then the hub
// keeps their visibility and the requests that reach it go to the model.

BubbleController::BubbleController(QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<TarnboltModel>())
{
    RoutineScheduler::shared().start(m_model.get());
}

BubbleController::~BubbleController() = default;

void BubbleController::showBubbleIfWanted()
{
    m_bubbleShown = platform::SettingsStore::shared().boolValue(kBubbleVisibleKey).value_or(true);
}

void BubbleController::setBubbleVisible(bool visible)
{
    platform::SettingsStore::shared().setValue(kBubbleVisibleKey, visible);
    m_bubbleShown = visible;
}

void BubbleController::showOnboarding()
{
}

void BubbleController::openPrompt(bool)
{
}

void BubbleController::runFromMenuBar(const QString &text)
{
    closeMenuBarPanel();
    openPrompt(false);
    if (m_model->isWorking())
        return;
    m_model->setPrompt(text);
    m_model->submitComposer();
}

void BubbleController::showMenuBarPanel()
{
    m_menuBarPanelShown = true;
}

void BubbleController::closeMenuBarPanel()
{
    m_menuBarPanelShown = false;
}

void BubbleController::setStatusButton(platform::StatusItem *item)
{
    m_statusButton = item;
}

void BubbleController::setUpVoice()
{
}

void BubbleController::toggleVoice()
{
}

} // namespace tarnbolt
