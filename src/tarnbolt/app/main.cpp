// Tarnbolt: a desktop assistant that lives in the tray.

#include "tarnbolt/app/Renderer.h"
#include "tarnbolt/app/StartupServices.h"
#include "tarnbolt/app/TarnboltApp.h"
#include "tarnbolt/backend/BackendAPI.h"

#include "platform/display/DisplayCheck.h"
#include "platform/instance/SingleInstance.h"
#include "platform/lifecycle/QuitOnSignals.h"
#include "util/log/Log.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (const std::optional<QString> problem = tarnbolt::platform::displayProblem()) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 1;
    }

    tarnbolt::chooseRenderer();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnbolt"));
    QApplication::setApplicationVersion(QStringLiteral(TARNBOLT_VERSION));
    // A backend with a certificate of its own is trusted through SSL_CERT_FILE / SSL_CERT_DIR.
    tarnbolt::BackendAPI::trustCertificatesFromEnvironment();
    QApplication::setDesktopFileName(QStringLiteral("tarnbolt"));
    // SIGTERM and SIGINT quit like the menu's Quit, pending saves included.
    tarnbolt::platform::QuitOnSignals quitOnSignals;

    tarnbolt::platform::LocalSocketSingleInstance instance;
    if (!instance.claim())
        return 0; // the running instance reopens instead

    tarnbolt::DefaultStartupServices services;
    tarnbolt::AppDelegate delegate(services);
    QObject::connect(&instance, &tarnbolt::platform::SingleInstance::reopenRequested, &delegate,
                     [&delegate] {
                         tarnbolt::platform::logLine(QStringLiteral("reopened by another launch"));
                         delegate.applicationShouldHandleReopen();
                     });
    // The tray icon goes up first and the tray host embeds it while the
    // rest (the bubble, the panels' views) is made on the event loop's
    // first turn.
    delegate.showStatusIcon();
    QMetaObject::invokeMethod(&delegate, &tarnbolt::AppDelegate::applicationDidFinishLaunching, Qt::QueuedConnection);
    return app.exec();
}
