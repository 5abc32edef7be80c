/*
 * Turns a JSON file and environment variables into one Config, and builds the texts that name the
 * data folder, the database and the approve command for people. loadConfig starts from the
 * built-in defaults, lays the file's values over them and the environment over both, so the order
 * of those steps is the precedence. A ConfigReader carries the first mistake through the whole
 * read, which is why values can be read one after another without a check after each. When the
 * file is refused, the caller gets no Config, only the error text.
 */
#include "server/service/Config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace tarnbolt::server {

// Falls back step by step: the choice itself, the "" entry, "auto", then the first entry in the
// map's key order. With only {"best": "m1", "efficient": "m2"}, the choice "auto" misses in the
// lookups and ends at m1. With no models at all the name stays empty, which is why checkModel
// tests hasModel() first.
ModelEndpoint Config::endpoint(const QString &choice) const
{
    ModelEndpoint endpoint{modelUrl, {}, modelKey, modelCaFile};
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
    // An empty variable counts as unset; taken as a folder it would put the database in the
    // working directory.
    const QString overridden = qEnvironmentVariable("TARNBOLT_SERVER_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("tarnbolt-server"));
}

namespace {

// Where a JSON text first goes wrong, as "line L, column C" (for a config
// file, which people write by hand).
struct ErrorPlace final : nlohmann::json_sax<Json> {
    // Stays 0 unless parse_error is called. The value callbacks return true, so the parser goes on
    // and the values are dropped.
    std::size_t position = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t &) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t at, const std::string &, const nlohmann::detail::exception &) override
    {
        position = at;
        // False ends the parse, so the place kept is that of the first error.
        return false;
    }
};

QString errorPlace(const QByteArray &text)
{
    ErrorPlace place;
    Json::sax_parse(text.constData(), text.constData() + text.size(), &place);
    // `position` counts the characters read, the wrong one included.
    const QByteArray before = text.left(qsizetype(place.position > 0 ? place.position - 1 : 0));
    // On the first line lastIndexOf gives -1, which makes the line start at offset 0.
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    return QStringLiteral("line %1, column %2").arg(before.count('\n') + 1).arg(before.size() - lineStart + 1);
}

// Reads the config file's values, naming the key of any that is wrong.
class ConfigReader {
public:
    explicit ConfigReader(const QString &file)
        : m_file(file)
    {
    }

    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // An object under `key` (absent: nothing); `path` names it in errors.
    const Json *object(const Json &parent, const char *key, const QString &path)
    {
        // The test must come first: the const operator[] may not be used with a key that is
        // absent.
        if (!parent.contains(key))
            return nullptr;
        // A null is an error here, unlike in the readers below: "tls": null is refused, while
        // "port": null counts as absent.
        if (!parent[key].is_object()) {
            wrong(path, QStringLiteral("must be an object ({...})"));
            return nullptr;
        }
        // Points into the parsed document, so it may be used only while that document lives.
        return &parent[key];
    }

    std::optional<QString> text(const Json &parent, const char *key, const QString &path)
    {
        if (!parent.contains(key) || parent[key].is_null())
            return std::nullopt;
        if (!parent[key].is_string()) {
            wrong(path, QStringLiteral("must be a text in quotes"));
            return std::nullopt;
        }
        return json::string(parent[key]);
    }

