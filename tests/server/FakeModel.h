#pragma once

// A scripted fake of the chat-completions interface for the service's
// tests: each POST /chat/completions takes the next scripted answer, or
// answers 500 when the script has run out. Every request body is kept.
//
//   FakeModel model;
//   model.toolCall("list_directory", R"({"path":"~"})");   // streamed in pieces
//   model.toolCall("finish", R"({"summary":"Done","success":true})");
//   ... point the service at model.url() ...

#include "server/http/Http.h"
#include "util/json/Json.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace tarnbolt::test {

struct FakeAnswer {
    int status = 200;
    QList<QByteArray> events; // the data payloads of a stream
    QByteArray body;          // a whole body (no stream)
    http::Headers headers;
    std::chrono::milliseconds delay{0};
    // After the events: these bytes again and again until the client goes
    // (a model that never ends): about 16 MB a second, or as fast as the
    // client reads when `flood` (the fake then keeps its thread busy, so a
    // benchmark gives it a thread of its own).
    QByteArray endless;
    bool flood = false;
    // Set: only a request whose body holds this text takes the answer.
    QByteArray when;
};

class FakeModel {
public:
    FakeModel();
    ~FakeModel();

    QString url() const; // http://127.0.0.1:PORT/v1 (https after serveTls)
    // Serves TLS with this certificate and key (PEM files). False when they cannot be read.
    bool serveTls(const QString &certificate, const QString &key);

    // A streamed answer: optional text in two deltas, then tool calls, each
    // cut into pieces (id and name first, the arguments in three fragments).
    void answer(const QString &text, const QList<QPair<QString, QString>> &calls);
    void toolCall(const QString &name, const QString &arguments) { answer({}, {{name, arguments}}); }
    void text(const QString &text) { answer(text, {}); }
    // A whole (not streamed) answer.
    void wholeToolCall(const QString &name, const QString &arguments);
    // An error with the interface's error shape.
    void error(int status, const QString &message, const http::Headers &headers = {});
    void push(FakeAnswer answer);
    // The last scripted answer waits this long before it goes out.
    void delayNext(std::chrono::milliseconds delay);
    // The last scripted answer leaves the script and answers every request
    // no scripted answer is left for (a benchmark's many calls).
    void keepLastAsFallback();

    // The bodies received, and their Authorization headers. The script and
    // these may be used from any thread; the server lives on the thread that
    // made the fake.
    QList<Json> requests() const;
    QList<QByteArray> authorizations() const;
    // Off: requests are neither read nor kept (a benchmark's many calls).
    void keepRequests(bool keep);
    int remaining() const;
    // How many calls' clients (the service) went before their answer went out.
    int hungUp() const;

private:
    static void play(const FakeAnswer &answer, const std::shared_ptr<http::Responder> &responder, QObject *context);

    std::unique_ptr<http::Server> m_server;
    mutable QMutex m_mutex;
    std::deque<FakeAnswer> m_script;
    std::optional<FakeAnswer> m_fallback;
    QList<Json> m_requests;
    QList<QByteArray> m_authorizations;
    bool m_tls = false;
    int m_callCounter = 0;
    int m_hungUp = 0;
    bool m_keepRequests = true;
};

} // namespace tarnbolt::test
