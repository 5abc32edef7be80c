#include "platform/pagescripts/DevToolsPageScripts.h"

#include "util/coro/KeptTask.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QCoroWebSocket>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QWebSocket>

#include <algorithm>

namespace tarnbolt::platform {

namespace {

constexpr char kProcRootVariable[] = "TARNBOLT_PROC_ROOT";

// How often an exchange looks for the browser's answer.
constexpr std::chrono::milliseconds kPoll{4};

// The socket inodes among the open files of `pid` ("socket:[12345]").
QSet<QString> socketInodes(const QString &procRoot, qint64 pid)
{
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("%1/%2/fd").arg(procRoot).arg(pid));
    const QStringList entries = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const QString target = QFile::symLinkTarget(fds.filePath(entry));
        const QString name = QFileInfo(target).fileName();
        if (name.startsWith(QLatin1String("socket:[")) && name.endsWith(QLatin1Char(']')))
            inodes.insert(name.mid(8, name.size() - 9));
    }
    return inodes;
}

// Whether a local address of /proc/net/tcp{,6} (hex, in the kernel's byte
// order) is the loopback address or the address of every interface.
bool isLoopbackOrAny(const QString &hex)
{
    if (hex.size() == 8) // IPv4, little-endian: 127.x.x.x ends in 7F
        return hex.endsWith(QLatin1String("7F"), Qt::CaseInsensitive) || hex == QLatin1String("00000000");
    if (hex.size() == 32) {
        if (hex == QLatin1String("00000000000000000000000000000000")
            || hex == QLatin1String("00000000000000000000000001000000"))
            return true;
        // an IPv4-mapped loopback address (::ffff:127.x.x.x)
        return hex.startsWith(QLatin1String("0000000000000000FFFF0000"), Qt::CaseInsensitive)
            && hex.endsWith(QLatin1String("7F"), Qt::CaseInsensitive);
    }
    return false;
}

} // namespace

DevToolsPageScripts::DevToolsPageScripts(QString procRoot)
    : m_procRoot(std::move(procRoot))
{
}

QString DevToolsPageScripts::defaultProcRoot()
{
    const QString fromEnvironment = qEnvironmentVariable(kProcRootVariable);
    return fromEnvironment.isEmpty() ? QStringLiteral("/proc") : fromEnvironment;
}

