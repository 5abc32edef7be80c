// Tarnbolt: a desktop assistant that lives in the tray.

#include "tarnbolt/app/Renderer.h"
#include "tarnbolt/app/StartupServices.h"
#include "tarnbolt/app/TarnboltApp.h"

#include "platform/display/DisplayCheck.h"
#include "platform/instance/SingleInstance.h"
#include "platform/lifecycle/QuitOnSignals.h"
#include "util/datafiles/DataFile.h"
#include "util/log/Log.h"
#include "util/paths/AppPaths.h"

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
    QApplication::setDesktopFileName(QStringLiteral("tarnbolt"));
    // SIGTERM and SIGINT quit like the menu's Quit, pending saves included.
    tarnbolt::platform::QuitOnSignals quitOnSignals;

    tarnbolt::platform::LocalSocketSingleInstance instance(
        tarnbolt::platform::LocalSocketSingleInstance::defaultName(), ::getuid(), std::chrono::seconds(8),
        tarnbolt::platform::LocalSocketSingleInstance::defaultDataLock());
    if (!instance.claim())
        return 0; // the running instance reopens instead
    // This is the data folder's one instance: what a kill during a save left
    // there goes before any store reads it.
    tarnbolt::platform::DataFile::tidyFolder(tarnbolt::platform::AppPaths::dataDir());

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
