// tarnbolt-server: the agent service the Tarnbolt program talks to.
//
//   tarnbolt-server [--config FILE] [--listen ADDRESS] [--port N]
//   tarnbolt-server [--config FILE] devices list
//   tarnbolt-server [--config FILE] devices approve <hash>
//
// Without --config, the service and the devices commands read
// ~/.config/tarnbolt-server.json when it exists (the systemd unit's file),
// else the built-in defaults; the devices commands say which database they
// read or changed.

#include "server/service/Config.h"
#include "server/service/Service.h"
#include "server/service/Storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

using namespace tarnbolt::server;

namespace {

int usage()
{
    std::fputs("usage: tarnbolt-server [--config FILE] [--listen ADDRESS] [--port N]\n"
               "       tarnbolt-server [--config FILE] devices list\n"
               "       tarnbolt-server [--config FILE] devices approve <hash>\n",
               stderr);
    return 2;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "tarnbolt-server: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnbolt-server"));

    QStringList args = app.arguments().mid(1);
    QString configFile;
    QString listen;
    int port = -1;
    QStringList command;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if ((arg == u"--config" || arg == u"--listen" || arg == u"--port") && i + 1 < args.size()) {
            const QString value = args[++i];
            if (arg == u"--config")
                configFile = value;
            else if (arg == u"--listen")
                listen = value;
            else
                port = value.toInt();
        } else if (arg == u"--help" || arg == u"-h") {
            return usage();
        } else if (arg.startsWith(u"--")) {
            return usage();
        } else {
            command.append(arg);
        }
    }

    QString error;
    if (configFile.isEmpty() && QFileInfo::exists(defaultConfigFile()))
        configFile = defaultConfigFile();
    std::optional<Config> config = loadConfig(configFile, &error);
    if (!config)
        return fail(error);
    if (!listen.isEmpty() && !config->listen.setAddress(listen))
        return fail(QStringLiteral("%1 is not an address.").arg(listen));
    if (port >= 0)
        config->port = quint16(port);

    std::unique_ptr<Storage> storage = openSqlStorage(config->storage, &error);
    if (!storage)
        return fail(QStringLiteral("cannot open the database: ") + error);

    if (!command.isEmpty()) {
        QTextStream out(stdout);
        const QString database = databaseName(config->storage);
        if (command.size() == 2 && command[0] == u"devices" && command[1] == u"list") {
            out << "devices in " << database << '\n';
            for (const Device &device : storage->devices()) {
                out << device.deviceHash << (device.approved ? "  approved" : "  waiting")
                    << "  since " << device.created.toString(Qt::ISODate) << "  last seen "
                    << device.lastActive.toString(Qt::ISODate) << '\n';
            }
            return 0;
        }
        if (command.size() == 3 && command[0] == u"devices" && command[1] == u"approve") {
            if (!storage->approveDevice(command[2]))
                return fail(QStringLiteral("no single device matches %1 in %2").arg(command[2], database));
            out << "approved " << command[2] << " in " << database << '\n';
            return 0;
        }
        return usage();
    }

    if (!config->hasModel())
        std::fputs("tarnbolt-server: no model is configured (TARNBOLT_LLM_URL and TARNBOLT_LLM_MODEL, or the config "
                   "file); agent requests will be refused\n",
                   stderr);
    Service service(*config, std::move(storage));
    if (!service.listen(&error))
        return fail(QStringLiteral("cannot listen: ") + error);
    std::printf("tarnbolt-server: listening on %s://%s:%u\n", config->tlsCertificate.isEmpty() ? "http" : "https",
                qPrintable(config->listen.toString()), unsigned(service.port()));
    std::fflush(stdout);
    return app.exec();
}
