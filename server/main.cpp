// tarnbolt-server: the agent service the Tarnbolt program talks to.
//
//   tarnbolt-server [--config FILE] [--listen ADDRESS] [--port N]
//   tarnbolt-server [--config FILE] devices list
//   tarnbolt-server [--config FILE] devices approve <hash>
//   tarnbolt-server [--config FILE] devices revoke <hash>
//   tarnbolt-server [--config FILE] check
//
// Without --config, the service and its commands read
// ~/.config/tarnbolt-server.json when it exists (the systemd unit's file),
// else the built-in defaults; the devices commands say which database they
// read or changed.
//
// Exit status: 0 done (or --help, --version), 1 it cannot start or the check
// finds the model cannot serve, 2 a wrong option, value or command.

#include "server/service/Config.h"
#include "server/service/HeapTuning.h"
#include "server/service/ModelCheck.h"
#include "server/service/Service.h"
#include "server/service/Shutdown.h"
#include "server/service/Storage.h"
#include "util/BuildVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

using namespace tarnbolt::server;

namespace {

// Hands back the exit status for a run that cannot go on, so that a caller can print and leave
// main in one return statement.
int fail(const QString &message)
{
    std::fprintf(stderr, "tarnbolt-server: %s\n", qPrintable(message));
    return 1;
}

// systemd starts services with a soft limit of 1,024 open files and leaves
// raising it to the program: the service takes up to 65,536 of the hard
// limit, half of which may be clients' connections (at most 4,096).
void raiseDescriptorLimit()
{
    rlimit limit{};
    // The descriptor limit is only a help: when it cannot be read, the service goes on with what
    // it was given.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // A hard limit of 4,096 gives 4,096, one of 1,048,576 gives 65,536. An unlimited hard limit is
    // the largest value of its type, so it gives 65,536 too.
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
    // A soft limit that is already higher stays; this function does not lower it.
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Status 2 keeps a mistyped command line apart from a service that cannot start, which a script or
// a systemd unit may treat differently.
int wrongUsage(const QString &message)
{
    std::fprintf(stderr, "tarnbolt-server: %s\nTry 'tarnbolt-server --help'.\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Runs ahead of everything else in main, before Qt's application object exists and before the
    // options are parsed.
    restartWithoutThreadCache(argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnbolt-server"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tarnbolt::buildVersion()));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The agent service the Tarnbolt program talks to.\n\n"
        "Commands:\n"
        "  (none)                  serve\n"
        "  devices list            list the devices, approved or waiting\n"
        "  devices approve <hash>  approve a waiting device (a unique beginning of its hash)\n"
        "  devices revoke <hash>   forget a device: its token stops working at once\n"
        "  check                   ask the configured model one small question with a tool,\n"
        "                          and say whether it can serve\n\n"
        "Without --config the config file is %1 when it exists.\n"
        "The environment overrides it: TARNBOLT_LLM_URL (the model server's URL, such as\n"
        "http://127.0.0.1:8080/v1), TARNBOLT_LLM_MODEL (the model's name), TARNBOLT_LLM_KEY\n"
        "(its key), TARNBOLT_TELEGRAM_TOKEN, TARNBOLT_TELEGRAM_API_URL and\n"
        "TARNBOLT_TELEGRAM_WEBHOOK_URL (the phone relay), TARNBOLT_SERVER_DATA_DIR (the folder\n"
        "of the SQLite database).")
                                         .arg(defaultConfigFile()));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("The config file (JSON)."),
                                          QStringLiteral("file"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("The address to listen on (default 127.0.0.1)."),
                                          QStringLiteral("address"));
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("The port to listen on, 0 to 65535 (default 8787; 0: a free one)."),
        QStringLiteral("n"));
    parser.addOptions({configOption, listenOption, portOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("devices list | devices approve <hash> | devices revoke <hash> | check"),
                                 QStringLiteral("[command]"));
    // parse() only reports an error, where process() would end the program itself with status 1.
    // The price is that help and version have to be handled by hand below.
    if (!parser.parse(app.arguments()))
        return wrongUsage(parser.errorText());
    // Help and version are answered before the option values are looked at, so "--port abc --help"
    // still prints the help and returns 0. An unknown option beside them has already failed the
    // parse.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("tarnbolt-server %s\n", tarnbolt::buildVersion());
        return 0;
    }

    // Stays empty unless the option is given, so that only an address really typed replaces the
    // configured one.
    std::optional<QHostAddress> listen;
    if (parser.isSet(listenOption)) {
        listen = parseListenAddress(parser.value(listenOption));
        if (!listen)
            return wrongUsage(QStringLiteral("--listen takes an address such as 127.0.0.1, ::1 or 0.0.0.0, not \"%1\".")
                                  .arg(parser.value(listenOption)));
    }
    std::optional<quint16> port;
    if (parser.isSet(portOption)) {
        bool ok = false;
        const uint value = parser.value(portOption).toUInt(&ok);
        // Text that is empty, negative or not a number fails in toUInt; 65536 converts well and is
        // refused by the second test. Zero passes and means a free port.
        if (!ok || value > 65535)
            return wrongUsage(QStringLiteral("--port takes a number from 0 to 65535, not \"%1\".").arg(parser.value(portOption)));
        port = quint16(value);
    }
    // The words must match a command exactly: "devices list now" has one word too many, matches
    // nothing and ends as wrong usage.
    const QStringList command = parser.positionalArguments();
    const bool serve = command.isEmpty();
    const bool list = command == QStringList{QStringLiteral("devices"), QStringLiteral("list")};
    const bool approve = command.size() == 3 && command[0] == u"devices" && command[1] == u"approve";
    const bool revoke = command.size() == 3 && command[0] == u"devices" && command[1] == u"revoke";
    const bool check = command == QStringList{QStringLiteral("check")};
    if (!serve && !list && !approve && !revoke && !check) {
        // The command has at least one word here, since an empty one counts as serving, so its
        // first word can be read.
        if (command[0] == u"devices")
            return wrongUsage(QStringLiteral("\"devices\" takes \"list\", \"approve <hash>\" or \"revoke <hash>\"."));
        return wrongUsage(QStringLiteral("unknown command \"%1\".").arg(command.join(u' ')));
    }

    QString error;
    QString configFile = parser.value(configOption);
    // The default file is used only when it exists. A file named with --config goes to
    // loadConfig() as it is, so a wrong name is not silently replaced by the default one.
    if (configFile.isEmpty() && QFileInfo::exists(defaultConfigFile()))
        configFile = defaultConfigFile();
    std::optional<Config> config = loadConfig(configFile, &error);
    if (!config)
        return fail(error);
    // Set after the load, so the command line wins over what loadConfig() came back with.
    if (listen)
        config->listen = *listen;
    if (port)
        config->port = *port;

    // Comes before the database is opened, so the check also works where the database cannot be
    // opened, and leaves it alone.
    if (check) {
        const ModelCheck result = checkModel(*config);
        std::printf("%s\n", qPrintable(result.message));
        return result.canServe ? 0 : 1;
    }

    // Shared by the devices commands and the service; nothing below this point runs without an
    // open database.
    std::unique_ptr<Storage> storage = openSqlStorage(config->storage, &error);
    if (!storage)
        return fail(QStringLiteral("cannot open the database %1: %2").arg(describeDatabase(config->storage), error));

    // The devices commands work on the database directly in this process and end here; they do not
    // talk to a running service.
    if (!serve) {
        QTextStream out(stdout);
        const QString database = databaseName(config->storage);
        if (list) {
            out << "devices in " << database << '\n';
            for (const Device &device : storage->devices()) {
                out << device.deviceHash << (device.approved ? "  approved" : "  waiting")
                    << "  since " << device.created.toString(Qt::ISODate) << "  last seen "
                    << device.lastActive.toString(Qt::ISODate) << '\n';
            }
            return 0;
        }
        if (revoke) {
            const std::optional<QString> revoked = storage->revokeDevice(command[2]);
            // An empty result means the text did not pick out exactly one device. Otherwise it
            // holds the hash to print, which can be longer than the beginning that was typed.
            if (!revoked)
                return fail(QStringLiteral("no single device matches %1 in %2").arg(command[2], database));
            out << "revoked " << *revoked << " in " << database << '\n';
            return 0;
        }
        // Only approve is left at this point, because other commands were refused or have
        // returned.
        if (!storage->approveDevice(command[2]))
            return fail(QStringLiteral("no single device matches %1 in %2").arg(command[2], database));
        out << "approved " << command[2] << " in " << database << '\n';
        return 0;
    }

    // A missing model is a warning, not an error: the service still starts and listens.
    if (!config->hasModel())
        std::fputs("tarnbolt-server: no model is configured (TARNBOLT_LLM_URL and TARNBOLT_LLM_MODEL, or the config "
                   "file); agent requests will be refused\n",
                   stderr);
    // Done before the service exists, so the higher limit holds before the first client connects.
    raiseDescriptorLimit();
    // The storage is handed over to the service here; the local pointer must not be used below.
    Service service(*config, std::move(storage));
    if (!service.listen(&error))
        return fail(QStringLiteral("cannot listen: ") + error);
    // On SIGTERM the answers in flight finish first (at most 10 s). Set before
    // the "listening" line: whoever reads that line may stop the service at once.
    quitOnTermination(app, [&service] { service.shutDown([] { QCoreApplication::quit(); }); });
    // The port comes from the service, not the config: with --port 0 the config still says 0,
    // while the service knows the port it got.
    std::printf("tarnbolt-server: listening on %s://%s:%u\n", config->tlsCertificate.isEmpty() ? "http" : "https",
                qPrintable(config->listen.toString()), unsigned(service.port()));
    // Standard output into a pipe or file is buffered, so without the flush a program waiting for
    // this line might not see it while the service runs.
    std::fflush(stdout);
    return app.exec();
}