    // A whole number from `low` to `high`, also written as a text ("8787").
    std::optional<qint64> number(const Json &parent, const char *key, const QString &path, qint64 low, qint64 high)
    {
        if (!parent.contains(key) || parent[key].is_null())
            return std::nullopt;
        const Json &value = parent[key];
        std::optional<qint64> number;
        // A number written with a fraction, such as 8787.0, is a float to the parser and matches
        // neither branch, so it is refused below. So is a text that toLongLong cannot read whole,
        // such as "80a".
        if (value.is_number_integer())
            number = value.get<qint64>();
        else if (value.is_string()) {
            bool ok = false;
            const qint64 read = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
            if (ok)
                number = read;
        }
        if (!number || *number < low || *number > high) {
            wrong(path, QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
            return std::nullopt;
        }
        return number;
    }

    std::optional<bool> boolean(const Json &parent, const char *key, const QString &path)
    {
        if (!parent.contains(key) || parent[key].is_null())
            return std::nullopt;
        if (!parent[key].is_boolean()) {
            wrong(path, QStringLiteral("must be true or false"));
            return std::nullopt;
        }
        return parent[key].get<bool>();
    }

    // Keeps the first error only, so reading can go on after a mistake and the message names the
    // earliest wrong key in reading order. The three texts go in with one arg call, so a "%1"
    // inside a key or a file name is not taken for a placeholder.
    void wrong(const QString &path, const QString &what)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1: \"%2\" %3.").arg(m_file, path, what);
    }

private:
    QString m_file;
    QString m_error;
};

} // namespace

std::optional<QHostAddress> parseListenAddress(const QString &text)
{
    QString address = text.trimmed();
    if (address.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    // Takes the brackets off before parsing: "[::1]" has 5 characters, and the 3 from index 1 give
    // "::1".
    if (address.startsWith(u'[') && address.endsWith(u']'))
        address = address.mid(1, address.size() - 2);
    QHostAddress parsed;
    if (address.isEmpty() || !parsed.setAddress(address))
        return std::nullopt;
    return parsed;
}

QString describeDatabase(const StorageOptions &storage)
{
    return databaseName(storage);
}

QString defaultConfigFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("tarnbolt-server.json"));
}

