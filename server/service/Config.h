#pragma once

// The service's settings: a JSON file (`--config FILE`, readable by its owner
// alone when it holds a key or a password) and the environment, which wins:
//
//   TARNBOLT_LLM_URL    the chat-completions base URL, e.g. http://127.0.0.1:8080/v1
//   TARNBOLT_LLM_MODEL  the model's name (every model choice uses it)
//   TARNBOLT_LLM_KEY    the API key
//   TARNBOLT_TELEGRAM_TOKEN    the Telegram bot's token (turns the relay on)
//   TARNBOLT_TELEGRAM_API_URL  the Bot API's base URL (https://api.telegram.org)
//   TARNBOLT_TELEGRAM_WEBHOOK_URL  the service's public https URL of POST /v1/telegram/webhook
//                              (Telegram then sends the updates there; unset: the service reads them)
//
//   {
//     "listen": "127.0.0.1", "port": 8787,
//     "model": {"url": "...", "key": "...", "images": false, "caFile": "ca.pem",
//               "models": {"best": "...", "auto": "...", "efficient": "..."}},
//     "database": {"driver": "sqlite", "path": "/var/lib/.../tarnbolt.db"}
//              or {"driver": "postgresql", "host": "...", "port": 5432, "name": "...", "user": "...", "password": "..."},
//     "tls": {"certificate": "cert.pem", "key": "key.pem"},
//     "telegram": {"token": "123:ABC", "apiUrl": "https://api.telegram.org", "username": "my_tarnbolt_bot",
//                  "webhookUrl": "https://tarnbolt.example.org/v1/telegram/webhook", "webhookSecret": "...",
//                  "requerySeconds": 1},
//     "requestsPerMinute": 120,
//     "sessionLeaseSeconds": 60,
//     "maxBodyBytes": 33554432,
//     "connectionsPerAddress": 32, "maxConnections": 0
//   }
//
// The service and its `devices` commands read the same file: the one named
// with --config, else defaultConfigFile() when it exists, else nothing (the
// built-in defaults).

#include "server/service/ModelClient.h"
#include "server/service/Storage.h"

#include <QHostAddress>
#include <QString>

#include <map>
#include <optional>

namespace tarnbolt::server {

struct Config {
    QHostAddress listen = QHostAddress::LocalHost;
    quint16 port = 8787;
    QUrl modelUrl;
    QString modelKey;
    std::map<QString, QString> models; // model choice -> model name; "" is the default
    bool modelTakesImages = false;
    // A PEM file of the authorities an https model server's certificate may
    // come from, beside the system's (a relative path is read from the config
    // file's folder); empty: none.
    QString modelCaFile;
    StorageOptions storage;
    QString tlsCertificate;
    QString tlsKey;
    // The Telegram relay's bot; no token, no relay. The token goes in Bot API
    // URLs and nowhere else: never logged, never sent to a client.
    QString telegramToken;
    QUrl telegramApiUrl = QUrl(QStringLiteral("https://api.telegram.org"));
    QString telegramUsername; // empty: asked with getMe
    // Webhook mode: Telegram posts the updates to this public https URL (the
    // service's /v1/telegram/webhook) with the secret in
    // X-Telegram-Bot-Api-Secret-Token, and the service never calls getUpdates.
    // Empty: the service reads the updates with getUpdates. The secret, when
    // not given, is derived from the token (the same in every process).
    QUrl telegramWebhookUrl;
    QString telegramWebhookSecret;
    // How often a held poll re-reads the database for updates another process
    // queued (seconds; 0: never). Unset: every second, or every 10 s where
    // the database announces them (PostgreSQL's LISTEN/NOTIFY).
    std::optional<int> telegramRequerySeconds;
    int requestsPerMinute = 120;
    // How long a process's hold on a session it works on lasts unless renewed
    // (it is renewed while the model is asked): the time another process waits
    // before it continues a session whose process died mid-step.
    int sessionLeaseSeconds = 60;
    qsizetype maxBodyBytes = 32 * 1024 * 1024;
    // Open connections from one address (loopback not counted), and in all
    // (0: half the process's descriptor limit).
    int connectionsPerAddress = 32;
    int maxConnections = 0;
    // The file the settings were read from; empty: the built-in defaults.
    QString file;

    bool hasModel() const { return modelUrl.isValid() && !modelUrl.isEmpty() && !models.empty(); }
    // The model for a choice ("best", "auto", "efficient"); the default for any other.
    ModelEndpoint endpoint(const QString &choice) const;
};

// The default data folder: $XDG_DATA_HOME/tarnbolt-server (TARNBOLT_SERVER_DATA_DIR overrides it).
QString defaultDataDir();

// The config file read when none is named: $XDG_CONFIG_HOME/tarnbolt-server.json
// (~/.config/tarnbolt-server.json, the systemd unit's file).
QString defaultConfigFile();

// The command that approves a waiting device against this configuration's
// database: with --config when the file is not the default one.
QString approveCommand(const Config &config, const QString &devicePrefix);

// Where the database is, for people: the SQLite file, or the PostgreSQL
// database as postgresql://user@host:port/name.
QString databaseName(const StorageOptions &storage);

// Reads the file (when given) and the environment. Nothing, with `error` set,
// when the file cannot be read, is not JSON (the error names its line and
// column), has a value of the wrong kind (the error names its key, e.g.
// "model.url"), or holds a secret while others may read it. A number may be
// written as a text ("port": "8787").
std::optional<Config> loadConfig(const QString &file, QString *error);

// An address to listen on: an IPv4 or IPv6 address (in brackets or not), or
// "localhost" (127.0.0.1). Nothing for anything else.
std::optional<QHostAddress> parseListenAddress(const QString &text);

// The database as an error names it: the SQLite file, or PostgreSQL's
// user@host:port/name.
QString describeDatabase(const StorageOptions &storage);

} // namespace tarnbolt::server
