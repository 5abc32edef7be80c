// Tarnbolt: a desktop assistant that lives in the tray.

#include "tarnbolt/app/Renderer.h"
#include "tarnbolt/app/StartupServices.h"
#include "tarnbolt/app/TarnboltApp.h"

#include "platform/accessibility/Accessibility.h"
#include "platform/containment/ContainedLayer.h"
#include "platform/display/DisplayCheck.h"
#include "platform/instance/SingleInstance.h"
#include "platform/lifecycle/QuitOnSignals.h"
#include "util/BuildVersion.h"
#include "util/datafiles/DataFile.h"
#include "util/log/Log.h"
#include "util/log/LogFile.h"
#include "util/paths/AppPaths.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QThreadPool>

#include <cstdio>
#include <optional>

namespace {

// The command line: --help and --version, and nothing else of ours; Qt's
// own options (-platform, -display, -style, …) pass to the application.
// Read before any display is needed. Returns the exit status when the
// program ends here: 0 after --help or --version, 2 for a wrong option.
std::optional<int> readCommandLine(int argc, char *argv[])
{
    if (argc <= 1)
        return std::nullopt;
    int count = argc;
    QCoreApplication app(count, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnbolt"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tarnbolt::buildVersion()));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A desktop assistant in the tray that carries out tasks on your computer.\n"
                       "Starting it again while it runs opens the running one's tray popover."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    // Qt's application options, which QApplication reads itself.
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "style",
                             "stylesheet", "qwindowgeometry", "qwindowtitle", "qwindowicon", "session"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : {"reverse", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "tarnbolt: %s\nTry 'tarnbolt --help'.\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "tarnbolt: unexpected argument '%s'\nTry 'tarnbolt --help'.\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("Tarnbolt %s\n", tarnbolt::buildVersion());
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = readCommandLine(argc, argv))
        return *status;
    if (const std::optional<QString> problem = tarnbolt::platform::displayProblem()) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 1;
    }

    tarnbolt::chooseRenderer();
    tarnbolt::platform::joinAccessibilityBus();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnbolt"));
    QApplication::setApplicationVersion(QString::fromLatin1(tarnbolt::buildVersion()));
    QApplication::setDesktopFileName(QStringLiteral("tarnbolt"));
    // The installed logo of the icon theme (share/icons/hicolor), else the tray's drawing of it.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tarnbolt"), tarnbolt::AppDelegate::makeStatusBarLogo()));
    // SIGTERM and SIGINT quit like the menu's Quit, pending saves included.
    tarnbolt::platform::QuitOnSignals quitOnSignals;

    int status = 0;
    {
        tarnbolt::platform::LocalSocketSingleInstance instance(
            tarnbolt::platform::LocalSocketSingleInstance::defaultName(), ::getuid(), std::chrono::seconds(8),
            tarnbolt::platform::LocalSocketSingleInstance::defaultDataLock());
        if (!instance.claim())
            return 0; // the running instance reopens instead
        // Started from the desktop's menu or at login, standard error often
        // goes nowhere: the diagnostic lines go to the data folder's log too.
        const tarnbolt::platform::LogFile logFile(tarnbolt::platform::AppPaths::dataFile(QStringLiteral("tarnbolt.log")));
        tarnbolt::platform::logLine(QStringLiteral("starting, version %1").arg(QString::fromLatin1(tarnbolt::buildVersion())));
        // This is the data folder's one instance: what a kill during a save left
        // there goes before any store reads it.
        tarnbolt::platform::DataFile::tidyFolder(tarnbolt::platform::AppPaths::dataDir());
        // Files kept for an undo outlive the session that could undo them by a
        // week at most; the sweep runs beside the start (a quit may cut it
        // short: the next start goes on with it).
        QThreadPool::globalInstance()->start(
            [] { tarnbolt::platform::ContainedLayer::pruneUndoStore(std::chrono::hours(24 * 7)); });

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
        status = app.exec();
        // After a quit on a signal the deadline holds through the teardown
        // below and to the process's end.
        quitOnSignals.watchToTheEnd();
    }
    if (quitOnSignals.received()) {
        // The hub and its stores are gone and their saves written. The rest
        // (QApplication's destructor waits for every task of the global
        // thread pool, a file scan or a picture's classification among them)
        // is not waited for on a signal: the process ends now.
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}