QList<quint16> DevToolsPageScripts::listeningPorts(qint64 pid) const
{
    QList<quint16> ports;
    if (pid <= 0)
        return ports;
    const QSet<QString> inodes = socketInodes(m_procRoot, pid);
    if (inodes.isEmpty())
        return ports;
    for (const char *table : {"tcp", "tcp6"}) {
        QFile file(QStringLiteral("%1/net/%2").arg(m_procRoot, QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> columns = lines[i].simplified().split(' ');
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            if (columns.size() < 10 || columns[3] != "0A") // 0A: listening
                continue;
            if (!inodes.contains(QString::fromLatin1(columns[9])))
                continue;
            const QList<QByteArray> local = columns[1].split(':');
            if (local.size() != 2 || !isLoopbackOrAny(QString::fromLatin1(local[0])))
                continue;
            bool ok = false;
            const uint port = local[1].toUInt(&ok, 16);
            if (ok && port > 0 && port <= 0xffff && !ports.contains(quint16(port)))
                ports.append(quint16(port));
        }
    }
    return ports;
}

std::optional<QUrl> DevToolsPageScripts::frontTabSocket(const QByteArray &listJson, quint16 port)
{
    const QJsonArray targets = QJsonDocument::fromJson(listJson).array();
    for (const QJsonValue &value : targets) {
        const QJsonObject target = value.toObject();
        if (target.value(QLatin1String("type")).toString() != QLatin1String("page"))
            continue;
        if (target.value(QLatin1String("url")).toString().startsWith(QLatin1String("devtools:")))
            continue;
        QUrl socket(target.value(QLatin1String("webSocketDebuggerUrl")).toString());
        if (!socket.isValid() || socket.scheme() != QLatin1String("ws") || socket.port() != port)
            continue;
        const QString host = socket.host();
        if (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1"))
            continue;
        socket.setHost(QStringLiteral("127.0.0.1"));
        return socket;
    }
    return std::nullopt;
}

QCoro::Task<PageScriptResult> DevToolsPageScripts::run(qint64 pid, QString script)
{
    // One exchange at a time: a second caller waits for the first.
    while (m_busy) {
        co_await qCoro(this, &DevToolsPageScripts::idle);
    }
    m_busy = true;
    PageScriptResult result = co_await runOnce(pid, std::move(script));
    m_busy = false;
    emit idle();
    co_return result;
}

QCoro::Task<PageScriptResult> DevToolsPageScripts::runOnce(qint64 pid, QString script)
{
    const QList<quint16> ports = listeningPorts(pid);
    bool answered = false;
    for (const quint16 port : ports) {
        const std::optional<QByteArray> list = co_await httpGet(port, QStringLiteral("/json/list"));
        if (!list)
            continue;
        answered = true;
        const std::optional<QUrl> socket = frontTabSocket(*list, port);
        if (!socket)
            continue;
        co_return co_await evaluate(*socket, std::move(script));
    }
    if (answered)
        co_return PageScriptResult::failure(PageScriptResult::Status::noPage);
    co_return PageScriptResult::failure(PageScriptResult::Status::noListener);
}

QCoro::Task<std::optional<QByteArray>> DevToolsPageScripts::httpGet(quint16 port, QString path)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(path);
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    co_await qCoro(reply.get()).waitForFinished(timeout);
    if (!reply->isFinished() || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    co_return reply->readAll();
}

QCoro::Task<PageScriptResult> DevToolsPageScripts::evaluate(QUrl socketUrl, QString script)
{
    QWebSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QStringList messages;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                     [&messages](const QString &message) { messages.append(message); });
    const bool opened = co_await qCoro(&socket).open(socketUrl, timeout);
    if (!opened)
        co_return PageScriptResult::failure(PageScriptResult::Status::noListener, socket.errorString());

    constexpr int kRequestId = 1;
    const QJsonObject params{
        {QStringLiteral("expression"), script},
        {QStringLiteral("returnByValue"), true},
        {QStringLiteral("userGesture"), true},
        {QStringLiteral("awaitPromise"), false},
    };
    const QJsonObject request{
        {QStringLiteral("id"), kRequestId},
        {QStringLiteral("method"), QStringLiteral("Runtime.evaluate")},
        {QStringLiteral("params"), params},
    };
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        while (!messages.isEmpty()) {
            const QJsonObject reply = QJsonDocument::fromJson(messages.takeFirst().toUtf8()).object();
            if (reply.value(QLatin1String("id")).toInt(-1) != kRequestId)
                continue;
            socket.close();
            if (reply.contains(QLatin1String("error"))) {
                const QString message = reply.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
                co_return PageScriptResult::failure(PageScriptResult::Status::failed, message);
            }
            const QJsonObject result = reply.value(QLatin1String("result")).toObject();
            if (result.contains(QLatin1String("exceptionDetails"))) {
                const QJsonObject details = result.value(QLatin1String("exceptionDetails")).toObject();
                QString message = details.value(QLatin1String("exception")).toObject().value(QLatin1String("description")).toString();
                if (message.isEmpty())
                    message = details.value(QLatin1String("text")).toString();
                co_return PageScriptResult::failure(PageScriptResult::Status::failed, message);
            }
            const QJsonValue value = result.value(QLatin1String("result")).toObject().value(QLatin1String("value"));
            co_return PageScriptResult::success(value.isString() ? value.toString() : QString());
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || socket.state() != QAbstractSocket::ConnectedState)
            break;
        // The messages are looked for every few milliseconds. An awaited
        // signal of the socket is woken once a message, queued: a second
        // message of the same burst woke an awaiter already gone (a crash in
        // QTimer::stop).
        QCoro::Task<void> pause = QCoro::sleepFor(std::min(left, kPoll));
        co_await kept(pause);
    }
    socket.abort();
    co_return PageScriptResult::failure(PageScriptResult::Status::failed, QStringLiteral("The browser did not answer in time."));
}

} // namespace tarnbolt::platform
