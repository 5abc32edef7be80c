#include "platform/crash/CrashDiagnostics.h"

#include "util/Shared.h"
#include "platform/crash/SignalCrashDiagnostics.h"

#include <QCoreApplication>
#include <QVariant>

#include <thread>

namespace tarnbolt::platform {

CrashDiagnosticManager &CrashDiagnosticManager::shared()
{
    return Shared<CrashDiagnosticManager>::get();
}

std::unique_ptr<CrashDiagnosticManager> CrashDiagnosticManager::makeDefault()
{
    return std::make_unique<SignalCrashDiagnosticManager>();
}

void FakeCrashDiagnosticManager::deliver(const QList<DiagnosticPayload> &payloads)
{
    const QList<CrashDiagnosticSubscriber *> subscribers = m_subscribers;
    std::thread worker([&] {
        for (CrashDiagnosticSubscriber *subscriber : subscribers)
            subscriber->didReceive(payloads);
    });
    worker.join();
}

namespace ProgramVersion {

std::optional<QString> shortVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

std::optional<QString> buildVersion()
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return std::nullopt;
    const QVariant value = application->property(kBuildVersionProperty);
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace ProgramVersion

} // namespace tarnbolt::platform
