// tarnbolt-backend-standin: the stand-in backend for local runs of the program.
//
//   tarnbolt-backend-standin [--port N] [--scenario FILE]
//
// Serves on 127.0.0.1 until killed, from FILE or the built-in default scenario.

#include "tools/backend-standin/StandinServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace tarnbolt::standin;

// Exits with 2 for a bad port or scenario file and with 1 when the port cannot be opened;
// otherwise the event loop's result is the exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnbolt-backend-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in of the Tarnbolt backend service."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (default: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"),
                                            QStringLiteral("Scenario file (default: the built-in default scenario)."),
                                            QStringLiteral("FILE"));
    const QCommandLineOption telegramOption(
        QStringLiteral("telegram"), QStringLiteral("Turn on the Telegram relay and its fake bot (see FakeTelegram.h)."));
    parser.addOption(telegramOption);
    parser.addOption(portOption);
    parser.addOption(scenarioOption);
    // Ends the program itself for --help or an unknown option, so the code below sees only options
    // that parsed.
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range check matters because of the later cast to quint16: 70000 parses as a number but
    // would wrap to 4464.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "tarnbolt-backend-standin: --port wants a number from 0 to 65535\n");
        return 2;
    }

    Scenario scenario = Scenario::defaultScenario();
    if (parser.isSet(scenarioOption)) {
        QString error;
        std::optional<Scenario> loaded = Scenario::load(parser.value(scenarioOption), error);
        if (!loaded) {
            std::fprintf(stderr, "tarnbolt-backend-standin: %s\n", qPrintable(error));
            return 2;
        }
        scenario = std::move(*loaded);
    }

    // Applied after the file is loaded, so the switch also holds for a scenario read from a file.
    // It can only turn the relay on; leaving it out keeps the scenario's own setting.
    if (parser.isSet(telegramOption))
        scenario.telegram = true;
    StandinServer server(std::move(scenario));
    server.setLogRequests(true);
    // Opens the port on this thread, so requests are answered only once app.exec() runs the event
    // loop.
    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "tarnbolt-backend-standin: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("tarnbolt-backend-standin: listening on %s\n", qPrintable(server.baseUrl()));
    // Output to a pipe or file is buffered, so without the flush a script waiting to read the
    // chosen address could see nothing while the server runs.
    std::fflush(stdout);
    return app.exec();
}
