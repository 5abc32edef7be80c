#include "platform/pagescripts/DevToolsPageScripts.h"

#include "util/coro/KeptTask.h"
#include "util/coro/Wakeup.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroWebSocket>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
        const QString address = target.value(QLatin1String("url")).toString();
        if (address.startsWith(QLatin1String("devtools:")))
            continue;
        // The front tab shows one of the browser's own pages (its new tab,
        // its settings, an error): no web page is in front, and the tabs
        // behind it are not the user's form.
        if (isBrowsersOwnPage(address))
            return std::nullopt;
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

QCoro::Task<void> DevToolsPageScripts::takeTurn()
{
    // One exchange at a time: a second caller waits for the first.
    while (m_busy) {
        co_await qCoro(this, &DevToolsPageScripts::idle);
    }
    m_busy = true;
}

void DevToolsPageScripts::endTurn()
{
    m_busy = false;
    emit idle();
}

QCoro::Task<PageScriptResult> DevToolsPageScripts::run(qint64 pid, QString script)
{
    QCoro::Task<PageScriptResult> talking = talk(pid, {}, script, {});
    co_return co_await kept(talking);
}

QCoro::Task<PageScriptResult> DevToolsPageScripts::runInFrame(qint64 pid, QString frame, QString script)
{
    if (frame.isEmpty())
        co_return PageScriptResult::failure(PageScriptResult::Status::failed, QStringLiteral("No frame named."));
    QCoro::Task<PageScriptResult> talking = talk(pid, frame, script, {});
    co_return co_await kept(talking);
}

QCoro::Task<QList<PageFrame>> DevToolsPageScripts::otherOriginFrames(qint64 pid, QString shownTest)
{
    QList<PageFrame> frames;
    if (shownTest.isEmpty())
        co_return frames;
    QCoro::Task<PageScriptResult> talking = talk(pid, {}, {}, shownTest);
    const PageScriptResult listed = co_await kept(talking);
    if (listed.status != PageScriptResult::Status::ok)
        co_return frames;
    // One frame a line: its id, a tab, its origin.
    for (const QString &line : listed.text.split(u'\n', Qt::SkipEmptyParts))
        frames.append({line.section(u'\t', 0, 0), line.section(u'\t', 1)});
    co_return frames;
}

