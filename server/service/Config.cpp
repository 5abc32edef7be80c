#include "server/service/Config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace tarnbolt::server {

ModelEndpoint Config::endpoint(const QString &choice) const
{
    ModelEndpoint endpoint{modelUrl, {}, modelKey};
    auto found = models.find(choice);
    if (found == models.end())
        found = models.find(QString());
    if (found == models.end())
        found = models.find(QStringLiteral("auto"));
    if (found == models.end())
        found = models.begin();
    if (found != models.end())
        endpoint.model = found->second;
    return endpoint;
}

QString defaultDataDir()
{
    const QString overridden = qEnvironmentVariable("TARNBOLT_SERVER_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("tarnbolt-server"));
}

QString defaultConfigFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("tarnbolt-server.json"));
}

QString approveCommand(const Config &config, const QString &devicePrefix)
{
    QString command = QStringLiteral("tarnbolt-server ");
    if (!config.file.isEmpty()
        && QFileInfo(config.file).absoluteFilePath() != QFileInfo(defaultConfigFile()).absoluteFilePath()) {
        QString path = QFileInfo(config.file).absoluteFilePath();
        // Quoted for a POSIX shell when it holds anything but the plain characters of a path.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./@%+=:,-]+$"));
        if (!plain.match(path).hasMatch())
            path = u'\'' + path.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
        command += QStringLiteral("--config ") + path + u' ';
    }
    return command + QStringLiteral("devices approve ") + devicePrefix;
}

QString databaseName(const StorageOptions &storage)
{
    if (storage.driver == u"QSQLITE")
        return QFileInfo(storage.database).absoluteFilePath();
    QString name = QStringLiteral("postgresql://");
    if (!storage.user.isEmpty())
        name += storage.user + u'@';
    name += storage.host.isEmpty() ? QStringLiteral("localhost") : storage.host;
    if (storage.port > 0)
        name += u':' + QString::number(storage.port);
    return name + u'/' + storage.database;
}

