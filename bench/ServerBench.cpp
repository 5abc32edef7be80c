// The agent service's own time per agent step, beside the time the (fake)
// model takes to answer the same chat-completions call, and 200 sessions at
// once on one machine: every answer a 200, and the process's memory back to
// its level after them.
//
// The steps run on one event loop (client sockets, the service, the fake
// model), each request on a fresh loopback connection; the memory after a
// spell of sessions is tarnbolt-server's own, in a process of its own (and,
// for comparison, the in-process service's with its clients). The service's
// own share of a step is the step's median minus the median of the same call made
// straight to the fake model.

#include "server/FakeModel.h"
#include "server/service/Service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>


#include <algorithm>
#include <cstdio>

#include <malloc.h>
#include <functional>
#include <vector>

using namespace tarnbolt;

namespace {

// One POST on its own connection; `done` gets the status and the body.
void post(quint16 port, const QByteArray &path, const QByteArray &body, const QByteArray &token,
          std::function<void(int, QByteArray)> done)
{
    auto *socket = new QTcpSocket;
    auto *buffer = new QByteArray;
    QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    QObject::connect(socket, &QTcpSocket::connected, socket, [socket, request] { socket->write(request); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] { buffer->append(socket->readAll()); });
    auto finish = [socket, buffer, done] {
        if (socket->property("finished").toBool())
            return;
        socket->setProperty("finished", true);
        buffer->append(socket->readAll());
        int status = 0;
        if (buffer->startsWith("HTTP/1.1 "))
            status = buffer->mid(9, 3).toInt();
        const qsizetype split = buffer->indexOf("\r\n\r\n");
        const QByteArray payload = split < 0 ? QByteArray() : buffer->mid(split + 4);
        delete buffer;
        socket->deleteLater();
        done(status, payload);
    };
    QObject::connect(socket, &QTcpSocket::disconnected, socket, finish);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [finish](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            finish();
    });
    socket->connectToHost(QHostAddress::LocalHost, port);
}

