/*
 * Gives browser tests two local ends: a small web server for the fixture pages and a headless
 * browser driven over its debugging port. A page reports its state by requesting "/state?" plus
 * escaped JSON; the server records every request target before it replies, so the reply itself
 * does not matter. The browser side starts the process, learns its port from a file in the
 * profile, then sends tab commands over HTTP. Expressions go through the shared page scripts
 * instead.
 */
#include "ChromiumFixture.h"

#include "support/TestSupport.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrl>

#include <unistd.h>

#include <utility>

namespace tarnbolt::test {

FixtureServer::FixtureServer(QString folder)
    : m_folder(std::move(folder))
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    listen(QHostAddress::LocalHost, 0);
}

void FixtureServer::answer(QTcpSocket *socket)
{
    // The first line may arrive in pieces; until it is whole, nothing is consumed and the next
    // readyRead tries again.
    if (!socket->canReadLine())
        return;
    // "GET /axform.html?name=One HTTP/1.1" splits into three parts; part 1 is the target, and its
    // path without the query is "/axform.html".
    const QList<QByteArray> requestLine = socket->readLine().trimmed().split(' ');
    socket->readAll();
    if (requestLine.size() > 1)
        m_requested.append(QString::fromLatin1(requestLine[1]));
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]).section(QLatin1Char('?'), 0, 0) : QString();
    if (!m_held.isEmpty() && QFileInfo(path).fileName() == m_held) {
        // The client may hang up while it waits, so the socket is kept as a QPointer that turns
        // null once it is deleted.
        m_waiting.append({QPointer<QTcpSocket>(socket), path});
        return;
    }
    respond(socket, path);
}

QJsonObject FixtureServer::state(const QString &page) const
{
    QJsonObject last;
    for (const QString &request : m_requested) {
        if (!request.startsWith(QLatin1String("/state?")))
            continue;
        // Seven characters, "/state?", are dropped before unescaping. Later matches overwrite
        // earlier ones, so the newest state wins.
        const QJsonObject one = QJsonDocument::fromJson(QUrl::fromPercentEncoding(request.mid(7).toUtf8()).toUtf8()).object();
        if (one.value(QLatin1String("page")).toString() == page)
            last = one;
    }
    return last;
}

void FixtureServer::release()
{
    // The hold is lifted and the list emptied before the first reply, so requests arriving from
    // now on are answered at once.
    m_held.clear();
    for (const auto &[socket, path] : std::exchange(m_waiting, {})) {
        if (socket)
            respond(socket, path);
    }
}

void FixtureServer::respond(QTcpSocket *socket, const QString &path)
{
    // Only the last path component is used: "/a/b.js" reads b.js directly from the folder.
    QFile file(m_folder + QLatin1Char('/') + QFileInfo(path).fileName());
    QByteArray head;
    QByteArray body;
    if (!path.contains(QLatin1String("..")) && file.open(QIODevice::ReadOnly)) {
        body = file.readAll();
        head = path.endsWith(QLatin1String(".js")) ? "HTTP/1.1 200 OK\r\nContent-Type: text/javascript; charset=utf-8\r\n"
                                                    : "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
    } else {
        body = "missing";
        head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
    }
    socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Qt closes only after the pending bytes are written, so the body is not cut off.
    socket->disconnectFromHost();
}

HeadlessChromium::HeadlessChromium()
{
    QString program = qEnvironmentVariable("TARNBOLT_TEST_CHROMIUM");
    if (program.isEmpty())
        program = QStringLiteral("chromium");
    QStringList arguments = {
        QStringLiteral("--headless"),
        QStringLiteral("--remote-debugging-port=0"),
        QStringLiteral("--remote-debugging-address=127.0.0.1"),
        QStringLiteral("--user-data-dir=") + m_profile.path(),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-extensions"),
        QStringLiteral("about:blank"),
    };
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10'000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(program, m_process.errorString());
        return;
    }
    const QString portFile = m_profile.filePath(QStringLiteral("DevToolsActivePort"));
    const bool up = waitUntil(
        [&] {
            QFile file(portFile);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            // A missing or still empty file yields 0 and the wait goes on; a nonzero port is also
            // what isRunning() reports.
            m_port = quint16(file.readLine().trimmed().toUInt());
            return m_port != 0;
        },
        std::chrono::seconds(60));
    if (!up)
        m_error = QStringLiteral("%1 did not start listening").arg(program);
}

void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

HeadlessChromium::~HeadlessChromium()
{
    // Runs while the profile folder still exists; the members, and the folder with them, go after
    // this body.
    endProcess(m_process);
}

QByteArray HeadlessChromium::request(const QByteArray &verb, const QString &path)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    // Declared after the manager, its parent, so the reply is destroyed first and not deleted
    // twice.
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, verb));
    waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(20));
    // The wait's outcome is not checked: a failed or timed-out request gives whatever arrived,
    // possibly nothing.
    return reply->readAll();
}

QString HeadlessChromium::openTab(const QString &url)
{
    // The browser takes the whole query as the address: escaped, so that
    // the address's own query ("?a=1&b=2") reaches it whole.
    const QByteArray answer = request("PUT", QStringLiteral("/json/new?") + QString::fromLatin1(QUrl::toPercentEncoding(url)));
    const QString id = QJsonDocument::fromJson(answer).object().value(QLatin1String("id")).toString();
    // The address is compared too, because the previous front tab may already be "complete". The
    // url must be spelled as the browser reports it: without the slash after a bare host, this
    // waits the full 20 seconds.
    waitUntil([&] { return evaluate(QStringLiteral("document.readyState + ':' + location.href")) == QStringLiteral("complete:") + url; },
              std::chrono::seconds(20));
    return id;
}

QJsonArray HeadlessChromium::targets()
{
    return QJsonDocument::fromJson(request("GET", QStringLiteral("/json/list"))).array();
}

void HeadlessChromium::activateTab(const QString &id)
{
    request("GET", QStringLiteral("/json/activate/") + id);
}

void HeadlessChromium::closeTab(const QString &id)
{
    request("GET", QStringLiteral("/json/close/") + id);
}

QString HeadlessChromium::evaluate(const QString &expression)
{
    return run(scripts.run(pid(), expression)).text;
}

} // namespace tarnbolt::test
