#pragma once

// A client of the OpenAI-compatible chat-completions interface that hosted
// services and local model servers share: POST {url}/chat/completions with
// the messages and the tools, streamed ("stream": true). Text deltas are
// handed on as they arrive; tool calls, which arrive in pieces (an index, then
// the id and name, then the arguments in fragments), are put together.
// A server that answers whole (application/json) is read too.
// An answer, whole or streamed, holds at most 16 MiB: the whole body, the
// text and arguments put together, a line not yet ended; past it the call
// fails with "The model server's answer was too long.". A 200 answer that
// holds an error, or is no JSON, fails with the model server's own text.
//
// The key goes in the Authorization header and nowhere else: it is never
// logged, and no error text repeats it.
//
// An https model server is trusted by the system's authorities, those that
// SSL_CERT_FILE / SSL_CERT_DIR name and the endpoint's `caFile`; they are
// read off this thread before the first call to it goes out. A certificate
// none of them vouches for ends the call with "The model server's
// certificate is not trusted (unknown issuer)."

#include "util/json/Json.h"

#include <QFuture>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace tarnbolt::server {

struct ModelEndpoint {
    QUrl url; // e.g. http://127.0.0.1:8080/v1
    QString model;
    QString key; // empty: no Authorization header
    // A PEM file of authorities trusted for an https URL beside the system's
    // and those SSL_CERT_FILE / SSL_CERT_DIR name; empty: none.
    QString caFile;
};

struct ModelToolCall {
    QString id;
    QString name;
    QString arguments; // JSON text as the model wrote it
};

struct ModelTurn {
    QString text;
    QList<ModelToolCall> calls;
};

struct ModelFailure {
    int status = 0; // the model server's HTTP status; 0: no answer
    QString message; // what the model server said, or what went wrong
    std::optional<std::chrono::seconds> retryAfter; // of a 429
    // The line the user reads, when the status does not tell it (an error
    // in a 200 answer, an answer too long); empty: said from the status.
    QString summary = {};
};

class ModelCall;

class ModelClient : public QObject {
    Q_OBJECT
public:
    explicit ModelClient(QObject *parent = nullptr);

    using TextHandler = std::function<void(const QString &delta)>;
    using DoneHandler = std::function<void(std::optional<ModelTurn>, std::optional<ModelFailure>)>;

    // Starts one completion; `done` runs once, on this thread, unless the call
    // is aborted first. The time-out covers the whole call.
    QPointer<ModelCall> complete(const ModelEndpoint &endpoint, Json messages, const Json &tools,
                                 TextHandler onText, DoneHandler done, std::chrono::milliseconds timeout);
    // The same with the tools already written out as JSON text (`toolsText`,
    // empty: none), the messages written as they are, without a copy: the
    // agent's calls offer the same tools every time.
    QPointer<ModelCall> complete(const ModelEndpoint &endpoint, const QList<Json> &messages,
                                 const QByteArray &toolsText, TextHandler onText, DoneHandler done,
                                 std::chrono::milliseconds timeout);

    // Lets go of what idle calls keep: the managers beyond the first and the
    // connections kept open to the model server (the next call opens one).
    void releaseMemory();

    // How many network managers there are now.
    int managerCount() const { return int(m_managers.size()); }

private:
    friend class ModelCall;
    QPointer<ModelCall> send(const ModelEndpoint &endpoint, const QByteArray &payload, TextHandler onText,
                             DoneHandler done, std::chrono::milliseconds timeout);
    struct Manager {
        QNetworkAccessManager *network = nullptr;
        int inFlight = 0;
    };
    // A network access manager opens at most six connections to one host, so
    // a call goes to the least busy manager, and a new one is made when every
    // manager has six calls running: many sessions may wait on a slow model
    // at once without queueing behind each other. The first manager stays;
    // the others, with their threads and connections, are let go once idle
    // for `kIdleLinger`, so memory goes back after a busy spell.
    static constexpr int kCallsPerManager = 6;
    static constexpr int kMostManagers = 64;
    static constexpr std::chrono::milliseconds kIdleLinger{500};
    Manager *pickManager();
    void callEnded(QNetworkAccessManager *network);
    void dropIdleManagers();
    // The TLS configuration of an https endpoint, read once per `caFile`.
    QFuture<QSslConfiguration> trust(const QString &caFile);

    std::vector<Manager> m_managers;
    QTimer *m_idleTimer = nullptr;
    std::map<QString, QFuture<QSslConfiguration>> m_trust;
};

class ModelCall : public QObject {
    Q_OBJECT
public:
    // The call's time-out runs from now; send() posts the request.
    ModelCall(QNetworkAccessManager *network, ModelClient::TextHandler onText, ModelClient::DoneHandler done,
              std::chrono::milliseconds timeout, ModelClient *client);
    ~ModelCall() override;
    // Stops the call; its handler never runs.
    void abort();

private:
    friend class ModelClient;
    void send(const QNetworkRequest &request, const QByteArray &body);
    void readMore();
    void takeStreamed(const QByteArray &piece, int status);
    void handleLine(const QByteArray &line);
    void handleChunk(const Json &chunk);
    void finished();
    void finishWith(std::optional<ModelTurn> turn, std::optional<ModelFailure> failure);
    void tooLong(int status);

    QNetworkReply *m_reply = nullptr;
    QPointer<ModelClient> m_client;
    QNetworkAccessManager *m_network;
    ModelClient::TextHandler m_onText;
    ModelClient::DoneHandler m_done;
    bool m_streaming = false;
    bool m_over = false;
    bool m_untrusted = false; // the TLS handshake found no authority for the certificate
    bool m_readQueued = false; // a turn to read on is queued
    QByteArray m_buffer;
    qsizetype m_held = 0; // bytes the text and arguments take
    ModelTurn m_turn;
    std::map<int, ModelToolCall> m_calls; // by the stream's index
};

// The failure's message without anything that looks like the key.
QString withoutKey(QString text, const QString &key);

} // namespace tarnbolt::server