std::optional<Config> loadConfig(const QString &file, QString *error)
{
    Config config;
    config.storage.database = QDir(defaultDataDir()).filePath(QStringLiteral("tarnbolt.db"));
    config.file = file;

    if (!file.isEmpty()) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read %1: %2").arg(file, in.errorString());
            return std::nullopt;
        }
        const std::optional<Json> value = json::parse(in.readAll());
        if (!value || !value->is_object()) {
            *error = QStringLiteral("%1 is not a JSON object.").arg(file);
            return std::nullopt;
        }
        const Json &root = *value;
        if (auto listen = json::string(root, "listen")) {
            if (!config.listen.setAddress(*listen)) {
                *error = QStringLiteral("%1: \"listen\" is not an address.").arg(file);
                return std::nullopt;
            }
        }
        if (root.contains("port") && root["port"].is_number_integer())
            config.port = quint16(root["port"].get<int>());
        if (root.contains("requestsPerMinute") && root["requestsPerMinute"].is_number_integer())
            config.requestsPerMinute = std::max(1, root["requestsPerMinute"].get<int>());
        if (root.contains("sessionLeaseSeconds") && root["sessionLeaseSeconds"].is_number_integer())
            config.sessionLeaseSeconds = std::max(1, root["sessionLeaseSeconds"].get<int>());
        if (root.contains("connectionsPerAddress") && root["connectionsPerAddress"].is_number_integer())
            config.connectionsPerAddress = std::max(1, root["connectionsPerAddress"].get<int>());
        if (root.contains("maxConnections") && root["maxConnections"].is_number_integer())
            config.maxConnections = std::max(0, root["maxConnections"].get<int>());
        if (root.contains("maxBodyBytes") && root["maxBodyBytes"].is_number_integer())
            config.maxBodyBytes = std::max<qsizetype>(1024, root["maxBodyBytes"].get<qint64>());
        bool secret = false;
        if (root.contains("model") && root["model"].is_object()) {
            const Json &model = root["model"];
            if (auto url = json::string(model, "url"))
                config.modelUrl = QUrl(*url);
            if (auto key = json::string(model, "key")) {
                config.modelKey = *key;
                secret = secret || !key->isEmpty();
            }
            if (auto name = json::string(model, "name"))
                config.models[QString()] = *name;
            if (model.contains("images") && model["images"].is_boolean())
                config.modelTakesImages = model["images"].get<bool>();
            if (model.contains("models") && model["models"].is_object()) {
                for (const auto &[choice, name] : model["models"].items()) {
                    if (name.is_string())
                        config.models[QString::fromStdString(choice)] = QString::fromStdString(name.get<std::string>());
                }
            }
        }
        if (root.contains("database") && root["database"].is_object()) {
            const Json &db = root["database"];
            const QString driver = json::string(db, "driver").value_or(QStringLiteral("sqlite"));
            if (driver == u"postgresql") {
                config.storage.driver = QStringLiteral("QPSQL");
                config.storage.database = json::string(db, "name").value_or(QStringLiteral("tarnbolt"));
                config.storage.host = json::string(db, "host").value_or(QString());
                config.storage.user = json::string(db, "user").value_or(QString());
                config.storage.password = json::string(db, "password").value_or(QString());
                secret = secret || !config.storage.password.isEmpty();
                if (db.contains("port") && db["port"].is_number_integer())
                    config.storage.port = db["port"].get<int>();
            } else if (driver == u"sqlite") {
                if (auto path = json::string(db, "path"))
                    config.storage.database = *path;
            } else {
                *error = QStringLiteral("%1: the database driver is \"sqlite\" or \"postgresql\".").arg(file);
                return std::nullopt;
            }
        }
        if (root.contains("telegram") && root["telegram"].is_object()) {
            const Json &telegram = root["telegram"];
            config.telegramToken = json::string(telegram, "token").value_or(QString());
            secret = secret || !config.telegramToken.isEmpty();
            if (auto url = json::string(telegram, "apiUrl"))
                config.telegramApiUrl = QUrl(*url);
            config.telegramUsername = json::string(telegram, "username").value_or(QString());
            if (auto hook = json::string(telegram, "webhookUrl"))
                config.telegramWebhookUrl = QUrl(*hook);
            config.telegramWebhookSecret = json::string(telegram, "webhookSecret").value_or(QString());
            secret = secret || !config.telegramWebhookSecret.isEmpty();
            if (telegram.contains("requerySeconds") && telegram["requerySeconds"].is_number_integer())
                config.telegramRequerySeconds = std::max(0, telegram["requerySeconds"].get<int>());
        }
        if (root.contains("tls") && root["tls"].is_object()) {
            // Relative paths are read from the config file's folder.
            const QDir folder = QFileInfo(file).absoluteDir();
            const auto path = [&folder](const QString &name) { return name.isEmpty() ? name : folder.filePath(name); };
            config.tlsCertificate = path(json::string(root["tls"], "certificate").value_or(QString()));
            config.tlsKey = path(json::string(root["tls"], "key").value_or(QString()));
        }
        // A key others can read is a key others can spend.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (secret && (QFileInfo(file).permissions() & others)) {
            *error = QStringLiteral("%1 holds a key but others may read it; make it readable by its owner alone "
                                    "(chmod 600 %1).")
                         .arg(file);
            return std::nullopt;
        }
    }

    if (const QString url = qEnvironmentVariable("TARNBOLT_LLM_URL"); !url.isEmpty())
        config.modelUrl = QUrl(url);
    if (const QString model = qEnvironmentVariable("TARNBOLT_LLM_MODEL"); !model.isEmpty()) {
        config.models.clear();
        config.models[QString()] = model;
    }
    if (qEnvironmentVariableIsSet("TARNBOLT_LLM_KEY"))
        config.modelKey = qEnvironmentVariable("TARNBOLT_LLM_KEY");
    if (const QString token = qEnvironmentVariable("TARNBOLT_TELEGRAM_TOKEN"); !token.isEmpty())
        config.telegramToken = token;
    if (const QString url = qEnvironmentVariable("TARNBOLT_TELEGRAM_API_URL"); !url.isEmpty())
        config.telegramApiUrl = QUrl(url);
    if (const QString hook = qEnvironmentVariable("TARNBOLT_TELEGRAM_WEBHOOK_URL"); !hook.isEmpty())
        config.telegramWebhookUrl = QUrl(hook);
    return config;
}

} // namespace tarnbolt::server