QCoro::Task<DevToolsPageScripts::FrontTab> DevToolsPageScripts::frontTab(qint64 pid)
{
    const QList<quint16> ports = listeningPorts(pid);
    bool answered = false;
    for (const quint16 port : ports) {
        const QString path = QStringLiteral("/json/list");
        QCoro::Task<std::optional<QByteArray>> asking = httpGet(port, path);
        const std::optional<QByteArray> list = co_await kept(asking);
        if (!list)
            continue;
        answered = true;
        if (std::optional<QUrl> socket = frontTabSocket(*list, port))
            co_return FrontTab{socket, PageScriptResult::Status::ok};
    }
    co_return FrontTab{std::nullopt, answered ? PageScriptResult::Status::noPage : PageScriptResult::Status::noListener};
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

namespace {

// One DevTools connection: commands and their answers, and the events that
// come between them. Sessions of targets attached to it (flattened) are
// named in each command.
class Connection {
public:
    struct Reply {
        bool ok = false;
        QJsonObject result;
        QString error; // the browser's message, or that it did not answer
    };

    explicit Connection(std::chrono::milliseconds timeout)
        : m_timeout(timeout)
    {
        m_socket.setProxy(QNetworkProxy::NoProxy);
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket, [this](const QString &message) {
            m_messages.append(message);
            m_arrived.poke();
        });
    }
    ~Connection() { m_socket.abort(); }

    QCoro::Task<bool> open(QUrl url)
    {
        const bool opened = co_await qCoro(&m_socket).open(url, m_timeout);
        co_return opened;
    }
    QString errorString() const { return m_socket.errorString(); }

    QCoro::Task<Reply> call(QString method, QJsonObject params, QString session)
    {
        const int id = ++m_lastId;
        QJsonObject request{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
        if (!session.isEmpty())
            request.insert(QStringLiteral("sessionId"), session);
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        const auto deadline = std::chrono::steady_clock::now() + m_timeout;
        while (true) {
            while (!m_messages.isEmpty()) {
                const QJsonObject reply = QJsonDocument::fromJson(m_messages.takeFirst().toUtf8()).object();
                if (reply.value(QLatin1String("id")).toInt(-1) != id) {
                    if (reply.contains(QLatin1String("method")) && m_events.size() < kMaxEvents)
                        m_events.append(reply);
                    continue;
                }
                if (reply.contains(QLatin1String("error")))
                    co_return Reply{false, {}, reply.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString()};
                co_return Reply{true, reply.value(QLatin1String("result")).toObject(), {}};
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_socket.state() != QAbstractSocket::ConnectedState)
                break;
            co_await m_arrived.next(left);
        }
        co_return Reply{false, {}, QStringLiteral("The browser did not answer in time.")};
    }

    // The parameters of the events named `method` that came so far; every
    // other event so far is dropped.
    QList<QJsonObject> takeEvents(const QString &method)
    {
        QList<QJsonObject> taken;
        for (const QJsonObject &event : std::as_const(m_events)) {
            if (event.value(QLatin1String("method")).toString() == method)
                taken.append(event.value(QLatin1String("params")).toObject());
        }
        m_events.clear();
        return taken;
    }

private:
    // Runtime.enable repeats the page's console: enough room for what is asked.
    static constexpr qsizetype kMaxEvents = 2000;

    std::chrono::milliseconds m_timeout;
    // Before the socket, so that it outlives the socket's handler.
    Wakeup m_arrived;
    QWebSocket m_socket;
    QStringList m_messages;
    QList<QJsonObject> m_events;
    int m_lastId = 0;
};

// The outcome of a Runtime.evaluate or Runtime.callFunctionOn.
PageScriptResult evaluation(const Connection::Reply &reply)
{
    if (!reply.ok)
        return PageScriptResult::failure(PageScriptResult::Status::failed, reply.error);
    if (reply.result.contains(QLatin1String("exceptionDetails"))) {
        const QJsonObject details = reply.result.value(QLatin1String("exceptionDetails")).toObject();
        QString message = details.value(QLatin1String("exception")).toObject().value(QLatin1String("description")).toString();
        if (message.isEmpty())
            message = details.value(QLatin1String("text")).toString();
        return PageScriptResult::failure(PageScriptResult::Status::failed, message);
    }
    const QJsonValue value = reply.result.value(QLatin1String("result")).toObject().value(QLatin1String("value"));
    return PageScriptResult::success(value.isString() ? value.toString() : QString());
}

// The backend ids of the closed shadow roots in a node of DOM.getDocument's
// answer and below it, within its own document (a frame's document holds
// objects of another context).
void collectClosedRoots(const QJsonObject &node, QJsonArray &roots)
{
    for (const QJsonValue &root : node.value(QLatin1String("shadowRoots")).toArray()) {
        const QJsonObject shadow = root.toObject();
        if (shadow.value(QLatin1String("shadowRootType")).toString() == QLatin1String("closed"))
            roots.append(shadow.value(QLatin1String("backendNodeId")));
        collectClosedRoots(shadow, roots);
    }
    for (const QJsonValue &child : node.value(QLatin1String("children")).toArray())
        collectClosedRoots(child.toObject(), roots);
}

// At most this many closed shadow roots are handed to a script.
constexpr qsizetype kMaxClosedRoots = 200;

// The closed shadow roots of the document of session `session` (the page's,
// or a frame's in a process of its own), as objects of its main world: a
// page's script cannot look into them, the browser's own tools can.
QCoro::Task<QStringList> closedRoots(Connection &connection, QString session)
{
    const QString reading = QStringLiteral("DOM.getDocument");
    const QJsonObject params{{QStringLiteral("depth"), -1}, {QStringLiteral("pierce"), true}};
    QCoro::Task<Connection::Reply> asking = connection.call(reading, params, session);
    const Connection::Reply document = co_await kept(asking);
    QStringList objects;
    if (!document.ok)
        co_return objects;
    QJsonArray roots;
    collectClosedRoots(document.result.value(QLatin1String("root")).toObject(), roots);
    for (const QJsonValue &root : std::as_const(roots)) {
        if (objects.size() >= kMaxClosedRoots)
            break;
        const QString resolving = QStringLiteral("DOM.resolveNode");
        const QJsonObject nodeParams{{QStringLiteral("backendNodeId"), root}};
        QCoro::Task<Connection::Reply> resolveTask = connection.call(resolving, nodeParams, session);
        const Connection::Reply node = co_await kept(resolveTask);
        const QString object = node.result.value(QLatin1String("object")).toObject().value(QLatin1String("objectId")).toString();
        if (node.ok && !object.isEmpty())
            objects.append(object);
    }
    co_return objects;
}

// Runs `script` in the execution context `context` of session `session`
// (each empty: the page's main world). With `rootsToo` (the context is the
// main world of the session's own document) the closed shadow roots of that
// document reach the script as `TB_CLOSED`, a list the page never sees.
QCoro::Task<PageScriptResult> runScript(Connection &connection, QString script, QString context, QString session,
                                        bool rootsToo)
{
    QStringList roots;
    if (rootsToo) {
        QCoro::Task<QStringList> finding = closedRoots(connection, session);
        roots = co_await kept(finding);
    }
    if (!roots.isEmpty()) {
        QJsonArray arguments;
        for (const QString &root : roots)
            arguments.append(QJsonObject{{QStringLiteral("objectId"), root}});
        const QString calling = QStringLiteral("Runtime.callFunctionOn");
        const QJsonObject params{
            {QStringLiteral("functionDeclaration"),
             QStringLiteral("function(){var TB_CLOSED=Array.prototype.slice.call(arguments);return ") + script
                 + QStringLiteral(";}")},
            {QStringLiteral("objectId"), roots.constFirst()},
            {QStringLiteral("arguments"), arguments},
            {QStringLiteral("returnByValue"), true},
            {QStringLiteral("userGesture"), true},
        };
        QCoro::Task<Connection::Reply> running = connection.call(calling, params, session);
        const Connection::Reply reply = co_await kept(running);
        if (reply.ok)
            co_return evaluation(reply);
    }
    const QString evaluating = QStringLiteral("Runtime.evaluate");
    QJsonObject params{
        {QStringLiteral("expression"), script},
        {QStringLiteral("returnByValue"), true},
        {QStringLiteral("userGesture"), true},
        {QStringLiteral("awaitPromise"), false},
    };
    if (!context.isEmpty())
        params.insert(QStringLiteral("uniqueContextId"), context);
    QCoro::Task<Connection::Reply> running = connection.call(evaluating, params, session);
    const Connection::Reply reply = co_await kept(running);
    co_return evaluation(reply);
}

// One frame of the front tab and the session (empty: the page's) whose
// process holds its document.
struct Frame {
    QString id;
    QString parentId;
    QString origin;
    QString session;
};

void collectFrames(const QJsonObject &tree, const QString &session, QList<Frame> &frames)
{
    const QJsonObject frame = tree.value(QLatin1String("frame")).toObject();
    frames.append({frame.value(QLatin1String("id")).toString(), frame.value(QLatin1String("parentId")).toString(),
                   frame.value(QLatin1String("securityOrigin")).toString(), session});
    for (const QJsonValue &child : tree.value(QLatin1String("childFrames")).toArray())
        collectFrames(child.toObject(), session, frames);
}

// At most this many frames in processes of their own are attached.
constexpr qsizetype kMaxFrameSessions = 40;

// Every frame of the front tab, parents before their children: the page's
// process's frames first, then those of each frame in a process of its own
// (attached, and theirs in turn).
QCoro::Task<QList<Frame>> frameTree(Connection &connection)
{
    QStringList sessions{QString()};
    for (qsizetype i = 0; i < sessions.size() && sessions.size() <= kMaxFrameSessions; ++i) {
        const QString session = sessions.at(i);
        const QString method = QStringLiteral("Target.setAutoAttach");
        const QJsonObject params{{QStringLiteral("autoAttach"), true},
                                 {QStringLiteral("waitForDebuggerOnStart"), false},
                                 {QStringLiteral("flatten"), true}};
        QCoro::Task<Connection::Reply> attaching = connection.call(method, params, session);
        const Connection::Reply attached = co_await kept(attaching);
        if (!attached.ok)
            continue;
        // The frames there are attached before the answer comes.
        for (const QJsonObject &event : connection.takeEvents(QStringLiteral("Target.attachedToTarget"))) {
            const QString type = event.value(QLatin1String("targetInfo")).toObject().value(QLatin1String("type")).toString();
            const QString child = event.value(QLatin1String("sessionId")).toString();
            if (type == QLatin1String("iframe") && !child.isEmpty() && !sessions.contains(child))
                sessions.append(child);
        }
    }
    QList<Frame> frames;
    for (const QString &session : std::as_const(sessions)) {
        const QString method = QStringLiteral("Page.getFrameTree");
        QCoro::Task<Connection::Reply> asking = connection.call(method, {}, session);
        const Connection::Reply tree = co_await kept(asking);
        if (tree.ok)
            collectFrames(tree.result.value(QLatin1String("frameTree")).toObject(), session, frames);
    }
    co_return frames;
}

const Frame *findFrame(const QList<Frame> &frames, const QString &id)
{
    for (const Frame &frame : frames) {
        if (frame.id == id)
            return &frame;
    }
    return nullptr;
}

// Whether `test` answers true on the element that holds frame `frame` in
// the document around it.
QCoro::Task<bool> ownerPasses(Connection &connection, Frame frame, QString session, QString test)
{
    const QString owning = QStringLiteral("DOM.getFrameOwner");
    const QJsonObject ownerParams{{QStringLiteral("frameId"), frame.id}};
    QCoro::Task<Connection::Reply> asking = connection.call(owning, ownerParams, session);
    const Connection::Reply owner = co_await kept(asking);
    if (!owner.ok)
        co_return false;
    const QString resolving = QStringLiteral("DOM.resolveNode");
    const QJsonObject nodeParams{{QStringLiteral("backendNodeId"), owner.result.value(QLatin1String("backendNodeId"))}};
    QCoro::Task<Connection::Reply> resolveTask = connection.call(resolving, nodeParams, session);
    const Connection::Reply node = co_await kept(resolveTask);
    const QString object = node.result.value(QLatin1String("object")).toObject().value(QLatin1String("objectId")).toString();
    if (!node.ok || object.isEmpty())
        co_return false;
    const QString calling = QStringLiteral("Runtime.callFunctionOn");
    const QJsonObject callParams{{QStringLiteral("objectId"), object},
                                 {QStringLiteral("functionDeclaration"), test},
                                 {QStringLiteral("returnByValue"), true}};
    QCoro::Task<Connection::Reply> testing = connection.call(calling, callParams, session);
    const Connection::Reply shown = co_await kept(testing);
    co_return shown.ok && shown.result.value(QLatin1String("result")).toObject().value(QLatin1String("value")).toBool();
}

// The frames of other origins whose element passes `test`, inside no part
// that does not; one a line: its id, a tab and its origin.
QCoro::Task<QString> listOtherOrigins(Connection &connection, QString test)
{
    QCoro::Task<QList<Frame>> reading = frameTree(connection);
    const QList<Frame> frames = co_await kept(reading);
    // The part of the page each frame's document belongs to: the page
    // itself (empty) or the nearest frame of another origin around it.
    QHash<QString, QString> partOf;
    QSet<QString> shownParts{QString()};
    QStringList listed;
    for (const Frame &frame : frames) {
        const Frame *parent = frame.parentId.isEmpty() ? nullptr : findFrame(frames, frame.parentId);
        if (!parent) {
            partOf.insert(frame.id, QString());
            continue;
        }
        const QString around = partOf.value(parent->id);
        if (frame.origin == parent->origin) {
            partOf.insert(frame.id, around);
            continue;
        }
        partOf.insert(frame.id, frame.id);
        if (!shownParts.contains(around))
            continue;
        QCoro::Task<bool> testing = ownerPasses(connection, frame, parent->session, test);
        const bool shown = co_await kept(testing);
        if (!shown)
            continue;
        shownParts.insert(frame.id);
        listed.append(frame.id + u'\t' + frame.origin);
    }
    co_return listed.join(u'\n');
}

// Runs `script` in the main world of frame `id`.
QCoro::Task<PageScriptResult> evaluateInFrame(Connection &connection, QString id, QString script)
{
    QCoro::Task<QList<Frame>> reading = frameTree(connection);
    const QList<Frame> frames = co_await kept(reading);
    const Frame *found = findFrame(frames, id);
    if (!found)
        co_return PageScriptResult::failure(PageScriptResult::Status::failed, QStringLiteral("That part of the page is gone."));
    const QString session = found->session;
    // Its contexts are told as the runtime is turned on.
    const QString enabling = QStringLiteral("Runtime.enable");
    QCoro::Task<Connection::Reply> enableTask = connection.call(enabling, {}, session);
    [[maybe_unused]] const Connection::Reply enabled = co_await kept(enableTask);
    QString context;
    for (const QJsonObject &event : connection.takeEvents(QStringLiteral("Runtime.executionContextCreated"))) {
        const QJsonObject created = event.value(QLatin1String("context")).toObject();
        const QJsonObject data = created.value(QLatin1String("auxData")).toObject();
        if (data.value(QLatin1String("frameId")).toString() == id && data.value(QLatin1String("isDefault")).toBool())
            context = created.value(QLatin1String("uniqueId")).toString();
    }
    const QString disabling = QStringLiteral("Runtime.disable");
    QCoro::Task<Connection::Reply> disableTask = connection.call(disabling, {}, session);
    [[maybe_unused]] const Connection::Reply disabled = co_await kept(disableTask);
    if (context.isEmpty())
        co_return PageScriptResult::failure(PageScriptResult::Status::failed, QStringLiteral("That part of the page has no document."));
    // The session's own document is its first frame's.
    const auto first = std::find_if(frames.cbegin(), frames.cend(), [&](const Frame &frame) { return frame.session == session; });
    const bool ownDocument = first != frames.cend() && first->id == id;
    QCoro::Task<PageScriptResult> running = runScript(connection, script, context, session, ownDocument);
    co_return co_await kept(running);
}

} // namespace

QCoro::Task<PageScriptResult> DevToolsPageScripts::talk(qint64 pid, QString frame, QString script, QString shownTest)
{
    QCoro::Task<void> waiting = takeTurn();
    co_await kept(waiting);
    PageScriptResult result = PageScriptResult::failure(PageScriptResult::Status::noListener);
    QCoro::Task<FrontTab> finding = frontTab(pid);
    const FrontTab tab = co_await kept(finding);
    if (!tab.socket) {
        endTurn();
        co_return PageScriptResult::failure(tab.missing);
    }
    {
        Connection connection(timeout);
        QCoro::Task<bool> opening = connection.open(*tab.socket);
        const bool opened = co_await kept(opening);
        if (!opened) {
            result = PageScriptResult::failure(PageScriptResult::Status::noListener, connection.errorString());
        } else if (!shownTest.isEmpty()) {
            QCoro::Task<QString> listing = listOtherOrigins(connection, shownTest);
            const QString listed = co_await kept(listing);
            result = PageScriptResult::success(listed);
        } else if (!frame.isEmpty()) {
            QCoro::Task<PageScriptResult> running = evaluateInFrame(connection, frame, script);
            result = co_await kept(running);
        } else {
            QCoro::Task<PageScriptResult> running = runScript(connection, script, {}, {}, true);
            result = co_await kept(running);
        }
    }
    endTurn();
    co_return result;
}

} // namespace tarnbolt::platform
