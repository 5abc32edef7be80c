#include "tarnbolt/model/TarnboltModel.h"

#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"
#include "util/coro/KeptTask.h"

#include <QLocale>

namespace tarnbolt {

QString ActiveDay::utcDay(const QDateTime &moment)
{
    return QLocale::c().toString(moment.toUTC(), u"yyyy-MM-dd");
}

void TarnboltModel::noteUserInteraction()
{
    const QString today = ActiveDay::utcDay(platform::Clock::shared().now());
    if (reportingActiveDay)
        return;
    if (m_settings.stringValue(ActiveDay::kSettingsKey) == today)
        return;
    reportingActiveDay = true;

    // The ping runs on by itself; its day is the one of the interaction, not
    // the one it finishes on. A failure is dropped: the next interaction
    // tries again.
    [](QPointer<TarnboltModel> model, QString day) -> QCoro::Task<> {
        bool accepted = false;
        try {
            const auto ping = [](QString token) { return BackendAPI::reportActive(std::move(token)); };
            QCoro::Task<> pinging = model->withWalletToken(ping);
            co_await kept(pinging);
            accepted = true;
        } catch (...) {
        }
        if (!model)
            co_return;
        if (accepted)
            model->m_settings.setValue(ActiveDay::kSettingsKey, day);
        model->reportingActiveDay = false;
    }(QPointer<TarnboltModel>(this), today);
}

} // namespace tarnbolt