// Runs the event loop until `ready` holds.
void waitFor(const std::function<bool()> &ready)
{
    while (!ready())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

int syncPost(quint16 port, const QByteArray &path, const QByteArray &body, const QByteArray &token, QByteArray *out = nullptr)
{
    bool finished = false;
    int status = 0;
    post(port, path, body, token, [&](int s, QByteArray payload) {
        status = s;
        if (out)
            *out = std::move(payload);
        finished = true;
    });
    waitFor([&] { return finished; });
    return status;
}

// `process` is "self" or a process id.
long residentKiB(const QString &process = QStringLiteral("self"))
{
    QFile file(QStringLiteral("/proc/%1/status").arg(process));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Resident memory by kind of mapping (/proc/self/smaps): the heaps (the
// main one and the arenas of other threads, anonymous), thread stacks,
// files (code and data of the libraries, the database's shared index), in KiB.
struct ResidentKinds {
    long inUse = 0; // what malloc has handed out and not had back
    long heap = 0;
    long anonymous = 0;
    long stacks = 0;
    long files = 0;
};

ResidentKinds residentKinds(const QString &process = QStringLiteral("self"))
{
    ResidentKinds kinds;
    if (process == u"self") {
        const struct mallinfo2 info = mallinfo2();
        kinds.inUse = long((info.uordblks + info.hblkhd) / 1024);
    }
    QFile file(QStringLiteral("/proc/%1/smaps").arg(process));
    if (!file.open(QIODevice::ReadOnly))
        return kinds;
    long *current = nullptr;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.at(0) >= 'A' && line.at(0) <= 'Z' && line.contains(':') && !line.contains('-')) {
            if (current && line.startsWith("Rss:"))
                *current += line.mid(4).trimmed().split(' ').value(0).toLong();
            continue;
        }
        // A mapping's header: address range, permissions, offset, device, inode, name.
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QByteArray name = fields.size() >= 6 ? fields[5] : QByteArray();
        if (name == "[heap]")
            current = &kinds.heap;
        else if (name.startsWith("[stack"))
            current = &kinds.stacks;
        else if (name.isEmpty())
            current = &kinds.anonymous;
        else if (name.startsWith('['))
            current = nullptr;
        else
            current = &kinds.files;
    }
    return kinds;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QByteArray startBody(int index)
{
    return json::dump(Json{{"instruction", json::from(QStringLiteral("list my home folder %1").arg(index))},
                           {"env", "Home folder: /home/ada\nUser: Ada\nDebian GNU/Linux 12\nShell: bash"},
                           {"screenControl", false},
                           {"answerButtons", true},
                           {"followUps", true},
                           {"modelChoice", "best"}});
}

QByteArray sendBody(const Json &answer)
{
    const Json call = answer["step"]["calls"][0];
    return json::dump(Json{{"sessionId", answer["sessionId"]},
                           {"toolResults", Json::array({Json{{"id", call["id"]}, {"output", "Documents\nnotes.txt"}}})}});
}

const QString kCall = QStringLiteral("list_directory");
const QString kArgs = QStringLiteral(R"({"path":"~"})");

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = qEnvironmentVariableIsSet("TARNBOLT_BENCH_QUICK") || app.arguments().contains(QStringLiteral("--quick"));
    const int steps = quick ? 20 : 400;
    const int sessions = quick ? 20 : 200;

    QTemporaryDir dir;
    test::FakeModel model;
    // The fake neither reads nor keeps what it is sent: its work and memory
    // are not the service's.
    model.keepRequests(false);
    server::Config config;
    config.listen = QHostAddress::LocalHost;
    config.port = 0;
    config.modelUrl = QUrl(model.url());
    config.models[QString()] = QStringLiteral("fake");
    config.requestsPerMinute = 1000000;
    config.storage.database = QDir(dir.path()).filePath(QStringLiteral("bench.db"));
    QString error;
    auto storage = server::openSqlStorage(config.storage, &error);
    if (!storage) {
        std::fprintf(stderr, "storage: %s\n", qPrintable(error));
        return 1;
    }
    server::Service service(config, std::move(storage));
    if (!service.listen(&error)) {
        std::fprintf(stderr, "listen: %s\n", qPrintable(error));
        return 1;
    }
    const quint16 port = service.port();
    const quint16 modelPort = QUrl(model.url()).port();

    QByteArray body;
    if (syncPost(port, "/v1/register", R"({"deviceHash":"5d0c7a31b9e0c1d2f3a4b5c6d7e8f90112233445566778899aabbccddeeff001","deviceSecret":"0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0"})", {}, &body) != 200) {
        std::fprintf(stderr, "register failed: %s\n", body.constData());
        return 1;
    }
    const QByteArray token = json::string(json::parse(body).value_or(Json()), "token").value_or(QString()).toUtf8();

    // The model's time: the same streamed tool call, asked straight.
    const QByteArray modelRequest = json::dump(Json{{"model", "fake"}, {"stream", true},
                                                    {"messages", Json::array({Json{{"role", "user"}, {"content", "hi"}}})}});
    std::vector<double> modelMs, stepMs;
    for (int i = 0; i < steps; ++i) {
        model.toolCall(kCall, kArgs);
        QElapsedTimer timer;
        timer.start();
        if (syncPost(modelPort, "/v1/chat/completions", modelRequest, {}) != 200) {
            std::fprintf(stderr, "the fake model failed\n");
            return 1;
        }
        modelMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    // A step through the service: a start, then the tool result sent back.
    int failures = 0;
    for (int i = 0; i < steps / 2; ++i) {
        model.toolCall(kCall, kArgs);
        model.toolCall(kCall, kArgs);
        QElapsedTimer timer;
        timer.start();
        QByteArray answer;
        if (syncPost(port, "/v1/agent", startBody(i), token, &answer) != 200) {
            ++failures;
            continue;
        }
        stepMs.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        if (syncPost(port, "/v1/agent", sendBody(json::parse(answer).value_or(Json())), token) != 200) {
            ++failures;
            continue;
        }
        stepMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (failures) {
        std::fprintf(stderr, "%d steps failed\n", failures);
        return 1;
    }
    const double modelMedian = median(modelMs);
    const double stepMedian = median(stepMs);
    std::printf("  agent step through the service: median %.2f ms; the fake model alone: %.2f ms (%zu steps)\n",
                stepMedian, modelMedian, stepMs.size());
    std::printf("FIGURE server_step_ms %.2f\n", stepMedian);
    std::printf("FIGURE server_model_ms %.2f\n", modelMedian);
    std::printf("FIGURE server_own_step_ms %.2f\n", std::max(0.0, stepMedian - modelMedian));

    // Many sessions at once: each starts, gets a tool step, sends its result
    // and gets the next step; the model takes 100 ms an answer, so all are
    // open together. Twice: memory after the second spell shows whether
    // anything piles up from one spell to the next.
    struct Spell {
        int errors = 0;
        double wallMs = 0;
        long peak = 0;
        long after = 0;
        ResidentKinds kinds;
    };
    const auto settle = [](int ms) {
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    // `process` is whose memory counts: "self" (this process, the sessions'
    // clients and the fake model included) or the service's own process id.
    const auto spell = [&](quint16 to, const QByteArray &bearer, const QString &process) {
        for (int i = 0; i < 2 * sessions; ++i) {
            model.toolCall(kCall, kArgs);
            model.delayNext(std::chrono::milliseconds(100));
        }
        Spell result;
        result.peak = residentKiB(process);
        int finished = 0;
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < sessions; ++i) {
            post(to, "/v1/agent", startBody(i), bearer, [&, to, bearer](int status, QByteArray answer) {
                result.peak = std::max(result.peak, residentKiB(process));
                if (status != 200) {
                    ++result.errors;
                    ++finished;
                    return;
                }
                post(to, "/v1/agent", sendBody(json::parse(answer).value_or(Json())), bearer,
                     [&](int second, QByteArray) {
                         result.peak = std::max(result.peak, residentKiB(process));
                         if (second != 200)
                             ++result.errors;
                         ++finished;
                     });
            });
        }
        waitFor([&] { return finished == sessions; });
        result.wallMs = wall.nsecsElapsed() / 1e6;
        // 5 s after the burst, as the service left itself (it gives memory
        // back once quiet; nothing here trims for it).
        settle(5000);
        result.after = residentKiB(process);
        result.kinds = residentKinds(process);
        return result;
    };
    struct Spells {
        long before = 0;
        ResidentKinds fresh;
        Spell first, second;
    };
    const auto twoSpells = [&](quint16 to, const QByteArray &bearer, const QString &process) {
        settle(5000);
        Spells spells;
        spells.before = residentKiB(process);
        spells.fresh = residentKinds(process);
        spells.first = spell(to, bearer, process);
        spells.second = spell(to, bearer, process);
        return spells;
    };
    const auto report = [&](const Spells &s) {
        if (s.fresh.inUse || s.first.kinds.inUse)
            std::printf("    allocated and not freed, fresh / after the first / after the second: %ld / %ld / %ld KiB\n",
                        s.fresh.inUse, s.first.kinds.inUse, s.second.kinds.inUse);
        std::printf("    resident KiB by kind, fresh / after the first / after the second: heap %ld / %ld / %ld, "
                    "other anonymous (arenas, buffers) %ld / %ld / %ld, stacks %ld / %ld / %ld, files %ld / %ld / %ld\n",
                    s.fresh.heap, s.first.kinds.heap, s.second.kinds.heap, s.fresh.anonymous, s.first.kinds.anonymous,
                    s.second.kinds.anonymous, s.fresh.stacks, s.first.kinds.stacks, s.second.kinds.stacks, s.fresh.files,
                    s.first.kinds.files, s.second.kinds.files);
        std::printf("    %d sessions at once (two steps each, model 100 ms an answer): %d errors in %.0f ms; "
                    "resident memory %ld KiB before, %ld at the peak, %ld after\n",
                    sessions, s.first.errors, s.first.wallMs, s.before, s.first.peak, s.first.after);
        std::printf("    the same again: %d errors in %.0f ms; %ld KiB at the peak, %ld after; %ld KiB over fresh\n",
                    s.second.errors, s.second.wallMs, s.second.peak, s.second.after,
                    std::max(s.first.after, s.second.after) - s.before);
    };

    // The service as it runs: tarnbolt-server in a process of its own, its
    // memory alone (the clients and the fake model stay here).
    const QString configPath = QDir(dir.path()).filePath(QStringLiteral("server.json"));
    {
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(configPath));
            return 1;
        }
        file.write(json::dump(Json{
            {"model", Json{{"url", json::from(model.url())}, {"name", "fake"}}},
            {"requestsPerMinute", 1000000},
            {"database", Json{{"driver", "sqlite"},
                              {"path", json::from(QDir(dir.path()).filePath(QStringLiteral("own.db")))}}}}));
    }
    QProcess own;
    own.setProcessChannelMode(QProcess::SeparateChannels);
    own.start(QStringLiteral(TARNBOLT_SERVER_EXECUTABLE),
              {QStringLiteral("--config"), configPath, QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
               QStringLiteral("--port"), QStringLiteral("0")});
    QByteArray ownOut;
    waitFor([&] {
        ownOut += own.readAllStandardOutput();
        return ownOut.contains('\n') || own.state() == QProcess::NotRunning;
    });
    static const QRegularExpression listening(QStringLiteral("listening on http://[^:]+:(\\d+)"));
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(ownOut));
    if (!match.hasMatch()) {
        std::fprintf(stderr, "tarnbolt-server did not start: %s\n", own.readAllStandardError().constData());
        return 1;
    }
    const quint16 ownPort = quint16(match.captured(1).toUInt());
    const QString ownPid = QString::number(own.processId());
    if (syncPost(ownPort, "/v1/register", R"({"deviceHash":"6e1d8b42c0f1d2e3f4a5b6c7d8e9fa0223344556677889900aabbccddeeff002","deviceSecret":"1f2e3d4c5b6a79889706b5c4d3e2f1001122334455667788990aabbccddeeff1"})", {}, &body) != 200) {
        std::fprintf(stderr, "register with tarnbolt-server failed: %s\n", body.constData());
        return 1;
    }
    const QByteArray ownToken = json::string(json::parse(body).value_or(Json()), "token").value_or(QString()).toUtf8();
    const Spells alone = twoSpells(ownPort, ownToken, ownPid);
    own.terminate();
    if (!own.waitForFinished(5000))
        own.kill();

    // The same in this process: the service, the sessions' clients and the
    // fake model share one heap (shows what the clients' side adds).
    const Spells shared = twoSpells(port, token, QStringLiteral("self"));

    std::printf("  tarnbolt-server in its own process:\n");
    report(alone);
    std::printf("  the service in this process with its clients and the fake model:\n");
    report(shared);
    const long overFresh = std::max(alone.first.after, alone.second.after) - alone.before;
    std::printf("  resident memory 5 s after a spell: %ld KiB over fresh  (goal: within 2048)\n", overFresh);
    const int errors = alone.first.errors + alone.second.errors + shared.first.errors + shared.second.errors;
    std::printf("FIGURE server_sessions_at_once %d\n", sessions);
    std::printf("FIGURE server_sessions_errors %d\n", errors);
    std::printf("FIGURE server_sessions_wall_ms %.0f\n", alone.first.wallMs);
    std::printf("FIGURE server_memory_before_kib %ld\n", alone.before);
    std::printf("FIGURE server_memory_peak_kib %ld\n", std::max(alone.first.peak, alone.second.peak));
    std::printf("FIGURE server_memory_after_kib %ld\n", alone.first.after);
    std::printf("FIGURE server_memory_after_second_kib %ld\n", alone.second.after);
    std::printf("FIGURE server_memory_over_fresh_kib %ld\n", overFresh);
    std::printf("FIGURE server_memory_in_process_over_fresh_kib %ld\n",
                std::max(shared.first.after, shared.second.after) - shared.before);
    return errors == 0 ? 0 : 1;
}