QString approveCommand(const Config &config, const QString &devicePrefix)
{
    QString command = QStringLiteral("tarnbolt-server ");
    // Both paths are made absolute before they are compared, so the default file named by a
    // relative path still counts as the default and needs no option.
    if (!config.file.isEmpty()
        && QFileInfo(config.file).absoluteFilePath() != QFileInfo(defaultConfigFile()).absoluteFilePath()) {
        QString path = QFileInfo(config.file).absoluteFilePath();
        // Quoted for a POSIX shell when it holds anything but the plain characters of a path.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./@%+=:,-]+$"));
        // Inside single quotes a POSIX shell takes everything literally except the quote itself,
        // which has to close the text, stand escaped and open it again: /etc/it's.json becomes
        // '/etc/it'\''s.json'.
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
    // Set before the file is read, so that it holds when the file names no database or there is no
    // file.
    config.storage.database = QDir(defaultDataDir()).filePath(QStringLiteral("tarnbolt.db"));
    config.file = file;

    if (!file.isEmpty()) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read %1: %2").arg(file, in.errorString());
            return std::nullopt;
        }
        const QByteArray text = in.readAll();
        // The parsed value has to outlive every pointer that read.object returns below.
        const std::optional<Json> value = json::parse(text);
        if (!value) {
            *error = QStringLiteral("%1 is not valid JSON: the error is at %2.").arg(file, errorPlace(text));
            return std::nullopt;
        }
        if (!value->is_object()) {
            *error = QStringLiteral("%1 is not a JSON object ({...}).").arg(file);
            return std::nullopt;
        }
        const Json &root = *value;
        ConfigReader read(file);
        if (auto listen = read.text(root, "listen", QStringLiteral("listen"))) {
            if (const std::optional<QHostAddress> address = parseListenAddress(*listen))
                config.listen = *address;
            else
                read.wrong(QStringLiteral("listen"), QStringLiteral("is not an address (such as 127.0.0.1, ::1, 0.0.0.0 or localhost)"));
        }
        // The range given to the reader is what makes the narrowing cast lossless; the int casts
        // below rest on their limits in the same way. Raising a limit means checking the type of
        // its field.
        if (auto port = read.number(root, "port", QStringLiteral("port"), 0, 65535))
            config.port = quint16(*port);
        if (auto perMinute = read.number(root, "requestsPerMinute", QStringLiteral("requestsPerMinute"), 1, 1000000))
            config.requestsPerMinute = int(*perMinute);
        if (auto lease = read.number(root, "sessionLeaseSeconds", QStringLiteral("sessionLeaseSeconds"), 1, 86400))
            config.sessionLeaseSeconds = int(*lease);
        // The 1 is widened first because a shift by 40 does not fit an int. The upper limit is
        // 1099511627776 bytes.
        if (auto body = read.number(root, "maxBodyBytes", QStringLiteral("maxBodyBytes"), 1024, qint64(1) << 40))
            config.maxBodyBytes = qsizetype(*body);
        if (auto perAddress = read.number(root, "connectionsPerAddress", QStringLiteral("connectionsPerAddress"), 1, 100000))
            config.connectionsPerAddress = int(*perAddress);
        if (auto total = read.number(root, "maxConnections", QStringLiteral("maxConnections"), 0, 1000000))
            config.maxConnections = int(*total);
        // Becomes true once the file gives a non-empty model key, database password, bot token or
        // webhook secret, and decides whether the file's permissions matter below. A new secret
        // setting has to be added to it too. The TLS key does not count, since the file holds only
        // its path.
        bool secret = false;
        if (const Json *model = read.object(root, "model", QStringLiteral("model"))) {
            if (auto url = read.text(*model, "url", QStringLiteral("model.url")))
                config.modelUrl = QUrl(*url);
            if (auto key = read.text(*model, "key", QStringLiteral("model.key"))) {
                config.modelKey = *key;
                secret = secret || !key->isEmpty();
            }
            // Stored under "", the entry Config::endpoint turns to when a choice has no model of
            // its own.
            if (auto name = read.text(*model, "name", QStringLiteral("model.name")))
                config.models[QString()] = *name;
            if (auto images = read.boolean(*model, "images", QStringLiteral("model.images")))
                config.modelTakesImages = *images;
            if (auto ca = read.text(*model, "caFile", QStringLiteral("model.caFile")); ca && !ca->isEmpty()) {
                // QDir::filePath leaves an absolute path as it is and joins a relative one to the
                // folder: "ca.pem" beside /etc/tarnbolt/server.json becomes /etc/tarnbolt/ca.pem.
                // An unreadable file is reported while loading, not at the first model request.
                config.modelCaFile = QFileInfo(file).absoluteDir().filePath(*ca);
                if (!QFileInfo(config.modelCaFile).isReadable())
                    read.wrong(QStringLiteral("model.caFile"),
                               QStringLiteral("names no file that can be read (%1)").arg(config.modelCaFile));
            }
            if (const Json *models = read.object(*model, "models", QStringLiteral("model.models"))) {
                for (const auto &[choice, name] : models->items()) {
                    const QString path = QStringLiteral("model.models.") + QString::fromStdString(choice);
                    // Goes through text() again for its checks, so a null entry is skipped and a
                    // wrong one is named, such as model.models.best. These entries come after
                    // model.name, so a "" key here replaces it.
                    if (auto modelName = read.text(*models, choice.c_str(), path))
                        config.models[QString::fromStdString(choice)] = *modelName;
                }
            }
        }
        if (const Json *db = read.object(root, "database", QStringLiteral("database"))) {
            // A driver that is absent or null means sqlite.
            const QString driver = read.text(*db, "driver", QStringLiteral("database.driver")).value_or(QStringLiteral("sqlite"));
            if (driver == u"postgresql") {
                config.storage.driver = QStringLiteral("QPSQL");
                // For PostgreSQL this field holds a database name, not a file path, so the default
                // path set at the start must be replaced even when the file gives no name.
                config.storage.database = read.text(*db, "name", QStringLiteral("database.name")).value_or(QStringLiteral("tarnbolt"));
                config.storage.host = read.text(*db, "host", QStringLiteral("database.host")).value_or(QString());
                config.storage.user = read.text(*db, "user", QStringLiteral("database.user")).value_or(QString());
                config.storage.password = read.text(*db, "password", QStringLiteral("database.password")).value_or(QString());
                secret = secret || !config.storage.password.isEmpty();
                if (auto port = read.number(*db, "port", QStringLiteral("database.port"), 1, 65535))
                    config.storage.port = int(*port);
            } else if (driver == u"sqlite") {
                // Taken as written: a relative path here is not joined to the config file's
                // folder, unlike model.caFile and the tls paths.
                if (auto path = read.text(*db, "path", QStringLiteral("database.path")))
                    config.storage.database = *path;
            } else if (!read.failed()) {
                read.wrong(QStringLiteral("database.driver"), QStringLiteral("is \"sqlite\" or \"postgresql\""));
            }
        }
        if (const Json *telegram = read.object(root, "telegram", QStringLiteral("telegram"))) {
            config.telegramToken = read.text(*telegram, "token", QStringLiteral("telegram.token")).value_or(QString());
            secret = secret || !config.telegramToken.isEmpty();
            if (auto url = read.text(*telegram, "apiUrl", QStringLiteral("telegram.apiUrl")))
                config.telegramApiUrl = QUrl(*url);
            config.telegramUsername = read.text(*telegram, "username", QStringLiteral("telegram.username")).value_or(QString());
            if (auto hook = read.text(*telegram, "webhookUrl", QStringLiteral("telegram.webhookUrl")))
                config.telegramWebhookUrl = QUrl(*hook);
            config.telegramWebhookSecret =
                read.text(*telegram, "webhookSecret", QStringLiteral("telegram.webhookSecret")).value_or(QString());
            secret = secret || !config.telegramWebhookSecret.isEmpty();
            // A negative wait reads as "never".
            if (auto requery = read.number(*telegram, "requerySeconds", QStringLiteral("telegram.requerySeconds"), -86400, 3600))
                config.telegramRequerySeconds = std::max(0, int(*requery));
        }
        if (const Json *tls = read.object(root, "tls", QStringLiteral("tls"))) {
            // Relative paths are read from the config file's folder.
            const QDir folder = QFileInfo(file).absoluteDir();
            // An empty name has to stay empty, because filePath would turn it into the folder
            // itself and the setting would no longer look unset.
            const auto path = [&folder](const QString &name) { return name.isEmpty() ? name : folder.filePath(name); };
            config.tlsCertificate = path(read.text(*tls, "certificate", QStringLiteral("tls.certificate")).value_or(QString()));
            config.tlsKey = path(read.text(*tls, "key", QStringLiteral("tls.key")).value_or(QString()));
        }
        // The one place where the reader's errors are acted on. It must come after the last read,
        // or a wrong value would pass unnoticed.
        if (read.failed()) {
            *error = read.error();
            return std::nullopt;
        }
        // A key others can read is a key others can spend.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
        // Read permission for the group or for others is enough to refuse: mode 600 passes, 640
        // and 644 do not. A file without secrets may have any mode. Secrets from the environment
        // are not counted, as they are read later.
        if (secret && (QFileInfo(file).permissions() & others)) {
            *error = QStringLiteral("%1 holds a key but others may read it; make it readable by its owner alone "
                                    "(chmod 600 %1).")
                         .arg(file);
            return std::nullopt;
        }
    }

    // From here the environment replaces what the file gave. Empty variables are ignored, except
    // for the model key.
    if (const QString url = qEnvironmentVariable("TARNBOLT_LLM_URL"); !url.isEmpty())
        config.modelUrl = QUrl(url);
    if (const QString model = qEnvironmentVariable("TARNBOLT_LLM_MODEL"); !model.isEmpty()) {
        // Without the clear, a "best" entry from the file would still win over the variable for
        // that choice. With "" as the only entry, Config::endpoint gives this model for every
        // choice.
        config.models.clear();
        config.models[QString()] = model;
    }
    // Tests whether the variable is set, not whether it holds text, so an empty value removes the
    // file's key, as for a model server that takes none.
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
